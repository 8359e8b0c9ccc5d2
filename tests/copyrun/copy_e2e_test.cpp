// Whole copy runs against the marketplace sandbox: both package kinds with
// pictures, an exhausted credential, a stop, faults, and the copy command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
// libstdc++'s <regex> trips a false maybe-uninitialized warning under GCC with
// the sanitizers on.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#include <set>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "copyrun/copy_run.h"
#include "copyrun/credentials.h"
#include "copyrun/package.h"
#include "copyrun/price_rule.h"
#include "platform/paths.h"
#include "platform/site_settings.h"
#include "run_fixture.h"
#include "support/files.h"
#include "support/sandbox_process.h"
#include "support/temp_folder.h"
#include "support/wait.h"
#include "text/bytes.h"
#include "text/codepage.h"
#include "web/com_web_request.h"

namespace caixing::copyrun {
namespace {

using testing::RunHarness;
using caixing::testing::readFile;
using caixing::testing::TempFolder;
using caixing::testing::writeFile;
using text::gbk;

int count(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}
std::string offerId(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "6%011d", i);
    return buf;
}

// A sandbox, the site settings that point at it and the credentials it hands out.
struct Site {
    explicit Site(std::vector<std::string> args, const std::string& folder) : sandbox(std::move(args)) {
        if (!sandbox.ok()) return;
        const std::string ini = folder + "/site.ini";
        writeFile(ini, sandbox.siteSettingsIni());
        settings = platform::loadSiteSettings(ini);
        web::ComWebRequest config;
        config.url = settings.configBaseUrl + "/logo.xml";
        credentials = loadCredentials(web::comWebRequest(config), settings.credentialRotation);
    }
    SandboxProcess sandbox;
    platform::SiteSettings settings;
    CredentialPool credentials;
};

class CopyE2eTest : public ::testing::Test {
protected:
    // Runs the items 1..n (or the given IDs) to the end with the site's credentials.
    std::unique_ptr<CopyRun> runItems(Site& site, const std::vector<std::string>& ids, OutputKind kind) {
        h.settings.setOutputKind(kind);
        h.settings.setHyperlinkPolicy(HyperlinkPolicy::Remove);
        h.settings.setPictureFailurePolicy(PictureFailurePolicy::RetryThenDelete);
        h.settings.setDownloadDescriptionPictures(true);
        h.settings.setSavePathAndDerive(folder.str() + "/items.csv");
        h.credentials = site.credentials;
        for (const auto& id : ids) h.items.append({"name " + id, "", "", id});
        auto run = std::make_unique<CopyRun>(h.environment(site.settings.openApiGatewayHost));
        EXPECT_TRUE(run->start());
        h.waitForIdle(*run);
        return run;
    }
    std::vector<std::string> firstIds(int n) {
        std::vector<std::string> ids;
        for (int i = 1; i <= n; ++i) ids.push_back(offerId(i));
        return ids;
    }

