// Pictures the desk tool can take: WebP becomes JPEG; a main picture over the
// limit becomes a JPEG under it at the largest size that fits; what cannot be
// decoded stays as it came.
#include "copyrun/picture_convert.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <string>

#include "support/files.h"
#include "support/temp_folder.h"

namespace caixing::copyrun {
namespace {

// A lossless 1x1 WebP with alpha.
const std::string kWebp("RIFF\x1A\0\0\0WEBPVP8L\x0D\0\0\0\x2F\0\0\0\x10\x07\x10\x11\x11\x88\x88\xFE\x07\0", 34);

// Result of decoding one buffer with libvips. ok is true only when the pixel data could be read,
// not just the header. loader is the name libvips recorded for the loader that recognised the
// bytes. The sizes stay 0 when the buffer is not recognised at all.
struct Decoded {
    bool ok = false;
    int width = 0, height = 0;
    std::string loader;
};

Decoded decode(const std::string& bytes) {
    Decoded d;
    // An empty option string lets libvips pick the loader from the bytes themselves.
    VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
    if (!image) return d;
    VipsImage* pixels = nullptr;
    // Opening from a buffer reads only the header. vips_image_wio_input on a copy forces the
    // pixels to be read, so a body that is cut short or corrupt makes ok false.
    d.ok = vips_copy(image, &pixels, nullptr) == 0 && vips_image_wio_input(pixels) == 0;
    // The sizes come from the header, so they are filled in even when ok is false.
    d.width = vips_image_get_width(image);
    d.height = vips_image_get_height(image);
    const char* loader = nullptr;
    if (vips_image_get_string(image, "vips-loader", &loader) == 0) d.loader = loader;
    // pixels stays null when vips_copy failed, so it is only released when set.
    if (pixels) g_object_unref(pixels);
    g_object_unref(image);
    return d;
}

// Grey noise as a JPEG of the best quality: large for its size, as photographs are.
std::string noisyJpeg(int side) {
    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
    // returning void. Noise with sigma 70 around 128, cast to uchar, at quality 100 barely
    // compresses, so a 2400 by 2400 square is far larger than a plain picture of that size.
    VipsImage *noise = nullptr, *grey = nullptr;
    EXPECT_EQ(vips_gaussnoise(&noise, side, side, "sigma", 70.0, "mean", 128.0, nullptr), 0);
    EXPECT_EQ(vips_cast_uchar(noise, &grey, nullptr), 0);
    void* buffer = nullptr;
    size_t length = 0;
    EXPECT_EQ(vips_jpegsave_buffer(grey, &buffer, &length, "Q", 100, nullptr), 0);
    // The buffer belongs to GLib. It is copied into the string before g_free releases it.
    std::string bytes(static_cast<const char*>(buffer), length);
    g_free(buffer);
    g_object_unref(grey);
    g_object_unref(noise);
    return bytes;
}

class PictureConvertTest : public ::testing::Test {
protected:
    // libvips is initialised once for the whole suite, before any test uses it.
    static void SetUpTestSuite() { ASSERT_EQ(vips_init("picture_convert_test"), 0); }
};

TEST_F(PictureConvertTest, WebpBecomesAJpegOfTheSameSize) {
    // Proves the sample itself decodes, so a failure below points at the conversion and not at the
    // input.
    ASSERT_TRUE(decode(kWebp).ok);
    std::string bytes = kWebp;
    // The WebP is converted with a limit of 0, so the change of format does not wait on any size
    // limit.
    EXPECT_EQ(convertPictureBytes(bytes, 0), Conversion::Converted);
    const Decoded d = decode(bytes);
    EXPECT_TRUE(d.ok);
    // Checking the loader name shows the result is a JPEG and not merely some picture that
    // decodes.
    EXPECT_EQ(d.loader, "jpegload_buffer");
    EXPECT_EQ(d.width, 1);
    EXPECT_EQ(d.height, 1);

    // In a file, in place; size and head follow the new content.
    const caixing::testing::TempFolder folder;
    const std::string file = folder.file("p.tmp");
    caixing::testing::writeFile(file, kWebp);
    // size and head are updated by the call. After it they must describe the new file: its length
    // and its first 16 bytes.
    std::uint64_t size = kWebp.size();
    std::string head = kWebp.substr(0, 16);
    EXPECT_EQ(convertPictureFile(file, 0, size, head), Conversion::Converted);
    const std::string written = caixing::testing::readFile(file);
    EXPECT_EQ(size, written.size());
    EXPECT_EQ(head, written.substr(0, 16));
    EXPECT_TRUE(decode(written).ok);
}

TEST_F(PictureConvertTest, AnOversizedPictureShrinksToTheLargestSizeUnderTheLimit) {
    const std::string big = noisyJpeg(2400);
    // Guards the premise: if the noise ever came out under the limit, the test would pass without
    // shrinking anything.
    ASSERT_GT(big.size(), kMainPictureLimitBytes);
    std::string bytes = big;
    EXPECT_EQ(convertPictureBytes(bytes, kMainPictureLimitBytes), Conversion::Converted);
    EXPECT_LE(bytes.size(), kMainPictureLimitBytes);
    // Not a thumbnail: close to the limit.
    EXPECT_GE(bytes.size(), kMainPictureLimitBytes * 7 / 10);
    const Decoded d = decode(bytes);
    EXPECT_TRUE(d.ok);
    // The square stays square, so the aspect ratio is kept; at least 1200 wide means it was at
    // most halved.
    EXPECT_EQ(d.width, d.height);
    EXPECT_LE(d.width, 2400);
    EXPECT_GE(d.width, 1200);
}

TEST_F(PictureConvertTest, WhatNeedsNothingOrCannotBeDecodedStaysAsItCame) {
    struct Case {
        const char* name;
        std::string bytes;
        std::uint64_t limit;
        Conversion expected;
    };
    // 121 bytes of text that no picture loader accepts.
    const std::string html = "<!DOCTYPE html><html>" + std::string(100, 'x');
    // The html cases show that bytes under the limit are never decoded (Unchanged), while the same
    // bytes over a limit of 10 are tried and fail (NotDecoded). A WebP head with a broken body
    // fails even at limit 0. Empty input is 0 bytes, within 10, so it is Unchanged.
    const Case cases[] = {
        {"small jpeg", noisyJpeg(16), kMainPictureLimitBytes, Conversion::Unchanged},
        {"html under the limit", html, kMainPictureLimitBytes, Conversion::Unchanged},
        {"html over a limit", html, 10, Conversion::NotDecoded},
        {"a broken webp", kWebp.substr(0, 20) + "garbage", 0, Conversion::NotDecoded},
        {"empty", "", 10, Conversion::Unchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = c.bytes;
        EXPECT_EQ(convertPictureBytes(bytes, c.limit), c.expected);
        // The buffer must be untouched in every case, including NotDecoded.
        EXPECT_EQ(bytes, c.bytes);
    }
}

}  // namespace
}  // namespace caixing::copyrun
