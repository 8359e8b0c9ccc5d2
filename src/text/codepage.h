// Code-page conversions. Inside the core every text is GBK (Windows code page 936)
// bytes; these functions are the only way in and out. None of them fails: invalid
// input bytes and characters that the target cannot hold become "?" (as Windows
// does for code page 936).
#pragma once

#include <string>
#include <string_view>

namespace caixing::text {

// UTF-8 -> GBK. Stops at nothing: a zero byte is converted like any other.
std::string utf8ToGbk(std::string_view utf8);
// GBK -> UTF-8.
std::string gbkToUtf8(std::string_view gbk);
// GBK -> UTF-16 (host order code units) and back.
std::u16string gbkToUtf16(std::string_view gbk);
std::string utf16ToGbk(std::u16string_view utf16);
// GBK -> UTF-16LE bytes, no byte order mark.
std::string gbkToUtf16leBytes(std::string_view gbk);
// UTF-16LE bytes -> code units (host order); an odd last byte is left out.
std::u16string utf16leUnits(std::string_view bytes);
// Big5 (Windows code page 950) -> GBK, with Traditional characters mapped to
// their Simplified forms first.
std::string big5ToGbkSimplified(std::string_view big5);

// Shorthand for GBK literals written in UTF-8 source: gbk("宝贝").
inline std::string gbk(std::string_view utf8) { return utf8ToGbk(utf8); }

}  // namespace caixing::text
