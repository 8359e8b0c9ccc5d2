// The picture steps of one item: the description pictures (stored in a folder per
// item and linked from the description as local files) and the main pictures
// (stored in the picture folder, named in the record's picture column).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "copyrun/copy_settings.h"

namespace caixing::xml {
class XmlDocument;
}
namespace caixing::pattern {
class PatternMatcher;
}

namespace caixing::copyrun {

// What the picture steps need from their worker. Texts are GBK.
struct PictureStep {
    int threadNumber = 0;
    int row = 0;
    int total = 0;
    const CopySettings* settings = nullptr;
    // The picture folder of the run (saveDirectory + saveBaseName).
    std::string pictureFolder;
    // Appends log time stamp + message to the run log.
    std::function<void(std::string_view message)> log;
    // A plain GET: the response body, whatever the status; empty when no response.
    std::function<std::string(const std::string& address)> fetch;
    // Writes a file whole; failures are not reported.
    std::function<void(const std::string& gbkPath, std::string_view bytes)> write;
    // Creates a folder when it does not exist.
    std::function<void(const std::string& gbkPath)> createFolder;
    // The run's stop flag (none: never): the description passes end early once
    // it is true, leaving the rest of the item to the worker's next check.
    std::shared_ptr<const std::atomic<bool>> stop;
};

// The patterns of the two description picture passes (PatternMatcher's dialect:
// case ignored, "." stops at line ends). Group 1 is the address without "http://".
inline constexpr std::string_view kTagPicturePattern = "<IMG .*?\"http://(.*?)\".*?>";
inline constexpr std::string_view kBackgroundPicturePattern = "background=\"\"http://(.*?)\"\"";

// The two passes over descriptionText (the cleaned description): every picture
// address of an IMG tag, then of a background attribute, is fetched, saved in the
// item's picture folder and replaced by its local link, within the limits of
// taobaoSpaceOnly and pictureFailurePolicy. first runs the passes; second finds
// the characters that the saving address encodes. Ends early once step.stop is
// true.
void downloadDescriptionPictures(std::string& descriptionText, std::string_view title,
                                 PictureStep& step, pattern::PatternMatcher& first,
                                 pattern::PatternMatcher& second);

// Every "imageList" of the reply, in document order: fetched, written (also when
// empty) and removed from the document. Returns the picture column text.
std::string downloadMainPictures(xml::XmlDocument& document, std::string_view title,
                                 std::string_view offerId, PictureStep& step);

// The millisecond time stamp for the next main picture: the current one, or one
// more than the last one handed out in this process when the clock has not moved
// on, so two main pictures never share a stem.
std::int64_t nextMainPictureMillis();

// "file://" link to a local file, for the description.
std::string localLink(std::string_view path);

}  // namespace caixing::copyrun
