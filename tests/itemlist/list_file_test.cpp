/*
 * Tests exportList and importList. A list file holds one row per line as name||id||price||address,
 * in GBK, with CR LF between lines and no break after the last. Import replaces the whole list and
 * skips lines that are not exactly four parts. Each call returns a ListFileOutcome with a status,
 * a row count and a count of skipped lines. The fixture gives every test its own temporary folder.
 */
#include "itemlist/list_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/files.h"
#include "support/temp_folder.h"
#include "text/codepage.h"

namespace caixing::itemlist {
namespace {

namespace fs = std::filesystem;
using text::gbk;

class ListFileTest : public ::testing::Test {
protected:
    // path() gives a file name inside the temporary folder as a string for the functions under
    // test. write() and read() touch the folder directly.
    std::string path(const std::string& name) const { return folder_.file(name); }
    void write(const std::string& name, const std::string& bytes) const {
        caixing::testing::writeFile(dir_ / name, bytes);
    }
    std::string read(const std::string& name) const { return caixing::testing::readFile(dir_ / name); }
    static ItemList twoRows() {
        ItemList list;
        list.append({"old", "1", "http://x/1", "1"});
        list.append({"old2", "2", "http://x/2", "2"});
        return list;
    }

    caixing::testing::TempFolder folder_;
    // dir_ is declared after folder_, so it is initialised only once the folder exists.
    const fs::path dir_ = folder_.path();
};

TEST_F(ListFileTest, ExportWritesGbkLinesAndImportReadsThemBack) {
    ItemList list;
    list.append({gbk("  女装 连衣裙"), "12.50", "http://detail.localhost/offer/1.html", "1"});
    list.append({gbk("男鞋"), "", "http://detail.localhost/offer/2.html", "2"});
    list.append({"Bag", "3", "http://detail.localhost/offer/3.html  ", "3"});
    // Export and import get the file name in GBK, while the check reads it under the source-text
    // name: both must name the same file.
    const std::string file = gbk(path("列表.txt"));

    ListFileOutcome out = exportList(list, file);
    EXPECT_EQ(out.status, ListFileStatus::Done);
    EXPECT_EQ(out.rows, 3);
    // The written text has no blanks at its very start or end. The first name loses its two
    // leading spaces and the last address its trailing ones. An empty price shows as "||||".
    EXPECT_EQ(read("列表.txt"), gbk("女装 连衣裙||1||12.50||http://detail.localhost/offer/1.html\r\n"
                                   "男鞋||2||||http://detail.localhost/offer/2.html\r\n"
                                   "Bag||3||3||http://detail.localhost/offer/3.html"));

    // Importing into a list that already has two rows replaces them, and the count observer hears
    // 3.
    ItemList back = twoRows();
    int counted = -1;
    back.setCountObserver([&](int n) { counted = n; });
    out = importList(back, file);
    EXPECT_EQ(out.status, ListFileStatus::Done);
    EXPECT_EQ(out.rows, 3);
    EXPECT_EQ(counted, 3);
    ASSERT_EQ(back.rowCount(), 3);
    // Only the leading spaces of the first name and the trailing ones of the last address are lost.
    EXPECT_EQ(back.row(0).itemName, gbk("女装 连衣裙"));
    EXPECT_EQ(back.row(1).itemPrice, "");
    EXPECT_EQ(back.row(2).itemAddress, "http://detail.localhost/offer/3.html");
    for (int r = 1; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Row 0 is skipped by starting at 1, and row 2's address by this test, because those
            // are the two values that lost their blanks.
            if (r == 2 && c == kAddress) continue;
            EXPECT_EQ(back.cellText(r, c), list.cellText(r, c)) << r << "," << c;
        }
    }
}

TEST_F(ListFileTest, ImportSkipsLinesThatAreNotFourFields) {
    write("in.txt",
          "a||1||2.5||http://x/1\r\n"
          "\r\n"                                  // empty
          "b||2||http://x/2\r\n"                  // three parts
          "c||d||3||4||http://x/3\r\n"            // a name with "||": five parts
          "e||5||||http://x/5\n"                  // LF alone ends a line too; empty price
          "f||6||1||\r\n"                         // empty address is still four parts
          "||||||");                              // four empty parts, no line break at the end
    ItemList list = twoRows();
    ListFileOutcome out = importList(list, path("in.txt"));
    EXPECT_EQ(out.status, ListFileStatus::Done);
    // The three skipped lines are the empty line, the three-part line and the five-part line. The
    // lines for a, e and f and the line of bars are kept.
    EXPECT_EQ(out.skippedLines, 3);
    ASSERT_EQ(list.rowCount(), 4);
    EXPECT_EQ(list.row(0).itemName, "a");
    EXPECT_EQ(list.row(0).itemId, "1");
    EXPECT_EQ(list.row(0).itemPrice, "2.5");
    EXPECT_EQ(list.row(0).itemAddress, "http://x/1");
    EXPECT_EQ(list.row(1).itemName, "e");
    EXPECT_EQ(list.row(2).itemAddress, "");
    // "||||||" splits into four empty parts, which makes a row with an empty name.
    EXPECT_EQ(list.row(3).itemName, "");
}

// A name that holds "||" is written as it is. It reads back as five parts, so that line is skipped
// and only "c" survives.
TEST_F(ListFileTest, ANameWithBarsDoesNotSurviveTheRoundTrip) {
    ItemList list;
    list.append({"a||b", "1", "http://x/1", "1"});
    list.append({"c", "2", "http://x/2", "2"});
    ASSERT_EQ(exportList(list, path("l.txt")).status, ListFileStatus::Done);
    ItemList back;
    ListFileOutcome out = importList(back, path("l.txt"));
    EXPECT_EQ(out.skippedLines, 1);
    ASSERT_EQ(back.rowCount(), 1);
    EXPECT_EQ(back.row(0).itemName, "c");
}

TEST_F(ListFileTest, UnreadableFilesLeaveTheListAlone) {
    fs::create_directory(dir_ / "folder.txt");
    for (const char* name : {"missing.txt", "folder.txt"}) {
        SCOPED_TRACE(name);
        ItemList list = twoRows();
        int counted = -1;
        list.setCountObserver([&](int n) { counted = n; });
        ListFileOutcome out = importList(list, path(name));
        // A missing file and a folder both give CannotRead. The list keeps its two rows and the
        // count observer is never called.
        EXPECT_EQ(out.status, ListFileStatus::CannotRead);
        EXPECT_EQ(list.rowCount(), 2);
        EXPECT_EQ(counted, -1);
    }
}

TEST_F(ListFileTest, OddButReadableFiles) {
    const std::string longName(100 * 1024, 'n');
    struct Case {
        const char* name;
        std::string bytes;
        int rows;
    } cases[] = {
        {"empty.txt", "", 0},  // a readable empty file replaces the list with nothing
        {"badgbk.txt", std::string("\x81\xff\x80||1||2||\xfe", 12), 1},
        {"long.txt", longName + "||7||1||http://x/7\r\n" + std::string(100 * 1024, '|'), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.name, c.bytes);
        ItemList list = twoRows();
        ListFileOutcome out = importList(list, path(c.name));
        EXPECT_EQ(out.status, ListFileStatus::Done);
        EXPECT_EQ(list.rowCount(), c.rows);
    }
    // A fresh list is imported again so the kept bytes and the long name can be read back.
    ItemList list;
    importList(list, path("badgbk.txt"));
    EXPECT_EQ(list.row(0).itemName, std::string("\x81\xff\x80", 3));  // bytes kept as they are
    importList(list, path("long.txt"));
    EXPECT_EQ(list.row(0).itemName, longName);
}

TEST_F(ListFileTest, ExportOutcomes) {
    ItemList empty;
    // An empty list writes nothing: the status is NothingToDo and no file is created.
    EXPECT_EQ(exportList(empty, path("none.txt")).status, ListFileStatus::NothingToDo);
    EXPECT_FALSE(fs::exists(dir_ / "none.txt"));

    ItemList list = twoRows();
    fs::create_directory(dir_ / "folder.txt");
    EXPECT_EQ(exportList(list, path("folder.txt")).status, ListFileStatus::CannotWrite);
    // Writing onto a folder, or into a folder that does not exist, gives CannotWrite.
    EXPECT_EQ(exportList(list, path("no/such/dir.txt")).status, ListFileStatus::CannotWrite);

    write("keep.txt", "before");
    // A read-only folder makes the export fail. The test checks that keep.txt then still holds
    // "before".
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    const bool canStillWrite = ::access(dir_.c_str(), W_OK) == 0;  // root ignores permissions
    ListFileOutcome out = exportList(list, path("keep.txt"));
    // Full permissions come back before any check, so the later export can write.
    fs::permissions(dir_, fs::perms::owner_all);
    if (!canStillWrite) {
        EXPECT_EQ(out.status, ListFileStatus::CannotWrite);
        EXPECT_EQ(read("keep.txt"), "before");
    }

    EXPECT_EQ(exportList(list, path("keep.txt")).status, ListFileStatus::Done);
    // Two rows give one CR LF between them and none after the last.
    EXPECT_EQ(read("keep.txt"), "old||1||1||http://x/1\r\nold2||2||2||http://x/2");
}

}  // namespace
}  // namespace caixing::itemlist
