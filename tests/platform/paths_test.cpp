#include "platform/paths.h"

#include "support/full_disk.h"
#include "support/temp_folder.h"
#include "text/codepage.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace caixing::platform {
namespace {

namespace fs = std::filesystem;
using caixing::testing::TempFolder;
using text::gbk;

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Paths, GbkNamesBecomeUtf8OnDisk) {
    TempFolder folder;
    const std::string dir = folder.file("") + gbk("图片");
    ASSERT_TRUE(createDirectory(dir));
    const std::string file = dir + "/" + gbk("宝贝.txt");
    ASSERT_TRUE(writeFileAtomically(file, gbk("内容")).ok());
    EXPECT_TRUE(fs::exists(folder.path() / "图片" / "宝贝.txt"));
    EXPECT_EQ(fsPath(file), folder.path() / "图片" / "宝贝.txt");
    std::string bytes;
    ASSERT_TRUE(readFile(file, bytes));
    EXPECT_EQ(bytes, gbk("内容"));
}

TEST(Paths, WriteFileAtomically) {
    TempFolder folder;
    const std::string file = folder.file("cookies");
    ASSERT_TRUE(writeFileAtomically(file, std::string("a\0b", 3)).ok());
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(writeFileAtomically(file, "second").ok());
    std::string bytes;
    ASSERT_TRUE(readFile(file, bytes));
    EXPECT_EQ(bytes, "second");
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(writeFileAtomically(file, "").ok());
    ASSERT_TRUE(readFile(file, bytes));
    EXPECT_EQ(bytes, "");
}

// Failures say why, as values, and leave nothing behind: the old content stays,
// no half file, no temporary file.
TEST(Paths, FailedWritesSayWhyAndLeaveTheOldFile) {
    TempFolder folder;
    ASSERT_TRUE(createDirectory(folder.file("sub")));
    ASSERT_TRUE(writeFileAtomically(folder.file("old"), "old content").ok());

    FileWriteResult r = writeFileAtomically(folder.file("missing/x"), "data");
    EXPECT_EQ(r.failure, WriteFailure::MissingFolder);
    r = writeFileAtomically(folder.file("sub"), "data");
    EXPECT_EQ(r.failure, WriteFailure::TargetIsFolder);
    EXPECT_FALSE(r.ok());
    {
        caixing::testing::InstalledFullDisk full(4);  // the disk fills up after 4 bytes
        r = writeFileAtomically(folder.file("old"), "new content");
        EXPECT_EQ(r.failure, WriteFailure::CannotWrite);
        EXPECT_EQ(r.error, std::errc::no_space_on_device);
        EXPECT_EQ(full.disk.failedAppends(), 1);
        r = writeFile(folder.file("in-place"), "new content");  // no such promise here
        EXPECT_EQ(r.error, std::errc::no_space_on_device);
    }
    std::string bytes;
    ASSERT_TRUE(readFile(folder.file("old"), bytes));
    EXPECT_EQ(bytes, "old content");
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"in-place", "old", "sub"}));
    EXPECT_TRUE(namesIn(folder.path() / "sub").empty());
}

// The new content is on the disk itself before it replaces the old file, so a
// power cut leaves the old or the new file, never an empty one.
TEST(Paths, AtomicWritesSyncBeforeTheRename) {
    TempFolder folder;
    caixing::testing::InstalledFullDisk disk(1 << 20);
    ASSERT_TRUE(writeFileAtomically(folder.file("a"), "content").ok());
    ASSERT_TRUE(writeFileAtomically(folder.file("a"), "again").ok());
    EXPECT_EQ(disk.disk.syncedRenames(), 2);
    EXPECT_EQ(disk.disk.unsyncedRenames(), 0);
}

TEST(Paths, ReadFileFailures) {
    TempFolder folder;
    std::string out = "old";
    EXPECT_FALSE(readFile(folder.file("none"), out));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(readFile(folder.file(""), out));  // a folder
}

TEST(Paths, OwnerOnlyFilesStayPrivate) {
    TempFolder folder;
    const std::string file = folder.file("secret");
    ASSERT_TRUE(writeFileAtomically(file, "old").ok());
    fs::permissions(file, fs::perms::all);  // a world-readable file before
    ASSERT_TRUE(writeFileAtomically(file, "key", FileAccess::OwnerOnly).ok());
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    std::string out;
    ASSERT_TRUE(readFile(file, out));
    EXPECT_EQ(out, "key");
    ASSERT_TRUE(writeFileAtomically(folder.file("fresh"), "key", FileAccess::OwnerOnly).ok());
    EXPECT_EQ(fs::status(folder.file("fresh")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(Paths, CreateDirectory) {
    TempFolder folder;
    EXPECT_TRUE(createDirectory(folder.file("a")));
    EXPECT_TRUE(createDirectory(folder.file("a")));  // already there
    EXPECT_FALSE(createDirectory(folder.file("b/c")));  // no parent
    EXPECT_FALSE(fs::exists(folder.path() / "b"));
    ASSERT_TRUE(writeFileAtomically(folder.file("f"), "x").ok());
    EXPECT_FALSE(createDirectory(folder.file("f")));  // a file is in the way
}

TEST(Paths, ExecutableFolderHoldsThisProgram) {
    const std::string dir = executableFolder();
    ASSERT_FALSE(dir.empty());
    EXPECT_NE(dir.back(), '/');
    EXPECT_TRUE(fs::is_regular_file(fsPath(dir) / "platform_tests"));
}

}  // namespace
}  // namespace caixing::platform
