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

std::string utf8Of(char32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | cp >> 6);
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | cp >> 12);
        s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

// Every character of the Basic Multilingual Plane converts to what ICU makes of
// it alone, also in runs of sixteen between ASCII runs of every length up to the
// 8-byte steps (a run of characters GBK holds takes the table's way).
TEST(CodePage, Utf8ToGbkAgreesWithIcuForEveryCharacter) {
    int wrong = 0, wrongRuns = 0;
    std::string mixed, expected;
    for (char32_t cp = 0; cp < 0x10000; ++cp) {
        if (cp < 0xD800 || cp > 0xDFFF) {
            const std::string want = utf16ToGbk(std::u16string(1, static_cast<char16_t>(cp)));
            if (utf8ToGbk(utf8Of(cp)) != want && ++wrong < 10) ADD_FAILURE() << "U+" << std::hex << int(cp);
            const std::string run(cp % 11, 'a');
            mixed += run + utf8Of(cp);
            expected += run + want;
        }
        if (cp % 16 == 15) {
            if (utf8ToGbk(mixed) != expected && ++wrongRuns < 10) ADD_FAILURE() << "run to U+" << std::hex << int(cp);
            mixed.clear();
            expected.clear();
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(wrongRuns, 0);
}

TEST(CodePage, IllFormedUtf8TakesIcusWay) {
    // Overlong forms, encoded surrogates and cut sequences become "?" and never
    // swallow the bytes after them.
    for (const char* bad : {"a\xC0\xAFz", "a\xED\xA0\x80z", "a\xE4\xB8z", "a\xE4z"}) {
        SCOPED_TRACE(bad);
        const std::string got = utf8ToGbk(bad);
        EXPECT_EQ(got.front(), 'a');
        EXPECT_EQ(got.back(), 'z');
        EXPECT_NE(got.find('?'), std::string::npos);
    }
    EXPECT_EQ(utf8ToGbk(std::string(20, 'x') + "\xE4\xB8"), std::string(20, 'x') + "?");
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
