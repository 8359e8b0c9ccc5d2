/*
 * Tests PatternMatcher. create() takes a pattern and the options for ignoring case, multi-line
 * mode and all matches, and fails on a pattern that does not compile. execute() returns the number
 * of matches. The results are then read by match number from 1, and by group number within a
 * match. A failed create, or an execute that finds nothing, empties the results. replace()
 * rewrites the text with $ forms for groups, the whole match and the text before and after it.
 */
#include "pattern/pattern_matcher.h"

#include "text/codepage.h"

#include <gtest/gtest.h>

namespace caixing::pattern {
namespace {

using text::gbk;

// Group 1 of every match of the last execute.
std::vector<std::string> firstGroups(const PatternMatcher& m) {
    std::vector<std::string> out;
    // Matches are numbered from 1 to matchCount.
    for (int i = 1; i <= m.matchCount(); ++i) out.push_back(m.subMatchText(i, 1));
    return out;
}

const char* const kImgPattern = "<IMG .*?\"http://(.*?)\".*?>";
const char* const kBackgroundPattern = "background=\"\"http://(.*?)\"\"";
// The range is written as code points, yet the tests give GBK text and get single GBK characters
// back, so matching works on the characters the GBK bytes stand for.
const char* const kChinesePattern = "([\\u4e00-\\u9fa5])";

// The patterns of the description pictures, with the default options (case
// ignored, multi-line, every match).
TEST(PatternMatcher, PicturePatterns) {
    struct Case {
        const char* name;
        std::string pattern, text;
        std::vector<std::string> want;
    } cases[] = {
        {"upper-case pattern finds lower-case tags", kImgPattern,
         gbk("<p>图<img src=\"http://img.localhost/a.jpg\" alt=\"\">x<IMG border=0 "
             "src=\"http://img.localhost/图/b.gif\"></p>"),
         {"img.localhost/a.jpg", gbk("img.localhost/图/b.gif")}},
        {"\".\" stops at line ends", kImgPattern,
         "<img\r\n src=\"http://img.localhost/a.jpg\">\n<img src=\"http://\nimg.localhost/c.jpg\">",
         {}},
        {"doubled quotes of a background", kBackgroundPattern,
         "<td background=\"\"http://img.localhost/bg.png\"\" x=\"\"1\"\"><TD BACKGROUND=\"\"http://h/2.png\"\">",
         {"img.localhost/bg.png", "h/2.png"}},
        {"Chinese characters one by one", kChinesePattern, gbk("img.localhost/宝贝a图.jpg"),
         {gbk("宝"), gbk("贝"), gbk("图")}},
        {"full-width signs are not in the range", kChinesePattern, gbk("a，￥b"), {}},
    };
    for (const auto& c : cases) {
        PatternMatcher m;
        ASSERT_TRUE(m.create(c.pattern)) << c.name;
        // execute() returns the same number as there are expected matches.
        EXPECT_EQ(m.execute(c.text), static_cast<int>(c.want.size())) << c.name;
        EXPECT_EQ(firstGroups(m), c.want) << c.name;
    }
}

TEST(PatternMatcher, Options) {
    struct Case {
        const char* name;
        bool ignoreCase, multiline, global;
        std::string pattern, text;
        std::vector<std::string> want;  // matchText of every match
    } cases[] = {
        {"case kept", false, true, true, "ab", "AB ab", {"ab"}},
        {"case ignored", true, true, true, "ab", "AB ab", {"AB", "ab"}},
        {"first match only", true, true, false, "\\d", "1 2 3", {"1"}},
        {"^ at line breaks", true, true, true, "^\\w", "a\r\nb\nc", {"a", "b", "c"}},
        {"^ at the start only", true, false, true, "^\\w", "a\r\nb\nc", {"a"}},
    };
    for (const auto& c : cases) {
        PatternMatcher m;
        ASSERT_TRUE(m.create(c.pattern, c.ignoreCase, c.multiline, c.global)) << c.name;
        m.execute(c.text);
        std::vector<std::string> got;
        for (int i = 1; i <= m.matchCount(); ++i) got.push_back(m.matchText(i));
        EXPECT_EQ(got, c.want) << c.name;
    }
}

TEST(PatternMatcher, ResultsFollowTheLastCreateAndExecute) {
    PatternMatcher m;
    // Before any create, execute() finds nothing and the pattern is empty.
    EXPECT_EQ(m.execute("abc"), 0);  // nothing created yet
    EXPECT_EQ(m.pattern(), "");
    ASSERT_TRUE(m.create(gbk("(a)(中)?")));
    EXPECT_EQ(m.pattern(), gbk("(a)(中)?"));
    EXPECT_EQ(m.matchCount(), 0);
    EXPECT_EQ(m.subMatchCount(), 0);

    EXPECT_EQ(m.execute(gbk("xa中 a")), 2);
    // subMatchCount is the pattern's two groups. The second match "a" has no 中, so its group 2 is
    // "".
    EXPECT_EQ(m.subMatchCount(), 2);
    EXPECT_EQ(m.matchText(1), gbk("a中"));
    EXPECT_EQ(m.subMatchText(2, 2), "");  // the group took no part
    EXPECT_EQ(m.matchText(3), "");         // outside the matches

    // A copy keeps its own results: later execute calls on m do not change it.
    const PatternMatcher copy = m;
    EXPECT_EQ(m.execute("zA"), 1);  // replaces the first result
    EXPECT_EQ(m.matchText(1), "A");
    EXPECT_EQ(m.execute("zzz"), 0);
    // An execute with no match empties the results, so subMatchCount is 0 too.
    EXPECT_EQ(m.subMatchCount(), 0);
    EXPECT_EQ(m.matchText(1), "");
    EXPECT_EQ(copy.matchCount(), 2);  // a copy keeps the result it was made with
    EXPECT_EQ(copy.matchText(1), gbk("a中"));

    ASSERT_TRUE(m.create("b"));  // starting over drops the old result
    EXPECT_EQ(m.matchCount(), 0);
}

TEST(PatternMatcher, PatternThatDoesNotCompile) {
    PatternMatcher m;
    ASSERT_TRUE(m.create("a"));
    m.execute("a");
    // The failed create also drops the earlier pattern and results. Every later query gives 0 or
    // "", and replace() gives "" rather than the input.
    EXPECT_FALSE(m.create("(a"));
    EXPECT_EQ(m.pattern(), "");
    EXPECT_EQ(m.matchCount(), 0);
    EXPECT_EQ(m.execute("a"), 0);
    EXPECT_EQ(m.matchText(1), "");
    EXPECT_EQ(m.subMatchText(1, 1), "");
    EXPECT_EQ(m.replace("a", "b"), "");
}

TEST(PatternMatcher, Replace) {
    struct Case {
        const char* name;
        bool global;
        std::string pattern, text, replacement, want;
    } cases[] = {
        {"every match, groups", true, "(\\w)=(\\w)", "a=1, b=2", "$2:$1", "1:a, 2:b"},
        {"first match only", false, "\\d", "1 2", "#", "# 2"},
        {"$& $` $' $$", true, "b", "abc", "[$&$`$'$$]", "a[bac$]c"},
        {"unknown $ forms stay", true, "(b)", "abc", "$0$2$x$", "a$0$2$x$c"},
        {"two-digit group only when it exists", true, "(b)", "abc", "$10", "ab0c"},
        {"backslash is literal", true, "b", "abc", "\\1", "a\\1c"},
        {"GBK in and out", true, gbk("[\\u4e00-\\u9fa5]"), gbk("a图b"), gbk("［$&］"),
         gbk("a［图］b")},
        {"group that took no part is empty", true, "(x)?b", "abc", "<$1>", "a<>c"},
    };
    for (const auto& c : cases) {
        PatternMatcher m;
        ASSERT_TRUE(m.create(c.pattern, true, true, c.global)) << c.name;
        EXPECT_EQ(m.replace(c.text, c.replacement), c.want) << c.name;
    }
}

}  // namespace
}  // namespace caixing::pattern
