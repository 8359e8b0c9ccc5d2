/*
 * Builds file names and addresses for downloaded pictures from GBK text: MD5 stems, a picture type
 * read from leading bytes, folder names, the local-link substitution in a description and main
 * picture column entries. Only savingAddress keeps state outside its arguments, the pattern it
 * sets up on the caller's matcher on each call, so the matcher is not left as it was.
 */
#include "copyrun/picture_names.h"

#include "pattern/pattern_matcher.h"
#include "text/bytes.h"
#include "text/codepage.h"

#include <openssl/evp.h>

#include <array>

namespace caixing::copyrun {
namespace {

// Shared by pictureType's rendering and savingAddress's percent-encoding, so both emit upper-case
// hex.
constexpr char kUpperDigits[] = "0123456789ABCDEF";

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Whether a two-byte GBK character lies in U+4E00..U+9FA5.
bool isCommonHan(std::string_view twoBytes) {
    // A valid two-byte GBK character decodes to one UTF-16 unit; anything that decodes to zero or
    // several units is not counted as a Han character.
    const std::u16string unit = text::gbkToUtf16(twoBytes);
    return unit.size() == 1 && unit[0] >= 0x4E00 && unit[0] <= 0x9FA5;
}

}  // namespace

// Each digest byte gives two digits, high nibble first (0x3F gives "3f"); when EVP_Digest fails
// the result is the empty string.
std::string md5Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(kDigits[digest[i] >> 4]);
        out.push_back(kDigits[digest[i] & 0x0F]);
    }
    return out;
}

std::string pictureType(std::string_view data) {
    std::string rendering;
    const std::size_t count = std::min<std::size_t>(data.size(), 10);
    for (std::size_t i = 0; i < count; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        if (b == 0) {
            rendering.append("00");
        } else {
            // Leading zero dropped: 0x0A gives "A", 0xFF gives "FF", but a zero byte gives "00",
            // so the table's prefixes are written in this rendering and not as plain hex.
            if (b >= 0x10) rendering.push_back(kUpperDigits[b >> 4]);
            rendering.push_back(kUpperDigits[b & 0x0F]);
        }
    }
    struct Entry {
        std::string_view prefix, type;
    };
    static constexpr std::array<Entry, 11> kTable{{
        {"FFD8", "jpg"},
        {"0000100000", "tga"},
        {"474946383961", "gif"},
        {"474946383761", "gif"},
        {"89504E47", "png"},
        {"424D", "bmp"},
        {"4D4D", "tiff"},
        {"4949", "tiff"},
        {"00001001002020", "ico"},
        {"464F524D", "iff"},
        {"52494646", "ani"},
    }};
    // The first matching prefix wins; the bytes FF D8 render as "FFD8" and give "jpg".
    for (const Entry& e : kTable) {
        if (startsWith(rendering, e.prefix)) return std::string(e.type);
    }
    // Unknown data yields a type such as "1A2B3C.JPG", which callers use after a dot, so the file
    // name ends in ".JPG".
    return rendering.substr(0, 10) + ".JPG";
}

std::string mainStem(std::int64_t millis, std::string_view title, std::string_view offerId) {
    std::string source = text::dec(millis);
    source.append(title);
    source.append(offerId);
    return md5Hex(source);
}

std::string shortStem(std::string_view u) {
    return md5Hex(u).substr(8, 16);
}

std::string pictureFolderName(std::string_view title) {
    std::string name(title);
    for (std::string_view removed : {"/", "\\", ".", "%", " ", ":", "\""})
        text::replaceAllInPlace(name, removed, "");
    return name;
}

std::string savingAddress(std::string_view u, pattern::PatternMatcher& chinese) {
    chinese.create("([\\u4e00-\\u9fa5])");
    // No Han character: the address is the plain one with "amp;" dropped; the encoded branch below
    // keeps "amp;" as it stands.
    if (chinese.execute(u) == 0) return "http://" + text::replaceAll(u, "amp;", "");
    // Walk the GBK characters so that only whole characters are encoded.
    std::string out = "http://";
    for (std::size_t i = 0; i < u.size();) {
        const auto lead = static_cast<unsigned char>(u[i]);
        // A lead byte in 0x81..0xFE with a byte after it starts a two-byte character; a lone lead
        // byte at the end is copied as a single byte.
        if (lead >= 0x81 && lead <= 0xFE && i + 1 < u.size()) {
            const std::string_view pair = u.substr(i, 2);
            if (isCommonHan(pair)) {
                // Each byte of the pair becomes "%" and two hex digits, so one Han character takes
                // six characters, such as "%B0%A1" for the bytes 0xB0 0xA1.
                for (char c : pair) {
                    const auto b = static_cast<unsigned char>(c);
                    out.push_back('%');
                    out.push_back(kUpperDigits[b >> 4]);
                    out.push_back(kUpperDigits[b & 0x0F]);
                }
            } else {
                out.append(pair);
            }
            i += 2;
        } else {
            out.push_back(u[i]);
            ++i;
        }
    }
    return out;
}

// For stem "abc" and k 2 the entry is "abc:1:2:|;".
std::string mainPictureEntry(std::string_view stem, int k) {
    std::string entry(stem);
    entry.append(":1:");
    entry.append(text::dec(k));
    entry.append(":|;");
    return entry;
}

std::string replaceWholeAddress(std::string_view description, std::string_view address, std::string_view to) {
    if (address.empty()) return std::string(description);
    auto endsAddress = [](char c) {
        return c == '"' || c == '\'' || c == '>' || c == ')' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
    };
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text::findNoCase(description, address); at != std::string_view::npos;
         at = text::findNoCase(description, address, at + 1)) {
        if (at < from) continue;
        const std::size_t end = at + address.size();
        // A hit at the very end of the text counts as whole; one followed by any other character,
        // such as "_" in "p.jpg_600x600.jpg", is passed over and stays in the copied text.
        if (end < description.size() && !endsAddress(description[end])) continue;
        out.append(description, from, at - from);
        out.append(to);
        from = end;
    }
    out.append(description, from);
    return out;
}

}  // namespace caixing::copyrun
