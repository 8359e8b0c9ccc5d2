#include "copyrun/description.h"

#include "copyrun/package.h"

#include "pattern/search_plan.h"
#include "pattern/text_pattern.h"
#include "platform/run_log.h"
#include "text/codepage.h"
#include "xml/xml_document.h"

#include <gtest/gtest.h>

namespace caixing::copyrun {
namespace {

using text::gbk;

TEST(Description, CleanUpSteps) {
    struct Case {
        std::string source, want;
    } cases[] = {
        {"&lt;b&gt;a,b&lt;/b&gt;", gbk("<b>a，b</b>")},
        {"a\r\nb\nc\rd", "abc\rd"},  // a lone CR stays
        {"x&amp;nbsp;y&amp;ldquo;q&amp;rdquo;&amp;hellip;&amp;mdash;", gbk("x y“q”…—")},
        {"&quot;", "\"\"\"\""},  // "&quot;" -> two quotes -> doubled again
        {"say \"hi\"", "say \"\"hi\"\""},
        {"<img src=\"https://img.example.com/a.jpg_.webp\">",
         "<img src=\"\"http://img.example.com/a.jpg\"\">"},
        {"&amp; &apos; &#39;", "&amp; &apos; &#39;"},  // other entities stay
        {"&amp;lt;", "&amp;lt;"},                      // decoded once, in the given order
        {",,,", gbk("，，，")},
        {"", ""},
        // Each step works on what the steps before left: removed line breaks join
        // text for the later steps only.
        {"&l\r\nt;", "&lt;"},
        {"&amp;nb\nsp;", "&amp;nbsp;"},
        {"\r\r\n\n", "\r"},
        {"a_.we\r\nbp", "a"},
        {"htt\nps://", "http://"},
        {"https_.webp://x", "http://x"},
        {"&&lt;", "&<"},
    };
    for (const auto& c : cases) EXPECT_EQ(cleanDescriptionText(c.source), c.want) << c.source;
}

TEST(Description, ReadFromTheReply) {
    xml::XmlDocument doc;
    doc.load(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rsp><Responses><Response><Result><result>"
        "<toReturn><details>&lt;p&gt;棉,麻&lt;/p&gt;</details></toReturn>"
        "</result></Result></Response></Responses></rsp>",
        true, true);
    EXPECT_EQ(cleanDescription(doc), gbk("<p>棉，麻</p>"));
    xml::XmlDocument empty;
    EXPECT_EQ(cleanDescription(empty), "");
}

class HyperlinkPass : public ::testing::Test {
protected:
    std::string run(std::string text, HyperlinkPolicy policy, std::string_view link = "") {
        hyperlinkPass(text, policy, link, pattern_, log_);
        return text;
    }
    pattern::TextPattern pattern_;
    platform::RunLog log_;
};

TEST_F(HyperlinkPass, RemoveTakesOutEveryTagStartingWithA) {
    const std::string text =
        "|*|<p><A href=\"\"http://x\"\" target=\"\"_blank\"\">link</a> "
        "<area shape=\"\"rect\"\"><abbr>k</abbr></p>|*|";
    EXPECT_EQ(run(text, HyperlinkPolicy::Remove), "|*|<p>link k</abbr></p>|*|");
    const std::string log = log_.text();
    const auto start = log.find(gbk("  根据设置，正在进行描述超链接处理……\r\n"));
    const auto done = log.find(gbk("  描述超链接处理完毕\r\n"));
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(done, std::string::npos);
    EXPECT_LT(start, done);
}

TEST_F(HyperlinkPass, ReplaceRedirectsEveryHrefOfEveryRecord) {
    const std::string text =
        "|*|<a href=\"\"http://a\"\">x</a>|*|,|*|<A HREF=\"\"http://b\"\">y</A>|*|\r\n"
        "|*|<a href=\"\"\"\">z</a>|*|\r\n";
    const std::string want =
        "|*|<a href=\"\"http://shop.example/?q=1&r=$1\\x(a)b:c\"\">x</a>|*|,"
        "|*|<A href=\"\"http://shop.example/?q=1&r=$1\\x(a)b:c\"\">y</A>|*|\r\n"
        "|*|<a href=\"\"http://shop.example/?q=1&r=$1\\x(a)b:c\"\">z</a>|*|\r\n";
    // The link is inserted literally, format characters included.
    EXPECT_EQ(run(text, HyperlinkPolicy::Replace, "http://shop.example/?q=1&r=$1\\x(a)b:c"), want);
    // No option selected behaves like Replace; an empty link empties the values.
    EXPECT_EQ(run("<a href=\"\"http://a\"\">", HyperlinkPolicy::Unset, ""), "<a href=\"\"\"\">");
}

TEST_F(HyperlinkPass, NothingToDo) {
    const std::string withLink = "<a href=\"\"http://a\"\">x</a>";
    EXPECT_EQ(run(withLink, HyperlinkPolicy::Keep), withLink);
    // "href" must appear in lower case for the pass to run.
    const std::string upper = "<A HREF=\"\"http://a\"\">x</A>";
    EXPECT_EQ(run(upper, HyperlinkPolicy::Remove), upper);
    EXPECT_EQ(run("plain text", HyperlinkPolicy::Replace, "http://l"), "plain text");
    EXPECT_EQ(log_.text(), "");
}

// The messages of the log's lines: time stamps and line ends taken off.
std::vector<std::string> messages(const std::string& log) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < log.size();) {
        const std::size_t end = log.find("\r\n", at);
        const std::string line = log.substr(at, end - at);
        out.push_back(line.substr(line.find(' ')));
        at = end + 2;
    }
    return out;
}

