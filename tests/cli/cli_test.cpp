#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
// libstdc++'s <regex> trips a false maybe-uninitialized warning under GCC with
// the sanitizers on.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#include <string>

#include "copyrun/credentials.h"
#include "support/sandbox_process.h"
#include "support/command.h"
#include "support/files.h"
#include "support/temp_folder.h"
#include "support/terminal.h"
#include "text/codepage.h"

namespace caixing {
namespace {

namespace fs = std::filesystem;

using Ran = caixing::testing::CommandRun;
using caixing::testing::runCommand;

using caixing::testing::readFile;

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = folder.path();
        // One special offer with nothing optional: a quick copy.
        std::ofstream(dir / "list.txt", std::ios::binary) << text::gbk("伞||500000000004||1.0||http://a\r\n");
        // The program's own folders stay out of the user's home.
        env = "HOME='" + dir.string() + "' XDG_CONFIG_HOME= XDG_DATA_HOME= XDG_CACHE_HOME= CAIXING_COOKIE_FILE= ";
    }

    // The program of this test alone: its own settings and data folder.
    std::string cli(const std::string& args) const {
        if (program.empty()) {
            program = caixing::testing::privateProgram(CAIXING_CLI, dir / "bin");
            // The bundled sandbox beside it, for --sandbox.
            caixing::testing::privateProgram(
                fs::path(CAIXING_CLI).parent_path().parent_path().parent_path() / "sandbox" / "caixing-sandbox",
                dir / "bin");
        }
        return env + program + " " + args;
    }
    std::string copyArgs(const std::string& settings) const {
        return "copy --list '" + (dir / "list.txt").string() + "' --out '" + (dir / "pkg.csv").string() +
               "' --settings '" + settings + "'";
    }
    std::string settingsFor(const SandboxProcess& sandbox) const {
        const fs::path ini = dir / "options.ini";
        std::ofstream(ini, std::ios::binary) << "[SAVE]\r\ntype=5\r\n" << sandbox.siteSettingsIni();
        return ini.string();
    }

    caixing::testing::TempFolder folder;
    fs::path dir;
    std::string env;
    mutable std::string program;
};

TEST_F(CliTest, VersionsAndHelp) {
    Ran v = runCommand(cli("--version"));
    EXPECT_EQ(v.code, 0);
    EXPECT_EQ(v.output, "caixing-cli " CAIXING_VERSION "\n");
#ifdef CAIXING_GUI_BINARY
    // Answered before any window system is asked for.
    Ran gui = runCommand("env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= " CAIXING_GUI_BINARY " --version");
    EXPECT_EQ(gui.code, 0);
    EXPECT_EQ(gui.output, "caixing " CAIXING_VERSION "\n");
    EXPECT_EQ(runCommand(CAIXING_GUI_BINARY " --no-such-flag").code, 2);
#endif
    Ran help = runCommand(cli("--help"));
    EXPECT_EQ(help.code, 0);
    for (const char* line : {"  0  done", "  1  the run failed, or nothing was copied or collected",
                             "  2  bad usage or input", "--key-file FILE", "--sandbox"})
        EXPECT_NE(help.output.find(line), std::string::npos) << line;
    EXPECT_EQ(runCommand(cli("")).code, 2);
    EXPECT_EQ(runCommand(cli("frobnicate")).code, 2);
}

