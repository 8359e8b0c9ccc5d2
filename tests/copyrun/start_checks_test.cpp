/*
 * Exercises the checks that run before a copy starts. checkSavePath sorts a save path into a
 * SavePathProblem, comparing it with the list file only when one is passed. savePathProblemText
 * gives empty text exactly for None. fitsCodePage tells whether a path can be written in the code
 * page. lockPackage lets only one holder lock a package at a time, until the returned handle is
 * released. The path cases rely on real files made in a temporary folder, so that set-up has to
 * come before the checks.
 */
#include "copyrun/start_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/file_lock.h"
#include "support/files.h"
#include "support/temp_folder.h"
#include "text/codepage.h"

namespace caixing::copyrun {
namespace {

using caixing::testing::TempFolder;

TEST(StartChecks, SavePathsThatCouldOnlyEndBadlyAreRefused) {
    TempFolder folder;
    const std::string dir = folder.str();
    std::filesystem::create_directories(dir + "/my.shop");
    caixing::testing::writeFile(dir + "/taken", "a file where the pictures go");
    caixing::testing::writeFile(dir + "/list.txt", "list");
    // One more character, as in longStem + "b", turns the expected result into NameTooLong, so the
    // pair of cases pins the exact limit.
    const std::string longStem(226, 'a');  // + ".csv" = 230 bytes: with the suffix 255
    const struct {
        std::string savePath;
        SavePathProblem want;
    } cases[] = {
        {dir + "/pkg.csv", SavePathProblem::None},
        {dir + "/out5/pkg", SavePathProblem::NoExtension},
        {dir + "/my.shop/pkg", SavePathProblem::NoExtension},  // pictures would land in my.shop/
        {dir + "/.csv", SavePathProblem::NoExtension},
        {dir + "/pkg.", SavePathProblem::None},                 // "pkg" is its picture folder
        {dir + "/taken.csv", SavePathProblem::PictureFolderIsFile},
        {dir + "/list.txt", SavePathProblem::SameAsList},
        {dir + "/./sub/../list.txt", SavePathProblem::SameAsList},
        {dir + "/" + longStem + ".csv", SavePathProblem::None},
        {dir + "/" + longStem + "b.csv", SavePathProblem::NameTooLong},
        {dir + "/" + std::string(252, 'a') + ".csv", SavePathProblem::NameTooLong},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(checkSavePath(c.savePath, dir + "/list.txt"), c.want) << c.savePath;
        // Checks the pairing in both directions: every problem other than None has some text, and
        // None has none.
        EXPECT_EQ(savePathProblemText(c.want, c.savePath).empty(), c.want == SavePathProblem::None);
    }
    // Without a list file nothing is compared with it.
    EXPECT_EQ(checkSavePath(dir + "/list.txt"), SavePathProblem::None);
    // The message comes out in GBK, so it is converted to UTF-8 before comparing; the folder it
    // names is the save path with its ".csv" cut off.
    EXPECT_EQ(text::gbkToUtf8(savePathProblemText(SavePathProblem::PictureFolderIsFile, dir + "/taken.csv")),
              "图片文件夹的位置已有一个同名文件：" + dir + "/taken");
}

TEST(StartChecks, CodePageCharacters) {
    for (const char* fits : {"pkg.csv", "/家/数据包.csv", "a b-c_(1).csv"}) EXPECT_TRUE(fitsCodePage(fits)) << fits;
    // Rejected are emoji, an accented Latin letter and a lone byte that is not valid UTF-8.
    for (const char* not_ : {"pkg😀.csv", "pkg😁.csv", "/home/jörg/pkg.csv", "x\xff.csv"})
        EXPECT_FALSE(fitsCodePage(not_)) << not_;
}

TEST(StartChecks, OnePackageOneLock) {
    TempFolder folder;
    const std::string journals = folder.str() + "/journal";  // made on demand
    // A null result means the package is already locked; the journal folder does not exist yet and
    // is created by this call.
    auto first = lockPackage(journals, folder.str() + "/pkg.csv");
    ASSERT_NE(first, nullptr);
    // The same file written another way is the same package.
    EXPECT_EQ(lockPackage(journals, folder.str() + "/./pkg.csv"), nullptr);
    EXPECT_NE(lockPackage(journals, folder.str() + "/other.csv"), nullptr);
    // Dropping the handle frees the lock, so the same path can be locked again.
    first.reset();
    EXPECT_NE(lockPackage(journals, folder.str() + "/pkg.csv"), nullptr);
}

}  // namespace
}  // namespace caixing::copyrun
