// Any byte sequence given to XmlDocument::load must give true or false and never
// crash, hang or read out of bounds; the queries and the writer after it must hold
// up on whatever tree the load left. A document that loaded other inputs before
// (as a copy worker's does) must give the same tree as a fresh one, up to the
// CDATA marker, which each load draws at random and which stays visible where a
// section stood inside an attribute value.
#include "xml/xml_document.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The text with every occurrence of the tree's own CDATA marker (absent from the
// input by construction) put as one fixed placeholder.
std::string sameMarker(std::string text, const std::string& marker) {
    if (marker.empty()) return text;
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1))
        text.replace(at, marker.size(), "@*****");
    return text;
}

std::vector<caixing::xml::XmlAttribute> sameMarker(std::vector<caixing::xml::XmlAttribute> list,
                                                  const std::string& marker) {
    for (caixing::xml::XmlAttribute& attribute : list) {
        attribute.name = sameMarker(attribute.name, marker);
        attribute.value = sameMarker(attribute.value, marker);
    }
    return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using caixing::xml::XmlDocument;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    XmlDocument doc;
    const bool loaded = doc.load(bytes, true, true);

    static XmlDocument reused;  // holds the trees of the inputs before this one
    const bool reloaded = reused.load(bytes, true, true);
    const caixing::xml::XmlTree a = doc.getTree(), b = reused.getTree();
    const std::string& ma = a.cdataMarker();
    const std::string& mb = b.cdataMarker();
    if (reloaded != loaded || sameMarker(reused.toBytes(), mb) != sameMarker(doc.toBytes(), ma)) std::abort();
    if (a.nodeSlotCount() != b.nodeSlotCount() || a.root() != b.root()) std::abort();
    for (std::int32_t i = 1; i <= a.nodeSlotCount(); ++i) {
        caixing::xml::XmlNode x, y;
        if (a.getNode(i, x) != b.getNode(i, y) || sameMarker(x.name, ma) != sameMarker(y.name, mb) ||
            sameMarker(x.text, ma) != sameMarker(y.text, mb) ||
            sameMarker(x.attributes, ma) != sameMarker(y.attributes, mb) || x.children != y.children ||
            x.parent != y.parent || x.index != y.index)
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
