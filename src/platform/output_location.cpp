#include "platform/output_location.h"

namespace caixing::platform {

OutputLocation deriveOutputLocation(std::string_view savePath) {
    OutputLocation out;
    out.savePath = std::string(savePath);
    std::size_t sep = savePath.rfind(kPathSeparator);
    std::string_view name = savePath;
    if (sep != std::string_view::npos) {
        out.saveDirectory = std::string(savePath.substr(0, sep + 1));
        name = savePath.substr(sep + 1);
    }
    std::size_t dot = name.find('.');
    if (dot != std::string_view::npos)
        out.saveBaseName = std::string(name.substr(0, dot));
    else if (out.saveDirectory.find('.') == std::string::npos)
        out.saveBaseName = std::string(name);
    // else: a file name without "." below a folder name with one has no base name
    // (the "." that ends the base name is searched in the whole path).
    return out;
}

}  // namespace caixing::platform