// A pass that cannot finish leaves every link as it was: when the pattern
// engine gives up the failure is logged in place of the done line; a stop
// logs nothing more.
TEST_F(HyperlinkPass, APassThatCannotFinishLeavesTheText) {
    std::string hostile = "href ";
    for (int i = 0; i < 20000; ++i) hostile += "<a";
    const std::string start = gbk("  根据设置，正在进行描述超链接处理……");
    struct Case {
        const char* name;
        bool plans, stop;
        HyperlinkPassEnd end;
        std::vector<std::string> log;
    } cases[] = {
        {"engine alone gives up", false, false, HyperlinkPassEnd::GaveUp,
         {start, gbk("  描述超链接处理失败！超链接保持原样")}},
        {"searched by plan", true, false, HyperlinkPassEnd::Done, {start, gbk("  描述超链接处理完毕")}},
        {"stopped", true, true, HyperlinkPassEnd::Stopped, {start}},
    };
    for (const auto& c : cases) {
        platform::RunLog log;
        std::string text = hostile;
        const std::atomic<bool> stop{c.stop};
        pattern::detail::setPlansEnabled(c.plans);
        const HyperlinkPassEnd end = hyperlinkPass(text, HyperlinkPolicy::Remove, "", pattern_, log, &stop);
        pattern::detail::setPlansEnabled(true);
        EXPECT_EQ(end, c.end) << c.name;
        EXPECT_EQ(text, hostile) << c.name;
        EXPECT_EQ(messages(log.text()), c.log) << c.name;
    }
}

// Records as a run makes them: an "<a" left open in one description takes
// nothing from the fields or records after it, for either package kind.
TEST_F(HyperlinkPass, EachDescriptionOnItsOwn) {
    for (OutputKind kind : {OutputKind::TaobaoAssistant, OutputKind::BusinessAssistant}) {
        auto record = [kind](const std::string& title, const std::string& id, const std::string& description) {
            OfferFields f;
            f.title = title;
            f.postCategryId = "50";
            return buildRecord(f, id, description, "main.jpg", kind);
        };
        std::vector<std::string> records = {
            record("seven", "7", "<p>end <a"),
            record("eight", "8", "<a href=\"\"http://x\"\">x</a> y"),
            record("nine", "9", "no links"),
        };
        const std::vector<std::string> before = records;
        platform::RunLog log;
        EXPECT_EQ(hyperlinkPass(records, kind, HyperlinkPolicy::Remove, "", pattern_, log), HyperlinkPassEnd::Done);
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(records[0], before[0]);  // no "href": not touched, its "<a" stays
        EXPECT_EQ(records[1], record("eight", "8", "x y"));
        EXPECT_EQ(records[2], before[2]);

        // Only the description is looked at: a link in another field stays.
        OfferFields f;
        f.title = "t";
        f.skuPropsText = "<a href=\"\"http://sku\"\">";
        f.featureText = f.skuPropsText;
        std::vector<std::string> other = {buildRecord(f, "1", "plain", "", kind)};
        const std::vector<std::string> otherBefore = other;
        EXPECT_EQ(hyperlinkPass(other, kind, HyperlinkPolicy::Remove, "", pattern_, log), HyperlinkPassEnd::Skipped);
        EXPECT_EQ(other, otherBefore);
    }
    // A record without the shape of a record is left alone.
    std::vector<std::string> odd = {"<a href=\"\"x\"\">\r\n"};
    EXPECT_EQ(hyperlinkPass(odd, OutputKind::TaobaoAssistant, HyperlinkPolicy::Remove, "", pattern_, log_),
              HyperlinkPassEnd::Skipped);
}

TEST(Description, LiteralReplacement) {
    EXPECT_EQ(literalReplacement("a$1\\(?:)&b"), "a\\$1\\\\\\(\\?\\:\\)\\&b");
    EXPECT_EQ(literalReplacement(gbk("链接")), gbk("链接"));
}

}  // namespace
}  // namespace caixing::copyrun
