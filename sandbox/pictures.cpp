#include "pictures.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>

namespace caixing::sandbox {
namespace {

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

void put16le(std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void put32le(std::string& s, std::uint32_t v) {
    put16le(s, v & 0xFFFF);
    put16le(s, v >> 16);
}
void put32be(std::string& s, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
}

void pngChunk(std::string& png, const char* type, const std::string& data) {
    put32be(png, static_cast<std::uint32_t>(data.size()));
    std::string typed = std::string(type, 4) + data;
    png += typed;
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
    put32be(png, static_cast<std::uint32_t>(crc));
}

}  // namespace

// Baseline JPEG of one 8x8 grey block: every coefficient zero, so one-symbol
// Huffman tables suffice (DC category 0 and end-of-block both coded as "0").
std::string jpegBytes() {
    std::string j = bytes({0xFF, 0xD8,                                     // SOI
                           0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00,  // APP0 JFIF
                           0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,
                           0xFF, 0xDB, 0x00, 0x43, 0x00});                  // DQT, table 0
    j.append(64, '\x01');
    j += bytes({0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x01, 0x00, 0x01,  // SOF0 1x1, 1 component
                0x01, 0x01, 0x11, 0x00,
                0xFF, 0xC4, 0x00, 0x14, 0x00,                            // DHT DC 0: one code of length 1
                0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00,
                0xFF, 0xC4, 0x00, 0x14, 0x10,                            // DHT AC 0: end-of-block only
                0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00,
                0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00,  // SOS
                0x3F,                                                    // "0" "0" then 1-padding
                0xFF, 0xD9});                                            // EOI
    return j;
}

std::string pngBytes() {
    std::string png = bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
    std::string header;
    put32be(header, 1);
    put32be(header, 1);
    header += bytes({8, 2, 0, 0, 0});  // 8-bit RGB
    pngChunk(png, "IHDR", header);
    const unsigned char raw[] = {0, 0xC8, 0x30, 0x30};  // filter byte + one red pixel
    uLongf packedSize = compressBound(sizeof raw);
    std::string packed(packedSize, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, raw, sizeof raw, 9);
    packed.resize(packedSize);
    pngChunk(png, "IDAT", packed);
    pngChunk(png, "IEND", "");
    return png;
}

std::string gifBytes(bool version89a) {
    std::string gif = version89a ? "GIF89a" : "GIF87a";
    gif += bytes({0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00,  // 1x1, 2-colour table
                  0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00});
    if (version89a) gif += bytes({0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00});
    gif += bytes({0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,
                  0x02, 0x02, 0x44, 0x01, 0x00, 0x3B});
    return gif;
}

std::string bmpBytes() {
    std::string bmp = "BM";
    put32le(bmp, 14 + 40 + 4);
    put32le(bmp, 0);
    put32le(bmp, 14 + 40);
    put32le(bmp, 40);
    put32le(bmp, 1);
    put32le(bmp, 1);
    put16le(bmp, 1);
    put16le(bmp, 24);
    put32le(bmp, 0);
    put32le(bmp, 4);
    put32le(bmp, 2835);
    put32le(bmp, 2835);
    put32le(bmp, 0);
    put32le(bmp, 0);
    bmp += bytes({0x30, 0x30, 0xC8, 0x00});  // one red pixel, row padded to 4 bytes
    return bmp;
}

std::string tiffBytes() {
    // Little-endian TIFF, one 8-bit grey pixel; the IFD follows the header.
    std::string t = bytes({'I', 'I', 42, 0});
    put32le(t, 8);
    const std::uint32_t entries = 8;
    const std::uint32_t pixelOffset = 8 + 2 + entries * 12 + 4;
    put16le(t, entries);
    auto entry = [&t](unsigned tag, unsigned type, std::uint32_t count, std::uint32_t value) {
        put16le(t, tag);
        put16le(t, type);
        put32le(t, count);
        put32le(t, value);
    };
    entry(256, 3, 1, 1);            // ImageWidth
    entry(257, 3, 1, 1);            // ImageLength
    entry(258, 3, 1, 8);            // BitsPerSample
    entry(259, 3, 1, 1);            // Compression: none
    entry(262, 3, 1, 1);            // PhotometricInterpretation: black is zero
    entry(273, 4, 1, pixelOffset);  // StripOffsets
    entry(278, 3, 1, 1);            // RowsPerStrip
    entry(279, 4, 1, 1);            // StripByteCounts
    put32le(t, 0);                  // no next IFD
    t += '\x80';
    return t;
}

std::string pcxBytes() {
    std::string pcx = bytes({0x0A, 0x05, 0x01, 0x08});  // ZSoft, version 5, RLE, 8 bits
    put16le(pcx, 0);
    put16le(pcx, 0);
    put16le(pcx, 0);
    put16le(pcx, 0);  // window 0,0 - 0,0 (1x1)
    put16le(pcx, 72);
    put16le(pcx, 72);
    pcx.append(48, '\0');  // 16-colour palette
    pcx += '\0';           // reserved
    pcx += '\x01';         // planes
    put16le(pcx, 2);       // bytes per line
    put16le(pcx, 1);       // palette info
    pcx.append(128 - pcx.size(), '\0');
    pcx += bytes({0xC1, 0x7F, 0x00});
    return pcx;
}

std::string webpBytes() {
    return bytes({'R', 'I', 'F', 'F', 0x1A, 0x00, 0x00, 0x00, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L',
                  0x0D, 0x00, 0x00, 0x00, 0x2F, 0x00, 0x00, 0x00, 0x10, 0x07, 0x10, 0x11, 0x11, 0x88,
                  0x88, 0xFE, 0x07, 0x00});
}

std::string paddedJpeg(std::size_t size) {
    const std::string plain = jpegBytes();
    if (size <= plain.size()) return plain;
    std::string out = plain.substr(0, 2);  // SOI
    std::size_t room = size - plain.size();
    std::uint32_t fill = 0x9E3779B9;
    // COM segments of 4 bytes of marker and length plus up to 65533 bytes of data;
    // a segment needs at least 4 bytes, so a remainder below that goes after the end.
    while (room >= 4) {
        std::size_t data = std::min<std::size_t>(room - 4, 65533);
        if (room - 4 - data > 0 && room - 4 - data < 4) data -= 4;
        out += bytes({0xFF, 0xFE});
        out += static_cast<char>(((data + 2) >> 8) & 0xFF);
        out += static_cast<char>((data + 2) & 0xFF);
        for (std::size_t i = 0; i < data; ++i) {  // varied bytes, so the padding does not compress away
            fill = fill * 1664525u + 1013904223u;
            out += static_cast<char>('a' + (fill >> 24) % 26);
        }
        room -= data + 4;
    }
    out += plain.substr(2);
    out.append(room, '\0');
    return out;
}

std::string pictureNotFoundPage() {
    return "<!DOCTYPE html>\r\n<html><head><title>404 Not Found</title></head>\r\n"
           "<body><h1>404 Not Found</h1><p>The picture does not exist.</p></body></html>\r\n";
}

const std::vector<PictureEntry>& pictureTable() {
    static const std::vector<PictureEntry> table = [] {
        using K = PictureKind;
        std::vector<PictureEntry> t{
            {"/pic/a.jpg", K::Bytes, "image/jpeg", jpegBytes()},
            {"/pic/b.png", K::Bytes, "image/png", pngBytes()},
            {"/pic/c89.gif", K::Bytes, "image/gif", gifBytes(true)},
            {"/pic/c87.gif", K::Bytes, "image/gif", gifBytes(false)},
            {"/pic/d.bmp", K::Bytes, "image/bmp", bmpBytes()},
            {"/pic/e.tif", K::Bytes, "image/tiff", tiffBytes()},
            {"/pic/f.pcx", K::Bytes, "image/x-pcx", pcxBytes()},
            {"/pic/bg.jpg", K::Bytes, "image/jpeg", jpegBytes()},
            // 中文.jpg, its name percent-escaped in GBK (%D6%D0%CE%C4) by the client.
            {"/pic/\xD6\xD0\xCE\xC4.jpg", K::Bytes, "image/jpeg", jpegBytes()},
            {"/pic/missing.jpg", K::NotFound, "text/html", pictureNotFoundPage()},
            {"/pic/empty.jpg", K::Empty, "image/jpeg", ""},
            {"/pic/slow.jpg", K::Slow, "image/jpeg", jpegBytes()},
        };
        return t;
    }();
    return table;
}

const PictureEntry* findPicture(std::string_view path) {
    for (const PictureEntry& entry : pictureTable()) {
        if (entry.path == path) return &entry;
    }
    return nullptr;
}

}  // namespace caixing::sandbox
