/*
 * Checks chooseSavePath on a table of picked paths: the text put in the box, the folder and base
 * name it derives, and whether the file-name message is shown.
 */
#include "collect/save_path.h"

#include <gtest/gtest.h>

namespace caixing::collect {
namespace {

TEST(ChooseSavePath, BoxTextAndMessage) {
    // In the table, an empty box and an empty base name go with a shown message; these are the
    // refused picks.
    struct Case {
        const char* picked;
        const char* box;
        const char* directory;
        const char* baseName;
        bool message;
    } cases[] = {
        {"/home/u/data.csv", "/home/u/data.csv", "/home/u/", "data", false},
        {"/home/u/data", "/home/u/data.csv", "/home/u/", "data", false},          // no "." anywhere: .csv appended
        {"/home/u/a.b.c", "/home/u/a.b.c", "/home/u/", "a", false},              // base name ends at the first "."
        {"/home/u.v/data", "", "/home/u.v/", "", true},                          // "." only in the folder
        {"/home/u/.csv", "", "/home/u/", "", true},                              // name starts with "."
        {"/home/u/", "", "/home/u/", "", true},                                  // no name: ".csv" alone
        {"data", "data.csv", "", "data", false},
    };
    for (const Case& c : cases) {
        // Tags any failure with the picked path, since every case runs inside this one test.
        SCOPED_TRACE(c.picked);
        SavePathChoice got = chooseSavePath(c.picked);
        EXPECT_EQ(got.boxText, c.box);
        // The directory keeps its trailing slash, and a bare name such as "data" gives an empty
        // directory.
        EXPECT_EQ(got.location.saveDirectory, c.directory);
        EXPECT_EQ(got.location.saveBaseName, c.baseName);
        EXPECT_EQ(got.showFileNameMessage, c.message);
    }
}

}  // namespace
}  // namespace caixing::collect
