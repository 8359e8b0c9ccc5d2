// Pictures over the sandbox: a run with six downloads in flight per worker and
// one fetch per picture against a run with one in flight and two fetches per
// description picture (the old sequence): the same package, files and log lines;
// the requests per address; WebP and oversized pictures converted.
#include <boost/regex.hpp>
#include <gtest/gtest.h>

#include <vips/vips.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "copyrun/copy_run.h"
#include "copyrun/credentials.h"
#include "copyrun/picture_convert.h"
#include "copyrun/pictures.h"
#include "platform/site_settings.h"
#include "run_fixture.h"
#include "support/files.h"
#include "support/sandbox_process.h"
#include "support/temp_folder.h"
#include "text/codepage.h"
#include "web/com_web_request.h"

namespace caixing::copyrun {
namespace {

using caixing::testing::readFile;
using caixing::testing::TempFolder;
using caixing::testing::writeFile;
namespace fs = std::filesystem;

constexpr int kItems = 6, kMain = 4, kDescription = 5;

struct Outcome {
    std::vector<std::string> records;               // sorted, main stems masked
    std::map<std::string, std::string> files;       // relative path (main stems by column place) -> bytes
    std::vector<std::string> log;                   // sorted, thread numbers masked
    std::map<std::string, int> requests;            // picture address -> requests
};

// Replaces every main stem of the records by its place in the column.
std::string maskStems(const std::string& text) {
    static const boost::regex stem("[0-9a-f]{32}(:1:[0-9]+:\\|;)");
    return boost::regex_replace(text, stem, "STEM$1");
}

// A sandbox whose ordinary offers have fixed pictures, logging every request.
struct PictureSite {
    explicit PictureSite(const std::vector<std::string>& extraArgs) : sandbox(arguments(extraArgs)) {
        if (!sandbox.ok()) return;
        writeFile(folder.file("site.ini"), sandbox.siteSettingsIni());
        site = platform::loadSiteSettings(folder.file("site.ini"));
        web::ComWebRequest config;
        config.url = site.configBaseUrl + "/logo.xml";
        credentials = loadCredentials(web::comWebRequest(config), site.credentialRotation);
    }
    std::vector<std::string> arguments(const std::vector<std::string>& extraArgs) {
        std::vector<std::string> args = {"--items", std::to_string(kItems), "--main-pictures", std::to_string(kMain),
                                         "--description-pictures", std::to_string(kDescription), "--picture-kb", "8",
                                         "--request-log", folder.file("requests.log")};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        return args;
    }
    // The picture requests logged since the last call.
    std::map<std::string, int> newPictureRequests() {
        std::map<std::string, int> counts;
        std::ifstream requests(folder.file("requests.log"));
        int line = 0;
        for (std::string host, target; requests >> host >> target; ++line)
            if (line >= seen && host.rfind("img.", 0) == 0) ++counts[target];
        seen = line;
        return counts;
    }

