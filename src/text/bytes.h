// Helpers over byte texts (GBK in the core). Positions count bytes; "case" means
// the case of the Latin letters A-Z only, so GBK double-byte characters are
// compared byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace caixing::text {

inline constexpr std::size_t npos = std::string_view::npos;

// Position of needle in hay at or after from, ignoring the case of Latin letters;
// npos when absent. An empty needle is found at from (when from <= hay.size()).
std::size_t findNoCase(std::string_view hay, std::string_view needle, std::size_t from = 0);
inline bool containsNoCase(std::string_view hay, std::string_view needle) {
    return findNoCase(hay, needle) != npos;
}
inline bool contains(std::string_view hay, std::string_view needle) {
    return hay.find(needle) != npos;
}
bool equalsNoCase(std::string_view a, std::string_view b);
std::string toLowerAscii(std::string_view s);
std::string toUpperAscii(std::string_view s);

// Every occurrence of from replaced by to, scanning left to right without
// rescanning replaced text. An empty from leaves the text unchanged.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);
// The same, finding from without regard to the case of Latin letters.
std::string replaceAllNoCase(std::string_view text, std::string_view from, std::string_view to);
// In place variant of replaceAll; returns the number of replacements.
std::size_t replaceAllInPlace(std::string& text, std::string_view from, std::string_view to);

// A field of a comma-separated line: as it is, or in double quotes (a quote
// inside doubled) when it holds a comma, a quote or a line break.
std::string csvField(std::string_view value);

// Remove spaces (0x20 only) at both ends / at the start / at the end.
std::string trimSpaces(std::string_view s);
std::string trimLeadingSpaces(std::string_view s);
std::string trimTrailingSpaces(std::string_view s);
// Remove whitespace (space, tab, CR, LF) at both ends.
std::string trimWhitespace(std::string_view s);
// Remove every whitespace byte (space, tab, CR, LF).
std::string removeWhitespace(std::string_view s);
inline bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// "Read as a number": leading spaces, an optional sign, then decimal digits as far
// as they go. Empty or non-numeric text reads as 0; overflow saturates.
std::int64_t readNumber(std::string_view s);
// The same, clamped to the range of int32.
std::int32_t readInt(std::string_view s);

// The text between a left and a right marker: every "#引号" (GBK) in the markers
// becomes a double quote; the left marker is searched from the start and the right
// one after it, both ignoring case; either not found gives an empty text. An empty
// left marker is found at the start of any non-empty text.
std::string textBetween(std::string_view text, std::string_view left, std::string_view right);

// Decimal text of a number: the one way the core writes a number into a text
// (log lines, file names, packages, request lines).
std::string dec(std::int64_t n);

}  // namespace caixing::text
