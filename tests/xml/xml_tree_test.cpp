/*
 * Exercises XmlTree, the indexed tree behind XmlDocument. Each element becomes a node record with
 * name, text, attributes, parent and ordered child indices. Nodes are numbered from 1 in the order
 * their end tags are read, so children get lower numbers than their parents, and index 0 stands
 * for the root. Deleted indices go to a free list, and addNode takes from it before it opens a new
 * slot. Loading replaces CDATA sections with placeholders, may convert UTF-8 text to GBK, and on
 * failure leaves an empty tree.
 */
#include "xml/xml_tree.h"

#include "text/codepage.h"

#include <gtest/gtest.h>


namespace caixing::xml {
namespace {

using text::gbk;

// toText and a root-level writeNode begin with this declaration.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"gb2312\"?>";

// Returns a copy of the record, and records a failure when the index holds no live node.
XmlNode nodeOf(const XmlTree& t, std::int32_t i) {
    XmlNode n;
    EXPECT_TRUE(t.getNode(i, n)) << i;
    return n;
}

// In "<a><b>1</b><c></c></a>", b closes first and gets 1, c gets 2 and a gets 3, which makes a the
// root with parent 0.
TEST(XmlTreeLoad, IndicesFollowTheOrderElementsEnd) {
    XmlTree t;
    ASSERT_TRUE(t.load("<a><b>1</b><c></c></a>"));
    EXPECT_EQ(t.root(), 3);
    EXPECT_EQ(t.nodeSlotCount(), 3);
    const XmlNode a = nodeOf(t, 3), b = nodeOf(t, 1), c = nodeOf(t, 2);
    EXPECT_EQ(a.name, "a");
    EXPECT_EQ(a.children, (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(a.parent, 0);
    EXPECT_EQ(b.name, "b");
    EXPECT_EQ(b.text, "1");
    EXPECT_EQ(b.parent, 3);
    EXPECT_EQ(b.index, 1);
    EXPECT_EQ(c.name, "c");
    EXPECT_EQ(c.parent, 3);
    EXPECT_EQ(c.text, "");
    EXPECT_EQ(a.text, "");
    // 0 stands for the root.
    EXPECT_EQ(nodeOf(t, 0).name, "a");
}

// How documents load: result, node count and the root's name and text.
TEST(XmlTreeLoad, ParserRules) {
    // slots is the expected nodeSlotCount; rootName and rootText are read through index 0, the
    // root alias.
    struct Case {
        const char* what;
        std::string bytes;
        bool quoteAware, ok;
        int slots;
        std::string rootName, rootText;
    } cases[] = {
        {"declaration and comment skipped",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- hi --><r/>", false, true, 1, "r", ""},
        {"comment holding <", "<!-- a<b --><r/>", false, false, 0, "", ""},
        {"text after self-closing child lost", "<a><b/>x</a>", false, true, 2, "a", ""},
        {"text after end tag joins its name", "<a><b></b>x</a>", false, false, 0, "", ""},
        {"blank text emptied", "<a> \r\n\t </a>", false, true, 1, "a", ""},
        {"spaces around text kept", "<a> x </a>", false, true, 1, "a", " x "},
        {"references not decoded", "<a>&amp;&lt;</a>", false, true, 1, "a", "&amp;&lt;"},
        {"unclosed outer element dropped", "<a><b>1</b>", false, true, 1, "b", "1"},
        {"end tag of another name", "<a></b>", false, false, 0, "", ""},
        {"lone end tag", "</a>", false, false, 0, "", ""},
        {"end tag ending in />", "<a></a/>", false, false, 0, "", ""},
        {"piece without >", "<a><b</a>", false, false, 0, "", ""},
        {"two top-level elements", "<a/><b/>", false, true, 2, "b", ""},
        {"bytes before the first <", "x<a/>", false, false, 0, "", ""},
        {"blank bytes before the first <", " \r\n<a/>", false, true, 1, "a", ""},
        {"> in element text", "<a>1>2</a>", false, false, 0, "", ""},
        {"< in quoted text, quote-aware", "<r>\"x<y\"</r>", true, true, 1, "r", "\"x<y\""},
        {"< in quoted text, plain", "<r>\"x<y\"</r>", false, false, 0, "", ""},
        // After an odd double quote nothing cuts: the rest is one unclosed start tag.
        {"odd quote merges the following tags", "<r>\"x<b/></r>", true, true, 0, "", ""},
        {"empty input", "", false, true, 0, "", ""},
        {"declaration only", "<?xml version=\"1.0\"?>", false, true, 0, "", ""},
        {"end tag with spaces", "<a>t</ a >", false, true, 1, "a", "t"},
        {"bytes after a zero byte ignored", std::string("<a>x</a>\0<b/>", 13), false, true, 1,
         "a", "x"},
        {"unterminated CDATA stays ordinary bytes", "<a>x<![CDATA[y</a>", false, true, 1, "a", "x"},
    };
    // The second argument turns conversion off; quoteAware decides whether "<" inside
    // double-quoted text is taken as markup.
    for (const auto& c : cases) {
        XmlTree t;
        EXPECT_EQ(t.load(c.bytes, false, c.quoteAware), c.ok) << c.what;
        EXPECT_EQ(t.nodeSlotCount(), c.slots) << c.what;
        EXPECT_EQ(t.nameOf(0), c.rootName) << c.what;
        XmlNode r;
        // getNode(0) succeeds only when there is a root, so rootText is checked only for loads
        // that made one.
        if (t.getNode(0, r)) {
            EXPECT_EQ(r.text, c.rootText) << c.what;
        }
        // A failed load also resets root to 0, even where the bytes had started elements.
        if (!c.ok) {
            EXPECT_EQ(t.root(), 0) << c.what;
        }
    }
}

// In "<a><b>1</b>", b closes while no parent record exists, so its parent stays 0. In "<a/><b/>",
// a gets 1 and b gets 2 and becomes the root, so a cannot be reached and its path is empty.
TEST(XmlTreeLoad, LeftoverElementsKeepParentZero) {
    XmlTree t;
    ASSERT_TRUE(t.load("<a><b>1</b>"));
    EXPECT_EQ(nodeOf(t, 1).parent, 0);
    ASSERT_TRUE(t.load("<a/><b/>"));
    EXPECT_EQ(t.root(), 2);
    EXPECT_EQ(nodeOf(t, 1).parent, 0);
    EXPECT_EQ(nodeOf(t, 1).name, "a");
    EXPECT_EQ(t.pathOf(1), "");  // not reachable from the root
}

// A failed load also discards the CDATA sections kept from the earlier load.
TEST(XmlTreeLoad, FailureEmptiesAPreviousTree) {
    XmlTree t;
    ASSERT_TRUE(t.load("<a><![CDATA[x]]></a>"));
    EXPECT_FALSE(t.load("<a></b>"));
    EXPECT_EQ(t.root(), 0);
    EXPECT_EQ(t.nodeSlotCount(), 0);
    EXPECT_TRUE(t.cdataSections().empty());
    EXPECT_EQ(t.toText(), "");
}

TEST(XmlTreeLoad, Attributes) {
    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
        std::vector<XmlAttribute> want;
    } cases[] = {
        {"spaces around =, quoted", "<a x = \"1\" y=\"2\"/>", true, {{"x", "1"}, {"y", "2"}}},
        {"spaces around =, bare", "<a x = 1 y=2></a>", true, {{"x", "1"}, {"y", "2"}}},
        {"tab does not separate", "<a x=1\ty=2/>", true, {{"x", "1\ty=2"}}},
        {"piece without =", "<a x/>", false, {}},
        {"single quotes kept", "<a x='1'/>", true, {{"x", "'1'"}}},
        {"space inside quotes", "<a x=\"1 2\" y=\"\"/>", true, {{"x", "1 2"}, {"y", ""}}},
        {"value squeezed too", "<a x=\"1 = 2\"/>", true, {{"x", "1=2"}}},
        // " \t=": the tab goes, the space it brings next to "=" stays.
        {"squeeze order", "<a x=\"1 \t= 2\"/>", true, {{"x", "1 =2"}}},
        {"repeated name kept", "<a x=1 x=2/>", true, {{"x", "1"}, {"x", "2"}}},
        {"space before />", "<a x=1 />", true, {{"x", "1"}}},
        {"references kept", "<a x=\"&quot;\"/>", true, {{"x", "&quot;"}}},
    };
    // Only a space separates attributes; single quotes stay in the value, and spaces around "="
    // are squeezed even inside double quotes.
    for (const auto& c : cases) {
        XmlTree t;
        ASSERT_EQ(t.load(c.bytes), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(nodeOf(t, 0).attributes, c.want) << c.what;
            EXPECT_EQ(t.nameOf(0), "a") << c.what;
        }
    }
}

// The end tag "</ >" matches the empty name, so the load succeeds.
TEST(XmlTreeLoad, LeadingSpaceInTagGivesEmptyNameAndSkipsFirstWord) {
    XmlTree t;
    ASSERT_TRUE(t.load("< a x=1></ >"));
    EXPECT_EQ(t.nameOf(0), "");
    EXPECT_EQ(nodeOf(t, 0).attributes, (std::vector<XmlAttribute>{{"x", "1"}}));
}

// Indices are a1 b2 c3 d4 r5. Four sections are counted: one in a, one in b, one inside c's
// attribute value and an empty one in d.
TEST(XmlTreeLoad, Cdata) {
    XmlTree t;
    ASSERT_TRUE(t.load("<r><a><![CDATA[<p>&amp;</p>]]></a><b>x<![CDATA[y]]>z</b>"
                       "<c v=\"<![CDATA[q]]>\"/><d><![CDATA[]]></d></r>"));
    EXPECT_EQ(nodeOf(t, 1).text, "<p>&amp;</p>");
    EXPECT_EQ(nodeOf(t, 2).text, "y");  // the text around the section is dropped
    ASSERT_EQ(t.cdataSections().size(), 4u);
    // The marker is "@" followed by five capital letters, and placeholders built from it stay in
    // attribute values.
    const std::string marker = t.cdataMarker();
    ASSERT_EQ(marker.size(), 6u);
    EXPECT_EQ(marker[0], '@');
    for (char c : marker.substr(1)) EXPECT_TRUE(c >= 'A' && c <= 'Z') << marker;
    EXPECT_EQ(nodeOf(t, 3).attributes.at(0).value, marker + ",3.");  // placeholder stays
    EXPECT_EQ(nodeOf(t, 4).text, "");
    // a's text holds "<" and is written back as CDATA, while b's "y" and d's empty text are
    // written plainly.
    EXPECT_EQ(t.toText(), kDecl +
                              "<r><a><![CDATA[<p>&amp;</p>]]></a><b>y</b><c v=\"" + marker +
                              ",3.\"></c><d></d></r>");
}

TEST(XmlTreeLoad, CdataHidesMarkupAndQuotes) {
    // A section's "<", ">" and double quotes never reach the cutting.
    XmlTree t;
    // Quote-aware loading shows that the section's quotes no longer affect how tags are cut.
    ASSERT_TRUE(t.load("<a><![CDATA[\"<b>\"<c>]]></a>", false, true));
    EXPECT_EQ(nodeOf(t, 0).text, "\"<b>\"<c>");
}

// Text is converted to GBK when the declaration names utf-8, or when convert is set and the
// declared encoding is not gb2312. Only double-quoted values are read, and the first "encoding"
// anywhere in the input counts, even inside a comment.
TEST(XmlTreeLoad, Encoding) {
    const std::string chinese = "\xE4\xB8\xAD";  // UTF-8 for 中
    struct Case {
        const char* what;
        std::string decl;
        bool convert, converted;
    } cases[] = {
        {"declared utf-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", false, true},
        {"declared utf-8 with spaces", "<?xml encoding = \" utf-8 \" ?>", false, true},
        {"declared gb2312 wins over convert", "<?xml version=\"1.0\" encoding=\"GB2312\"?>", true,
         false},
        {"single quotes match no name", "<?xml version='1.0' encoding='utf-8'?>", false, false},
        {"single quotes, convert", "<?xml version='1.0' encoding='utf-8'?>", true, true},
        {"other declared, convert", "<?xml encoding=\"gbk\"?>", true, true},
        {"other declared, no convert", "<?xml encoding=\"gbk\"?>", false, false},
        {"none, convert", "", true, true},
        {"none, no convert", "", false, false},
        {"word found case-blind", "<?xml ENCODING=\"utf-8\"?>", false, true},
        {"first word anywhere counts", "<!-- xx \xE4\xB8\xAD 0123456789abcdef --><?xml EnCoDiNg=\"utf-8\"?>",
         false, true},
        {"first word wins", "<!-- encoding=\"gb2312\"?> --><?xml encoding=\"utf-8\"?>", true, false},
    };
    // The same UTF-8 character follows each declaration, so the text's bytes show whether
    // conversion ran.
    for (const auto& c : cases) {
        XmlTree t;
        ASSERT_TRUE(t.load(c.decl + "<a>" + chinese + "</a>", c.convert)) << c.what;
        EXPECT_EQ(nodeOf(t, 0).text, c.converted ? gbk("中") : chinese) << c.what;
    }
}

TEST(XmlTreeLoad, ConversionNeverFails) {
    XmlTree t;
    // Invalid UTF-8 and a character code page 936 cannot hold become "?".
    ASSERT_TRUE(t.load("<a>\xFF\xFE|\xF0\x9F\x98\x80</a>", true));
    const std::string text = nodeOf(t, 0).text;
    // Plain ASCII passes through conversion, while the invalid leading bytes do not survive.
    EXPECT_NE(text.find('|'), std::string::npos);
    EXPECT_EQ(text.find('\xFF'), std::string::npos);
    EXPECT_EQ(text.back(), '?');
}

TEST(XmlTreeWrite, Output) {
    XmlTree t;
    ASSERT_TRUE(t.load("<a x=\"1&amp;\" y='\"'><b>t&gt;</b><c/><d> </d></a>"));
    // References are written as stored, self-closing elements get end tags, and blank text comes
    // out empty.
    EXPECT_EQ(t.toText(), kDecl + "<a x=\"1&amp;\" y=\"''\"><b>t&gt;</b><c></c><d></d></a>");
    // A single element is appended without declaration; index 0 replaces the text.
    std::string out = "pre";
    // Writing one element appends to out without a declaration.
    t.writeNode(1, out);
    EXPECT_EQ(out, "pre<b>t&gt;</b>");
    t.writeNode(0, out);
    EXPECT_EQ(out, t.toText());
    // An index with no node leaves out unchanged, so it still equals toText.
    t.writeNode(99, out);
    EXPECT_EQ(out, t.toText());
}

// addNode with no argument on an empty tree makes record 1 the root with an empty name, and a
// nameless root writes nothing, so out keeps its value.
TEST(XmlTreeWrite, NamelessRootWritesNothing) {
    XmlTree t;
    EXPECT_EQ(t.toText(), "");
    EXPECT_EQ(t.addNode(), 1);
    t.addNode(0);
    std::string out = "keep";
    t.writeNode(0, out);
    EXPECT_EQ(out, "keep");
}

// Two hundred thousand nested elements pass through load, toText, copying and deletion.
TEST(XmlTreeWrite, DeepNestingDoesNotExhaustTheStack) {
    std::string doc;
    const int depth = 200000;
    for (int i = 0; i < depth; ++i) doc += "<a>";
    for (int i = 0; i < depth; ++i) doc += "</a>";
    XmlTree t;
    ASSERT_TRUE(t.load(doc));
    EXPECT_EQ(t.toText(), kDecl + doc);
    XmlTree copy = t;
    EXPECT_EQ(copy.deleteNode(1), 0);
    // Index depth - 1 is the root's only child, so deleting it releases every index except the
    // root's: 199999 in all.
    EXPECT_EQ(t.deleteNode(depth - 1), 1);
    EXPECT_EQ(t.freeIndices().size(), static_cast<std::size_t>(depth - 1));
}

// The tree is loaded with indices x1 y2 a3 b4 r5.
TEST(XmlTreeEdit, StateAndDeletion) {
    XmlTree t;
    ASSERT_TRUE(t.load("<r><a><x/><y/></a><b/></r>"));  // x1 y2 a3 b4 r5
    struct {
        std::int32_t index;
        int state;
    } states[] = {{0, -1}, {-1, -1}, {1, 1}, {5, 0}, {6, -1}};
    // nodeState gives 1 for a live non-root node, 0 for the root and -1 for anything else; index 0
    // is not taken as the root alias here.
    for (auto s : states) EXPECT_EQ(t.nodeState(s.index), s.state) << s.index;

    // Deleting the root releases nothing, and the slot count stays 5.
    EXPECT_EQ(t.deleteNode(5), 0);  // the root stays
    EXPECT_EQ(t.deleteNode(0), -1);
    EXPECT_EQ(t.nodeSlotCount(), 5);
    EXPECT_EQ(t.deleteNode(3), 2);  // a and its two children
    // The deleted node is queued before its children, so later reuse hands out 3, then 1, then 2.
    EXPECT_EQ(t.freeIndices(), (std::vector<std::int32_t>{3, 1, 2}));
    EXPECT_EQ(t.nodeState(1), -1);
    EXPECT_EQ(t.deleteNode(3), -1);
    EXPECT_EQ(nodeOf(t, 5).children, (std::vector<std::int32_t>{4}));
    // Released indices come back oldest first, as fresh records.
    EXPECT_EQ(t.addNode(0), 3);
    EXPECT_EQ(t.addNode(3), 1);
    const XmlNode reused = nodeOf(t, 3);
    EXPECT_EQ(reused.name, "");
    EXPECT_EQ(reused.children, (std::vector<std::int32_t>{1}));
    EXPECT_EQ(reused.parent, 5);
    EXPECT_EQ(t.addNode(0), 2);
    // With the free list used up, addNode opens slot 6; an unknown parent gives -1.
    EXPECT_EQ(t.addNode(0), 6);
    EXPECT_EQ(t.addNode(42), -1);
    // New children follow b in the root's child list, and nameless elements are written as "<>".
    EXPECT_EQ(t.toText(), kDecl + "<r><b></b><><></></><></><></></r>");
}

TEST(XmlTreeEdit, LeafIndexReused) {
    XmlTree t;
    ASSERT_TRUE(t.load("<a><b/><c/></a>"));
    EXPECT_EQ(t.deleteNode(1), 0);
    EXPECT_EQ(t.addNode(0), 1);
}

// Index 2 is the root and is refused; releasing 1 once works, and a second release fails because 1
// is no longer live.
TEST(XmlTreeEdit, ReleaseSubtreeOnlyTakesLiveNonRootElements) {
    XmlTree t;
    ASSERT_TRUE(t.load("<a><b/></a>"));
    EXPECT_EQ(t.releaseSubtree(2), -1);
    EXPECT_EQ(t.releaseSubtree(1), 0);
    EXPECT_EQ(t.releaseSubtree(1), -1);
    EXPECT_EQ(t.freeIndices(), (std::vector<std::int32_t>{1}));
}

// Indices are a1 b2 c3 r4; the last argument moves the node by that many places among its
// siblings.
TEST(XmlTreeEdit, SetNode) {
    XmlTree t;
    ASSERT_TRUE(t.load("<r><a/><b/><c/></r>"));  // a1 b2 c3 r4
    const std::vector<XmlAttribute> attrs{{"k", "v"}};
    EXPECT_TRUE(t.setNode(0, "root", "t", &attrs));
    EXPECT_EQ(nodeOf(t, 4).name, "root");
    EXPECT_EQ(nodeOf(t, 4).attributes, attrs);
    // b sits at position 1 and moves by 1 to position 2, trading places with c.
    EXPECT_TRUE(t.setNode(2, {}, {}, nullptr, 1));  // b swaps with c
    EXPECT_EQ(nodeOf(t, 4).children, (std::vector<std::int32_t>{1, 3, 2}));
    EXPECT_TRUE(t.setNode(1, {}, {}, nullptr, 5));   // beyond the end: nothing moves
    EXPECT_TRUE(t.setNode(1, {}, {}, nullptr, -1));  // before the start: nothing moves
    EXPECT_EQ(nodeOf(t, 4).children, (std::vector<std::int32_t>{1, 3, 2}));
    // b sits at position 2 and moves by -2 to position 0, trading places with a; the result is {2,
    // 3, 1}, not a rotation.
    EXPECT_TRUE(t.setNode(2, {}, {}, nullptr, -2));
    EXPECT_EQ(nodeOf(t, 4).children, (std::vector<std::int32_t>{2, 3, 1}));
    EXPECT_TRUE(t.setNode(4, {}, {}, nullptr, 1));  // the root never moves
    EXPECT_FALSE(t.setNode(9, "x"));
    EXPECT_EQ(nodeOf(t, 2).name, "b");  // name and text untouched when not given
}

// The copy owns its own records and free list, and getNode returns a record by value, so changing
// it leaves the tree alone.
TEST(XmlTreeEdit, CopiesAreIndependent) {
    XmlTree t;
    ASSERT_TRUE(t.load("<a><b>1</b></a>"));
    XmlTree copy = t;
    copy.setNode(1, {}, "2");
    copy.deleteNode(1);
    EXPECT_EQ(nodeOf(t, 1).text, "1");
    EXPECT_TRUE(t.freeIndices().empty());
    XmlNode n = nodeOf(t, 1);
    n.text = "changed";
    EXPECT_EQ(nodeOf(t, 1).text, "1");
}

// addNode with no parent discards the loaded tree and starts again with record 1 as a nameless
// root.
TEST(XmlTreeEdit, AddNodeWithoutParentStartsAfresh) {
    XmlTree t;
    ASSERT_TRUE(t.load("<a><b/></a>"));
    EXPECT_EQ(t.addNode(), 1);
    EXPECT_EQ(t.nodeSlotCount(), 1);
    EXPECT_EQ(t.root(), 1);
    EXPECT_EQ(t.nameOf(0), "");
    EXPECT_EQ(t.addNode(0), 2);
    EXPECT_EQ(nodeOf(t, 2).parent, 1);
}

// The op picks the edit. "+" appends the pairs parsed from the text, "-" removes every attribute
// with a listed name whatever its value, "%" sets every attribute with that name, "<" replaces the
// list, and ">" writes the list into the text.
TEST(XmlTreeEdit, EditAttributeText) {
    const std::vector<XmlAttribute> base{{"a", "1"}, {"b", "2"}, {"a", "3"}};
    struct Case {
        const char* op;
        std::string in;
        std::vector<XmlAttribute> list;
        std::string text;
    } cases[] = {
        {"+", "c = \"x y\" d", {{"a", "1"}, {"b", "2"}, {"a", "3"}, {"c", "\"x y\""}}, ""},
        {"-", "a=0", {{"b", "2"}}, ""},
        {"%", "a=9 b=8", {{"a", "9"}, {"b", "8"}, {"a", "9"}}, ""},
        {"<", "x=1 y=2\r\n", {{"x", "1"}, {"y", "2"}}, ""},
        {">", "ignored", base, " a=\"1\" b=\"2\" a=\"3\""},
        {"?", "x=1", base, ""},
    };
    for (const auto& c : cases) {
        std::vector<XmlAttribute> list = base;
        std::string text = c.in;
        // Every op except ">" leaves text empty; "+" keeps the quotes around a quoted value and
        // drops a word with no "=".
        XmlTree::editAttributeText(list, c.op, text);
        EXPECT_EQ(list, c.list) << c.op;
        EXPECT_EQ(text, c.text) << c.op;
    }
}

// In resolveStep, current -1 stands for the top level, where a match returns 0, the root alias.
// "@#n" returns n without checking that the node exists, "@#0x" is refused, and "@+2" is read as
// 2.
TEST(XmlTreePath, ResolveStepPathOfAndIndexAt) {
    XmlTree t;
    ASSERT_TRUE(t.load("<r><a><x/><y/></a><b/></r>"));  // x1 y2 a3 b4 r5
    struct {
        std::int32_t current;
        const char* component;
        std::int32_t want;
    } steps[] = {
        {-1, "r", 0},   {-1, "a", -1},  {-1, "@1", 0},  {-1, "@2", -1}, {5, "@2", 4},
        {5, "a", 3},    {5, "x", -1},   {3, "@#4", 4},  {-1, "@#9", 9}, {1, "@#0", 0},
        {-1, "@#x", -1}, {-1, "@#0x", -1}, {5, "@", -1}, {9, "@1", -1}, {0, "@1", 3},
        {5, "@0", -1},  {5, "@3", -1},  {5, "@+2", 4},  {5, "@-1", -1}, {5, "", -1},
    };
    for (auto s : steps)
        EXPECT_EQ(t.resolveStep(s.current, s.component), s.want) << s.current << " " << s.component;

    // pathOf gives a path made only of positions, and indexAt resolves that path back to the same
    // node.
    EXPECT_EQ(t.pathOf(2), "@1/@1/@2");
    EXPECT_EQ(t.indexAt("@1/@1/@2"), 2);
    EXPECT_EQ(t.pathOf(0), "@1");
    // Both the root's own index and its alias 0 map to "@1".
    EXPECT_EQ(t.pathOf(5), "@1");
    EXPECT_EQ(t.pathOf(6), "");
    EXPECT_EQ(t.indexAt("r"), 5);
    EXPECT_EQ(t.indexAt("@#0"), 5);
    // Unlike resolveStep, indexAt refuses an absolute index that holds no node.
    EXPECT_EQ(t.indexAt("@#9"), -1);
    XmlNode n;
    EXPECT_TRUE(t.getNodeAt("r/a/@2", n));
    EXPECT_EQ(n.index, 2);
    EXPECT_FALSE(t.getNodeAt("r/b/x", n));
    // Deleting a also releases its child y, so index 2 has no path and cannot be resolved by
    // absolute index.
    t.deleteNode(3);
    EXPECT_EQ(t.pathOf(2), "");
    EXPECT_EQ(t.indexAt("@#2"), -1);
}

}  // namespace
}  // namespace caixing::xml
