/*
 * Turns WebP pictures, and pictures over a byte limit, into JPEGs with libvips, and reads picture
 * sizes from their headers. Both conversion entry points follow one path. needsConversion decides
 * whether to convert, startVips initialises libvips once, and the picture is opened into an owning
 * Image. encode then flattens and converts it through prepare and re-encodes it smaller until it
 * fits, and the result replaces the file or the bytes. Every failure returns NotDecoded, and the
 * libvips error buffer is cleared after each open.
 */
#include "copyrun/picture_convert.h"

#include <vips/vips.h>

#include <cmath>
#include <mutex>
#include <optional>

#include "platform/file_system.h"

namespace caixing::copyrun {
namespace {

constexpr int kJpegQuality = 85;

bool startVips() {
    // Initialisation runs once for all threads, and a failed init is remembered, so every later
    // call fails as well.
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        ok = vips_init("caixing") == 0;
        if (!ok) return;
        vips_cache_set_max(0);  // a picture is converted once; nothing worth keeping
        vips_concurrency_set(1);
    });
    return ok;
}

// Owns one reference to a VipsImage. Moving hands the reference over, and move-assignment swaps,
// so the replaced image is released when the moved-from object is destroyed.
struct Image {
    VipsImage* p = nullptr;
    Image() = default;
    explicit Image(VipsImage* image) : p(image) {}
    Image(const Image&) = delete;
    Image(Image&& o) noexcept : p(o.p) { o.p = nullptr; }
    Image& operator=(Image&& o) noexcept {
        std::swap(p, o.p);
        return *this;
    }
    ~Image() {
        if (p) g_object_unref(p);
    }
};

// A picture ready for JPEG: alpha flattened onto white, in sRGB (or grey), 8 bits.
bool prepare(Image& image) {
    VipsImage* out = nullptr;
    if (vips_image_hasalpha(image.p)) {
        // A white background gives one value per sRGB band; the array is released right after the
        // flatten call.
        VipsArrayDouble* white = vips_array_double_newv(3, 255.0, 255.0, 255.0);
        const int failed = vips_flatten(image.p, &out, "background", white, nullptr);
        vips_area_unref(VIPS_AREA(white));
        if (failed) return false;
        // The assignment swaps in the new image, and the temporary Image then releases the old
        // one.
        image = Image(out);
    }
    const VipsInterpretation kind = vips_image_get_interpretation(image.p);
    // Grey is kept as it is; every other colour space is converted to sRGB.
    if (kind != VIPS_INTERPRETATION_sRGB && kind != VIPS_INTERPRETATION_B_W) {
        if (vips_colourspace(image.p, &out, VIPS_INTERPRETATION_sRGB, nullptr)) return false;
        image = Image(out);
    }
    if (vips_image_get_format(image.p) != VIPS_FORMAT_UCHAR) {
        if (vips_cast_uchar(image.p, &out, nullptr)) return false;
        image = Image(out);
    }
    return true;
}

std::optional<std::string> jpeg(VipsImage* image) {
    void* buffer = nullptr;
    size_t length = 0;
    // Metadata is stripped. The buffer is allocated by libvips, so it is freed with g_free after
    // being copied.
    if (vips_jpegsave_buffer(image, &buffer, &length, "Q", kJpegQuality, "strip", TRUE, nullptr)) return std::nullopt;
    std::string bytes(static_cast<const char*>(buffer), length);
    g_free(buffer);
    return bytes;
}

// The picture as a JPEG, shrunk until it fits limitBytes (0: as large as it is).
std::optional<std::string> encode(Image image, std::uint64_t limitBytes) {
    if (!prepare(image)) return std::nullopt;
    std::optional<std::string> bytes = jpeg(image.p);
    // With no limit, or when the picture is already small enough, the first JPEG is kept at full
    // size.
    if (!bytes || limitBytes == 0 || bytes->size() <= limitBytes) return bytes;
    // JPEG size grows about with the pixel count: scale the sides by the square
    // root of the overshoot, a little less each time, from the full picture.
    double scale = 1.0;
    for (int attempt = 0; attempt < 12 && bytes->size() > limitBytes; ++attempt) {
        // Example: with a 1,000,000-byte limit and a 2,000,000-byte first JPEG, scale becomes
        // sqrt(0.5) × 0.97 ≈ 0.686. Later attempts multiply onto the previous scale and always
        // resize the full image.
        scale *= std::sqrt(static_cast<double>(limitBytes) / static_cast<double>(bytes->size())) * 0.97;
        VipsImage* smaller = nullptr;
        if (vips_resize(image.p, &smaller, scale, nullptr)) return std::nullopt;
        Image shrunk(smaller);
        bytes = jpeg(shrunk.p);
        if (!bytes) return std::nullopt;
    }
    // If the picture is still too large after 12 attempts, nothing is returned.
    if (bytes->size() > limitBytes) return std::nullopt;
    return bytes;
}

}  // namespace

bool isWebp(std::string_view head) {
    // Matches a RIFF container with WEBP at bytes 8–11, so the head needs at least 12 bytes.
    return head.size() >= 12 && head.substr(0, 4) == "RIFF" && head.substr(8, 4) == "WEBP";
}

bool needsConversion(std::string_view head, std::uint64_t size, std::uint64_t limitBytes) {
    // An empty body is never converted, and with a limit of 0 only WebP triggers a conversion.
    return size > 0 && (isWebp(head) || (limitBytes > 0 && size > limitBytes));
}

Conversion convertPictureFile(const std::filesystem::path& file, std::uint64_t limitBytes, std::uint64_t& size,
                              std::string& head) {
    if (!needsConversion(head, size, limitBytes)) return Conversion::Unchanged;
    if (!startVips()) return Conversion::NotDecoded;
    std::optional<std::string> bytes;
    {
        // The block closes the Image before the file is written over.
        Image image(vips_image_new_from_file(file.string().c_str(), nullptr));
        if (image.p) bytes = encode(std::move(image), limitBytes);
    }
    vips_error_clear();
    if (!bytes) return Conversion::NotDecoded;
    std::error_code error;
    // The JPEG is written to the same path the picture was read from.
    std::unique_ptr<platform::WritableFile> out = platform::fileSystem().createFile(file, std::nullopt, error);
    if (!out) return Conversion::NotDecoded;
    const bool written = !out->append(*bytes) && !out->close();
    if (!written) return Conversion::NotDecoded;
    size = bytes->size();
    // Keeps the first 16 bytes as the new head, the same length convertPictureBytes takes.
    head = bytes->substr(0, 16);
    return Conversion::Converted;
}

bool pictureDimensions(const std::filesystem::path& file, int& width, int& height) {
    if (!startVips()) return false;
    // Opening reads the header only; the pixels are never decoded here.
    Image image(vips_image_new_from_file(file.string().c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
    vips_error_clear();
    if (!image.p) return false;
    width = vips_image_get_width(image.p);
    height = vips_image_get_height(image.p);
    return true;
}

Conversion convertPictureBytes(std::string& bytes, std::uint64_t limitBytes) {
    // Only the first 16 bytes are passed as the head, which covers the 12 that isWebp needs.
    if (!needsConversion(bytes.substr(0, 16), bytes.size(), limitBytes)) return Conversion::Unchanged;
    if (!startVips()) return Conversion::NotDecoded;
    std::optional<std::string> converted;
    {
        Image image(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr));
        if (image.p) converted = encode(std::move(image), limitBytes);
    }
    vips_error_clear();
    if (!converted) return Conversion::NotDecoded;
    bytes = std::move(*converted);
    return Conversion::Converted;
}

}  // namespace caixing::copyrun
