#include "text/codepage.h"

#include <unicode/translit.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <memory>
#include <mutex>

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

std::string utf8ToGbk(std::string_view utf8) {
    // Pure ASCII is the same in both code pages: skip ICU for it.
    bool ascii = true;
    for (unsigned char ch : utf8) {
        if (ch >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) return std::string(utf8);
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