    TempFolder folder;
    RunHarness h;
};

class TwentyItemsTest : public CopyE2eTest, public ::testing::WithParamInterface<OutputKind> {};

TEST_P(TwentyItemsTest, EveryRecordAndPictureIsInPlace) {
    {
        const OutputKind kind = GetParam();
        Site site({"--items", "20"}, folder.str());
        ASSERT_TRUE(site.sandbox.ok());
        ASSERT_FALSE(site.credentials.empty());
        auto run = runItems(site, firstIds(20), kind);

        ASSERT_EQ(h.view.completions.size(), 1u);
        EXPECT_EQ(h.view.completions[0].succeeded, 20);
        EXPECT_EQ(h.items.rowCount(), 0);

        const std::string file = readFile(folder.str() + "/items.csv");
        std::string records;
        const bool business = kind == OutputKind::BusinessAssistant;
        const std::string& header = business ? businessHeader() : taobaoHeader();
        ASSERT_EQ(file.compare(0, header.size(), header), 0);
        if (business) {
            ASSERT_EQ(file.substr(file.size() - 2), std::string("\0\0", 2));
            const std::string units = file.substr(header.size(), file.size() - header.size() - 2);
            std::u16string u16(units.size() / 2, u'\0');
            for (std::size_t i = 0; i < u16.size(); ++i)
                u16[i] = static_cast<char16_t>(static_cast<unsigned char>(units[2 * i]) |
                                               static_cast<unsigned char>(units[2 * i + 1]) << 8);
            records = text::utf16ToGbk(u16);
        } else {
            records = file.substr(header.size());
        }
        EXPECT_EQ(count(records, "\r\n"), 20);
        if (!business) {
            for (const auto& id : firstIds(20)) EXPECT_EQ(count(records, "," + id + ",0,2,"), 1) << id;
        }

        // Every main picture named in the package lies in the picture folder, one
        // file per name, with the kind's extension.
        const std::string pictures = folder.str() + "/items";
        const std::regex stemPattern("([0-9a-f]{32}):1:[0-9]+:\\|;");
        std::set<std::string> stems;
        for (std::sregex_iterator it(records.begin(), records.end(), stemPattern), end; it != end; ++it)
            stems.insert((*it)[1]);
        EXPECT_GE(stems.size(), 20u);
        int mainFiles = 0;
        for (const auto& e : std::filesystem::directory_iterator(pictures))
            if (e.is_regular_file()) {
                ++mainFiles;
                EXPECT_EQ(e.path().extension(), business ? ".ali" : ".tbi");
                EXPECT_EQ(stems.count(e.path().stem().string()), 1u) << e.path();
            }
        EXPECT_EQ(mainFiles, static_cast<int>(stems.size()));

        // Every local link of a description leads to a stored picture.
        const std::regex linkPattern("file://([^\"]+)\"");
        int links = 0;
        for (std::sregex_iterator it(records.begin(), records.end(), linkPattern), end; it != end; ++it) {
            ++links;
            EXPECT_TRUE(std::filesystem::is_regular_file(platform::fsPath((*it)[1].str()))) << (*it)[1];
        }
        EXPECT_GT(links, 0);
        // The description pictures (behind "src=" or "background=") all became local.
        EXPECT_EQ(records.find("=\"\"\"\"http://"), std::string::npos);
        EXPECT_EQ(records.find("=\"\"http://"), std::string::npos);
        EXPECT_EQ(count(records, "<a "), 0);  // hyperlinks removed
    }
}

INSTANTIATE_TEST_SUITE_P(BothKinds, TwentyItemsTest,
                         ::testing::Values(OutputKind::TaobaoAssistant, OutputKind::BusinessAssistant));

TEST_F(CopyE2eTest, AnExhaustedFirstCredentialIsRetriedWithTheNext) {
    Site site({"--items", "20", "--exhausted-keys", "1"}, folder.str());
    ASSERT_TRUE(site.sandbox.ok());
    ASSERT_GE(site.credentials.size(), 3u);
    site.credentials.resize(3);  // a pool of three
    auto run = runItems(site, firstIds(20), OutputKind::TaobaoAssistant);
    EXPECT_EQ(run->succeeded(), 20);
    const std::string log = h.logUtf8();
    // Each worker's first item starts with entry 1 and needs one retry.
    EXPECT_GE(count(log, "个宝贝下载失败！正在重试！"), 5);
    EXPECT_EQ(count(log, "请联系工具开始页下方的在线客服"), 0);
}

TEST_F(CopyE2eTest, AStopInTheMiddleLeavesNoPackageAndANewStartBeginsAtRowOne) {
    Site site({"--items", "20", "--latency-ms", "100"}, folder.str());
    ASSERT_TRUE(site.sandbox.ok());
    h.settings.setOutputKind(OutputKind::TaobaoAssistant);
    h.settings.setHyperlinkPolicy(HyperlinkPolicy::Remove);
    h.settings.setSavePathAndDerive(folder.str() + "/items.csv");
    h.credentials = site.credentials;
    for (const auto& id : firstIds(20)) h.items.append({"n", "", "", id});
    CopyRun run(h.environment(site.settings.openApiGatewayHost));
    ASSERT_TRUE(run.start());
    h.port.waitUntil([&] { return count(h.logUtf8(), "下载完成！") >= 3; });
    run.stop();
    const std::string atStop = h.log.text();
    h.waitForIdle(run);
    EXPECT_EQ(h.log.text(), atStop);
    EXPECT_FALSE(std::filesystem::exists(folder.str() + "/items.csv"));
    EXPECT_EQ(h.items.rowCount(), 20);
    EXPECT_TRUE(h.view.completions.empty());

    const std::size_t restart = h.logUtf8().size();
    ASSERT_TRUE(run.start());
    h.waitForIdle(run);
    const std::string second = h.logUtf8().substr(restart);
    EXPECT_NE(second.find("  开始下载 第：1/20 个宝贝:"), std::string::npos);
    EXPECT_EQ(run.succeeded(), 20);
    EXPECT_EQ(h.items.rowCount(), 0);
}

TEST_F(CopyE2eTest, UnderFaultsEveryItemIsCountedAndWrittenAtMostOnce) {
    Site site({"--items", "200", "--fault-rate", "0.2", "--hang-ms", "1500"}, folder.str());
    ASSERT_TRUE(site.sandbox.ok());
    const auto ids = firstIds(200);
    auto run = runItems(site, ids, OutputKind::TaobaoAssistant);
    ASSERT_EQ(h.view.completions.size(), 1u);
    const auto& c = h.view.completions[0];
    EXPECT_EQ(c.total, 200);
    EXPECT_EQ(c.succeeded + c.failed, 200);
    EXPECT_GT(c.failed, 0);
    EXPECT_EQ(h.items.rowCount(), c.failed);

    std::set<std::string> left;
    for (const auto& r : h.items.rows()) left.insert(r.itemId);
    const std::string records = readFile(folder.str() + "/items.csv").substr(taobaoHeader().size());
    EXPECT_EQ(count(records, "\r\n"), c.succeeded);
    for (const auto& id : ids) {
        const int times = count(records, "," + id + ",0,2,");
        EXPECT_EQ(times, left.count(id) ? 0 : 1) << id;
    }
}

// With the options on: the run's figures reach the view from 0/N to N/N, every
// price of the package follows the rule (logged once), and the package is
// checked after it was written, in one log line.
TEST_F(CopyE2eTest, ProgressPriceRuleAndCheckAfterTheRun) {
    Site site({"--items", "8", "--latency-ms", "30"}, folder.str());
    ASSERT_TRUE(site.sandbox.ok());
    // A floor far above every sandbox price: each price that passes the rule becomes it.
    h.settings.setPriceRule(PriceRule{true, Decimal{Decimal::kScale}, Decimal{0}, PriceRounding::Cent,
                                      *parseDecimal("7777")});
    h.settings.setCheckAfterRun(true);
    auto run = runItems(site, firstIds(8), OutputKind::TaobaoAssistant);
    ASSERT_EQ(run->succeeded(), 8);

    const auto& p = h.view.progress;
    ASSERT_GE(p.size(), 2u);
    EXPECT_EQ(p.front().done, 0);
    EXPECT_EQ(p.front().total, 8);
    EXPECT_EQ(p.back().done, 8);
    EXPECT_EQ(p.back().failed, 0);
    for (std::size_t i = 1; i < p.size(); ++i) EXPECT_GE(p[i].done, p[i - 1].done);

    const std::string records = readFile(folder.str() + "/items.csv").substr(taobaoHeader().size());
    EXPECT_EQ(count(records, ",7777.00,"), 8);  // the price column of each record

    const std::string log = h.logUtf8();
    EXPECT_EQ(count(log, "价格规则："), 1);
    EXPECT_NE(log.find("  价格规则：" + text::gbkToUtf8(describePriceRule(h.settings.priceRule())) + "\r\n"),
              std::string::npos);
    EXPECT_LT(log.find("价格规则："), log.find("开始下载"));
    const auto written = log.find(" 文件写成功！\r\n");
    ASSERT_NE(written, std::string::npos);
    EXPECT_NE(log.find(" 检查完毕：淘宝助理数据包，8 条记录，", written), std::string::npos) << log.substr(written);
    // The sandbox's main pictures are 1 x 1: warnings, not problems.
    EXPECT_NE(log.find("没有发现问题，", written), std::string::npos) << log.substr(written);
    EXPECT_NE(log.find(" 个提醒\r\n", written), std::string::npos) << log.substr(written);
}

// The command: an empty list of IDs writes the header alone; no credentials end it.
TEST_F(CopyE2eTest, CopyCommandWritesThePackageAndRefusesWithoutCredentials) {
    struct Case {
        std::vector<std::string> sandboxArgs;
        int exitCode;
        const char* output;  // expected in stdout + stderr
    };
    const Case cases[] = {
        // Items without IDs are dropped: the header alone is written, nothing copied.
        {{}, 1, "下载总数： 0"},
        {{"--config-mode", "no-children"}, 1, "预定信息 加载失败，请重新启动--"},
    };
    for (const auto& c : cases) {
        TempFolder f;
        SandboxProcess sandbox(c.sandboxArgs);
        ASSERT_TRUE(sandbox.ok());
        writeFile(f.str() + "/options.ini", "[SAVE]\r\ntype=5\r\n" + sandbox.siteSettingsIni());
        writeFile(f.str() + "/list.txt", gbk("甲||||1.0||http://a\r\n乙||||2.0||http://b"));
        const std::string out = f.str() + "/out.txt";
        const std::string cmd = caixing::testing::privateProgram(CAIXING_CLI, f.path() / "bin") + " copy --list " + f.str() + "/list.txt --out " +
                                f.str() + "/pkg.csv --settings " + f.str() + "/options.ini > " + out + " 2>&1";
        const int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
        const std::string printed = readFile(out);
        EXPECT_NE(printed.find(c.output), std::string::npos) << printed;
        if (c.sandboxArgs.empty()) {
            EXPECT_EQ(readFile(f.str() + "/pkg.csv"), taobaoHeader());
            EXPECT_NE(printed.find("  去除空ID宝贝【实际宝贝数量为0  个宝贝】"), std::string::npos);
        }
    }
}

// The records of a Taobao package, each with its main picture stems (time
// stamps) and its own folder blotted out, sorted: what two runs of one list
// must share.
std::vector<std::string> comparableRecords(const std::string& package, const std::string& folder) {
    std::string records = package.substr(taobaoHeader().size());
    records = text::replaceAll(records, folder, "FOLDER");
    records = std::regex_replace(records, std::regex("[0-9a-f]{32}:1:"), "STEM:1:");
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < records.size();) {
        const std::size_t end = records.find("\r\n", at);
        lines.push_back(records.substr(at, end - at));
        at = end == std::string::npos ? records.size() : end + 2;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// caixing-cli copy killed with SIGKILL in the middle and run again with the same
// --out goes on where it was: it says so, requests only the items left, and the
// package holds what an uninterrupted run writes.
TEST_F(CopyE2eTest, CopyCommandKilledMidRunResumesWithTheSameOut) {
    const int items = 30;
    SandboxProcess sandbox({"--items", std::to_string(items), "--latency-ms", "40"});
    ASSERT_TRUE(sandbox.ok());
    writeFile(folder.str() + "/options.ini",
              "[SAVE]\r\ntype=5\r\n[DL_PIC]\r\ndownload=" + gbk("真") + "\r\n" + sandbox.siteSettingsIni());
    std::string list;
    for (const auto& id : firstIds(items)) list += (list.empty() ? "" : "\r\n") + id + "||" + id + "||1.0||http://a/" + id;
    writeFile(folder.str() + "/list.txt", list);
    std::filesystem::create_directories(folder.path() / "whole");
    std::filesystem::create_directories(folder.path() / "resumed");
    // One program folder for the whole case: the resumed run finds the journal there.
    const std::string cli = caixing::testing::privateProgram(CAIXING_CLI, folder.path() / "bin");
    auto command = [&](const std::string& out, const std::string& log) {
        return cli + " copy --list " + folder.str() + "/list.txt --out " + folder.str() + "/" +
               out + "/pkg.csv --settings " + folder.str() + "/options.ini > " + folder.str() + "/" + log +
               " 2> " + folder.str() + "/" + log + ".err";
    };

    const int whole = std::system(command("whole", "whole.log").c_str());
    ASSERT_TRUE(WIFEXITED(whole) && WEXITSTATUS(whole) == 0) << readFile(folder.str() + "/whole.log.err");

    // Starts the command, kills it with SIGKILL once a third of the items are
    // logged as done, and gives the number logged as done by then.
    auto killMidway = [&](const std::string& cmd, const std::string& log) {
        const pid_t killed = fork();
        if (killed == 0) {
            execl("/bin/sh", "sh", "-c", ("exec " + cmd).c_str(), nullptr);
            _exit(127);
        }
        EXPECT_TRUE(caixing::testing::waitUntil(
            [&] { return count(readFile(folder.str() + "/" + log), "个宝贝 下载完成！\r\n") >= items / 3; },
            std::chrono::seconds(120)));
        kill(killed, SIGKILL);
        waitpid(killed, nullptr, 0);
        return count(readFile(folder.str() + "/" + log), "个宝贝 下载完成！\r\n");
    };
    killMidway(command("resumed", "first.log"), "first.log");
    const int doneBefore = count(readFile(folder.str() + "/first.log"), "个宝贝 下载完成！\r\n");
    ASSERT_LT(doneBefore, items) << "the run ended before it was killed";
    ASSERT_FALSE(std::filesystem::exists(folder.str() + "/resumed/pkg.csv"));

    // Another list for the same package is refused; the journal stays.
    writeFile(folder.str() + "/other.txt", firstIds(1)[0] + "||x||1.0||http://a/x");
    const int other = std::system((cli + " copy --list " + folder.str() + "/other.txt --out " +
                                   folder.str() + "/resumed/pkg.csv --settings " + folder.str() +
                                   "/options.ini > /dev/null 2> " + folder.str() + "/other.err")
                                      .c_str());
    EXPECT_TRUE(WIFEXITED(other) && WEXITSTATUS(other) == 2);
    EXPECT_NE(readFile(folder.str() + "/other.err").find("copied another list"), std::string::npos);

    const int again = std::system(command("resumed", "second.log").c_str());
    const std::string err = readFile(folder.str() + "/second.log.err");
    ASSERT_TRUE(WIFEXITED(again) && WEXITSTATUS(again) == 0) << err;
    std::smatch said;
    ASSERT_TRUE(std::regex_search(err, said, std::regex("resuming: ([0-9]+) of 30 items already copied \\([0-9]+ failed before, tried again\\)\n"))) << err;
    const int resumedFrom = std::stoi(said[1]);
    // Every item logged as done was in the journal; one more may have been
    // journaled before its last log line.
    EXPECT_GE(resumedFrom, doneBefore);
    EXPECT_LE(resumedFrom, doneBefore + 5);
    const std::string second = readFile(folder.str() + "/second.log");
    // "开始下载 第：r/30 个宝贝:name" starts an item (the main pictures' line has two spaces).
    EXPECT_EQ(count(second, "/30 个宝贝:"), items - resumedFrom) << "finished items are not requested again";

    const auto wholeRecords = comparableRecords(readFile(folder.str() + "/whole/pkg.csv"), folder.str() + "/whole");
    const auto resumedRecords =
        comparableRecords(readFile(folder.str() + "/resumed/pkg.csv"), folder.str() + "/resumed");
    EXPECT_EQ(resumedRecords.size(), static_cast<std::size_t>(items));
    EXPECT_EQ(resumedRecords, wholeRecords);

    // Done: the journal is gone, so the same command starts afresh.
    const int third = std::system(command("resumed", "third.log").c_str());
    EXPECT_TRUE(WIFEXITED(third) && WEXITSTATUS(third) == 0);
    EXPECT_EQ(readFile(folder.str() + "/third.log.err").find("resuming"), std::string::npos);
    EXPECT_EQ(count(readFile(folder.str() + "/third.log"), "/30 个宝贝:"), items);

    // --fresh after another kill: the journal goes and every item is requested.
    killMidway(command("resumed", "fourth.log"), "fourth.log");
    const int fresh = std::system((command("resumed", "fifth.log") + " --fresh").c_str());
    EXPECT_TRUE(WIFEXITED(fresh) && WEXITSTATUS(fresh) == 0);
    EXPECT_EQ(readFile(folder.str() + "/fifth.log.err").find("resuming"), std::string::npos);
    EXPECT_EQ(count(readFile(folder.str() + "/fifth.log"), "/30 个宝贝:"), items);
}

// The gateway and the configuration server behind HTTPS: a run copies when the
// sandbox's certificate is trusted (CURL_CA_BUNDLE, as curl reads it); when it
// is not, every request fails and the log says why once.
TEST_F(CopyE2eTest, HttpsGatewayWithATrustedAndAnUntrustedCertificate) {
    const std::string certificate = folder.str() + "/sandbox.pem";
    SandboxProcess sandbox({"--items", "3", "--tls-port", "0", "--tls-cert", certificate});
    ASSERT_TRUE(sandbox.ok());
    ASSERT_EQ(sandbox.certificatePath(), certificate);
    const std::string gateway = "https://gw.localhost:" + std::to_string(sandbox.tlsPort());
    const char* before = std::getenv("CURL_CA_BUNDLE");
    const std::string saved = before ? before : "";
    struct Restore {
        const char* was;
        std::string value;
        ~Restore() {
            if (was) ::setenv("CURL_CA_BUNDLE", value.c_str(), 1);
            else ::unsetenv("CURL_CA_BUNDLE");
        }
    } restore{before, saved};

    ::setenv("CURL_CA_BUNDLE", certificate.c_str(), 1);
    web::ComWebRequest config;
    config.url = "https://config.localhost:" + std::to_string(sandbox.tlsPort()) + "/logo.xml";
    const CredentialPool keys = loadCredentials(web::comWebRequest(config), 3);
    ASSERT_EQ(keys.size(), 4u) << config.error;
    {
        RunHarness trusted;
        trusted.settings.setOutputKind(OutputKind::TaobaoAssistant);
        trusted.settings.setSavePathAndDerive(folder.str() + "/trusted.csv");
        trusted.credentials = keys;
        for (const auto& id : firstIds(3)) trusted.items.append({"n", "", "", id});
        CopyRun run(trusted.environment(gateway));
        ASSERT_TRUE(run.start());
        trusted.waitForIdle(run);
        EXPECT_EQ(run.succeeded(), 3);
        EXPECT_EQ(trusted.logUtf8().find("证书"), std::string::npos);
    }

    ::unsetenv("CURL_CA_BUNDLE");
    RunHarness untrusted;
    untrusted.settings.setOutputKind(OutputKind::TaobaoAssistant);
    untrusted.settings.setSavePathAndDerive(folder.str() + "/untrusted.csv");
    untrusted.credentials = keys;
    for (const auto& id : firstIds(3)) untrusted.items.append({"n", "", "", id});
    CopyRun run(untrusted.environment(gateway));
    ASSERT_TRUE(run.start());
    untrusted.waitForIdle(run);
    EXPECT_EQ(run.succeeded(), 0);
    const std::string said = "  无法验证开放平台的证书，请求没有发出：" + gateway + " (";
    const auto lines = untrusted.logLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.find(said) != std::string::npos; }),
              1)
        << untrusted.logUtf8();
}

}  // namespace
}  // namespace caixing::copyrun
