// Names of picture files and folders, the type of a downloaded picture, and the
// address a description picture is saved from. Texts are GBK.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace caixing::pattern {
class PatternMatcher;
}

namespace caixing::copyrun {

// MD5 of the bytes as 32 lower-case hex digits.
std::string md5Hex(std::string_view bytes);

// The type of a picture from its first bytes. The first 10 bytes (fewer when the
// data is shorter) are rendered byte by byte: a zero byte as "00", any other as its
// upper-case hex value without leading zero (0A -> "A"). The rendering's prefix
// picks jpg, tga, gif, png, bmp, tiff, ico, iff or ani; anything else gives the
// first 10 characters of the rendering followed by ".JPG" (so empty data gives
// ".JPG").
std::string pictureType(std::string_view data);

// The stem of a main picture file: md5Hex of the decimal time stamp in
// milliseconds, the title and the offer ID, in this order.
std::string mainStem(std::int64_t millis, std::string_view title, std::string_view offerId);
// The stem of a description picture: hex digits 9 to 24 (16 of them) of md5Hex of
// the address part u (the captured address without "http://").
std::string shortStem(std::string_view u);

// The item picture folder name: the title with every "/", "\", ".", "%", " ", ":"
// and quote character removed (a quote would make the folder name invalid on
// Windows and would put a bare quote into the quoted description through the
// local links).
std::string pictureFolderName(std::string_view title);

// The address a description picture is saved from. When u holds characters of the
// range U+4E00..U+9FA5 (found with the pattern "([\u4e00-\u9fa5])", which this call
// sets up on chinese), each such character becomes "%" and two upper-case hex
// digits per GBK byte and the address is "http://" + that text; otherwise it is
// "http://" + u with every "amp;" removed.
std::string savingAddress(std::string_view u, pattern::PatternMatcher& chinese);

// Every place where address (Latin letters in any case) stands whole in a
// description, that is followed by a quote, an apostrophe, ">", ")", a blank or
// the end of the text, replaced by to; an address that merely begins with it
// ("p.jpg" in "p.jpg_600x600.jpg") is left alone.
std::string replaceWholeAddress(std::string_view description, std::string_view address, std::string_view to);

// One entry of the main picture column: stem + ":1:" + k + ":|;" (k counted from 0).
std::string mainPictureEntry(std::string_view stem, int k);

}  // namespace caixing::copyrun
