// Picture bytes served by the picture hosts: one small real file of every kind
// the program's type detection knows, plus the awkward cases (unknown type,
// error page, empty body, slow reply, a GBK percent-escaped name).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace caixing::sandbox {

// A 1x1 picture of each format.
std::string jpegBytes();
std::string pngBytes();
std::string gifBytes(bool version89a);
std::string bmpBytes();
std::string tiffBytes();
std::string pcxBytes();  // first byte 0A: a type the program does not know
std::string webpBytes();  // lossless WebP (RIFF....WEBP), which the desk tool cannot show
// jpegBytes() padded with comment segments to size bytes (at least its own size).
std::string paddedJpeg(std::size_t size);
// The size of the oversized main picture of --odd-pictures (above 3 MB).
inline constexpr std::size_t kOversizedPictureBytes = 3'500'000;

enum class PictureKind { Bytes, NotFound, Empty, Slow };

struct PictureEntry {
    std::string path;         // request path as received (percent-escapes decoded)
    PictureKind kind = PictureKind::Bytes;
    std::string contentType;
    std::string body;
};

// Every fixed picture under "/pic/"; the same set is served by both picture hosts.
const std::vector<PictureEntry>& pictureTable();
const PictureEntry* findPicture(std::string_view path);

// The HTML page sent with status 404 for a missing picture.
std::string pictureNotFoundPage();

}  // namespace caixing::sandbox
