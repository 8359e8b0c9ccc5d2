// Escaping of text written into the sandbox's XML replies and HTML pages.
#pragma once

#include <string>
#include <string_view>

namespace caixing::sandbox {

// "&", "<" and ">" as entities; with quotes, also the double quote (for attribute
// values and page text), without them as XML element text is written.
inline std::string escapeMarkup(std::string_view text, bool quotes) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"':
                if (quotes) {
                    out += "&quot;";
                    break;
                }
                [[fallthrough]];
            default: out += c;
        }
    }
    return out;
}

}  // namespace caixing::sandbox
