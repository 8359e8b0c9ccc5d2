// The picture steps of one item: the description pictures (stored in a folder per
// item and linked from the description as local files) and the main pictures
// (stored in the picture folder, named in the record's picture column).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "copyrun/run_config.h"

namespace caixing::xml {
class XmlDocument;
}
namespace caixing::pattern {
class PatternMatcher;
}

namespace caixing::copyrun {

// What became of a picture file.
enum class PictureSaved {
    Written,
    NotWritten,  // the write failed (the hook has said so in the log)
    Stopped,     // the run was stopped: nothing written
};

// A downloaded picture as the steps see it: its size and its first bytes (for
// the type). Where the bytes themselves wait until they are written (in memory,
// or in a temporary file beside their destination) is the business of the fetch
// and write hooks.
struct Fetched {
    Fetched() = default;
    // A picture held in memory.
    Fetched(std::string inMemory)  // NOLINT: implicit, so a hook may return bytes
        : bytes(std::move(inMemory)), size(bytes.size()), head(bytes.substr(0, 16)) {}
    std::string bytes;            // the bytes, when held in memory
    std::uint64_t size = 0;
    std::string head;             // the first bytes (the first 10 at least, when there are that many)
    std::shared_ptr<void> place;  // the hooks' handle on bytes kept elsewhere
    std::error_code writeError;   // the bytes arrived but could not be kept (a full disk): not an empty download
    bool empty() const { return size == 0 && !writeError; }
};

// What a picture is fetched for: the description, or the picture column.
enum class PictureUse { Description, Main };

// How a worker fetches its item's pictures: how many downloads it keeps in
// flight at once, and whether a description picture is fetched once for its type
// and again for saving even where the two addresses agree (the old sequence,
// kept for measuring against it).
inline constexpr int kPicturesInFlightPerWorker = 6;
struct PictureFetchMode {
    int inFlight = kPicturesInFlightPerWorker;
    bool fetchTwice = false;
};
PictureFetchMode pictureFetchMode();
// For benchmarks and tests; takes effect at the next item.
void setPictureFetchMode(PictureFetchMode mode);

// What the picture steps need from their worker. Texts are GBK. The log, fetch
// and write hooks report a stop of the run as a value (false, or no bytes); the
// picture steps then return at once, without any further call of a hook, and
// say so by their own result. No hook throws.
struct PictureStep {
    int threadNumber = 0;
    int row = 0;
    int total = 0;
    // The run's settings: the picture folder, the package kind, the picture options.
    const RunConfig* config = nullptr;
    // Appends log time stamp + message to the run log; false (nothing appended)
    // once the run was stopped.
    std::function<bool(std::string_view message)> log;
    // A plain GET: the response body, whatever the status; empty when no
    // response; nothing (std::nullopt) once the run was stopped.
    std::function<std::optional<Fetched>(const std::string& address, PictureUse use)> fetch;
    // Writes a fetched picture to a file, whole. A failed write is logged by the
    // hook (one line with the path and the reason) and reported as NotWritten.
    // Each fetched picture is written at most once.
    std::function<PictureSaved(const std::string& gbkPath, const Fetched& picture)> write;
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
// taobaoSpaceOnly and pictureFailurePolicy. A picture whose file could not be
// written keeps its remote address. first runs the passes; second finds
// the characters that the saving address encodes. False when a hook reported the
// stop or step.stop turned true (descriptionText is then partly done and of no
// further use).
[[nodiscard]] bool downloadDescriptionPictures(std::string& descriptionText, std::string_view title,
                                 PictureStep& step, pattern::PatternMatcher& first,
                                 pattern::PatternMatcher& second);

// Every "imageList" of the reply, in document order up to the first without
// children: fetched and written (also when empty; a file that cannot be written
// keeps its entry). The document is only read. Returns the picture column text,
// or nothing when a hook reported the stop.
[[nodiscard]] std::optional<std::string> downloadMainPictures(const xml::XmlDocument& document, std::string_view title,
                                 std::string_view offerId, PictureStep& step);

// One download the picture steps will ask for, in the order they will ask.
struct PlannedFetch {
    std::string address;
    PictureUse use = PictureUse::Description;
    std::string folder;  // the folder its file goes to (GBK)
};

// The downloads that downloadDescriptionPictures (when withDescription) and
// downloadMainPictures will make for this item under the current settings and
// fetch mode, in their order, assuming every download succeeds (a retry after an
// empty download is not foreseen). Changes neither text nor document; uses the
// matchers as the steps do.
std::vector<PlannedFetch> plannedPictureFetches(std::string_view descriptionText, bool withDescription,
                                                const xml::XmlDocument& document, std::string_view title,
                                                const PictureStep& step, pattern::PatternMatcher& first,
                                                pattern::PatternMatcher& second);

// The millisecond time stamp for the next main picture: the current one, or one
// more than the last one handed out in this process when the clock has not moved
// on, so two main pictures never share a stem.
std::int64_t nextMainPictureMillis();

// "file://" link to a local file, for the description.
std::string localLink(std::string_view path);

}  // namespace caixing::copyrun