// Bad input is named in one line and ends with 2 before the network is used:
// the settings point at a configuration server that would fail differently.
TEST_F(CliTest, BadInputEndsWithTwoBeforeAnyNetworkUse) {
    const fs::path ini = dir / "options.ini";
    std::ofstream(ini) << "[SITE]\r\nconfigBaseUrl=http://config.localhost:9\r\n";
    std::ofstream(dir / "empty.txt") << "";
    std::ofstream(dir / "file") << "x";
    const std::string list = (dir / "list.txt").string(), out = (dir / "pkg.csv").string();
    const struct {
        std::string args;
        std::string says;
    } cases[] = {
        {"copy --list '" + (dir / "none.txt").string() + "' --out '" + out + "'", "cannot be read"},
        {"copy --list '" + (dir / "empty.txt").string() + "' --out '" + out + "'", "holds no items"},
        {"copy --list '" + list + "' --out '" + (dir / "no/such/pkg.csv").string() + "'", "does not exist"},
        {"copy --list '" + list + "' --out '" + (dir / "file/pkg.csv").string() + "'", "does not exist"},
        {"copy --list '" + list + "' --out '" + dir.string() + "'", "is a folder"},
        {"--key-file '" + (dir / "none.xml").string() + "' copy --list '" + list + "' --out '" + out + "'",
         "the key file"},
        {"copy --list '" + list + "'", "usage:"},
        {"copy --list '" + list + "' --out '" + out + "' --colour red", "unknown argument '--colour'"},
        {"collect --shop http://shop-1.localhost/ --out '" + (dir / "no/list.txt").string() + "'", "does not exist"},
        {"--key-file", "--key-file needs a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        Ran r = runCommand(cli(c.args + " --settings '" + ini.string() + "'"));
        EXPECT_EQ(r.code, 2) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("预定信息"), std::string::npos) << r.output;
    }
    EXPECT_FALSE(fs::exists(dir / "pkg.csv"));
}

TEST_F(CliTest, SetSiteWritesToAPathNamedInTheTerminalsUtf8) {
    const fs::path ini = dir / "翎沐设置" / "options.ini";
    Ran r = runCommand("printf '[SITE]\\nitemDetailHost=detail.localhost:1\\n' | " + cli("set-site '" + ini.string() + "'"));
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(readFile(ini).find("itemDetailHost=detail.localhost:1"), std::string::npos);
    // The key lines alone, without their header, and a line that is no key.
    r = runCommand("printf 'listening on 127.0.0.1:2\\nitemDetailHost=detail.localhost:2\\n' | " +
            cli("set-site '" + ini.string() + "'"));
    EXPECT_EQ(r.code, 0) << r.output;
    const std::string written = readFile(ini);
    EXPECT_NE(written.find("itemDetailHost=detail.localhost:2"), std::string::npos) << written;
    EXPECT_EQ(written.find("listening"), std::string::npos) << written;
}

TEST_F(CliTest, OwnKeyFileCopiesWithoutTheConfigurationServer) {
    SandboxProcess sandbox({"--config-mode", "close"});
    ASSERT_TRUE(sandbox.ok());
    const std::string ini = settingsFor(sandbox);
    // Without keys: the message, and a line that names the address and the way out.
    Ran refused = runCommand(cli(copyArgs(ini)));
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.output.find("预定信息 加载失败，请重新启动--\ncaixing-cli copy: no keys from http://config.localhost:" +
                                  std::to_string(sandbox.port()) + "/logo.xml: "),
              std::string::npos)
        << refused.output;
    EXPECT_NE(refused.output.find("--key-file FILE"), std::string::npos);

    const fs::path keys = dir / "my keys.xml";
    ASSERT_TRUE(copyrun::saveKeyFile(keys.string(), {{"3815027", "Kq7Zm2Xw9P"}}));
    Ran copied = runCommand(cli("--key-file '" + keys.string() + "' " + copyArgs(ini)));
    EXPECT_EQ(copied.code, 0) << copied.output;
    EXPECT_NE(copied.output.find("成功下载： 1"), std::string::npos) << copied.output;
    const std::string package = readFile(dir / "pkg.csv");
    EXPECT_NE(package.find("500000000004"), std::string::npos);
}

bool accepts(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

TEST_F(CliTest, SandboxModeStartsAndStopsTheBundledSandbox) {
    // The settings file names no host at all: the sandbox's hosts hold for this run.
    const fs::path ini = dir / "options.ini";
    std::ofstream(ini) << "[SAVE]\r\ntype=5\r\n";
    Ran r = runCommand(cli("--sandbox " + copyArgs(ini.string())));
    EXPECT_EQ(r.code, 0) << r.output;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.output, m, std::regex("sandbox on 127\\.0\\.0\\.1:(\\d+) for this run")))
        << r.output;
    EXPECT_NE(readFile(dir / "pkg.csv").find("500000000004"), std::string::npos);
    EXPECT_FALSE(accepts(std::stoi(m[1])));  // stopped with the command
    EXPECT_EQ(readFile(ini), "[SAVE]\r\ntype=5\r\n");  // nothing written into the settings

    // collect: a sandbox address without its port gets it.
    Ran c = runCommand(cli("--sandbox collect --single detail.localhost/offer/500000000004.html --out '" +
                    (dir / "got.txt").string() + "' --no-page-wait"));
    EXPECT_EQ(c.code, 0) << c.output;
    EXPECT_NE(readFile(dir / "got.txt").find("500000000004"), std::string::npos);
}

