#include "text/codepage.h"

#include <gtest/gtest.h>

namespace caixing::text {
namespace {

TEST(CodePage, GbkRoundTripsThroughUtf8AndUtf16) {
    const std::string utf8 = "翎沐采星 V2.13 宝贝，“引号”…—";
    const std::string g = utf8ToGbk(utf8);
    EXPECT_EQ(g.substr(0, 2), "\xF4\xE1");  // 翎
    EXPECT_EQ(gbkToUtf8(g), utf8);
    EXPECT_EQ(utf16ToGbk(gbkToUtf16(g)), g);
}

TEST(CodePage, KnownGbkBytes) {
    EXPECT_EQ(gbk("中"), "\xD6\xD0");
    EXPECT_EQ(gbk("￥"), "\xA3\xA4");
    EXPECT_EQ(gbk("，"), "\xA3\xAC");
    EXPECT_EQ(gbk("≥"), "\xA1\xDD");
}

TEST(CodePage, UnmappableAndInvalidBecomeQuestionMarks) {
    // An emoji has no GBK form; invalid UTF-8 converts without failing.
    EXPECT_EQ(utf8ToGbk("a\xF0\x9F\x98\x80" "b"), "a?b");
    std::string bad = utf8ToGbk("x\xC3(y\xFF");
    EXPECT_EQ(bad.front(), 'x');
    EXPECT_NE(bad.find('?'), std::string::npos);
    EXPECT_NE(bad.find("(y"), std::string::npos);
}

TEST(CodePage, ZeroBytesAndEmptyTexts) {
    EXPECT_EQ(utf8ToGbk(std::string("a\0b", 3)), std::string("a\0b", 3));
    EXPECT_EQ(utf8ToGbk(""), "");
    EXPECT_EQ(gbkToUtf8(""), "");
    EXPECT_EQ(gbkToUtf16leBytes(""), "");
}

TEST(CodePage, Utf16LittleEndianBytes) {
    EXPECT_EQ(gbkToUtf16leBytes(gbk("a中")), std::string("a\0\x2D\x4E", 4));
    EXPECT_EQ(utf16leUnits(std::string("a\0\x2D\x4E\x01", 5)), u"a中");  // the odd byte is left out
}

TEST(CodePage, Big5ToSimplifiedGbk) {
    // 「體」 in Big5 is C5 E9; its simplified form 体 is CC E5 in GBK.
    EXPECT_EQ(big5ToGbkSimplified("\xC5\xE9"), gbk("体"));
    EXPECT_EQ(big5ToGbkSimplified("abc"), "abc");
}

}  // namespace
}  // namespace caixing::text