    TempFolder folder;
    SandboxProcess sandbox;
    platform::SiteSettings site;
    CredentialPool credentials;
    int seen = 0;
};

// Copies every ordinary offer of the site into a fresh folder under mode.
Outcome copyAll(PictureSite& s, PictureFetchMode mode) {
    EXPECT_TRUE(s.sandbox.ok());
    TempFolder folder;
    testing::RunHarness h;
    h.credentials = s.credentials;
    h.settings.setOutputKind(OutputKind::TaobaoAssistant);
    h.settings.setHyperlinkPolicy(HyperlinkPolicy::Remove);
    h.settings.setPictureFailurePolicy(PictureFailurePolicy::RetryThenDelete);
    h.settings.setDownloadDescriptionPictures(true);
    const std::string out = folder.str() + "/out";
    fs::create_directory(out);
    h.settings.setSavePathAndDerive(out + "/items.csv");
    for (int i = 1; i <= kItems; ++i) {
        const std::string id = std::to_string(600000000000ULL + static_cast<unsigned long long>(i));
        h.items.append({"name " + id, "", "", id});
    }
    setPictureFetchMode(mode);
    CopyRun run(h.environment(s.site.openApiGatewayHost));
    EXPECT_TRUE(run.start());
    h.waitForIdle(run);
    setPictureFetchMode({});
    EXPECT_EQ(run.succeeded(), kItems);

    Outcome o;
    const std::string package = readFile(out + "/items.csv");
    std::string masked = maskStems(package);
    // The run's folder differs between runs; the links inside it do not.
    for (std::size_t at; (at = masked.find(folder.str())) != std::string::npos;)
        masked.replace(at, folder.str().size(), "FOLDER");
    std::istringstream lines(masked);
    for (std::string line; std::getline(lines, line);) o.records.push_back(line);
    std::sort(o.records.begin(), o.records.end());

    // Main files named by their item and place in the column.
    std::map<std::string, std::string> stemName;
    static const boost::regex entry("([0-9a-f]{32}):1:([0-9]+):\\|;");
    static const boost::regex id(",(6000000000[0-9]{2}),");
    std::istringstream records(package);
    for (std::string record; std::getline(records, record);) {
        boost::smatch m;
        const std::string item = boost::regex_search(record, m, id) ? m[1].str() : "?";
        for (boost::sregex_iterator it(record.begin(), record.end(), entry), end; it != end; ++it)
            stemName[(*it)[1].str()] = item + "#" + (*it)[2].str();
    }
    for (const auto& e : fs::recursive_directory_iterator(out + "/items")) {
        if (!e.is_regular_file()) continue;
        std::string name = fs::relative(e.path(), out).string();
        const std::string stem = e.path().stem().string();
        if (e.path().extension() == ".tbi") name = "main " + (stemName.count(stem) ? stemName[stem] : stem);
        o.files[name] = readFile(e.path().string());
    }

    // The run's end line names the row that ended last.
    const std::string log = text::gbkToUtf8(h.log.text());
    static const boost::regex thread("线程：[0-9]");
    static const boost::regex runEnd("第：[0-9]+/([0-9]+ 个宝贝 下载完成！成功：)");
    std::istringstream logLines(boost::regex_replace(boost::regex_replace(log, thread, "线程：N"), runEnd, "第：LAST/$1"));
    for (std::string line; std::getline(logLines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        o.log.push_back(line);
    }
    std::sort(o.log.begin(), o.log.end());
    o.requests = s.newPictureRequests();
    return o;
}

// The first place where two sorted collections differ, cut short for the
// failure message (pictures are long); empty when they are equal.
template <typename Container>
std::string firstDifference(const Container& a, const Container& b) {
    auto shown = [](const auto& v) {
        std::ostringstream out;
        if constexpr (requires { v.first; }) out << v.first << " = " << v.second.substr(0, 40) << "... (" << v.second.size() << " bytes)";
        else out << v.substr(0, 300);
        return out.str();
    };
    auto i = a.begin();
    auto j = b.begin();
    for (; i != a.end() && j != b.end(); ++i, ++j)
        if (*i != *j) return "first: " + shown(*i) + "\nsecond: " + shown(*j);
    if (i != a.end()) return "only in the first: " + shown(*i);
    if (j != b.end()) return "only in the second: " + shown(*j);
    return {};
}

TEST(PictureRunTest, SixInFlightAndTheOldSequenceGiveTheSamePackage) {
    PictureSite site({"--odd-pictures"});
    const Outcome parallel = copyAll(site, {kPicturesInFlightPerWorker, false});
    const Outcome sequential = copyAll(site, {1, true});

    EXPECT_EQ(firstDifference(parallel.records, sequential.records), "");
    EXPECT_EQ(firstDifference(parallel.log, sequential.log), "");
    ASSERT_EQ(parallel.files.size(), static_cast<std::size_t>(kItems * (kMain + kDescription)));
    EXPECT_EQ(firstDifference(parallel.files, sequential.files), "");
    // Nothing is left of the temporary files.
    for (const auto& [name, bytes] : parallel.files) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;

    // One request per picture, against two per description picture before.
    ASSERT_EQ(parallel.requests.size(), static_cast<std::size_t>(kItems * (kMain + kDescription)));
    for (const auto& [target, n] : parallel.requests) EXPECT_EQ(n, 1) << target;
    for (const auto& [target, n] : sequential.requests)
        EXPECT_EQ(n, target.rfind("/desc/", 0) == 0 ? 2 : 1) << target;
}

// The odd pictures of an item: WebP main and description pictures and a main
// picture over 3 MB come out as JPEG that decodes, the large one under 3 MB.
TEST(PictureRunTest, WebpAndOversizedPicturesAreConvertedToJpeg) {
    PictureSite site({"--odd-pictures"});
    const Outcome o = copyAll(site, {kPicturesInFlightPerWorker, false});
    ASSERT_EQ(vips_init("picture_run_test"), 0);
    const std::string item = "600000000001";
    int descriptionJpegs = 0;
    for (const auto& [name, bytes] : o.files) {
        SCOPED_TRACE(name);
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8");  // every picture of the sandbox is a JPEG now
        if (name.ends_with(".jpg")) ++descriptionJpegs;
        VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
        ASSERT_NE(image, nullptr);
        VipsImage* copy = nullptr;
        EXPECT_EQ(vips_copy(image, &copy, nullptr), 0);  // decodes
        if (copy) g_object_unref(copy);
        g_object_unref(image);
        EXPECT_LE(bytes.size(), kMainPictureLimitBytes);
    }
    EXPECT_EQ(descriptionJpegs, kItems * kDescription);
}

}  // namespace
}  // namespace caixing::copyrun
