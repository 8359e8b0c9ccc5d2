// Pictures the desk tool can take: a WebP picture becomes a JPEG (the desk tool
// cannot show WebP), and a main picture above the picture space's limit is saved
// again as a JPEG under it, at the largest size that fits. Decoding and encoding
// are libvips's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace caixing::copyrun {

// The largest main picture the marketplace's picture space takes on import.
inline constexpr std::uint64_t kMainPictureLimitBytes = std::uint64_t{3} << 20;

// Whether a picture's first bytes are those of a WebP file ("RIFF", 4 bytes, "WEBP").
bool isWebp(std::string_view head);

enum class Conversion {
    Unchanged,   // nothing to do
    Converted,   // the picture is now a JPEG (under the limit, when one was given)
    NotDecoded,  // the picture could not be decoded; it is left as it came
};

// Whether the picture needs converting: WebP, or (limitBytes not 0) larger than limitBytes.
bool needsConversion(std::string_view head, std::uint64_t size, std::uint64_t limitBytes);

// Converts the picture in the file (native path) in place when needsConversion;
// limitBytes 0: no size limit. On Converted, size and head (the first 16 bytes)
// describe the new content.
Conversion convertPictureFile(const std::filesystem::path& file, std::uint64_t limitBytes, std::uint64_t& size,
                              std::string& head);
// The width and height of the picture in the file (native path), from its
// header; false when it cannot be read as a picture.
bool pictureDimensions(const std::filesystem::path& file, int& width, int& height);

// The same for a picture held in memory.
Conversion convertPictureBytes(std::string& bytes, std::uint64_t limitBytes);

}  // namespace caixing::copyrun
