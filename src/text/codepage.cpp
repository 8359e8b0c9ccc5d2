#include "text/codepage.h"

#include <unicode/translit.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace caixing::text {
namespace {

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// Converters are cheap to open but not thread-safe to share; open one per call
// from a cached, thread-safe prototype.
Converter openConverter(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    Converter c(ucnv_open(name, &status));
    if (U_FAILURE(status)) return nullptr;
    return c;
}

std::u16string toUnicode(const char* codepage, std::string_view bytes) {
    std::u16string out;
    if (bytes.empty()) return out;
    Converter c = openConverter(codepage);
    if (!c) return out;
    UErrorCode status = U_ZERO_ERROR;
    // Invalid sequences become U+FFFD, which turns into "?" on the way back.
    ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr,
                        &status);
    // Every code page used here gives at most one unit per byte; a longer result
    // takes the second round below.
    out.resize(bytes.size() + 16);
    status = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(c.get(), out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                              static_cast<int32_t>(bytes.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(static_cast<std::size_t>(n) + 1);
        status = U_ZERO_ERROR;
        n = ucnv_toUChars(c.get(), out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                          static_cast<int32_t>(bytes.size()), &status);
    }
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return {};
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string fromUnicode(const char* codepage, std::u16string_view units) {
    std::string out;
    if (units.empty()) return out;
    Converter c = openConverter(codepage);
    if (!c) return out;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setFromUCallBack(c.get(), UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr,
                          &status);
    status = U_ZERO_ERROR;
    ucnv_setSubstChars(c.get(), "?", 1, &status);
    // GBK and Big5 take at most two bytes per unit; a longer result takes the
    // second round below.
    out.resize(units.size() * 2 + 16);
    status = U_ZERO_ERROR;
    int32_t n = ucnv_fromUChars(c.get(), out.data(), static_cast<int32_t>(out.size()),
                                units.data(), static_cast<int32_t>(units.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(static_cast<std::size_t>(n) + 1);
        status = U_ZERO_ERROR;
        n = ucnv_fromUChars(c.get(), out.data(), static_cast<int32_t>(out.size()), units.data(),
                            static_cast<int32_t>(units.size()), &status);
    }
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return {};
    out.resize(static_cast<std::size_t>(n));
    return out;
}

constexpr const char* kGbk = "windows-936-2000";
constexpr const char* kBig5 = "windows-950-2000";

}  // namespace

std::u16string gbkToUtf16(std::string_view gbk) { return toUnicode(kGbk, gbk); }

std::string utf16ToGbk(std::u16string_view utf16) { return fromUnicode(kGbk, utf16); }

namespace {

// The GBK bytes of the code points of the Basic Multilingual Plane that GBK
// holds, as ICU converts them: a byte below 0x100, else lead byte * 256 + trail
// byte; kNotInTable for the others. Built once from ICU's own tables: every GBK
// code is decoded, and the code points found are converted back in one call to
// confirm each entry (a code point whose bytes differ is left out). Empty when
// ICU cannot be used.
constexpr std::uint16_t kNotInTable = 0xFFFF;

const std::vector<std::uint16_t>& gbkTable() {
    static const std::vector<std::uint16_t> table = []() -> std::vector<std::uint16_t> {
        Converter decoder = openConverter(kGbk);
        if (!decoder) return {};
        UErrorCode status = U_ZERO_ERROR;
        ucnv_setToUCallBack(decoder.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        std::vector<std::uint16_t> t(0x10000, kNotInTable);
        std::u16string found;
        auto decode = [&](const char* bytes, int length, std::uint16_t code) {
            UChar u[4];
            UErrorCode st = U_ZERO_ERROR;
            const int32_t n = ucnv_toUChars(decoder.get(), u, 4, bytes, length, &st);
            if (U_FAILURE(st) || n != 1 || u[0] == 0xFFFD || (u[0] >= 0xD800 && u[0] <= 0xDFFF)) return;
            if (t[u[0]] != kNotInTable) return;  // the first code of a character stands
            t[u[0]] = code;
            found.push_back(static_cast<char16_t>(u[0]));
        };
        for (int b = 0; b <= 0x80; ++b) {
            const char c = static_cast<char>(b);
            decode(&c, 1, static_cast<std::uint16_t>(b));
        }
        for (int lead = 0x81; lead <= 0xFE; ++lead)
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                decode(pair, 2, static_cast<std::uint16_t>(lead << 8 | trail));
            }
        // Back the other way, all at once: each code point must give its code.
        Converter encoder = openConverter(kGbk);
        if (!encoder) return {};
        status = U_ZERO_ERROR;
        ucnv_setFromUCallBack(encoder.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        std::string bytes(found.size() * 2 + 16, '\0');
        status = U_ZERO_ERROR;
        const int32_t written = ucnv_fromUChars(encoder.get(), bytes.data(), static_cast<int32_t>(bytes.size()),
                                                found.data(), static_cast<int32_t>(found.size()), &status);
        if (U_FAILURE(status)) return {};
        bytes.resize(static_cast<std::size_t>(written));
        std::size_t at = 0;
        for (char16_t unit : found) {
            if (at >= bytes.size()) return {};
            const auto lead = static_cast<unsigned char>(bytes[at]);
            std::uint16_t code = lead;
            if (lead >= 0x81 && lead <= 0xFE) {  // lead bytes of GBK's double-byte characters
                if (at + 1 >= bytes.size()) return {};
                code = static_cast<std::uint16_t>(lead << 8 | static_cast<unsigned char>(bytes[at + 1]));
                at += 2;
            } else {
                at += 1;
            }
            if (t[unit] != code) t[unit] = kNotInTable;
        }
        if (at != bytes.size()) return {};
        return t;
    }();
    return table;
}

// Converts well-formed UTF-8 of code points in the table; false (out
// unspecified) at the first byte that is anything else.
bool utf8ToGbkThroughTable(std::string_view utf8, std::string& out) {
    const std::vector<std::uint16_t>& table = gbkTable();
    if (table.empty()) return false;
    // A GBK text is never longer than its UTF-8 form for these code points.
    out.resize(utf8.size());
    const auto* in = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    char* w = out.data();
    std::size_t i = 0;
    while (i < n) {
        // Runs of ASCII, eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t v;
            std::memcpy(&v, in + i, 8);
            if (v & 0x8080808080808080ULL) break;
            std::memcpy(w, in + i, 8);
            w += 8;
            i += 8;
        }
        if (i == n) break;
        const unsigned char c = in[i];
        std::uint32_t cp;
        if (c < 0x80) {
            *w++ = static_cast<char>(c);
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0) {
            if (i + 1 >= n || (in[i + 1] & 0xC0) != 0x80) return false;
            cp = (c & 0x1Fu) << 6 | (in[i + 1] & 0x3Fu);
            if (cp < 0x80) return false;  // overlong
            i += 2;
        } else if ((c & 0xF0) == 0xE0) {
            if (i + 2 >= n || (in[i + 1] & 0xC0) != 0x80 || (in[i + 2] & 0xC0) != 0x80) return false;
            cp = (c & 0x0Fu) << 12 | (in[i + 1] & 0x3Fu) << 6 | (in[i + 2] & 0x3Fu);
            if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;  // overlong, surrogate
            i += 3;
        } else {
            return false;  // beyond the plane, or not a lead byte
        }
        const std::uint16_t g = table[cp];
        if (g == kNotInTable) return false;
        if (g >= 0x100) *w++ = static_cast<char>(g >> 8);
        *w++ = static_cast<char>(g & 0xFF);
    }
    out.resize(static_cast<std::size_t>(w - out.data()));
    return true;
}

std::string utf8ToGbkThroughIcu(std::string_view utf8) {
    // Every API reply passes through here, so the two converters are kept per thread
    // and the text goes from UTF-8 to GBK through a small pivot buffer instead of a
    // whole UTF-16 copy. The callbacks are those of toUnicode / fromUnicode.
    struct Pair {
        Converter from = openConverter("UTF-8");
        Converter to = openConverter(kGbk);
        Pair() {
            UErrorCode status = U_ZERO_ERROR;
            if (from)
                ucnv_setToUCallBack(from.get(), UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr,
                                    nullptr, &status);
            status = U_ZERO_ERROR;
            if (to) {
                ucnv_setFromUCallBack(to.get(), UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr,
                                      nullptr, &status);
                status = U_ZERO_ERROR;
                ucnv_setSubstChars(to.get(), "?", 1, &status);
            }
        }
    };
    thread_local Pair pair;
    if (!pair.from || !pair.to) return fromUnicode(kGbk, toUnicode("UTF-8", utf8));
    ucnv_reset(pair.from.get());
    ucnv_reset(pair.to.get());
    // A GBK text is never longer than its UTF-8 form ("?" stands for one or more
    // bytes); the loop grows the buffer anyway should that ever not hold.
    std::string out(utf8.size() + 16, '\0');
    UChar pivot[1024];
    UChar* pivotSource = pivot;
    UChar* pivotTarget = pivot;
    const char* source = utf8.data();
    const char* const sourceEnd = utf8.data() + utf8.size();
    std::size_t written = 0;
    for (bool first = true;; first = false) {
        char* target = out.data() + written;
        UErrorCode status = U_ZERO_ERROR;
        ucnv_convertEx(pair.to.get(), pair.from.get(), &target, out.data() + out.size(), &source,
                       sourceEnd, pivot, &pivotSource, &pivotTarget, pivot + 1024, first, true,
                       &status);
        written = static_cast<std::size_t>(target - out.data());
        if (status != U_BUFFER_OVERFLOW_ERROR) {
            if (U_FAILURE(status)) return {};
            break;
        }
        out.resize(out.size() * 2);
    }
    out.resize(written);
    return out;
}

}  // namespace

std::string utf8ToGbk(std::string_view utf8) {
    // Replies are mostly ASCII with Chinese in between: a table turns them into
    // GBK; ill-formed bytes and characters beyond the plane take ICU's way, so the
    // result is the same byte for byte.
    std::string out;
    if (utf8ToGbkThroughTable(utf8, out)) return out;
    return utf8ToGbkThroughIcu(utf8);
}

std::string gbkToUtf8(std::string_view gbk) {
    bool ascii = true;
    for (unsigned char ch : gbk) {
        if (ch >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) return std::string(gbk);
    std::u16string units = gbkToUtf16(gbk);
    std::string out;
    icu::UnicodeString(false, units.data(), static_cast<int32_t>(units.size())).toUTF8String(out);
    return out;
}

std::string gbkToUtf16leBytes(std::string_view gbk) {
    std::u16string units = gbkToUtf16(gbk);
    std::string out;
    out.reserve(units.size() * 2);
    for (char16_t u : units) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>((u >> 8) & 0xFF));
    }
    return out;
}

std::u16string utf16leUnits(std::string_view bytes) {
    std::u16string out(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    return out;
}

std::string big5ToGbkSimplified(std::string_view big5) {
    std::u16string units = toUnicode(kBig5, big5);
    if (units.empty()) return {};
    static std::once_flag once;
    static std::unique_ptr<icu::Transliterator> prototype;
    static std::mutex guard;
    std::call_once(once, [] {
        UErrorCode status = U_ZERO_ERROR;
        prototype.reset(icu::Transliterator::createInstance("Traditional-Simplified", UTRANS_FORWARD,
                                                            status));
        if (U_FAILURE(status)) prototype.reset();
    });
    icu::UnicodeString s(units.data(), static_cast<int32_t>(units.size()));
    if (prototype) {
        std::lock_guard<std::mutex> lock(guard);  // transliterate() is not thread-safe
        prototype->transliterate(s);
    }
    return fromUnicode(kGbk, std::u16string_view(reinterpret_cast<const char16_t*>(s.getBuffer()),
                                                 static_cast<std::size_t>(s.length())));
}

}  // namespace caixing::text
