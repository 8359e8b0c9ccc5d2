/*
 * Splits a GBK log into UTF-8 lines, and adds or strips the fake-clock stamp that begins each
 * line.
 */
#include "log_lines.h"

#include "text/codepage.h"

namespace caixing::testing {

std::vector<std::string> logLines(std::string_view gbkLog) {
    const std::string all = text::gbkToUtf8(gbkLog);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find("\r\n", start);
        if (end == std::string::npos) end = all.size();
        lines.push_back(all.substr(start, end - start));
        // Steps past the two bytes of CR LF, so a text that ends in CR LF gives no empty last
        // line: "a\r\nb\r\n" gives {"a", "b"}.
        start = end + 2;
    }
    return lines;
}

std::string stamped(std::string_view utf8Message) {
    std::string line(kFakeStamp);
    line.append(utf8Message);
    return line;
}

std::vector<std::string> stamped(const std::vector<std::string>& utf8Messages) {
    std::vector<std::string> lines;
    for (const std::string& m : utf8Messages) lines.push_back(stamped(m));
    return lines;
}

std::string withoutStamp(std::string_view line) {
    const std::size_t space = line.find(' ');
    // The space is kept, so the result begins with it; a line with no space comes back whole.
    return std::string(space == std::string_view::npos ? line : line.substr(space));
}

}  // namespace caixing::testing
