/*
 * Exercises the file helpers: GBK names are stored as UTF-8 on disk, writes replace a file whole
 * or leave nothing behind, failed reads clear their output, and directory creation and the
 * executable folder behave as the program expects.
 */
#include "platform/paths.h"

#include "support/temp_folder.h"
#include "text/codepage.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace caixing::platform {
namespace {

namespace fs = std::filesystem;
using caixing::testing::TempFolder;
using text::gbk;

// Sorted so the comparison with an expected list does not depend on the order in which the
// directory is listed.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Paths, GbkNamesBecomeUtf8OnDisk) {
    TempFolder folder;
    // folder.file("") yields the folder path ending in a separator, so the GBK name lands as a
    // direct child, as the check below shows.
    const std::string dir = folder.file("") + gbk("图片");
    ASSERT_TRUE(createDirectory(dir));
    const std::string file = dir + "/" + gbk("宝贝.txt");
    ASSERT_TRUE(writeFileAtomically(file, gbk("内容")));
    EXPECT_TRUE(fs::exists(folder.path() / "图片" / "宝贝.txt"));
    // fsPath turns the GBK string into the UTF-8 path the filesystem sees.
    EXPECT_EQ(fsPath(file), folder.path() / "图片" / "宝贝.txt");
    std::string bytes;
    ASSERT_TRUE(readFile(file, bytes));
    EXPECT_EQ(bytes, gbk("内容"));
}

TEST(Paths, WriteFileAtomically) {
    TempFolder folder;
    const std::string file = folder.file("cookies");
    ASSERT_TRUE(writeFileAtomically(file, std::string("a\0b", 3)));
    // The second write must keep this mode, as the check below shows, rather than give the
    // replacement file a default mode.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(writeFileAtomically(file, "second"));
    std::string bytes;
    ASSERT_TRUE(readFile(file, bytes));
    EXPECT_EQ(bytes, "second");
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // An empty write still leaves an empty file rather than removing it.
    ASSERT_TRUE(writeFileAtomically(file, ""));
    ASSERT_TRUE(readFile(file, bytes));
    EXPECT_EQ(bytes, "");

    // Failures leave nothing behind: no half file, no temporary file.
    EXPECT_FALSE(writeFileAtomically(folder.file("missing/x"), "data"));
    ASSERT_TRUE(createDirectory(folder.file("sub")));
    EXPECT_FALSE(writeFileAtomically(folder.file("sub"), "data"));  // a folder is in the way
    // Neither failed write may leave a temporary file, so the folder still holds exactly the two
    // earlier names.
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"cookies", "sub"}));
    EXPECT_TRUE(namesIn(folder.path() / "sub").empty());
}

TEST(Paths, ReadFileFailures) {
    TempFolder folder;
    std::string out = "old";
    EXPECT_FALSE(readFile(folder.file("none"), out));
    EXPECT_EQ(out, "");
    // A folder cannot be read as a file.
    EXPECT_FALSE(readFile(folder.file(""), out));  // a folder
}

TEST(Paths, OwnerOnlyFilesStayPrivate) {
    TempFolder folder;
    const std::string file = folder.file("secret");
    ASSERT_TRUE(writeFileAtomically(file, "old"));
    // Widened first, so the OwnerOnly write must narrow the mode of an existing file rather than
    // keep the old one.
    fs::permissions(file, fs::perms::all);  // a world-readable file before
    ASSERT_TRUE(writeFileAtomically(file, "key", FileAccess::OwnerOnly));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    std::string out;
    ASSERT_TRUE(readFile(file, out));
    EXPECT_EQ(out, "key");
    ASSERT_TRUE(writeFileAtomically(folder.file("fresh"), "key", FileAccess::OwnerOnly));
    EXPECT_EQ(fs::status(folder.file("fresh")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(Paths, CreateDirectory) {
    TempFolder folder;
    EXPECT_TRUE(createDirectory(folder.file("a")));
    EXPECT_TRUE(createDirectory(folder.file("a")));  // already there
    // Not recursive: a missing parent fails and nothing is created on the way.
    EXPECT_FALSE(createDirectory(folder.file("b/c")));  // no parent
    EXPECT_FALSE(fs::exists(folder.path() / "b"));
    ASSERT_TRUE(writeFileAtomically(folder.file("f"), "x"));
    EXPECT_FALSE(createDirectory(folder.file("f")));  // a file is in the way
}

TEST(Paths, ExecutableFolderHoldsThisProgram) {
    const std::string dir = executableFolder();
    ASSERT_FALSE(dir.empty());
    EXPECT_NE(dir.back(), '/');
    // The check relies on the test binary being named platform_tests.
    EXPECT_TRUE(fs::is_regular_file(fsPath(dir) / "platform_tests"));
}

}  // namespace
}  // namespace caixing::platform
