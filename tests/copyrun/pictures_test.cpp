// The picture steps with a stand-in fetch: names, links, the failure policies,
// the Taobao-space option and the log lines.
#include "copyrun/pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "copyrun/picture_names.h"
#include "pattern/pattern_matcher.h"
#include "text/bytes.h"
#include "text/codepage.h"
#include "xml/xml_document.h"

namespace caixing::copyrun {
namespace {

using text::gbk;

// Only the first bytes mark each type; the rest is plain text. These buffers are enough for naming
// files by type, but they are not pictures that decode.
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "jpeg-data";
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "png-data";

// Wires every hook of the step into the members below, so each test can inspect the fetches,
// writes, log lines and folders.
class PicturesTest : public ::testing::Test {
protected:
    // The thread number 2, row 3 and total 9 set here reappear in every expected log line as
    // "线程：2" and "3/9". config is a member declared before step, so the pointer stays valid for
    // the whole test.
    void SetUp() override {
        config.kind = OutputKind::TaobaoAssistant;
        config.pictureFailurePolicy = PictureFailurePolicy::RetryThenDelete;
        step.threadNumber = 2;
        step.row = 3;
        step.total = 9;
        step.config = &config;
        config.pictureFolder = "/out/items";
        // The step logs GBK text. Converting it to UTF-8 lets the expectations be written as UTF-8
        // literals. Returning true lets the step go on.
        step.log = [this](std::string_view m) {
            logLines.push_back(text::gbkToUtf8(m));
            return true;
        };
        // An address missing from served yields empty bytes, which is an empty download and not
        // std::nullopt. The stop tests below return std::nullopt from the fetch to end a step.
        step.fetch = [this](const std::string& a, PictureUse) -> std::optional<Fetched> {
            fetched.push_back(a);
            auto it = served.find(a);
            return it == served.end() ? std::string() : it->second;
        };
        // Stores the bytes by full path and always reports Written, so nothing stops the step.
        step.write = [this](const std::string& p, const Fetched& b) {
            files[p] = b.bytes;
            return PictureSaved::Written;
        };
        step.createFolder = [this](const std::string& p) { folders.insert(p); };
    }

