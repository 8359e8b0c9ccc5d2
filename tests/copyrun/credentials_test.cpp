#include "copyrun/credentials.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/recording_files.h"
#include "support/temp_folder.h"

namespace caixing::copyrun {
namespace {

TEST(Credentials, Decoding) {
    struct Case {
        std::string stored;
        int k;
        std::string appkey, appsecret;
    } cases[] = {
        // k = 1: a 7-byte appkey stays, a 10-byte appsecret rotates left by one;
        // a 7-byte appsecret is taken whole (more asked than there is) plus k bytes.
        {"ABCDEFG", 1, "ABCDEFG", "ABCDEFGA"},
        {"0123456789", 1, "3456789", "1234567890"},
        // k = 3: appkey rotates left by 2, appsecret by 3.
        {"ABCDEFG", 3, "CDEFGAB", "ABCDEFGABC"},
        {"0123456789", 3, "5678901", "3456789012"},
        // k = 7: appkey = last byte + first 6.
        {"ABCDEFG", 7, "GABCDEF", "EFGABCDEFG"},
        // An 8-byte appkey loses the byte at position k.
        {"ABCDEFGH", 3, "DEFGHAB", "BCDEFGHABC"},
        {"", 4, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeAppkey(c.stored, c.k), c.appkey) << c.stored << " k=" << c.k;
        EXPECT_EQ(decodeAppsecret(c.stored, c.k), c.appsecret) << c.stored << " k=" << c.k;
    }
    for (int k = 1; k <= 7; ++k) {
        EXPECT_EQ(decodeAppkey("ABCDEFG", k).size(), 7u);
        EXPECT_EQ(decodeAppsecret("0123456789", k).size(), 10u);
    }
}

TEST(Credentials, LoadsChildrenOfTheRootInOrder) {
    // k = 3: stored values are the plain ones rotated right (appkey by 2, appsecret by 3).
    const std::string doc =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<cfg>"
        "<a appkey=\"FGABCDE\" appsecret=\"7890123456\"/>"
        "<key appsecret=\"secret0000\" appkey=\"1111111\" other=\"x\">text<deep "
        "appkey=\"no\"/></key>"
        "<b appkey=\"FGABCDE\"/>"
        "</cfg>";
    const CredentialPool pool = loadCredentials(doc, 3);
    ASSERT_EQ(pool.size(), 3u);
    EXPECT_EQ(pool[0].appkey, "ABCDEFG");
    EXPECT_EQ(pool[0].appsecret, "0123456789");
    EXPECT_EQ(pool[1].appkey, "1111111");
    EXPECT_EQ(pool[1].appsecret, "ret0000sec");
    EXPECT_EQ(pool[2].appkey, "ABCDEFG");  // duplicates stay; a missing attribute is empty
    EXPECT_EQ(pool[2].appsecret, "");
}

TEST(Credentials, NothingToLoad) {
    for (const char* bytes : {"", "not xml at all", "<?xml version=\"1.0\"?><cfg></cfg>"})
        EXPECT_TRUE(loadCredentials(bytes, 3).empty()) << bytes;
}

using caixing::testing::TempFolder;

TEST(KeyFile, SavedPrivatelyAndReadBackUnrotated) {
    TempFolder dir;
    const std::string path = dir.str() + "/new/keys.xml";  // the folder is made
    const CredentialPool keys{{"3815027", "Kq7Zm2Xw9P"}, {"4926138", "Lr8An3Yx0Q"}};
    caixing::testing::RecordingFiles files;
    {
        const platform::ScopedFileSystem recorded(&files);
        ASSERT_TRUE(saveKeyFile(path, keys));
    }
    const auto ownerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    // Owner only from the first byte: the mode is given when the file is created.
    EXPECT_EQ(files.createdWith(path), std::optional(std::optional(ownerOnly)));
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all, ownerOnly);
    const CredentialPool back = loadKeyFile(path);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].appkey, "4926138");
    EXPECT_EQ(back[1].appsecret, "Lr8An3Yx0Q");
    EXPECT_TRUE(removeKeyFile(path));
    EXPECT_TRUE(loadKeyFile(path).empty());
}

