#include "pattern/text_pattern.h"

#include "text/codepage.h"

#include <gtest/gtest.h>

namespace caixing::pattern {
namespace {

using text::gbk;

// Every match of the pattern in the text as "whole|group1|group2..." strings.
std::vector<std::string> allMatches(const TextPattern& p, std::string_view text) {
    std::vector<std::string> out;
    for (const TextMatch& m : p.searchAll(text)) {
        std::string s = TextPattern::subMatchText(m, text, 0);
        for (std::size_t k = 1; k < m.groups.size(); ++k)
            s += "|" + TextPattern::subMatchText(m, text, static_cast<int>(k));
        out.push_back(s);
    }
    return out;
}

TEST(TextPattern, SearchAllFindsEveryMatchInOrderWithGroups) {
    TextPattern p;
    ASSERT_TRUE(p.compile("<b>(.*?)</b>"));
    const std::string text = gbk("x<b>一</b>y<b></b>z<b>three</b>");
    const auto matches = p.searchAll(text);
    ASSERT_EQ(matches.size(), 3u);
    EXPECT_EQ(matches[0].groups[0].offset, 1u);
    EXPECT_EQ(matches[0].groups[1].offset, 4u);
    EXPECT_EQ(matches[0].groups[1].length, 2u);  // one GBK character = two bytes
    EXPECT_EQ(matches[1].groups[0].offset, 11u);
    EXPECT_EQ(allMatches(p, text), (std::vector<std::string>{gbk("<b>一</b>|一"), "<b></b>|",
                                                            "<b>three</b>|three"}));
}

TEST(TextPattern, Cases) {
    struct Case {
        const char* name;
        std::string pattern;
        bool caseSensitive;
        std::string text;
        std::vector<std::string> want;
    } cases[] = {
        {"upper pattern, lower text", "<A HREF=(\\w+)>", false, "<a href=x> <A Href=y>",
         {"<a href=x>|x", "<A Href=y>|y"}},
        {"lower pattern, upper text", "<div>", false, "<DIV><Div>", {"<DIV>", "<Div>"}},
        {"case kept by default", "<div>", true, "<DIV><div>", {"<div>"}},
        {"dot runs across line breaks", "a.*?b", true, "a\r\nb", {"a\r\nb"}},
        {"^ and $ at line breaks", "^x$", true, "x\r\ny\nx", {"x", "x"}},
        {"literal CR LF and tab in the pattern", "\r\n\t(\\d)", true, "\r\n\t1\n\t2", {"\r\n\t1|1"}},
        {"group outside the match is empty", "(a)|(b)", true, "b", {"b||b"}},
        // The search resumes after the previous match but still sees the text
        // before it: "\b" does not match in the middle of a word.
        {"word boundary after a match", "\\bfoo", true, "foofoo foo", {"foo", "foo"}},
        {"^ not at the resume point", "^a", true, "aa", {"a"}},
        // Empty matches move one byte on.
        {"empty matches", "x*", true, "axxb", {"", "xx", "", ""}},
        {"empty text finds nothing", "x*", true, "", {}},
        // Only ASCII letters fold; GBK bytes compare exactly but a trail byte
        // that is a Latin letter can be matched on its own.
        {"GBK bytes do not fold", "\xD6\xD0", false, "\xD6\xF0", {}},
        {"match inside a double-byte character", "a", false, "\xB0\x41", {"A"}},
    };
    for (const auto& c : cases) {
        TextPattern p;
        ASSERT_TRUE(p.compile(c.pattern, c.caseSensitive)) << c.name;
        EXPECT_EQ(allMatches(p, c.text), c.want) << c.name;
    }
}

TEST(TextPattern, SubMatchTextOutsideTheGroups) {
    TextPattern p;
    ASSERT_TRUE(p.compile("(a)"));
    const std::string text = "xa";
    const auto matches = p.searchAll(text);
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(TextPattern::subMatchText(matches[0], text, 1), "a");
    EXPECT_EQ(TextPattern::subMatchText(matches[0], text, 2), "");
    EXPECT_EQ(TextPattern::subMatchText(matches[0], text, -1), "");
    EXPECT_EQ(TextPattern::subMatchText(matches[0], "", 1), "");  // not the searched text
}

TEST(TextPattern, ReplaceAll) {
    struct Case {
        const char* name;
        std::string pattern, text, replacement, want;
    } cases[] = {
        {"empty replacement removes every match; the rest stays byte for byte", "<a(.+?)>|</a>",
         gbk("前\r\n<A href=x>链接</a>\t后<a\ny>"), "", gbk("前\r\n链接\t后")},
        {"$1 and \\1 stand for group 1", "(\\d+)-(\\d+)", "1-2 34-5", "$2:\\1",
         "2:1 5:34"},
        {"no match leaves the text", "zz", gbk("原文"), "x", gbk("原文")},
    };
    for (const auto& c : cases) {
        TextPattern p;
        ASSERT_TRUE(p.compile(c.pattern, false)) << c.name;
        EXPECT_EQ(p.replaceAll(c.text, c.replacement), c.want) << c.name;
    }
}

TEST(TextPattern, PatternThatDoesNotCompileFindsNothing) {
    TextPattern p;
    EXPECT_EQ(p.replaceAll("abc", "x"), "abc");  // never compiled
    ASSERT_TRUE(p.compile("b"));
    EXPECT_FALSE(p.compile("(b"));
    EXPECT_TRUE(p.searchAll("abc").empty());  // the old expression is gone too
    EXPECT_EQ(p.replaceAll("abc", "x"), "abc");
}

}  // namespace
}  // namespace caixing::pattern
