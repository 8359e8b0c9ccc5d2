#include "web/cookie_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <atomic>
#include <limits>
#include <thread>

#include "platform/clock.h"
#include "support/files.h"
#include "support/recording_files.h"
#include "support/temp_folder.h"

namespace caixing::web {
namespace {

namespace fs = std::filesystem;

class CookieStoreTest : public ::testing::Test {
protected:
    void SetUp() override { setCookieFile(file.string()); }
    void TearDown() override { setCookieFile(""); }
    caixing::testing::TempFolder dir;
    fs::path file = dir.path() / "sub" / "cookies";
};

using caixing::testing::readFile;

// Expiry is judged by the clock seam: a clock past a cookie's expiry drops it.
TEST_F(CookieStoreTest, ExpiryFollowsTheClock) {
    struct LateClock : platform::Clock {
        std::int64_t localMilliseconds() const override { return 0; }
        std::int64_t utcSeconds() const override { return 4102444800 + 1; }  // just after 2100-01-01
    } late;
    CookieStore& store = cookieStore();
    ASSERT_TRUE(store.setCookie("http://a.localhost", "keep", "1; path=/; expires=Fri, 01 Jan 2100 00:00:00 GMT"));
    ASSERT_EQ(store.list().size(), 1u);
    const platform::ScopedClock scoped(&late);
    EXPECT_TRUE(store.list().empty());
}

TEST_F(CookieStoreTest, SavesOnlyPersistentCookiesWithOwnerOnlyMode) {
    CookieStore& store = cookieStore();
    caixing::testing::RecordingFiles files;
    {
        const platform::ScopedFileSystem recorded(&files);
        ASSERT_TRUE(store.setCookie("http://a.localhost", "keep", "1; path=/; expires=Fri, 01 Jan 2100 00:00:00 GMT"));
        ASSERT_TRUE(store.setCookie("http://a.localhost", "session", "2"));
    }
    // Owner only from the first byte: the mode is given when the file is created.
    EXPECT_EQ(files.createdWith(file), std::optional(std::optional(fs::perms::owner_read | fs::perms::owner_write)));
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    std::string saved = readFile(file);
    EXPECT_NE(saved.find("keep\t1"), std::string::npos);
    EXPECT_EQ(saved.find("session"), std::string::npos);

    setCookieFile(file.string());  // as a new process would find it
    auto cookies = store.list();
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_EQ(cookies[0].name, "keep");
    EXPECT_EQ(cookies[0].domain, "a.localhost");
    EXPECT_EQ(cookies[0].expires, 4102444800);
}

// The program and caixing-cli may save the same file at the same moment: each
// save has a temporary file of its own, so the file always holds one whole save.
TEST_F(CookieStoreTest, TwoStoresSavingAtOnceLeaveOneWholeFile) {
    // Another writer's temporary file by the obvious name is neither emptied nor
    // renamed by a save.
    fs::create_directories(file.parent_path());
    fs::path others = file;
    others += ".tmp";
    caixing::testing::writeFile(others, "half of another save");
    cookieStore().setCookie("http://a.localhost", "k", "1; expires=Fri, 01 Jan 2100 00:00:00 GMT");
    EXPECT_EQ(readFile(others), "half of another save");
    EXPECT_NE(readFile(file).find("\tk\t1"), std::string::npos);
    fs::remove(others);
    fs::remove(file);

    CookieStore a, b;
    a.setFile(file.string());
    b.setFile(file.string());
    EXPECT_TRUE(a.list().empty() && b.list().empty());  // loaded now: each holds its own cookies only
    auto fill = [](CookieStore& store, const std::string& name) {
        for (int i = 0; i < 150; ++i)
            store.setCookie("http://a.localhost", name + std::to_string(i % 30),
                            std::to_string(i) + std::string(200, 'v') + "; expires=Fri, 01 Jan 2100 00:00:00 GMT");
    };
    std::atomic<bool> done{false};
    int torn = 0;
    std::thread reader([&] {
        while (!done.load()) {
            const std::string seen = readFile(file);
            if (seen.empty()) continue;  // not written yet
            bool whole = seen.rfind("# Netscape HTTP Cookie File\n", 0) == 0 && seen.back() == '\n';
            for (std::size_t at = seen.find('\n') + 1; whole && at < seen.size(); at = seen.find('\n', at) + 1) {
                Cookie c;
                whole = CookieStore::parseLine(seen.substr(at, seen.find('\n', at) - at), c);
            }
            torn += whole ? 0 : 1;
        }
    });
    std::thread first([&] { fill(a, "a"); });
    std::thread second([&] { fill(b, "b"); });
    first.join();
    second.join();
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0) << "a reader saw part of a save";
    const std::string saved = readFile(file);
    const std::string last = std::to_string(149) + std::string(200, 'v');
    const bool wholeA = saved.find("\ta29\t" + last) != std::string::npos;
    const bool wholeB = saved.find("\tb29\t" + last) != std::string::npos;
    EXPECT_TRUE(wholeA != wholeB) << "the file holds one store's last save";
    CookieStore again;
    again.setFile(file.string());
    EXPECT_EQ(again.list().size(), 30u);
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        EXPECT_EQ(entry.path().filename(), "cookies") << "no temporary file is left";
}

TEST_F(CookieStoreTest, SetCookieAttributes) {
    CookieStore& store = cookieStore();
    EXPECT_FALSE(store.setCookie("http://a.localhost", "x", "1; domain=other.localhost"));
    EXPECT_FALSE(store.setCookie("http://", "x", "1"));
    EXPECT_FALSE(store.setCookie("http://a.localhost", "", "1"));
    ASSERT_TRUE(store.setCookie("http://www.a.localhost:8080/p", "d", "v; Domain=.A.localhost; Path=/sub; Secure; HttpOnly"));
    auto cookies = store.list();
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_EQ(cookies[0].domain, "a.localhost");
    EXPECT_TRUE(cookies[0].includeSubdomains);
    EXPECT_EQ(cookies[0].path, "/sub");
    EXPECT_TRUE(cookies[0].secure);
    EXPECT_TRUE(cookies[0].httpOnly);
    EXPECT_EQ(cookies[0].value, "v");
    // An expiry in the past, or max-age 0, deletes.
    ASSERT_TRUE(store.setCookie("http://a.localhost", "d", "gone; domain=a.localhost; path=/sub; max-age=0"));
    EXPECT_TRUE(store.list().empty());
}

TEST_F(CookieStoreTest, ListAddRemoveAndNetscapeLines) {
    CookieStore& store = cookieStore();
    Cookie c;
    c.domain = ".B.localhost";
    c.name = "n";
    c.value = "1";
    store.add(c);
    c.value = "2";
    store.add(c);  // same key: replaced
    auto cookies = store.list();
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_EQ(cookies[0].domain, "b.localhost");
    EXPECT_EQ(cookies[0].value, "2");

    Cookie back;
    ASSERT_TRUE(CookieStore::parseLine(CookieStore::formatLine(cookies[0]), back));
    EXPECT_EQ(back, cookies[0]);
    EXPECT_FALSE(CookieStore::parseLine("# comment", back));
    EXPECT_FALSE(CookieStore::parseLine("too\tfew", back));

    EXPECT_FALSE(store.remove("b.localhost", "/", "other"));
    EXPECT_TRUE(store.remove("b.localhost", "/", "n"));
    EXPECT_TRUE(store.list().empty());
}

// A cookie that a jar line cannot carry whole is never kept: a line break in a
// value would write a cookie line of its own into the file, a tab would split
// the line, and a domain left beginning with "." or "#" would come back as
// another domain or as a comment.
TEST_F(CookieStoreTest, CookiesThatALineCannotCarryAreNotKept) {
    CookieStore& store = cookieStore();
    const std::string injected = "x\n.evil.localhost\tTRUE\t/\tFALSE\t4102444800\tstolen\t1";
    EXPECT_FALSE(store.setCookie("http://a.localhost", "n", injected + "; max-age=3600"));
    EXPECT_FALSE(store.setCookie("http://a.localhost", "t\tab", "1; max-age=3600"));
    Cookie c;
    c.domain = "a.localhost";
    c.name = "n";
    c.value = "1\r";
    c.expires = 4102444800;
    store.add(c);
    c.domain = "..a.localhost";  // one leading dot is dropped, the next stays
    c.value = "1";
    store.add(c);
    EXPECT_TRUE(store.list().empty());
    EXPECT_FALSE(fs::exists(file) && readFile(file).find("stolen") != std::string::npos);

    Cookie back;
    EXPECT_FALSE(CookieStore::parseLine("..a.localhost\tFALSE\t/\tFALSE\t0\tn\tv", back));
    EXPECT_FALSE(CookieStore::parseLine(".#a\tFALSE\t/\tFALSE\t0\tn\tv", back));

    // A max-age beyond the clock's range keeps the cookie to the end of time.
    ASSERT_TRUE(store.setCookie("http://a.localhost", "long", "1; max-age=99999999999999999999"));
    ASSERT_EQ(store.list().size(), 1u);
    EXPECT_EQ(store.list()[0].expires, std::numeric_limits<std::int64_t>::max());
}

TEST_F(CookieStoreTest, MergeKeepsConcurrentChanges) {
    CookieStore& store = cookieStore();
    store.setCookie("http://m.localhost", "a", "1");
    store.setCookie("http://m.localhost", "b", "1");
    auto before = store.exportLines();
    // Meanwhile another request changes b.
    store.setCookie("http://m.localhost", "b", "2");
    // This transfer's jar: a deleted by the server, b untouched, c new.
    std::vector<std::string> after;
    for (const auto& l : before)
        if (l.find("\ta\t") == std::string::npos) after.push_back(l);
    after.push_back("m.localhost\tFALSE\t/\tFALSE\t0\tc\t3");
    // b vanished from the jar too: must survive since it changed meanwhile.
    after.erase(std::remove_if(after.begin(), after.end(), [](const std::string& l) { return l.find("\tb\t") != std::string::npos; }),
                after.end());
    store.merge(before, after);
    std::vector<std::string> names;
    for (const auto& c : store.list()) names.push_back(c.name + "=" + c.value);
    EXPECT_EQ(names, (std::vector<std::string>{"b=2", "c=3"}));
}

}  // namespace
}  // namespace caixing::web
