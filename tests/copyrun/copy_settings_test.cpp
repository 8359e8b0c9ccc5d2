/*
 * Tests for CopySettings: it starts with unset policies and false flags until loaded, setSavePath
 * replaces only the path while setSavePathAndDerive also fills in the directory and base name, and
 * readers on other threads always get a whole string while one thread keeps writing.
 */
#include "copyrun/copy_settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace caixing::copyrun {
namespace {

TEST(CopySettings, StartsUnsetUntilLoaded) {
    CopySettings s;
    EXPECT_EQ(s.pictureFailurePolicy(), PictureFailurePolicy::Unset);
    EXPECT_EQ(s.outputKind(), OutputKind::Unset);
    EXPECT_FALSE(s.downloadDescriptionPictures());
    EXPECT_FALSE(s.taobaoSpaceOnly());
}

TEST(CopySettings, TypedPathChangesSavePathAlone) {
    CopySettings s;
    // The base name stops at the first dot, so "a.b.csv" gives "a".
    s.setSavePathAndDerive("/out/a.b.csv");
    EXPECT_EQ(s.saveDirectory(), "/out/");
    EXPECT_EQ(s.saveBaseName(), "a");
    // The directory and base name keep their earlier derived values.
    s.setSavePath("/elsewhere/other.csv");
    EXPECT_EQ(s.savePath(), "/elsewhere/other.csv");
    EXPECT_EQ(s.saveDirectory(), "/out/");
    EXPECT_EQ(s.saveBaseName(), "a");
    const platform::OutputLocation l = s.outputLocation();
    EXPECT_EQ(l.savePath, "/elsewhere/other.csv");
    EXPECT_EQ(l.saveDirectory, "/out/");
}

// Workers read while the page writes: every read is one whole value.
TEST(CopySettings, ConcurrentReadsSeeWholeValues) {
    CopySettings s;
    // Different letters and lengths mean any mix of the two strings matches neither.
    const std::string a(200, 'a'), b(300, 'b');
    s.setReplacementLink(a);
    s.setSavePathAndDerive("/x/" + a + ".csv");
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            while (!stop.load()) {
                const std::string link = s.replacementLink();
                if (link != a && link != b) ++torn;
                const platform::OutputLocation l = s.outputLocation();
                if (l.saveBaseName != a && l.saveBaseName != b) ++torn;
                (void)s.hyperlinkPolicy();
            }
        });
    // Even passes write b and odd passes write a, so readers see both.
    for (int i = 0; i < 2000; ++i) {
        s.setReplacementLink(i % 2 ? a : b);
        s.setSavePathAndDerive("/x/" + (i % 2 ? a : b) + ".csv");
        s.setHyperlinkPolicy(i % 2 ? HyperlinkPolicy::Keep : HyperlinkPolicy::Replace);
    }
    // Readers stop only after every write is done, and they are joined before the count is
    // checked.
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace caixing::copyrun
