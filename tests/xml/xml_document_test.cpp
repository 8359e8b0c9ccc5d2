/*
 * Exercises XmlDocument, which loads a document from bytes and then reads and edits it through
 * slash-separated paths. A path component is an element name, "@n" for the n-th child counting
 * from 1, or "@#n" for an absolute node index. Reads give an empty string, zero or false when a
 * path resolves to nothing, so several tests pair a value getter with its found flag. Edits are
 * checked through toBytes and through the output of later reads.
 */
#include "xml/xml_document.h"

#include "text/codepage.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/files.h"
#include "support/temp_folder.h"

namespace caixing::xml {
namespace {

using text::gbk;

// toBytes puts this gb2312 declaration before the elements, so expected output is built as kDecl
// plus element text.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"gb2312\"?>";

// Passes true for both optional load flags; a failed load is recorded as a test failure, but the
// document is still returned so the test can go on.
XmlDocument loaded(std::string_view bytes) {
    XmlDocument d;
    EXPECT_TRUE(d.load(bytes, true, true)) << bytes;
    return d;
}

TEST(XmlDocumentPath, TextAt) {
    const XmlDocument d = loaded(
        "<rsp><Responses><Response><x>5</x><msg>m</msg></Response><@>q</@><>e</ ></Responses>"
        "<a>1</a><b v=\"1\">2</b></rsp>");
    struct {
        const char* path;
        const char* want;
    } cases[] = {
        {"rsp/Responses/Response/x", "5"},
        {"@1/Responses/Response/x", "5"},
        {"other/Responses/Response/x", ""},
        {"rsp/Responses/Response/x/", "5"},   // one trailing "/" adds nothing
        {"rsp/Responses/Response/x//", ""},   // a second one is an empty component
        {"rsp//Responses", ""},
        {"rsp/Responses/", ""},               // Responses has no text of its own
        {"rsp/Responses/@2", "q"},
        {"rsp/Responses/@", ""},              // "@" alone names nothing
        {"rsp/Responses/", ""},
        {"rsp/Responses//", "e"},             // an empty name finds the unnamed child
        {"@1/@2", "1"},
        {"@1/@3", "2"},
        {"@1/@4", ""},
        {"@2", ""},
        {"@1/@0", ""},
        {"@1/@x", ""},
        {"@1/@3x", "2"},                      // leading digits only
        {"@#0/a", "1"},
        {"@#1", "5"},                          // x is node 1
        {"@1/b/@#1", "5"},                     // what precedes only has to exist
        {"@1/zz/@#1", ""},
        {"@#x", ""},
        {"@#99", ""},
        {"", ""},
        {"RSP", ""},                           // names are case-sensitive
    };
    // textAt returns the same empty string when nothing matches and when the matched node has no
    // text, so "" alone does not tell the two apart.
    for (const auto& c : cases) EXPECT_EQ(d.textAt(c.path), c.want) << c.path;
}

// On a missing root, getRootName returns false and leaves its output untouched, while rootName
// reports the miss through the optional flag.
TEST(XmlDocumentPath, EmptyDocumentFindsNothing) {
    XmlDocument d;
    EXPECT_EQ(d.textAt("@1"), "");
    EXPECT_EQ(d.childCountAt("@1"), 0);
    EXPECT_EQ(d.textAt("@#0"), "");
    std::string name = "keep";
    EXPECT_FALSE(d.getRootName(name));
    EXPECT_EQ(name, "keep");
    bool found = true;
    EXPECT_EQ(d.rootName(&found), "");
    EXPECT_FALSE(found);
    EXPECT_EQ(d.toBytes(), "");
    // A failed load leaves an empty document behind.
    d = loaded("<a><b>1</b></a>");
    // The end tag names a different element, so the load fails and the earlier tree is gone, even
    // by absolute index.
    EXPECT_FALSE(d.load("<a>not</xml>"));
    EXPECT_EQ(d.textAt("a/b"), "");
    EXPECT_EQ(d.textAt("@#1"), "");
}

// getChildCountAt resets count to 0 even when it returns false, so only the return value tells a
// leaf from a missing path.
TEST(XmlDocumentPath, CountsTellFoundFromEmpty) {
    const XmlDocument d = loaded("<r><leaf>t</leaf><list><e/><e/></list></r>");
    int count = -1;
    EXPECT_TRUE(d.getChildCountAt("r/leaf", count));
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(d.getChildCountAt("r/none", count));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(d.getChildCountAt("r/list", count));
    EXPECT_EQ(count, 2);
    bool found = false;
    EXPECT_EQ(d.childCountAt("r/leaf", &found), 0);
    EXPECT_TRUE(found);
    EXPECT_EQ(d.childCountAt("r/none", &found), 0);
    EXPECT_FALSE(found);
    EXPECT_EQ(d.childCountAt("@1"), 2);
}

// deleteAt removes only the first match, so the same path then finds the next like-named sibling,
// and positional components shift: after a is deleted, "@1/@1" is b.
TEST(XmlDocumentPath, DestructiveConsumptionOfLikeElements) {
    XmlDocument d = loaded("<r><a>1</a><b>x</b><a>2</a></r>");
    EXPECT_EQ(d.textAt("@1/a"), "1");
    EXPECT_TRUE(d.deleteAt("@1/a"));
    EXPECT_EQ(d.textAt("@1/a"), "2");
    EXPECT_EQ(d.textAt("@1/@1"), "x");

    // The worker's loop: read the first entry, delete it, until none is left.
    XmlDocument list = loaded(
        "<r><p><range>1</range><price>9</price></p><p><range>5</range><price>8</price></p></r>");
    std::string seen;
    // childCountAt counts the children of the first p (range and price, so 2), not the number of p
    // elements; it drops to 0 only when no p is left, so the loop runs twice.
    while (list.childCountAt("r/p") != 0) {
        seen += list.textAt("r/p/range") + ":" + list.textAt("r/p/price") + ";";
        ASSERT_TRUE(list.deleteAt("r/p"));
    }
    EXPECT_EQ(seen, "1:9;5:8;");
}

TEST(XmlDocumentPath, PositionalIdiomAndChildNames) {
    const XmlDocument d = loaded(
        "<item_get_response><item><skus><sku><price>1.00</price></sku><sku><price>2.50</price>"
        "</sku></skus></item></item_get_response>");
    // The count of like-named children gives the bound for the "@n" component used in the next
    // read.
    const int n = d.childCountAt("item_get_response/item/skus");
    ASSERT_EQ(n, 2);
    EXPECT_EQ(d.textAt("item_get_response/item/skus/@2/price"), "2.50");

    const XmlDocument pics = loaded(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rsp><skuPics><\xE9\xA2\x9C\xE8\x89\xB2>"
        "<a>u1</a><b/></\xE9\xA2\x9C\xE8\x89\xB2></skuPics></rsp>");
    // Prefilled so the test can show that childNamesAt replaces the contents on success and
    // empties the vector on failure.
    std::vector<std::string> names{"stale"};
    EXPECT_TRUE(pics.childNamesAt("rsp/skuPics/@1", names));
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(pics.childNamesAt("rsp/skuPics", names));
    // The document declares UTF-8, so the element name is stored converted and compares equal to
    // the gbk form.
    EXPECT_EQ(names, (std::vector<std::string>{gbk("颜色")}));
    EXPECT_FALSE(pics.childNamesAt("rsp/none", names));
    EXPECT_TRUE(names.empty());
}

// Repeated attribute names are kept in document order; attributeAt returns the first value with
// that name, and on a miss it leaves value as it was.
TEST(XmlDocumentPath, Attributes) {
    const XmlDocument d = loaded(
        "<cfg><key appkey=\"1\" appsecret=\"s1\" appkey=\"dup\"/><key appkey=\"2\"/></cfg>");
    std::string value = "keep";
    EXPECT_TRUE(d.attributeAt("@1/@1", "appkey", value));
    EXPECT_EQ(value, "1");  // the first of that name
    EXPECT_TRUE(d.attributeAt("@1/@2", "appkey", value));
    EXPECT_EQ(value, "2");
    value = "keep";
    EXPECT_FALSE(d.attributeAt("@1/@2", "appsecret", value));
    EXPECT_FALSE(d.attributeAt("@1/@3", "appkey", value));
    EXPECT_EQ(value, "keep");
    std::vector<std::string> names;
    EXPECT_TRUE(d.attributeNamesAt("@1/key", names));
    EXPECT_EQ(names, (std::vector<std::string>{"appkey", "appsecret", "appkey"}));
    EXPECT_FALSE(d.attributeNamesAt("@1/none", names));
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(d.attributeCountAt("@1/@1"), 3);
    bool found = true;
    EXPECT_EQ(d.attributeCountAt("@1/@9", &found), 0);
    EXPECT_FALSE(found);
}

// Each edit returns whether it found its target; the combined result is checked through one
// toBytes comparison.
TEST(XmlDocumentEdit, ChangesAndTheirResults) {
    XmlDocument d = loaded("<r a=\"1\" b=\"2\" a=\"3\"><c>t</c></r>");
    EXPECT_TRUE(d.addChildAt("@1", "n", "v"));
    EXPECT_TRUE(d.addAttributeAt("@1/n", "k", "1"));
    EXPECT_TRUE(d.addAttributeAt("@1/n", "k", "2"));  // duplicates are appended
    EXPECT_TRUE(d.renameAt("@1/c", "cc"));
    EXPECT_TRUE(d.setTextAt("@1/cc", "u"));
    EXPECT_TRUE(d.setAttributeAt("@1", "a", "9"));      // the first a only
    EXPECT_FALSE(d.setAttributeAt("@1", "z", "9"));     // never adds
    EXPECT_TRUE(d.renameAttributeAt("@1", "b", "bb"));
    EXPECT_FALSE(d.renameAttributeAt("@1", "b", "x"));
    EXPECT_TRUE(d.deleteAttributeAt("@1", "a"));        // removes the first a ("9")
    EXPECT_FALSE(d.deleteAttributeAt("@1", "q"));
    // Renaming b keeps its place, deleting a removes the first a, which by then holds "9", and the
    // new child n is written after cc.
    EXPECT_EQ(d.toBytes(),
              kDecl + "<r bb=\"2\" a=\"3\"><cc>u</cc><n k=\"1\" k=\"2\">v</n></r>");
    EXPECT_TRUE(d.deleteAt("@1"));  // found, never deleted
    EXPECT_EQ(d.rootName(), "r");
    EXPECT_TRUE(d.deleteAt("@1/cc"));
    EXPECT_FALSE(d.deleteAt("@1/cc"));
    EXPECT_EQ(d.toBytes(), kDecl + "<r bb=\"2\" a=\"3\"><n k=\"1\" k=\"2\">v</n></r>");
}

// Each path fails for its own reason: no such child, an empty path, no second top-level element, a
// childless c, and an unused index.
TEST(XmlDocumentEdit, ChangesOnMissingPathsChangeNothing) {
    XmlDocument d = loaded("<r x=\"1\"><c>t</c></r>");
    const std::string before = d.toBytes();
    for (const char* path : {"@1/none", "", "@2", "r/c/@1", "@#7"}) {
        EXPECT_FALSE(d.addChildAt(path, "n", "v")) << path;
        EXPECT_FALSE(d.addAttributeAt(path, "k", "v")) << path;
        EXPECT_FALSE(d.renameAt(path, "n")) << path;
        EXPECT_FALSE(d.setTextAt(path, "v")) << path;
        EXPECT_FALSE(d.deleteAt(path)) << path;
        EXPECT_FALSE(d.setAttributeAt(path, "x", "2")) << path;
        EXPECT_FALSE(d.renameAttributeAt(path, "x", "y")) << path;
        EXPECT_FALSE(d.deleteAttributeAt(path, "x")) << path;
    }
    EXPECT_EQ(d.toBytes(), before);
}

// create accepts a name unless it is empty or starts with "@", "<", a space or a tab; a space
// inside the name is allowed.
TEST(XmlDocumentEdit, Create) {
    struct {
        std::string name;
        bool ok;
    } cases[] = {
        {"config", true}, {gbk("配置"), true}, {"", false}, {"@x", false},
        {"<x", false},    {" x", false},       {"\tx", false}, {"x y", true},
    };
    for (const auto& c : cases) {
        XmlDocument d = loaded("<old/>");
        EXPECT_EQ(d.create(c.name), c.ok) << c.name;
        // A rejected name keeps the old root, and an accepted one starts an empty tree.
        EXPECT_EQ(d.rootName(), c.ok ? c.name : "old") << c.name;
        if (c.ok) {
            EXPECT_EQ(d.childCountAt("@1"), 0);
        }
    }
    XmlDocument d;
    ASSERT_TRUE(d.create("cfg"));
    ASSERT_TRUE(d.addChildAt("cfg", "k", "1<2"));
    // Text that holds "<" is written back as a CDATA section.
    EXPECT_EQ(d.toBytes(), kDecl + "<cfg><k><![CDATA[1<2]]></k></cfg>");
}

// getTree hands out a copy, setTree takes its own copy, and copying a document copies its tree, so
// no change crosses between them.
TEST(XmlDocumentEdit, TreeCopiesAreIndependent) {
    XmlDocument d = loaded("<r><c>t</c></r>");
    XmlTree tree = d.getTree();
    ASSERT_TRUE(d.setTextAt("r/c", "changed"));
    XmlNode n;
    ASSERT_TRUE(tree.getNodeAt("r/c", n));
    EXPECT_EQ(n.text, "t");
    XmlDocument other;
    other.setTree(tree);
    tree.clear();
    EXPECT_EQ(other.textAt("r/c"), "t");
    XmlDocument copy = d;
    copy.clear();
    EXPECT_EQ(d.textAt("r/c"), "changed");
}

TEST(XmlDocumentEdit, SaveToFile) {
    caixing::testing::TempFolder folder;
    const auto dir = folder.path();
    // saveToFile takes the path in GBK, so the UTF-8 path from the temp folder is converted first.
    const std::string file = text::utf8ToGbk((dir / "文档.xml").string());
    XmlDocument d = loaded("<r><c>t</c></r>");
    ASSERT_TRUE(caixing::testing::writeFile(dir / "文档.xml", "previous content that is longer"));
    ASSERT_TRUE(d.saveToFile(file));
    // The old content is longer than the new document, so an exact match shows the file is
    // replaced, not overwritten in place.
    EXPECT_EQ(caixing::testing::readFile(dir / "文档.xml"), d.toBytes());
    EXPECT_FALSE(d.saveToFile(text::utf8ToGbk((dir / "missing" / "x.xml").string())));
}

}  // namespace
}  // namespace caixing::xml