// On a terminal the run's figures stand in one progress line on stderr, drawn
// again below each log line and left standing at the end; --quiet drops it.
// (Through a pipe, as above, the output holds no such line.)
TEST_F(CliTest, CopyShowsTheRunsFiguresInAProgressLineOnATerminal) {
    const fs::path ini = dir / "options.ini";
    std::ofstream(ini) << "[SAVE]\r\ntype=5\r\n";
    const caixing::testing::TerminalRun shown = caixing::testing::runOnTerminal(cli("--sandbox " + copyArgs(ini.string())));
    EXPECT_EQ(shown.exitCode, 0) << shown.output;
    EXPECT_NE(shown.output.find("\r\x1b[K已完成 0/1 · 失败 0"), std::string::npos) << shown.output;
    const std::size_t last = shown.output.rfind("\r\x1b[K已完成 1/1 · 失败 0");
    ASSERT_NE(last, std::string::npos) << shown.output;
    EXPECT_LT(shown.output.find("成功下载： 1"), last);  // the figures stay below the log
    EXPECT_NE(shown.output.find("\r\n", last), std::string::npos);

    const caixing::testing::TerminalRun quiet =
        caixing::testing::runOnTerminal(cli("--sandbox " + copyArgs(ini.string()) + " --quiet"));
    EXPECT_EQ(quiet.exitCode, 0) << quiet.output;
    EXPECT_NE(quiet.output.find("成功下载： 1"), std::string::npos) << quiet.output;
    EXPECT_EQ(quiet.output.find("已完成"), std::string::npos) << quiet.output;
    EXPECT_EQ(quiet.output.find("\x1b[K"), std::string::npos);
}

