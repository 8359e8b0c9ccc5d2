/*
 * Byte-level helpers that the tag parser applies to a tag's raw text: closing up whitespace around
 * "=", cutting at spaces outside quotes, reading a saturating leading number, and testing for
 * blank text.
 */
#include "xml/xml_text.h"

#include <limits>

namespace caixing::xml::detail {

void squeezeEquals(std::string_view in, std::string& out) {
    out.clear();
    // A text without "=" needs no squeezing.
    if (in.find('=') == std::string_view::npos) {
        out.assign(in);
        return;
    }
    // Pass 1: the run in front of each "=" sits at the end of what was written so far.
    std::string front;
    front.reserve(in.size());
    // Each kind of whitespace is stripped fully before the next is tried, so "a \t=b" loses only
    // the tab and gives "a =b".
    for (char c : in) {
        if (c == '=') {
            for (char w : {' ', '\t', '\r', '\n'})
                while (!front.empty() && front.back() == w) front.pop_back();
        }
        front.push_back(c);
    }
    // Pass 2: skip the run behind each "=" in the result of pass 1.
    out.reserve(front.size());
    for (std::size_t i = 0; i < front.size();) {
        const char c = front[i++];
        out.push_back(c);
        if (c != '=') continue;
        for (char w : {' ', '\t', '\r', '\n'})
            while (i < front.size() && front[i] == w) ++i;
    }
}

void cutAtSpaces(std::string_view s, std::vector<std::string_view>& pieces) {
    bool inside = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Quotes are not stripped here; only their count matters, so an unbalanced quote keeps the
        // rest in one piece.
        if (s[i] == '"') {
            inside = !inside;
        } else if (s[i] == ' ' && !inside) {
            pieces.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    // The last piece is always appended, so an empty s gives one empty piece.
    pieces.push_back(s.substr(start));
}

std::int32_t leadingNumber(std::string_view s) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::int64_t n = 0;
    // The bound is 2^31, so a negative input can reach INT32_MIN.
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        n = n * 10 + (s[i] - '0');
        // Clamping on every digit keeps n * 10 within int64 however long the digit run.
        if (n > limit) n = limit;
    }
    if (negative) return static_cast<std::int32_t>(-n);
    // A positive input at the bound clamps to INT32_MAX; "99999999999" gives 2147483647 and
    // "-99999999999" gives -2147483648.
    return static_cast<std::int32_t>(n == limit ? limit - 1 : n);
}

bool isBlank(std::string_view s) {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    return true;
}

}  // namespace caixing::xml::detail
