/*
 * Checks the byte-string helpers in text/bytes.h: case-insensitive search, replacement, CSV
 * quoting, trimming, leading-number parsing and taking the text between two markers. Each table
 * loop streams the failing input after its EXPECT_EQ, so a failure names its case. GBK-encoded
 * markers are built with gbk() from codepage.h, so they hold the same bytes the helpers compare.
 */
#include "text/bytes.h"

#include "text/codepage.h"

#include <gtest/gtest.h>

namespace caixing::text {
namespace {

// Each case gives a haystack, needle, start offset and expected position. An empty needle is found
// at the start offset: from 1 in the three-byte "abc" it gives 1, but from 4, past the end, it
// gives npos. A needle longer than the haystack is never found.
TEST(Bytes, FindNoCase) {
    struct Case {
        std::string hay, needle;
        std::size_t from, want;
    } cases[] = {
        {"Set-Cookie: a", "set-cookie:", 0, 0},
        {"xxACCEPT: y", "Accept: ", 0, 2},
        {"abc", "", 1, 1},
        {"abc", "", 4, npos},
        {"abc", "abcd", 0, npos},
        {"aXbx", "x", 2, 3},
        // Only Latin letters fold: GBK bytes compare exactly.
        {"\xD6\xD0", "\xD6\xF0", 0, npos},
    };
    // The haystack is streamed after each check so a failing case can be identified.
    for (const auto& c : cases) EXPECT_EQ(findNoCase(c.hay, c.needle, c.from), c.want) << c.hay;
}

TEST(Bytes, ReplaceAll) {
    EXPECT_EQ(replaceAll("a,b,,c", ",", "--"), "a--b----c");
    EXPECT_EQ(replaceAll("aaa", "aa", "a"), "aa");  // no rescanning of replaced text
    // An empty pattern leaves the text unchanged; it is not inserted between every byte.
    EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
    EXPECT_EQ(replaceAllNoCase("HTTP://x http://y", "http://", "L"), "Lx Ly");
    std::string s = "\"a\"";
    // The in-place form returns how many replacements it made: two quotes give 2, and the string
    // grows from three bytes to five.
    EXPECT_EQ(replaceAllInPlace(s, "\"", "\"\""), 2u);
    EXPECT_EQ(s, "\"\"a\"\"");
}

TEST(Bytes, CsvField) {
    EXPECT_EQ(csvField("plain \xC4\xE3"), "plain \xC4\xE3");  // GBK bytes pass as they are
    // A comma, a double quote or a line break makes the field quoted, and each inner quote is
    // doubled: say "hi" becomes say ""hi"" inside the outer quotes.
    EXPECT_EQ(csvField("a,b"), "\"a,b\"");
    EXPECT_EQ(csvField("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(csvField("two\r\nlines"), "\"two\r\nlines\"");
    EXPECT_EQ(csvField(""), "");
}

TEST(Bytes, Trim) {
    // trimSpaces strips only the space byte, so the tab before the final space stays;
    // trimWhitespace also strips tabs, CR and LF.
    EXPECT_EQ(trimSpaces("  a b \t "), "a b \t");
    EXPECT_EQ(trimWhitespace("\r\n a b \t\n"), "a b");
    EXPECT_EQ(trimLeadingSpaces("  a "), "a ");
    EXPECT_EQ(trimTrailingSpaces("  a "), "  a");
    EXPECT_EQ(removeWhitespace(" a\tb\r\nc "), "abc");
    // A text of nothing but spaces trims to empty.
    EXPECT_EQ(trimSpaces("    "), "");
}

TEST(Bytes, ReadNumber) {
    struct Case {
        std::string text;
        std::int64_t want;
    } cases[] = {{"", 0},     {"abc", 0},  {"12", 12},  {"12abc", 12}, {"  7", 7},
                 {"-3x", -3}, {"+4", 4},   {"1.5", 1},  {"99999999999999999999999", INT64_MAX}};
    // readNumber skips leading spaces, takes an optional sign and then digits, and stops at the
    // first other byte, so 1.5 gives 1. With no leading digit the result is 0, and an overflowing
    // value saturates at INT64_MAX.
    for (const auto& c : cases) EXPECT_EQ(readNumber(c.text), c.want) << c.text;
    // readInt saturates the same way, at the 32-bit limit.
    EXPECT_EQ(readInt("99999999999"), INT32_MAX);
}

TEST(Bytes, TextBetween) {
    // The text holds a plain double quote, yet the first case writes its markers with q and still
    // expects 123: q inside a marker matches a double quote.
    const std::string q = gbk("#引号");
    struct Case {
        std::string text, left, right, want;
    } cases[] = {
        {"offer_id:\"123\",x", "offer_id:" + q, q + ",", "123"},
        {"<TITLE>x</title>", "<title>", "</title>", "x"},
        {"abc", "", "c", "ab"},          // empty left marker: found at the start
        {"", "", "", ""},                // ...of a non-empty text only
        {"abc", "z", "c", ""},           // left missing
        {"abc", "a", "z", ""},           // right missing
        {"a1a2", "a", "a", "1"},         // right searched after the left
        {"http://h.com/p", "http://", "/", "h.com"},
        {"http://h.com", "http://", "/", ""},
    };
    // The left marker matches regardless of case, as the TITLE case shows. The right marker is
    // searched only after the left one ends. A missing marker on either side gives an empty
    // result, and so does the last case, whose host has no slash after it.
    for (const auto& c : cases)
        EXPECT_EQ(textBetween(c.text, c.left, c.right), c.want) << c.text << " | " << c.left;
}

}  // namespace
}  // namespace caixing::text
