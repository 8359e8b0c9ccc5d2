#include "copyrun/picture_names.h"

#include "pattern/pattern_matcher.h"
#include "text/codepage.h"

#include <gtest/gtest.h>

namespace caixing::copyrun {
namespace {

using text::gbk;

TEST(PictureNames, TypeTable) {
    using namespace std::string_literals;
    struct Case {
        std::string data, want;
    } cases[] = {
        {"\xFF\xD8\xFF\xE0\x00\x10JFIF\x00"s, "jpg"},
        {"\x00\x00\x10\x00\x00\x00\x00\x00"s, "tga"},  // renders "0000100000"...
        {"GIF89a\x01\x00"s, "gif"},
        {"GIF87a\x01\x00"s, "gif"},
        {"\x89PNG\r\n\x1A\n"s, "png"},
        {"BM6\x0C"s, "bmp"},
        {"MM\x00*"s, "tiff"},
        {"II*\x00"s, "tiff"},
        {"\x00\x00\x01\x00\x01\x00\x20\x20"s, "ico"},  // "00" "00" "1" "00" "1" "00" "20" "20"
        {"FORM\x00\x00"s, "iff"},
        {"RIFF\x10\x00"s, "ani"},
        // No match: the first 10 rendered characters and ".JPG". A PCX file (0A ...)
        // renders with a single "A"; an HTML page by its character codes.
        {"\x0A\x05\x01\x08"s, "A518.JPG"},
        {"<!DOCTYPE html>"s, "3C21444F43.JPG"},
        {"GIF88a"s, "4749463838.JPG"},
        {""s, ".JPG"},
        // Only the first 10 characters of the rendering of up to 10 bytes.
        {"AAAAAAAAAAAA"s, "4141414141.JPG"},
    };
    for (const auto& c : cases) EXPECT_EQ(pictureType(c.data), c.want) << c.want;
}

TEST(PictureNames, Digests) {
    EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    // time stamp + GBK title + offer ID
    EXPECT_EQ(mainStem(1388534400123, gbk("测试"), "36542123456"),
              "43fe4ae93db64dfe0e069f4142b686aa");
    EXPECT_NE(mainStem(1388534400124, gbk("测试"), "36542123456"),
              mainStem(1388534400123, gbk("测试"), "36542123456"));
    // md5 9d7395fb03be12704d7879fb1265346f: hex digits 9 to 24
    EXPECT_EQ(shortStem("img.taobao.com/a/b.jpg"), "03be12704d7879fb");
    EXPECT_EQ(mainPictureEntry("abc", 0), "abc:1:0:|;");
    EXPECT_EQ(mainPictureEntry("abc", 12), "abc:1:12:|;");
}

TEST(PictureNames, FolderName) {
    EXPECT_EQ(pictureFolderName(gbk("新款 T恤/女装.2014%:春")), gbk("新款T恤女装2014春"));
    EXPECT_EQ(pictureFolderName("a\\b"), "ab");
    EXPECT_EQ(pictureFolderName("/.: %\\"), "");
    // A quote cannot stand in a Windows folder name nor in the quoted description
    // through the local links.
    EXPECT_EQ(pictureFolderName("12\" pizza"), "12pizza");
}

TEST(PictureNames, SavingAddress) {
    pattern::PatternMatcher chinese;
    struct Case {
        std::string u, want;
    } cases[] = {
        {"img.example.com/a.jpg?x=1&amp;y=2", "http://img.example.com/a.jpg?x=1&y=2"},
        {gbk("img.example.com/中.jpg"), "http://img.example.com/%D6%D0.jpg"},
        // With Chinese characters "amp;" stays; other GBK characters stay as bytes.
        {gbk("h/中文&amp;，.jpg"), "http://h/%D6%D0%CE%C4&amp;" + gbk("，") + ".jpg"},
    };
    for (const auto& c : cases) EXPECT_EQ(savingAddress(c.u, chinese), c.want) << c.u;
}

}  // namespace
}  // namespace caixing::copyrun

namespace caixing::copyrun {
namespace {

TEST(PictureNames, AnAddressIsReplacedOnlyWhereItStandsWhole) {
    const std::string a = "http://img.example/p.jpg";
    const struct {
        std::string description, want;
    } cases[] = {
        {"<IMG src=\"\"" + a + "\"\"><IMG src=\"\"" + a + "_600x600.jpg\"\">",
         "<IMG src=\"\"L\"\"><IMG src=\"\"" + a + "_600x600.jpg\"\">"},
        {"<img src='HTTP://IMG.example/P.JPG'>", "<img src='L'>"},
        {"<td background=" + a + ">" + a, "<td background=L>L"},
        {"url(" + a + ") " + a + "?x=1", "url(L) " + a + "?x=1"},
        {a + a, a + "L"},  // the first is followed by more address
        {"none here", "none here"},
    };
    for (const auto& c : cases) EXPECT_EQ(replaceWholeAddress(c.description, a, "L"), c.want) << c.description;
}

}  // namespace
}  // namespace caixing::copyrun
