/*
 * Tests ListAutosave. It watches an ItemList, calls its callback on the first real change after a
 * save, and reports pending() until save() has written the list in the list-file format. restore()
 * replaces the list with the file's rows. The last test forks a child that saves without end,
 * kills it at a random moment and checks that the file still holds one whole list.
 */
#include "itemlist/list_autosave.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "itemlist/list_file.h"
#include "support/files.h"
#include "support/temp_folder.h"
#include "support/wait.h"

namespace caixing::itemlist {
namespace {

using caixing::testing::readFile;
using caixing::testing::TempFolder;

// The name is "item n" followed by 150 x's. The price is "9.n" and the ID is n.
ItemRow numbered(int i) {
    // Long enough that one write of a few hundred rows takes many write calls.
    const std::string n = std::to_string(i);
    return {"item " + n + std::string(150, 'x'), "9." + n, "http://detail.localhost/offer/" + n + ".html", n};
}

TEST(ListAutosave, OneWriteForTheChangesSinceTheLast) {
    TempFolder folder;
    ItemList list;
    int asked = 0;
    ListAutosave autosave(list, folder.file("list.txt"), [&] { ++asked; });

    list.append(numbered(1));
    list.append(numbered(2));
    list.selectRow(0);  // a selection is no change
    // Two appends cause one call: the callback fires only on the first change since the last save.
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(autosave.pending());
    ASSERT_TRUE(autosave.save());
    // The saved file is exactly the text listFileText produces for the list.
    EXPECT_EQ(readFile(folder.file("list.txt")), listFileText(list));
    EXPECT_FALSE(autosave.pending());

    list.setSelected(1, true);
    // Marking a row selected is no change, so the callback count stays at 1.
    EXPECT_EQ(asked, 1);
    list.deleteSelectedRows();
    // The first change after a save asks again.
    EXPECT_EQ(asked, 2);
    list.clearList();
    ASSERT_TRUE(autosave.save());
    EXPECT_EQ(readFile(folder.file("list.txt")), "") << "an empty list is saved as an empty file";

    list.append(numbered(7));
    // restore() reads back the empty file: the row appended after the save is gone and nothing is
    // pending.
    EXPECT_TRUE(autosave.restore());
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_FALSE(autosave.pending()) << "restored rows are what the file holds";
    ItemList other;
    other.append(numbered(8));
    // A missing file makes restore() return false and leaves the row already in the list.
    EXPECT_FALSE(ListAutosave(other, folder.file("none.txt"), [] {}).restore());
    EXPECT_EQ(other.rowCount(), 1);
}

TEST(ListAutosave, FailedWriteStaysPendingAndIsTriedAgain) {
    TempFolder folder;
    ItemList list;
    // The folder "gone" does not exist yet, so the first save fails and the change stays pending.
    // The retry after the folder is created succeeds.
    ListAutosave autosave(list, folder.file("gone/list.txt"), [] {});
    list.append(numbered(1));
    EXPECT_FALSE(autosave.save());
    EXPECT_TRUE(autosave.pending());
    std::filesystem::create_directory(folder.path() / "gone");
    EXPECT_TRUE(autosave.save());
    ItemList back;
    ASSERT_TRUE(ListAutosave(back, folder.file("gone/list.txt"), [] {}).restore());
    ASSERT_EQ(back.rowCount(), 1);
    EXPECT_EQ(back.row(0).itemName, list.row(0).itemName);
}

// A process killed while it saves a changing list leaves the file holding one
// whole list: the rows 1..k of some save, never part of a write.
TEST(ListAutosave, KilledMidSaveLeavesAWholeList) {
    TempFolder folder;
    const std::string path = folder.file("list.txt");
    // A fixed seed makes the kill delays the same on every run.
    std::mt19937 random(12);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        // Removing the file lets waitUntil wait for this round's first save.
        std::filesystem::remove(path);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child never returns from this loop; only SIGKILL ends it.
        if (child == 0) {
            ItemList list;
            ListAutosave autosave(list, path, [] {});
            for (int i = 1;; ++i) {
                list.append(numbered(i));
                autosave.save();
            }
        }
        ASSERT_TRUE(caixing::testing::waitUntil([&] { return std::filesystem::exists(path); }));
        // The parent waits 5 to 64 ms, then kills the child, which may be in the middle of a save.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 60));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);

        const std::string saved = readFile(path);
        const int k = static_cast<int>(parseListFile(saved).size());
        ItemList expected;
        for (int i = 1; i <= k; ++i) expected.append(numbered(i));
        EXPECT_GT(k, 0);
        // The file must be byte for byte the text of rows 1..k for the k rows it parses to.
        ASSERT_EQ(saved, listFileText(expected)) << "the file holds part of a write";
        // Removes every other entry the killed child left in the folder, so each round starts with
        // only list.txt.
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            if (entry.path().filename() != "list.txt") std::filesystem::remove(entry.path());
    }
}

}  // namespace
}  // namespace caixing::itemlist