int occurrences(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

// "keys test": a line per key, the gateway's own words for a refused one, and
// the exit code by whether any key works.
TEST_F(CliTest, KeysTestSaysWhichKeysWork) {
    SandboxProcess sandbox;
    ASSERT_TRUE(sandbox.ok());
    const std::string ini = settingsFor(sandbox);
    const fs::path keys = dir / "keys.xml";
    ASSERT_TRUE(copyrun::saveKeyFile(keys.string(), {{"3815027", "Kq7Zm2Xw9P"}, {"1234567", "AbCdEfGhIj"}}));
    const std::string refused = "密钥 2（12***67）：开放平台拒绝了请求：401（开放平台没有这个App Key）："
                                "Request AppKey is not exist: 1234567\n";

    Ran time = runCommand(cli("--key-file '" + keys.string() + "' keys test --settings '" + ini + "'"));
    EXPECT_EQ(time.code, 0) << time.output;
    EXPECT_EQ(time.output, "密钥 1（38***27）：可以调用开放平台（时间接口）\n" + refused);

    Ran offer = runCommand(cli("--key-file '" + keys.string() + "' keys test --offer 500000000004 --settings '" + ini + "'"));
    EXPECT_EQ(offer.code, 0) << offer.output;
    EXPECT_EQ(offer.output.rfind("密钥 1（38***27）：可以读取宝贝 500000000004：", 0), 0u) << offer.output;
    EXPECT_NE(offer.output.find(refused), std::string::npos) << offer.output;

    ASSERT_TRUE(copyrun::saveKeyFile(keys.string(), {{"1234567", "AbCdEfGhIj"}}));
    EXPECT_EQ(runCommand(cli("--key-file '" + keys.string() + "' keys test --settings '" + ini + "'")).code, 1);
    EXPECT_EQ(runCommand(cli("keys test --offer 12x --settings '" + ini + "'")).code, 2);
    EXPECT_EQ(runCommand(cli("keys")).code, 2);

    // A refusal in the JSON form, with the gateway's message.
    SandboxProcess acl({"--gateway-error", "acl:json"});
    ASSERT_TRUE(acl.ok());
    Ran declined = runCommand(cli("keys test --settings '" + settingsFor(acl) + "'"));
    EXPECT_EQ(declined.code, 1);
    EXPECT_EQ(occurrences(declined.output, "：开放平台拒绝了请求：gw.APIACLDecline（该密钥没有调用此接口的权限）："
                                           "AppKey is not allowed(acl)\n"),
              4)
        << declined.output;
}

// A key file of wrong keys: the run says what the gateway said, stops after
// three items instead of failing all of them, and says what to do.
TEST_F(CliTest, ACopyWithWrongKeysStopsEarlyAndSaysWhy) {
    SandboxProcess sandbox;
    ASSERT_TRUE(sandbox.ok());
    const std::string ini = settingsFor(sandbox);
    {
        std::ofstream list(dir / "list.txt", std::ios::binary);
        for (int i = 1; i <= 12; ++i) list << "n||6000000000" << (i < 10 ? "0" : "") << i << "||1.0||http://a\r\n";
    }
    const fs::path keys = dir / "bogus.xml";
    ASSERT_TRUE(copyrun::saveKeyFile(keys.string(), {{"1234567", "AbCdEfGhIj"}}));
    Ran copied = runCommand(cli("--key-file '" + keys.string() + "' " + copyArgs(ini) + " --quiet"));
    EXPECT_EQ(copied.code, 1);
    EXPECT_EQ(occurrences(copied.output, "  开放平台拒绝了请求：401（开放平台没有这个App Key）：Request AppKey is not exist: 1234567\r\n"), 1)
        << copied.output;
    EXPECT_NE(copied.output.find("caixing-cli copy: 所有密钥都被拒绝（连续3个宝贝），复制已停止：开放平台拒绝了请求：401"),
              std::string::npos);
    EXPECT_NE(copied.output.find("'caixing-cli keys test'"), std::string::npos);
    EXPECT_LT(occurrences(copied.output, "  开始下载 第："), 12);
    EXPECT_FALSE(fs::exists(dir / "pkg.csv"));
}

// The program's own folders come from the environment as they are: a home
// folder whose name the package's code page cannot hold (GBK has no "ö", and no
// emoji) gets its settings, data and journal folders at their own names, and
// nothing appears beside them with "?" in its place.
TEST_F(CliTest, ProgramFoldersUnderAHomeThatGbkCannotName) {
    SandboxProcess sandbox;
    ASSERT_TRUE(sandbox.ok());
    // Installed, not portable: no marker beside this copy of the program.
    const fs::path bin = dir / "installed";
    fs::create_directories(bin);
    fs::copy_file(CAIXING_CLI, bin / "caixing-cli");
    for (const char* name : {"J\xC3\xB6rg", "x\xF0\x9F\x98\x80"}) {
        SCOPED_TRACE(name);
        const fs::path home = dir / name;
        const fs::path settings = home / ".config" / "caixing";
        fs::create_directories(settings);
        // The settings file is found where it is: it names the sandbox's hosts.
        std::ofstream(settings / "options.ini", std::ios::binary) << "[SAVE]\r\ntype=5\r\n" << sandbox.siteSettingsIni();
        const std::string environment = "HOME='" + home.string() +
                                         "' XDG_CONFIG_HOME= XDG_DATA_HOME= XDG_CACHE_HOME= CAIXING_COOKIE_FILE= ";
        Ran r = runCommand(environment + (bin / "caixing-cli").string() + " copy --list '" + (dir / "list.txt").string() +
                    "' --out '" + (dir / "pkg.csv").string() + "'");
        EXPECT_EQ(r.code, 0) << r.output;
        EXPECT_NE(readFile(dir / "pkg.csv").find("500000000004"), std::string::npos);
        const fs::path data = home / ".local" / "share" / "caixing";
        EXPECT_TRUE(fs::is_regular_file(data / "history.sqlite"));
        EXPECT_TRUE(fs::is_directory(data / "journal"));
        EXPECT_TRUE(fs::is_directory(data / "journal.locks"));
    }
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find('?'), std::string::npos) << e.path();
}

}  // namespace
}  // namespace caixing