TEST(KeyFile, IncompleteEntriesAndOtherFilesGiveNoKeys) {
    TempFolder dir;
    const std::string path = dir.str() + "/keys.xml";
    std::ofstream(path) << "<keys><key appkey=\"1234567\"/><key appsecret=\"x\"/>"
                           "<key appkey=\"7654321\" appsecret=\"S\"/></keys>";
    const CredentialPool pool = loadKeyFile(path);
    ASSERT_EQ(pool.size(), 1u);
    EXPECT_EQ(pool[0].appkey, "7654321");
    std::ofstream(path) << "appkey=1234567";
    EXPECT_TRUE(loadKeyFile(path).empty());
    EXPECT_TRUE(loadKeyFile(dir.str() + "/none.xml").empty());
}

// The keys' sources in order: a named key file is final; the stored own keys
// come next; the configuration document is asked only without either, and its
// failure is told apart by what came back.
TEST(KeyResolution, SourcesInOrderAndWhyNoneCame) {
    using Failure = KeyResolution::Failure;
    using Source = KeyResolution::Source;
    TempFolder dir;
    const std::string named = dir.str() + "/named.xml", own = dir.str() + "/own.xml", none = dir.str() + "/none.xml";
    ASSERT_TRUE(saveKeyFile(named, {{"1111111", "named-secret"}}));
    ASSERT_TRUE(saveKeyFile(own, {{"2222222", "own-secret"}}));
    const std::string document = "<cfg><k appkey=\"FGABCDE\" appsecret=\"7890123456\"/></cfg>";  // k = 3
    struct Case {
        const char* name;
        std::string namedFile, ownFile;
        ConfigReply reply;
        Source source;
        Failure failure;
        std::string appkey;  // of the first key; empty: none
        bool asked;          // the configuration document was fetched
    };
    const Case cases[] = {
        {"named file first", named, own, {document, 200, ""}, Source::NamedKeyFile, Failure::None, "1111111", false},
        {"a named file without keys is final", none, own, {document, 200, ""}, Source::NamedKeyFile,
         Failure::NamedKeyFileEmpty, "", false},
        {"own keys next", "", own, {document, 200, ""}, Source::OwnKeyFile, Failure::None, "2222222", false},
        {"no own keys stored", "", none, {document, 200, ""}, Source::ConfigDocument, Failure::None, "ABCDEFG", true},
        {"own keys not used", "", "", {document, 200, ""}, Source::ConfigDocument, Failure::None, "ABCDEFG", true},
        {"no reply", "", none, {"", 0, "Couldn't connect to server"}, Source::ConfigDocument, Failure::NoReply, "",
         true},
        {"refused", "", none, {"gone", 404, ""}, Source::ConfigDocument, Failure::HttpStatus, "", true},
        {"a reply without keys", "", none, {"<cfg/>", 200, ""}, Source::ConfigDocument, Failure::NoKeysInReply, "",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> asked;
        const KeyResolution r = resolveKeys({c.namedFile, c.ownFile, "http://config.localhost:8080", 3},
                                            [&](const std::string& url) {
                                                asked.push_back(url);
                                                return c.reply;
                                            });
        EXPECT_EQ(r.source, c.source);
        EXPECT_EQ(r.failure, c.failure);
        EXPECT_EQ(r.pool.empty() ? std::string() : r.pool[0].appkey, c.appkey);
        if (c.asked) {
            EXPECT_EQ(asked, std::vector<std::string>{"http://config.localhost:8080/logo.xml"});
            EXPECT_EQ(r.url, asked[0]);
            EXPECT_EQ(r.reply.status, c.reply.status);
            EXPECT_EQ(r.reply.error, c.reply.error);
        } else {
            EXPECT_TRUE(asked.empty());
        }
    }
}

TEST(KeyFile, ValuesAndMasks) {
    for (const char* good : {"3815027", "Kq7Zm2Xw9P", "a-b_c.d"}) EXPECT_TRUE(isValidKeyText(good)) << good;
    for (const char* bad : {"", "with space", "quote\"", "amp&", "<x>", "tab\t", "\xe4\xb8\xad"})
        EXPECT_FALSE(isValidKeyText(bad)) << bad;
    EXPECT_FALSE(isValidKeyText(std::string(129, 'a')));
    EXPECT_EQ(maskedKey("3815027"), "38***27");
    EXPECT_EQ(maskedKey("abcd"), "****");
}

}  // namespace
}  // namespace caixing::copyrun
