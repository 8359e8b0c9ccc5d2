/*
 * Byte-level helpers for GBK texts: searching and comparing that fold only the bytes 'A' to 'Z',
 * replacing, trimming, reading numbers, cutting out the text between two markers, and quoting CSV
 * fields. findNoCase underlies replaceAllNoCase and textBetween, and all positions are byte
 * offsets into the text.
 */
#include "text/bytes.h"

#include "text/codepage.h"

#include <algorithm>
#include <limits>

namespace caixing::text {
namespace {

// Only bytes 'A' to 'Z' change (adding 32 gives 'a' to 'z'); every other byte passes unchanged,
// including bytes of 0x80 and above.
inline char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace

std::size_t findNoCase(std::string_view hay, std::string_view needle, std::size_t from) {
    // A start past the end gives npos even for an empty needle; a start equal to hay.size() with
    // an empty needle gives hay.size().
    if (from > hay.size()) return npos;
    if (needle.empty()) return from;
    // from <= hay.size() here, so the subtraction cannot wrap; the check also keeps last below
    // from being computed from a needle longer than hay.
    if (needle.size() > hay.size() - from) return npos;
    const char first = lowerAscii(needle[0]);
    // The last start at which needle still fits: for a hay of 10 bytes and a needle of 3, last is
    // 7.
    const std::size_t last = hay.size() - needle.size();
    for (std::size_t i = from; i <= last; ++i) {
        // Comparing the first byte first skips most starts before the inner loop runs.
        if (lowerAscii(hay[i]) != first) continue;
        std::size_t k = 1;
        while (k < needle.size() && lowerAscii(hay[i + k]) == lowerAscii(needle[k])) ++k;
        if (k == needle.size()) return i;
    }
    return npos;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

std::string toLowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lowerAscii(c);
    return out;
}

std::string toUpperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(text);
    std::string out;
    std::size_t pos = 0;
    // The scan resumes after each match, so inserted text is never searched: "aaa" with "aa"
    // replaced by "b" gives "ba".
    std::size_t hit = text.find(from);
    if (hit == npos) return std::string(text);
    out.reserve(text.size());
    while (hit != npos) {
        out.append(text.substr(pos, hit - pos));
        out.append(to);
        pos = hit + from.size();
        hit = text.find(from, pos);
    }
    out.append(text.substr(pos));
    return out;
}

std::size_t replaceAllInPlace(std::string& text, std::string_view from, std::string_view to) {
    // When nothing matches, text is left untouched and 0 is returned; otherwise the result is
    // built in a second buffer and swapped in, so text changes exactly once.
    if (from.empty() || text.find(from) == npos) return 0;
    std::size_t count = 0;
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (std::size_t hit = text.find(from); hit != npos; hit = text.find(from, pos)) {
        out.append(text, pos, hit - pos);
        out.append(to);
        pos = hit + from.size();
        ++count;
    }
    out.append(text, pos, npos);
    text.swap(out);
    return count;
}

std::string replaceAllNoCase(std::string_view text, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(text);
    std::string out;
    std::size_t pos = 0;
    // pos is an offset into the original text, so matches are found in text and never in the
    // output being built.
    for (std::size_t hit = findNoCase(text, from); hit != npos; hit = findNoCase(text, from, pos)) {
        out.append(text.substr(pos, hit - pos));
        out.append(to);
        pos = hit + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

std::string trimLeadingSpaces(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size() && s[b] == ' ') ++b;
    return std::string(s.substr(b));
}

std::string trimTrailingSpaces(std::string_view s) {
    std::size_t e = s.size();
    while (e > 0 && s[e - 1] == ' ') --e;
    return std::string(s.substr(0, e));
}

std::string trimSpaces(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    return std::string(s.substr(b, e - b));
}

std::string trimWhitespace(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && isWhitespace(s[b])) ++b;
    while (e > b && isWhitespace(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

std::string removeWhitespace(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (!isWhitespace(c)) out.push_back(c);
    return out;
}

std::int64_t readNumber(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        int d = s[i] - '0';
        // This tests value * 10 + d > kMax without overflowing. Past the limit, the value
        // saturates to kMax, and a leading '-' then gives -kMax.
        if (value > (kMax - d) / 10) {
            value = kMax;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
            break;
        }
        value = value * 10 + d;
    }
    return negative ? -value : value;
}

std::int32_t readInt(std::string_view s) {
    std::int64_t v = readNumber(s);
    // For example, "99999999999" reads as 99999999999 and is clamped to 2147483647.
    v = std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(v);
}

std::string textBetween(std::string_view text, std::string_view left, std::string_view right) {
    static const std::string placeholder = gbk("#引号");
    const std::string l = replaceAll(left, placeholder, "\"");
    const std::string r = replaceAll(right, placeholder, "\"");
    // The markers are converted first, but an empty text gives an empty result even when the left
    // marker is empty.
    if (text.empty()) return {};
    std::size_t a = findNoCase(text, l);
    if (a == npos) return {};
    a += l.size();
    // The right marker is searched only after the end of the left one: "a[x]b" with "[" and "]"
    // gives a = 2 and b = 3, so "x".
    std::size_t b = findNoCase(text, r, a);
    if (b == npos) return {};
    return std::string(text.substr(a, b - a));
}

std::string dec(std::int64_t n) { return std::to_string(n); }

std::string csvField(std::string_view value) {
    // CR and LF trigger quoting as well as a comma or a quote; for example, a"b becomes "a""b".
    if (value.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(value);
    std::string out = "\"";
    for (char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace caixing::text
