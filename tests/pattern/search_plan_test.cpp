// Search plans must name exactly the starts at which the engines match: the
// same matches with and without plans, on random texts made of the patterns'
// own pieces, on hostile texts, and (in UTF-16) on characters that GBK cannot
// carry. The premises about ICU's case folding are checked over every code point.
#include "pattern/search_plan.h"

#include "pattern/pattern_matcher.h"
#include "pattern/text_pattern.h"
#include "plan_support.h"
#include "text/codepage.h"

#include <gtest/gtest.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <optional>
#include <random>

namespace caixing::pattern {
namespace {

using detail::Dialect;
using detail::SearchPlan;
using text::gbk;

TEST(SearchPlan, ShapesThatArePlannedAndShapesThatAreNot) {
    struct Case {
        const char* pattern;
        Dialect dialect;
        bool planned;
    } cases[] = {
        {"<IMG .*?\"http://(.*?)\".*?>", Dialect::Units, true},
        {"background=\"\"http://(.*?)\"\"", Dialect::Units, true},
        {"<a(.+?)>|</a>", Dialect::Bytes, true},
        {"href=\"\"([\\s\\S]*?)\"\"", Dialect::Bytes, true},
        {"\n<div class=\"image\">\\s*?<a href=\"(.*?)\"", Dialect::Bytes, true},
        {"a\\.b\\\\c\\r\\n\\t", Dialect::Bytes, true},
        {"a.*b", Dialect::Bytes, false},             // greedy
        {"a.*?", Dialect::Bytes, false},             // ends in a gap
        {".*?a", Dialect::Bytes, false},             // begins with a gap
        {"a.*?.*?b", Dialect::Bytes, false},         // two gaps in a row
        {"ab?c", Dialect::Bytes, false},             // quantified character
        {"(a).*?b", Dialect::Bytes, false},          // group around a literal
        {"(?:.*?)a", Dialect::Bytes, false},
        {"a(?i).*?b", Dialect::Bytes, false},
        {"a\\d.*?b", Dialect::Bytes, false},
        {"a\\<.*?b", Dialect::Bytes, false},         // "\<" is an assertion in Boost
        {"a.*?b\\s*?c", Dialect::Bytes, false},      // white-space gap after another gap
        {"a\\s*? b", Dialect::Bytes, false},         // literal after it begins with a space
        {"a||b", Dialect::Bytes, false},
        {"a[\\s\\S]*?b", Dialect::Units, false},     // ICU: only "." gaps
        {"a\\s*?b", Dialect::Units, false},
        {"a.*?\\nb", Dialect::Units, false},         // line end in a literal
        {"class.*?x", Dialect::Units, false},        // "ss": one character folds to it
        {"\xD6\xD0.*?x", Dialect::Units, false},     // not ASCII
        {"\xD6\xD0.*?x", Dialect::Bytes, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SearchPlan::make(c.pattern, true, c.dialect).has_value(), c.planned) << c.pattern;
    // Case kept: "ss" is harmless.
    EXPECT_TRUE(SearchPlan::make("class.*?x", false, Dialect::Units).has_value());
}

// The program's own patterns, as their owners state them.
TEST(SearchPlan, ProgramPatternsArePlanned) {
    for (const auto& p : plansupport::programPatterns())
        EXPECT_TRUE(SearchPlan::make(p.pattern, true, p.dialect).has_value()) << p.pattern;
}

// ICU folds case by full case folding. The plan compares unit by unit with
// simple folding and refuses literals holding a pair that one character folds
// to; that is the same only if no other character folds to ASCII letters.
TEST(SearchPlan, IcuFoldingOntoAsciiIsWhatThePlanAssumes) {
    for (UChar32 c = 0x80; c <= 0x10FFFF; ++c) {
        if (U_IS_SURROGATE(c)) continue;
        UChar in[2], out[8];
        int32_t inLength = 0;
        U16_APPEND_UNSAFE(in, inLength, c);
        UErrorCode status = U_ZERO_ERROR;
        const int32_t n = u_strFoldCase(out, 8, in, inLength, U_FOLD_CASE_DEFAULT, &status);
        ASSERT_TRUE(U_SUCCESS(status));
        bool allAscii = true;
        for (int32_t k = 0; k < n; ++k) allAscii = allAscii && out[k] < 0x80;
        if (!allAscii) continue;
        if (n == 1) {
            EXPECT_EQ(u_foldCase(c, U_FOLD_CASE_DEFAULT), out[0]) << std::hex << c;
        } else {
            const std::string folded(out, out + n);
            bool refused = false;
            for (const char* pair : {"ss", "st", "ff", "fi", "fl"})
                refused = refused || folded.find(pair) != std::string::npos;
            EXPECT_TRUE(refused) << std::hex << c << " folds to " << folded;
        }
    }
}

// Random texts of the patterns' own pieces (whole, cut, in other case) with
// line ends, spaces and Chinese text between them, through the public classes.
TEST(SearchPlan, SameMatchesAsTheEnginesOnRandomTexts) {
    std::mt19937 random(12);
    for (const auto& p : plansupport::programPatterns()) {
        const std::vector<std::string> tokens = plansupport::tokensOf(p.pattern, p.dialect);
        for (int round = 0; round < 1500; ++round) {
            std::string text;
            const int count = static_cast<int>(random() % 40);
            for (int i = 0; i < count; ++i) text += tokens[random() % tokens.size()];
            ASSERT_TRUE(plansupport::sameWithAndWithoutPlans(p, text)) << p.pattern << "\n" << text;
        }
    }
}

// Texts on which the engines alone take time in proportion to starts x length:
// small enough here for the engines to finish, so both ways can be compared.
TEST(SearchPlan, SameMatchesAsTheEnginesOnHostileTexts) {
    const std::string img = "<IMG src=http://img.localhost/a.jpg>";
    const std::string quoted = "<IMG src=\"http://img.localhost/b.jpg\">";
    const std::string background = "<TD background=\"\"http://img.localhost/c.jpg>";
    const std::string ordinary = "<DIV class=title id=a><A href=\"http://d.localhost/offer/1.html\" "
                                 "target=_blank>x</A></DIV>\r\n";
    const std::string tmall = "<a class=\"item-name\" x href=\"http://t/item.htm?id=1\" target=\"_blank\">y</a>";
    const std::string shop = "\n<div class=\"image\">\n  <a href=\"u\" title=\"t\">";
    struct Case {
        const char* name;
        std::string unit, tail;
    } cases[] = {
        {"unquoted picture addresses", img, ""},
        {"unquoted addresses, one quoted at the end", img, quoted},
        {"quoted addresses without a closing bracket", "<IMG src=\"http://a\"", "\r\n"},
        {"backgrounds without closing quotes", background, ""},
        {"anchors without a closing bracket", "<a href=x ", ""},
        {"anchors, then one bracket", "<a <A ", ">"},
        {"links without closing quotes", "href=\"\"http://x ", ""},
        {"listing items without attributes", ordinary, ""},
        {"listing items, attributes at the end", ordinary, "\r\n<DIV class=attributes>"},
        {"Tmall items without the target", tmall.substr(0, 40), ""},
        {"shop street items without the target", shop, ""},
        {"prices without their end", gbk(">￥</span> <em>1.00"), ""},
    };
    for (const auto& c : cases) {
        std::string text;
        for (int i = 0; i < 25; ++i) text += c.unit;
        text += c.tail;
        for (const auto& p : plansupport::programPatterns())
            ASSERT_TRUE(plansupport::sameWithAndWithoutPlans(p, text)) << c.name << ": " << p.pattern;
    }
}

// The work of the plans is counted, not timed: over large hostile texts every
// program pattern's scanner passes over each unit at most once per search it
// keeps (a literal, a line end, a non-space per piece), and it does pass over
// the text. A pattern whose plan stops being made or used scans nothing; a plan
// that loses its caches scans the text again for every start.
TEST(SearchPlan, ThePlansWorkStaysLinearOnLargeHostileTexts) {
    const std::string units[] = {
        "<IMG src=http://img.localhost/a.jpg>",
        "<a href=x ",
        "<DIV class=title id=a><A href=\"http://d.localhost/offer/1.html\" target=_blank>x</A></DIV>\r\n",
        "href=\"\"http://x ",
    };
    for (const std::string& unit : units) {
        std::string text;
        while (text.size() < 512 * 1024) text += unit;
        for (const auto& p : plansupport::programPatterns()) {
            SCOPED_TRACE(p.pattern + " over " + unit);
            const std::optional<SearchPlan> plan =
                SearchPlan::make(p.pattern, true, p.dialect);
            ASSERT_TRUE(plan.has_value());
            std::uint64_t searches = 0;  // what the scanner may keep a search of
            for (const SearchPlan::Alternative& alternative : plan->alternatives())
                searches += 3 * alternative.size();
            const std::uint64_t before = detail::planUnitsScanned();
            const std::uint64_t missesBefore = detail::planMisses();
            if (p.dialect == Dialect::Units) {
                PatternMatcher m;
                ASSERT_TRUE(m.create(p.pattern));
                m.execute(text);
                EXPECT_EQ(m.lastEnd(), SearchEnd::Complete);
            } else {
                TextPattern t;
                ASSERT_TRUE(t.compile(p.pattern, false));
                SearchEnd end = SearchEnd::GaveUp;
                t.searchAll(text, &end);
                EXPECT_EQ(end, SearchEnd::Complete);
            }
            const std::uint64_t scanned = detail::planUnitsScanned() - before;
            EXPECT_GT(scanned, 0u) << "the plan was not used";
            EXPECT_LE(scanned, searches * text.size());
            EXPECT_EQ(detail::planMisses(), missesBefore);
        }
    }
}

// ICU sees line ends that GBK cannot carry (NEL, LS, PS) and folds KELVIN SIGN
// onto k: the plan over UTF-16 against ICU's own find, on random texts.
TEST(SearchPlan, Utf16ScannerAgreesWithIcuBeyondGbk) {
    const std::u16string pattern = u"ba.*?k\"\"http://(.*?)\"\"";
    const std::vector<std::u16string> tokens = {
        u"ba", u"BA", u"k", u"K", u"\u212A", u"\"\"http://", u"\"\"HTTP://", u"\"\"", u"\"", u"x",
        u"\u0085", u"\u2028", u"\u2029", u"\r", u"\n", u"\u000B", u"\u000C", u"\u56FE", u"\U0001F600"};
    const auto plan = SearchPlan::make("ba.*?k\"\"http://(.*?)\"\"", true, Dialect::Units);
    ASSERT_TRUE(plan);
    UParseError pe{};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> regex(icu::RegexPattern::compile(
        icu::UnicodeString(pattern.data(), static_cast<int32_t>(pattern.size())),
        UREGEX_CASE_INSENSITIVE | UREGEX_MULTILINE, pe, status));
    ASSERT_TRUE(U_SUCCESS(status));
    std::mt19937 random(7);
    for (int round = 0; round < 4000; ++round) {
        std::u16string text;
        const int count = static_cast<int>(random() % 30);
        for (int i = 0; i < count; ++i) text += tokens[random() % tokens.size()];
        const icu::UnicodeString input(false, text.data(), static_cast<int32_t>(text.size()));
        std::unique_ptr<icu::RegexMatcher> m(regex->matcher(input, status));
        std::vector<std::pair<int32_t, int32_t>> engine, planned;
        while (m->find()) engine.emplace_back(m->start(status), m->end(status));
        detail::PlanScanner<char16_t> scanner(*plan, text);
        for (std::size_t from = 0;;) {
            const std::size_t start = scanner.nextStart(from);
            if (start == SearchPlan::npos) break;
            ASSERT_TRUE(m->lookingAt(static_cast<int64_t>(start), status)) << round;
            planned.emplace_back(m->start(status), m->end(status));
            from = static_cast<std::size_t>(m->end(status));
        }
        ASSERT_EQ(planned, engine) << "round " << round;
    }
}

}  // namespace
}  // namespace caixing::pattern
