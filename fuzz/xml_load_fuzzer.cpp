// Any byte sequence given to XmlDocument::load must give true or false and never
// crash, hang or read out of bounds; the queries and the writer after it must hold
// up on whatever tree the load left. A document that loaded other inputs before
// (as a copy worker's does) must give the same tree as a fresh one.
#include "xml/xml_document.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using caixing::xml::XmlDocument;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    XmlDocument doc;
    const bool loaded = doc.load(bytes, true, true);

    static XmlDocument reused;  // holds the trees of the inputs before this one
    if (reused.load(bytes, true, true) != loaded || reused.toBytes() != doc.toBytes()) std::abort();
    const caixing::xml::XmlTree a = doc.getTree(), b = reused.getTree();
    if (a.nodeSlotCount() != b.nodeSlotCount() || a.root() != b.root()) std::abort();
    for (std::int32_t i = 1; i <= a.nodeSlotCount(); ++i) {
        caixing::xml::XmlNode x, y;
        if (a.getNode(i, x) != b.getNode(i, y) || x.name != y.name || x.text != y.text ||
            x.attributes != y.attributes || x.children != y.children || x.parent != y.parent || x.index != y.index)
            std::abort();
    }

    std::string root = doc.rootName();
    (void)doc.textAt("@1/msg");
    (void)doc.textAt("rsp/Responses/Response/Result/result/toReturn/subject");
    (void)doc.childCountAt("@1");
    std::vector<std::string> names;
    doc.childNamesAt("@1/@1", names);
    doc.attributeNamesAt("@1", names);
    std::string value;
    doc.attributeAt("@1/@2", "appkey", value);
    (void)doc.textAt("@#1/@1");

    // Feed the writer's output back in (it need not parse: a text holding ">" cannot
    // be written in a form this parser reads back).
    const std::string written = doc.toBytes();
    XmlDocument again;
    again.load(written, false, true);

    // Edits on the loaded tree, then consume the root's children destructively.
    doc.addChildAt("@1", "x", "y");
    doc.setAttributeAt("@1", "a", "b");
    for (int guard = 0; doc.childCountAt("@1") > 0 && guard < 1000; ++guard) doc.deleteAt("@1/@1");
    (void)doc.toBytes();
    return 0;
}
