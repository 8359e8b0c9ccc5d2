#include "copyrun/credentials.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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
