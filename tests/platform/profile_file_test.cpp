/*
 * Drives reading and writing of INI-style profile files: section and key names compare without
 * case, values are trimmed unless quoted, only the first section and key of a name count, and
 * writes rewrite the file with CR LF line ends while keeping the other lines.
 */
#include "platform/profile_file.h"

#include "platform/paths.h"
#include "support/temp_folder.h"
#include "text/codepage.h"

#include <gtest/gtest.h>

#include <optional>

namespace caixing::platform {
namespace {

using caixing::testing::TempFolder;
using text::gbk;

TEST(ProfileFile, Read) {
    TempFolder folder;
    const std::string path = folder.file("options.ini");
    // The file mixes CR LF and LF ends, a comment, a key without '=', duplicates differing only in
    // case and a second [main] section, so each reading rule below has a line to act on.
    ASSERT_TRUE(writeFileAtomically(
        path, gbk("; comment\r\n"
                  "[Main]\r\n"
                  "Key = value with spaces \t\r\n"
                  "quoted=\"  q  \"\r\n"
                  "single='x'\r\n"
                  "half=\"x\r\n"
                  "empty=\r\n"
                  "bare\r\n"
                  "dup=first\r\n"
                  "DUP=second\r\n"
                  "gbk=中文=值\r\n"
                  "[main]\r\n"
                  "other=in the second section of the name\r\n"
                  "[Other]\n"
                  "key=lf only\n")).ok());
    // Trailing spaces and tabs are cut, matching single or double quotes are stripped but a lone
    // opening quote stays, a line without '=' reads as empty, the first duplicate wins, a value
    // runs past further '=' signs, and keys of the second [main] section are never found.
    struct Case {
        std::string section, key, want;
    } cases[] = {
        {"main", "KEY", "value with spaces"},
        {"MAIN", "quoted", "  q  "},
        {"main", "single", "x"},
        {"main", "half", "\"x"},
        {"main", "empty", ""},
        {"main", "bare", ""},
        {"main", "dup", "first"},
        {"main", "gbk", gbk("中文=值")},
        {"main", "other", ""},
        {"Other", "key", "lf only"},
        {"missing", "key", ""},
        {"main", "missing", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readProfileString(c.section, c.key, path), c.want) << c.section << "/" << c.key;
    // A missing file reads as empty, the same as a missing key.
    EXPECT_EQ(readProfileString("main", "key", folder.file("none.ini")), "");
}

TEST(ProfileFile, LongValueIsCut) {
    TempFolder folder;
    const std::string path = folder.file("long.ini");
    const std::string value(20000, 'v');
    ASSERT_TRUE(writeProfileString("S", "k", value, path));
    // The value is read back only up to kProfileValueLimit bytes.
    EXPECT_EQ(readProfileString("S", "k", path), value.substr(0, kProfileValueLimit));
}

TEST(ProfileFile, Write) {
    // A replaced key keeps its stored spelling and loses the spaces around '=', a new key goes
    // after the last non-blank line of the first section of that name, and a missing section is
    // added at the end.
    struct Case {
        const char* name;
        std::optional<std::string> before;
        std::string section, key, value, after;
    } cases[] = {
        {"new file", std::nullopt, "SAVE", "type", "5", "[SAVE]\r\ntype=5\r\n"},
        {"key replaced in place, other lines kept", "[DL_PIC]\r\n;c\r\nDownload = x\r\nfall=3\r\n",
         "dl_pic", "download", gbk("真"), gbk("[DL_PIC]\r\n;c\r\nDownload=真\r\nfall=3\r\n")},
        {"first duplicate replaced", "[A]\r\nk=1\r\nk=2\r\n", "A", "K", "9", "[A]\r\nk=9\r\nk=2\r\n"},
        {"new key after the last line of its section", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", "a", "z",
         "3", "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n"},
        {"new key in the first section of the name", "[A]\r\n[a]\r\nx=1\r\n", "A", "x", "2",
         "[A]\r\nx=2\r\n[a]\r\nx=1\r\n"},
        {"LF lines and a missing last line end become CR LF", "[A]\nx=1", "A", "y", "2",
         "[A]\r\nx=1\r\ny=2\r\n"},
        {"new section at the end", "[A]\r\nx=1\r\n", "B", "k", "v", "[A]\r\nx=1\r\n[B]\r\nk=v\r\n"},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        const std::string path = folder.file("f.ini");
        if (c.before) {
            ASSERT_TRUE(writeFileAtomically(path, *c.before).ok());
        }
        EXPECT_TRUE(writeProfileString(c.section, c.key, c.value, path)) << c.name;
        std::string after;
        EXPECT_TRUE(readFile(path, after)) << c.name;
        EXPECT_EQ(after, c.after) << c.name;
        // Each written value must read back unchanged, so writer and reader agree on case and
        // section rules.
        EXPECT_EQ(readProfileString(c.section, c.key, path), c.value) << c.name;
    }
}

TEST(ProfileFile, SavesInOrderOfWriting) {
    TempFolder folder;
    const std::string path = folder.file("options.ini");
    // Six writes, the last overriding the first: the saved file keeps keys in order of first
    // writing, each section once, with the override in place.
    for (const auto& [section, key, value] :
         {std::tuple{"DL_PIC", "download", gbk("假")}, {"DL_PIC", "taobao_only", gbk("假")},
          {"DL_PIC", "fall", "3"}, {"DL_PIC", "qcl", "2"}, {"SAVE", "type", "5"},
          {"DL_PIC", "download", gbk("真")}})
        ASSERT_TRUE(writeProfileString(section, key, value, path));
    std::string bytes;
    ASSERT_TRUE(readFile(path, bytes));
    EXPECT_EQ(bytes, gbk("[DL_PIC]\r\ndownload=真\r\ntaobao_only=假\r\nfall=3\r\nqcl=2\r\n"
                         "[SAVE]\r\ntype=5\r\n"));
}

TEST(ProfileFile, MissingFolderFailsTheWrite) {
    TempFolder folder;
    const std::string path = folder.file("options/options.ini");
    // The write fails without creating the missing folder, and afterwards the key reads as empty.
    EXPECT_FALSE(writeProfileString("S", "k", "v", path));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "options"));
    EXPECT_EQ(readProfileString("S", "k", path), "");
}

}  // namespace
}  // namespace caixing::platform
