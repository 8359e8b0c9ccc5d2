// Any byte sequence given to XmlDocument::load must give true or false and never
// crash, hang or read out of bounds; the queries and the writer after it must hold
// up on whatever tree the load left.
#include "xml/xml_document.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using caixing::xml::XmlDocument;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    XmlDocument doc;
    doc.load(bytes, true, true);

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
