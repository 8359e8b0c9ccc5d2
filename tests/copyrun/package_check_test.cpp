// The package check on packages of a real copy run (caixing-cli copy against the
// sandbox, both kinds, with description pictures): clean as written, and a table
// of damaged copies, one fault each, whose report must name the fault and the
// record it sits in.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "copyrun/package.h"
#include "copyrun/package_check.h"
#include "platform/paths.h"
#include "support/files.h"
#include "support/sandbox_process.h"
#include "support/temp_folder.h"
#include "text/bytes.h"
#include "text/codepage.h"

namespace caixing::copyrun {
namespace {

namespace fs = std::filesystem;
using caixing::testing::readFile;
using caixing::testing::SandboxProcess;
using caixing::testing::TempFolder;
using caixing::testing::writeFile;
using text::gbk;

// Runs caixing-cli with arguments; returns its exit code and what it printed.
int runCli(const std::string& args, std::string* printed = nullptr) {
    TempFolder scratch;
    const std::string out = scratch.str() + "/out.txt";
    const std::string cli = caixing::testing::privateProgram(CAIXING_CLI, scratch.path() / "bin");
    const int status = std::system((cli + " " + args + " > " + out + " 2>&1").c_str());
    if (printed) *printed = readFile(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The packages of one sandbox run per kind, made once for the whole suite:
// <folder>/<kind>/pkg.csv with its picture folder <folder>/<kind>/pkg.
struct RealPackages {
    TempFolder folder;
    bool ok = false;

    RealPackages() {
        SandboxProcess sandbox({"--items", "8"});
        if (!sandbox.ok()) return;
        std::string list;
        for (int i = 1; i <= 8; ++i) {
            char id[16];
            std::snprintf(id, sizeof id, "6%011d", i);
            list += "n||" + std::string(id) + "||1.0||http://x\r\n";
        }
        writeFile(folder.str() + "/list.txt", list);
        ok = true;
        for (const char* kind : {"5", "4"}) {
            const std::string dir = folder.str() + "/" + kind;
            fs::create_directory(dir);
            // Description pictures on, retried then deleted when empty, links removed.
            writeFile(dir + "/options.ini", "[SAVE]\r\ntype=" + std::string(kind) + "\r\n[DL_PIC]\r\ndownload=" +
                                               gbk("真") + "\r\nfall=3\r\nqcl=2\r\n" + sandbox.siteSettingsIni());
            ok = ok && runCli("copy --list " + folder.str() + "/list.txt --out " + dir + "/pkg.csv --settings " +
                              dir + "/options.ini") == 0;
        }
    }
    std::string dir(bool business) const { return folder.str() + (business ? "/4" : "/5"); }
};

const RealPackages& realPackages() {
    static const RealPackages packages;
    return packages;
}

// A copy of a real package that a case may damage: its records as GBK lines.
struct Package {
    TempFolder folder;
    bool business;
    std::string path;
    std::string header;
    std::vector<std::string> records;  // GBK, without the line end

    explicit Package(bool business) : business(business), path(folder.str() + "/pkg.csv") {
        fs::copy(realPackages().dir(business), folder.str(), fs::copy_options::recursive);
        const std::string bytes = readFile(path);
        header = business ? businessHeader() : taobaoHeader();
        std::string body = bytes.substr(header.size());
        if (business) body = text::utf16ToGbk(text::utf16leUnits(body.substr(0, body.size() - 2)));
        for (std::size_t at = 0, end; (end = body.find("\r\n", at)) != std::string::npos; at = end + 2)
            records.push_back(body.substr(at, end - at));
        // The local links name the original picture folder: point them here.
        for (std::string& r : records) r = text::replaceAll(r, realPackages().dir(business), folder.str());
        save();
    }
    // The bytes the writer would give for these records.
    std::string bytes() const {
        std::string body;
        for (const auto& r : records) body += r + "\r\n";
        return business ? header + text::gbkToUtf16leBytes(body) + std::string(2, '\0') : header + body;
    }
    void save() const { writeFile(path, bytes()); }

    // The first record (1-based) that holds needle, and where.
    std::pair<int, std::size_t> find(std::string_view needle) const {
        for (std::size_t i = 0; i < records.size(); ++i)
            if (auto at = records[i].find(needle); at != std::string::npos) return {static_cast<int>(i + 1), at};
        return {0, 0};
    }
    // The first main picture stem of a record.
    std::string firstStem(int record) const {
        const std::string& r = records.at(static_cast<std::size_t>(record - 1));
        const std::size_t at = r.find(":1:0:|;");
        return at == std::string::npos || at < 32 ? std::string() : r.substr(at - 32, 32);
    }
    // The path of the first local description picture, and its record.
    std::pair<int, std::string> firstLink() const {
        const auto [record, at] = find("file://");
        if (record == 0) return {0, {}};
        const std::string& r = records[static_cast<std::size_t>(record - 1)];
        const std::size_t from = at + 7;
        return {record, r.substr(from, r.find('"', from) - from)};
    }
    fs::path picture(const std::string& stem) const {
        return fs::path(folder.str()) / "pkg" / (stem + (business ? ".ali" : ".tbi"));
    }
};

class PackageCheckTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // A setup that fails fails every case (a skip would count as a pass).
        ASSERT_TRUE(realPackages().ok) << "the sandbox run did not produce its packages";
    }
};

TEST_P(PackageCheckTest, ThePackageOfARealRunIsClean) {
    const PackageReport report = checkPackage(realPackages().dir(GetParam()) + "/pkg.csv");
    for (const auto& problem : report.problems) ADD_FAILURE() << text::gbkToUtf8(problemLine(problem));
    EXPECT_EQ(exitCode(report), 0);
    EXPECT_EQ(report.kind, GetParam() ? OutputKind::BusinessAssistant : OutputKind::TaobaoAssistant);
    EXPECT_EQ(report.records, 8);
    EXPECT_GE(report.pictures, 8);
    EXPECT_GT(report.links, 0) << "the run should have stored description pictures";
}

// One fault per case: the damage returns the record it hit (0: the file) and the
// report must hold a problem of that record whose line contains the text.
struct Damage {
    const char* name;
    bool business;
    std::function<int(Package&)> apply;
    const char* expected;  // UTF-8
};

TEST_P(PackageCheckTest, EachDamageIsFoundAndNamed) {
    const bool business = GetParam();
    // A quote put before the first tag: the description's quoting breaks there.
    const auto strayQuote = [](Package& p) {
        const auto [record, at] = p.find("<");
        p.records[static_cast<std::size_t>(record - 1)].insert(at, "\"");
        p.save();
        return record;
    };
    // The last separator of the fourth record goes.
    const auto separatorLost = [](Package& p) {
        p.records[3].erase(p.records[3].rfind(p.business ? '\t' : ','), 1);
        p.save();
        return 4;
    };
    const Damage damages[] = {
        {"header", false,
         [](Package& p) {
             p.header.replace(p.header.find("1.00"), 4, "1.01");
             p.save();
             return 0;
         },
         "数据包：文件头第 1 行与淘宝助理 5的文件头不符"},
        {"header", true,
         [](Package& p) {
             const std::string from = text::gbkToUtf16leBytes("6.2.9"), to = text::gbkToUtf16leBytes("6.3.0");
             p.header.replace(p.header.find(from), from.size(), to);
             p.save();
             return 0;
         },
         "数据包：文件头第 1 行与商机助理的文件头不符"},
        {"bad GBK bytes", false,
         [](Package& p) {
             p.records[1].insert(3, "\x81\x20");  // a lead byte without its trail byte
             p.save();
             return 2;
         },
         "含有不是有效 GBK 编码的字节"},
        {"stray quote in the description", false, strayQuote, "第 21 列（description）中有未成对的引号"},
        {"stray quote in the description", true, strayQuote, "第 8 列（details）中有未成对的引号"},
        {"a separator lost", false, separatorLost, "有 47 列，应为 48 列"},
        {"a separator lost", true, separatorLost, "有 24 列，应为 25 列"},
        {"quotes lost around the title", true,
         [](Package& p) {
             std::string& r = p.records[2];
             const std::size_t open = r.find('"'), close = r.find("\"\t", open + 1);
             r.erase(close, 1);
             r.erase(open, 1);
             p.save();
             return 3;
         },
         "第 2 列（subject）应当加引号"},
        {"main picture missing", false,
         [](Package& p) {
             fs::remove(p.picture(p.firstStem(5)));
             return 5;
         },
         ".tbi 不存在"},
        {"main picture empty", true,
         [](Package& p) {
             writeFile(p.picture(p.firstStem(6)), "");
             return 6;
         },
         ".ali 是空文件"},
        {"main picture is an error page", false,
         [](Package& p) {
             writeFile(p.picture(p.firstStem(7)), "<!DOCTYPE html><html>404</html>");
             return 7;
         },
         "不是图片（开头字节 3C21444F43545950）"},
        {"description picture missing", false,
         [](Package& p) {
             const auto [record, path] = p.firstLink();
             fs::remove(platform::fsPath(path));
             return record;
         },
         " 不存在"},
        {"description picture of another type", true,
         [](Package& p) {
             const auto [record, path] = p.firstLink();
             const bool png = path.ends_with(".png");
             writeFile(platform::fsPath(path), png ? std::string("\xFF\xD8\xFF\xE0xxxxxxxx") : std::string("\x89PNG\r\n\x1A\nxxxx"));
             return record;
         },
         "的内容与扩展名不符（内容为 "},
        {"cut off in the last record", false,
         [](Package& p) {
             const std::string bytes = p.bytes();
             writeFile(p.path, bytes.substr(0, bytes.size() - 10));
             return static_cast<int>(p.records.size());
         },
         "没有以回车换行结束（文件可能被截断）"},
        {"closing zero missing", true,
         [](Package& p) {
             const std::string bytes = p.bytes();
             writeFile(p.path, bytes.substr(0, bytes.size() - 2));
             return 0;
         },
         "数据包：文件末尾缺少结束的零字符（00 00）"},
        {"odd byte count", true,
         [](Package& p) {
             writeFile(p.path, p.bytes() + "x");
             return 0;
         },
         "字节数为奇数"},
        {"main picture cut short", false,
         [](Package& p) {
             const fs::path main = p.picture(p.firstStem(2));
             const std::string bytes = readFile(main);
             writeFile(main, bytes.substr(0, bytes.size() / 2));
             return 2;
         },
         " 不完整（没有文件结束标记"},
        {"description picture cut short", true,
         [](Package& p) {
             // The first linked JPEG, PNG or GIF (the types with an end marker).
             for (std::size_t i = 0; i < p.records.size(); ++i) {
                 const std::string& r = p.records[i];
                 for (std::size_t at = r.find("file://"); at != std::string::npos; at = r.find("file://", at + 7)) {
                     const std::string path = r.substr(at + 7, r.find('"', at + 7) - at - 7);
                     if (!path.ends_with(".jpg") && !path.ends_with(".png") && !path.ends_with(".gif")) continue;
                     const std::string bytes = readFile(platform::fsPath(path));
                     writeFile(platform::fsPath(path), bytes.substr(0, bytes.size() - 1));
                     return static_cast<int>(i + 1);
                 }
             }
             return -1;
         },
         " 不完整（没有文件结束标记"},
        {"main picture outside the picture folder", true,
         [](Package& p) {
             const std::string stem = p.firstStem(3);
             std::string& r = p.records[2];
             r.replace(r.find(stem), stem.size(), "../" + stem.substr(3));
             p.save();
             return 3;
         },
         "主图列的格式不对：../"},
        {"no record", false,
         [](Package& p) {
             p.records.clear();
             p.save();
             return 0;
         },
         "数据包：没有任何记录"},
        {"no record", true,
         [](Package& p) {
             p.records.clear();
             p.save();
             return 0;
         },
         "数据包：没有任何记录"},
        {"lone surrogate", true,
         [](Package& p) {
             std::string bytes = p.bytes();
             // The first unit of the second record becomes a lone high surrogate.
             const std::size_t second = p.header.size() + text::gbkToUtf16leBytes(p.records[0] + "\r\n").size();
             bytes[second] = '\x00';
             bytes[second + 1] = '\xD8';
             writeFile(p.path, bytes);
             return 2;
         },
         "含有无效的 UTF-16 代理项"},
    };
    int cases = 0;
    for (const Damage& d : damages) {
        if (d.business != business) continue;
        ++cases;
        SCOPED_TRACE(d.name);
        Package p(business);
        ASSERT_EQ(checkPackage(p.path).problems.size(), 0u);
        const int record = d.apply(p);
        ASSERT_GE(record, 0);
        const PackageReport report = checkPackage(p.path);
        EXPECT_EQ(exitCode(report), 1);
        bool named = false;
        std::string all;
        for (const PackageProblem& problem : report.problems) {
            const std::string line = text::gbkToUtf8(problemLine(problem));
            all += line + "\n";
            if (problem.record != record || line.find(d.expected) == std::string::npos) continue;
            named = true;
            if (record > 0) {
                // The record is named by its number and title, and in the
                // Taobao layout by its offer ID.
                EXPECT_NE(line.find("第 " + std::to_string(record) + " 条记录（"), std::string::npos) << line;
                EXPECT_FALSE(problem.title.empty()) << line;
                if (!business) {
                    EXPECT_EQ(problem.offerId.size(), 12u) << line;
                }
            }
        }
        EXPECT_TRUE(named) << "expected in record " << record << ": " << d.expected << "\ngot:\n" << all;
    }
    EXPECT_GE(cases, 8);
}

// A local link between double quotes ends at its closing quote: an apostrophe
// in the file name is part of the path.
TEST_P(PackageCheckTest, AnApostropheInAQuotedLinkIsPartOfThePath) {
    Package p(GetParam());
    const auto [record, path] = p.firstLink();
    ASSERT_GT(record, 0);
    const std::size_t slash = path.rfind('/');
    const std::string moved = path.substr(0, slash + 1) + "it's " + path.substr(slash + 1);
    fs::rename(platform::fsPath(path), platform::fsPath(moved));
    // Every link to the picture moves with it: a description may show the same
    // picture more than once.
    for (std::string& r : p.records) r = text::replaceAll(r, path, moved);
    p.save();
    const PackageReport report = checkPackage(p.path);
    std::string all;
    for (const PackageProblem& problem : report.problems) all += text::gbkToUtf8(problemLine(problem)) + "\n";
    EXPECT_TRUE(report.problems.empty()) << all;
}

INSTANTIATE_TEST_SUITE_P(BothKinds, PackageCheckTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Business" : "Taobao"; });

// The command: its exit codes and lines.
TEST(PackageCheckCommandTest, ExitCodesAndOutput) {
    ASSERT_TRUE(realPackages().ok) << "the sandbox run did not produce its packages";
    Package p(false);
    std::string printed;
    EXPECT_EQ(runCli("check " + p.path, &printed), 0);
    EXPECT_NE(printed.find("检查完毕：淘宝助理数据包，8 条记录，"), std::string::npos) << printed;
    EXPECT_NE(printed.find("没有发现问题"), std::string::npos) << printed;

    // Warnings leave the exit code: every main picture of the sandbox is 1 x 1,
    // and one picture over 3 MB is named as such.
    const PackageReport small = checkPackage(p.path);
    EXPECT_EQ(exitCode(small), 0);
    ASSERT_GE(small.warnings.size(), 8u);
    EXPECT_NE(text::gbkToUtf8(small.warnings[0].message).find(" 只有 1x1，小于 700x700"), std::string::npos)
        << text::gbkToUtf8(small.warnings[0].message);
    EXPECT_NE(printed.find("提醒：第 1 条记录（ID 6"), std::string::npos) << printed;
    EXPECT_NE(printed.find("个提醒"), std::string::npos) << printed;
    const auto [record, link] = p.firstLink();
    ASSERT_GT(record, 0);
    {
        // Grown in the middle, so the picture still ends with its end marker.
        std::string big = readFile(platform::fsPath(link).string());
        ASSERT_GT(big.size(), 12u);
        big.insert(big.size() - 12, std::size_t{3} << 20, '\0');
        writeFile(platform::fsPath(link).string(), big);
        // Shown twice in its description, it is still one picture over 3 MB.
        std::string& r = p.records[static_cast<std::size_t>(record - 1)];
        const std::string shown = "file://" + link;
        r.replace(r.find(shown), shown.size(), shown + "\"\"><IMG src=\"\"" + shown);
        p.save();
    }
    const PackageReport large = checkPackage(p.path);
    EXPECT_EQ(exitCode(large), 0);
    EXPECT_EQ(large.warnings.size(), small.warnings.size() + 1);
    bool named = false;
    for (const PackageProblem& w : large.warnings)
        named = named || (w.record == record && text::gbkToUtf8(w.message).find(" 大于 3 MB（") != std::string::npos);
    EXPECT_TRUE(named);

    fs::remove(p.picture(p.firstStem(1)));
    EXPECT_EQ(runCli("check " + p.path, &printed), 1);
    EXPECT_NE(printed.find("第 1 条记录（ID 6"), std::string::npos) << printed;
    EXPECT_NE(printed.find("发现 1 个问题"), std::string::npos) << printed;

    for (const std::string& args : {"check " + p.folder.str() + "/none.csv", "check " + p.folder.str(),
                                    std::string("check")}) {
        EXPECT_EQ(runCli(args, &printed), 2) << args;
    }
}

}  // namespace
}  // namespace caixing::copyrun