    RunConfig config;
    PictureStep step;
    std::map<std::string, std::string> served;
    std::vector<std::string> fetched;
    std::vector<std::string> logLines;
    std::map<std::string, std::string> files;
    std::set<std::string> folders;
    // Two matchers, passed unchanged to every call of downloadDescriptionPictures.
    pattern::PatternMatcher first, second;
};

TEST_F(PicturesTest, MainPicturesAreFetchedInOrderAndWrittenEvenWhenEmpty) {
    xml::XmlDocument doc;
    const std::string p = "<rsp><Responses><Response><Result><result><toReturn>";
    // Only a.jpg is served, so b.jpg comes back as an empty download.
    ASSERT_TRUE(doc.load(p + "<subject>t</subject><imageList><originalImageURI>http://img/a.jpg</originalImageURI>"
                             "</imageList><imageList><originalImageURI>http://img/b.jpg</originalImageURI>"
                             "</imageList></toReturn></result></Result></Response></Responses></rsp>"));
    served["http://img/a.jpg"] = kJpeg;
    // Snapshot taken to prove the document is only read.
    const std::string before = doc.toBytes();

    // The column is optional; std::nullopt would mean a hook reported a stop.
    const std::string text = downloadMainPictures(doc, "T", "42", step).value();

    EXPECT_EQ(fetched, (std::vector<std::string>{"http://img/a.jpg", "http://img/b.jpg"}));
    ASSERT_EQ(files.size(), 2u);
    // Entries "stem:1:k:|;" in document order; the files carry the stems.
    ASSERT_EQ(text.size(), 2 * (32 + std::string(":1:0:|;").size()));
    const std::string stem0 = text.substr(0, 32);
    const std::string stem1 = text.substr(39, 32);
    EXPECT_NE(stem0, stem1);
    EXPECT_EQ(text.substr(32, 7), ":1:0:|;");
    EXPECT_EQ(text.substr(71, 7), ":1:1:|;");
    EXPECT_EQ(files.at("/out/items/" + stem0 + ".tbi"), kJpeg);
    // A main picture is written even when its download is empty, as an empty file.
    EXPECT_EQ(files.at("/out/items/" + stem1 + ".tbi"), "");
    EXPECT_EQ(doc.toBytes(), before);  // only read
    // Pictures are counted from 1, and the row appears as 3/9 in the start and end lines.
    EXPECT_EQ(logLines, (std::vector<std::string>{
                            "  开始下载 第：3/9  个宝贝   宝贝主图数据！\r\n",
                            "  正在下载 第：1  张 宝贝主图数据... \r\n",
                            "  正在下载 第：2  张 宝贝主图数据... \r\n",
                            "  下载完毕 第：3/9  个宝贝   宝贝主图数据！\r\n"}));

    // files is not cleared, so the count below must find the new .ali file among the earlier .tbi
    // ones.
    config.kind = OutputKind::BusinessAssistant;
    ASSERT_TRUE(doc.load(p + "<imageList><originalImageURI>u</originalImageURI></imageList>"
                             "</toReturn></result></Result></Response></Responses></rsp>"));
    const std::string ali = downloadMainPictures(doc, "T", "42", step).value();
    EXPECT_EQ(files.count("/out/items/" + ali.substr(0, 32) + ".ali"), 1u);
}

// A stop reaches the picture steps as a value from a hook: they return at once,
// with no further fetch, write or log line.
TEST_F(PicturesTest, AStopReportedByAHookEndsTheStepsAtOnce) {
    xml::XmlDocument doc;
    ASSERT_TRUE(doc.load("<rsp><Responses><Response><Result><result><toReturn>"
                         "<imageList><originalImageURI>http://img/a.jpg</originalImageURI></imageList>"
                         "<imageList><originalImageURI>http://img/b.jpg</originalImageURI></imageList>"
                         "</toReturn></result></Result></Response></Responses></rsp>"));
    // The write reports a stop on the first picture, so b.jpg is never fetched and no end line is
    // logged.
    step.write = [](const std::string&, const Fetched&) { return PictureSaved::Stopped; };
    EXPECT_EQ(downloadMainPictures(doc, "T", "42", step), std::nullopt);
    EXPECT_EQ(fetched, (std::vector<std::string>{"http://img/a.jpg"}));
    EXPECT_EQ(logLines.size(), 2u);  // the start and the first picture

    fetched.clear();
    logLines.clear();
    int fetches = 0;
    // This fetch would stop on the second call, but the write from above still reports Stopped at
    // the first picture. So there is one fetch, one log line, and nothing stored, since that write
    // keeps no bytes.
    step.fetch = [&](const std::string& a, PictureUse) -> std::optional<Fetched> {
        fetched.push_back(a);
        if (++fetches == 2) return std::nullopt;
        return kJpeg;
    };
    std::string description = "<IMG src=\"\"http://img.localhost/a.jpg\"\"><IMG src=\"\"http://img.localhost/b.jpg\"\">";
    // The first picture's one download reaches the write, which reports the stop.
    EXPECT_FALSE(downloadDescriptionPictures(description, "t", step, first, second));
    EXPECT_EQ(fetched.size(), 1u);
    EXPECT_EQ(logLines.size(), 1u);
    EXPECT_TRUE(files.empty());

    // A stop reported by the fetch of the second picture.
    fetched.clear();
    logLines.clear();
    fetches = 0;
    step.fetch = [&](const std::string& a, PictureUse) -> std::optional<Fetched> {
        fetched.push_back(a);
        if (++fetches == 2) return std::nullopt;
        return kJpeg;
    };
    // With a write that stores again, the first picture is saved; the second fetch's std::nullopt
    // then ends the step. That gives two fetches, two log lines and one file.
    step.write = [this](const std::string& p, const Fetched& b) {
        files[p] = b.bytes;
        return PictureSaved::Written;
    };
    description = "<IMG src=\"\"http://img.localhost/a.jpg\"\"><IMG src=\"\"http://img.localhost/b.jpg\"\">";
    EXPECT_FALSE(downloadDescriptionPictures(description, "t", step, first, second));
    EXPECT_EQ(fetched.size(), 2u);
    EXPECT_EQ(logLines.size(), 2u);
    EXPECT_EQ(files.size(), 1u);
}

TEST_F(PicturesTest, MainStemsDifferWithinOneMillisecond) {
    std::set<std::int64_t> seen;
    // A thousand calls take a few milliseconds at most. Every value must still be new, because
    // main stems include this time stamp.
    for (int i = 0; i < 1000; ++i) EXPECT_TRUE(seen.insert(nextMainPictureMillis()).second);
}

TEST_F(PicturesTest, DescriptionPicturesAreSavedAndLinkedLocally) {
    // The doubled quotes are how addresses stand in the description that the steps scan.
    std::string description = "<IMG src=\"\"http://img.localhost/a.jpg?x=1&amp;y=2\"\" />"
                              "<td background=\"\"http://img.localhost/b.png\"\">";
    served["http://img.localhost/a.jpg?x=1&y=2"] = kJpeg;
    served["http://img.localhost/b.png"] = kPng;

    // The title "a b/c" gives the folder "abc", since the folder name drops spaces and slashes.
    ASSERT_TRUE(downloadDescriptionPictures(description, "a b/c", step, first, second));

    const std::string folder = "/out/items/abc";
    EXPECT_EQ(folders, (std::set<std::string>{folder}));
    // The extension follows the bytes' type: kJpeg gives .jpg and kPng gives .png.
    const std::string a = shortStem("img.localhost/a.jpg?x=1&amp;y=2") + ".jpg";
    const std::string b = shortStem("img.localhost/b.png") + ".png";
    EXPECT_EQ(files.at(folder + "/" + a), kJpeg);
    EXPECT_EQ(files.at(folder + "/" + b), kPng);
    EXPECT_EQ(description, "<IMG src=\"\"file://" + folder + "/" + a + "\"\" />"
                           "<td background=\"\"file://" + folder + "/" + b + "\"\">");
    // One fetch per picture serves its type and its bytes.
    EXPECT_EQ(fetched, (std::vector<std::string>{"http://img.localhost/a.jpg?x=1&y=2", "http://img.localhost/b.png"}));
    // Each pass, first the IMG tags and then the backgrounds, found one picture, so each logs
    // "1/1".
    EXPECT_EQ(logLines, (std::vector<std::string>{
                            " 线程：2  正在下载第:3/9 个宝贝 描述图片 1/1\r\n",
                            " 线程：2  正在下载第:3/9 个宝贝 描述图片 1/1\r\n"}));
}

// 200 KB of picture tags with unquoted addresses, as valid HTML allows, before
// one quoted picture: only the quoted address is a picture to the pattern (its
// match starts at the first tag); a stop leaves the description untouched.
TEST_F(PicturesTest, HostileDescriptionsAndStop) {
    std::string description;
    // Builds at least 200 KB of unquoted tags; the loop stops at the first length reaching 200 *
    // 1024.
    for (int i = 0; description.size() < 200 * 1024; ++i)
        description += "<IMG src=http://img.localhost/u" + std::to_string(i) + ".jpg>";
    description += "<IMG src=\"\"http://img.localhost/q.jpg\"\">";
    served["http://img.localhost/q.jpg"] = kJpeg;

    // The stop is set before the call, so nothing is fetched or logged, and the copy keeps its
    // text.
    const auto stop = std::make_shared<std::atomic<bool>>(true);
    step.stop = stop;
    std::string stopped = description;
    EXPECT_FALSE(downloadDescriptionPictures(stopped, "t", step, first, second));
    EXPECT_EQ(stopped, description);
    EXPECT_TRUE(fetched.empty());
    EXPECT_TRUE(logLines.empty());

    // With the stop cleared, only the quoted q.jpg is fetched. Its address is replaced by a local
    // link, with one log line.
    stop->store(false);
    EXPECT_TRUE(downloadDescriptionPictures(description, "t", step, first, second));
    EXPECT_EQ(fetched, (std::vector<std::string>{"http://img.localhost/q.jpg"}));
    EXPECT_EQ(description.find("http://img.localhost/q.jpg"), std::string::npos);
    EXPECT_EQ(logLines.size(), 1u);
}

// An empty download under each failure policy, in both passes.
TEST_F(PicturesTest, EmptyDownloadsFollowTheFailurePolicy) {
    struct Case {
        PictureFailurePolicy policy;
        const char* description;  // after both passes
        std::vector<std::string> log;
    };
    const std::string img = "<IMG src=\"\"http://img.localhost/gone.jpg\"\">";
    const std::string bg = "<td background=\"\"http://img.localhost/gone2.jpg\"\">";
    const std::string head1 = " 线程：2  正在下载第:3/9 个宝贝 描述图片 1/1\r\n";
    // Keep and Unset leave both tags as they were. Delete empties each address and logs one
    // deletion per pass. RetryThenDelete logs a retry in each pass but only one final failure
    // line, yet both addresses end up empty. No case writes a file.
    const Case cases[] = {
        {PictureFailurePolicy::Keep, nullptr, {head1, head1}},
        {PictureFailurePolicy::Unset, nullptr, {head1, head1}},
        {PictureFailurePolicy::Delete,
         "<IMG src=\"\"\"\"><td background=\"\"\"\">",
         {head1, " 线程：2  第:3/9 个宝贝 描述图片 字节集为0 已经删除 1/1\r\n", head1,
          " 线程：2  第:3/9 个宝贝 描述图片 字节集为0 已经删除 1/1\r\n"}},
        {PictureFailurePolicy::RetryThenDelete,
         "<IMG src=\"\"\"\"><td background=\"\"\"\">",
         {head1, " 线程：2  第:3/9 个宝贝 描述图片 字节集为0 正在重新下载 1/1\r\n", head1,
          " 线程：2  第:3/9 个宝贝 描述图片 字节集为0 正在重新下载 1/1\r\n",
          " 线程：2  第:3/9 个宝贝 描述图片 字节集为0 重新下载失败===已经删除图片 1/1\r\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.policy));
        config.pictureFailurePolicy = c.policy;
        logLines.clear();
        files.clear();
        std::string description = img + bg;
        ASSERT_TRUE(downloadDescriptionPictures(description, "t", step, first, second));
        // A null description means the text must come back unchanged.
        EXPECT_EQ(description, c.description ? std::string(c.description) : img + bg);
        EXPECT_EQ(logLines, c.log);
        EXPECT_TRUE(files.empty());
    }
}

// Only taobao hosts count: x.jpg is counted (1/2) but neither fetched nor linked. y.jpg comes back
// empty and is still written and linked. The type of empty bytes renders as ".JPG", added after a
// dot, hence "..JPG".
TEST_F(PicturesTest, TaobaoSpaceOnlySkipsOtherHostsAndKeepsEmptyTaobaoPictures) {
    config.taobaoSpaceOnly = true;
    std::string description = "<IMG src=\"\"http://img.localhost/x.jpg\"\"><IMG src=\"\"http://img.taobao.localhost/y.jpg\"\">";
    ASSERT_TRUE(downloadDescriptionPictures(description, "t", step, first, second));
    const std::string y = shortStem("img.taobao.localhost/y.jpg") + "..JPG";
    EXPECT_EQ(description, "<IMG src=\"\"http://img.localhost/x.jpg\"\"><IMG src=\"\"file:///out/items/t/" + y + "\"\">");
    EXPECT_EQ(files.at("/out/items/t/" + y), "");
    EXPECT_EQ(fetched, (std::vector<std::string>{"http://img.taobao.localhost/y.jpg"}));
    EXPECT_EQ(logLines, (std::vector<std::string>{
                            " 线程：2  正在下载第:3/9 个宝贝 描述图片 1/2  非淘宝空间图片 已跳过\r\n",
                            " 线程：2  正在下载第:3/9 个宝贝 描述图片 2/2\r\n"}));
}

TEST_F(PicturesTest, ChineseInAnAddressIsSavedPercentEncoded) {
    // The address carries GBK bytes, as the steps receive it.
    std::string description = gbk("<IMG src=\"\"http://img.localhost/中.jpg\"\">");
    served["http://img.localhost/%D6%D0.jpg"] = kJpeg;
    ASSERT_TRUE(downloadDescriptionPictures(description, "t", step, first, second));
    // The address is fetched as written first, then in its percent-encoded saving form. Only the
    // second is served, so one file results.
    ASSERT_EQ(fetched.size(), 2u);
    EXPECT_EQ(fetched[0], gbk("http://img.localhost/中.jpg"));
    EXPECT_EQ(fetched[1], "http://img.localhost/%D6%D0.jpg");
    EXPECT_EQ(files.size(), 1u);
}

// The plan foresees every download the steps make (a second try aside), in
// their order, in both fetch modes; fetching twice reproduces the old sequence
// and changes nothing in the result.
TEST_F(PicturesTest, ThePlanForeseesTheDownloadsAndFetchingTwiceChangesNothing) {
    // a.jpg stands both as an IMG and as a background. gone.jpg is never served. The Chinese
    // address is served only in its encoded form.
    const std::string description0 = gbk(
        "<IMG src=\"\"http://img.localhost/a.jpg?x=1&amp;y=2\"\"><IMG src=\"\"http://img.localhost/中.jpg\"\">"
        "<IMG src=\"\"http://img.localhost/gone.jpg\"\"><td background=\"\"http://img.localhost/a.jpg?x=1&amp;y=2\"\">"
        "<td background=\"\"http://img.localhost/b.png\"\">");
    // The <x/> between the picture lists must not disturb their order. m2.jpg is not served, so it
    // is an empty main picture.
    const std::string reply =
        "<rsp><Responses><Response><Result><result><toReturn><subject>t</subject>"
        "<imageList><originalImageURI>http://img/m1.jpg</originalImageURI></imageList><x/>"
        "<imageList><originalImageURI>http://img/m2.jpg</originalImageURI></imageList>"
        "</toReturn></result></Result></Response></Responses></rsp>";
    served["http://img.localhost/a.jpg?x=1&y=2"] = kJpeg;
    served["http://img.localhost/%D6%D0.jpg"] = kPng;
    served["http://img.localhost/b.png"] = kPng;
    served["http://img/m1.jpg"] = kJpeg;

    struct Result {
        std::string description;
        std::map<std::string, std::string> files;
        std::vector<std::string> log;
    };
    auto runIn = [&](bool twice) {
        // Each run starts from the same description and reply, with the records cleared, so the
        // two fetch modes can be compared.
        setPictureFetchMode({kPicturesInFlightPerWorker, twice});
        fetched.clear();
        files.clear();
        logLines.clear();
        xml::XmlDocument doc;
        EXPECT_TRUE(doc.load(reply));
        std::string description = description0;
        std::vector<std::string> planned;
        for (const PlannedFetch& p : plannedPictureFetches(description, true, doc, "t", step, first, second))
            planned.push_back(p.address);
        EXPECT_TRUE(downloadDescriptionPictures(description, "t", step, first, second));
        const std::string column = downloadMainPictures(doc, "T", "42", step).value();
        // The plan, with the one second try of the empty picture where it falls.
        std::vector<std::string> expected = planned;
        const auto gone = std::find(expected.begin(), expected.end(), "http://img.localhost/gone.jpg");
        EXPECT_NE(gone, expected.end());
        expected.insert(gone + 1, "http://img.localhost/gone.jpg");
        EXPECT_EQ(fetched, expected);
        // Main stems carry a time stamp: the column's order names them.
        std::map<std::string, std::string> named;
        for (const auto& [path, bytes] : files) {
            // A main path ends in a 32-digit stem plus ".tbi", 36 characters in all. Its place in
            // the column stands in for the stem, which changes with the time stamp from run to
            // run.
            const std::size_t at = path.ends_with(".tbi") ? column.find(path.substr(path.size() - 36, 32)) : std::string::npos;
            named[at == std::string::npos ? path : "main@" + std::to_string(at)] = bytes;
        }
        return Result{description, named, logLines};
    };
    const Result twice = runIn(true);
    // Four distinct description pictures fetched twice each make 8. Add 1 for the retry of
    // gone.jpg and 2 main pictures: 11.
    EXPECT_EQ(fetched.size(), 2u * 4 + 1 + 2);  // two per picture, the second try, the main pictures
    const Result once = runIn(false);
    setPictureFetchMode({});
    // One fetch for each of the 4, plus 1 for the Chinese address at its saving form, plus the
    // retry and the 2 main pictures: 8.
    EXPECT_EQ(fetched.size(), 4u + 1 + 1 + 2);  // one more where the saving address differs
    EXPECT_EQ(once.description, twice.description);
    EXPECT_EQ(once.files, twice.files);
    EXPECT_EQ(once.log, twice.log);
    // The background pass found only b.png: a.jpg was linked by the first pass.
    EXPECT_EQ(std::count(once.log.begin(), once.log.end(), " 线程：2  正在下载第:3/9 个宝贝 描述图片 1/1\r\n"), 1);
}

}  // namespace
}  // namespace caixing::copyrun
