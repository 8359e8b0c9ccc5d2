// The downloads of one item's pictures, started together when the item's picture
// steps begin: up to the fetch mode's number in flight on the worker's thread,
// each streamed into a temporary file in the folder its picture goes to, and
// handed to the steps one by one in the order they ask (see plannedPictureFetches).
// A written picture is its temporary file renamed; a picture that is not written
// has its temporary file removed.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "copyrun/pictures.h"
#include "platform/paths.h"

namespace caixing::web {
class ParallelFetch;
}

namespace caixing::copyrun {

class PictureBatch {
public:
    // plan: the downloads the steps will ask for, started at once in this order.
    // descriptionFolder and mainFolder hold the temporary files of downloads the
    // plan did not foresee (a second try). abandon: the run's stop flag.
    PictureBatch(std::vector<PlannedFetch> plan, int inFlight, std::string descriptionFolder,
                 std::string mainFolder, std::shared_ptr<const std::atomic<bool>> abandon);
    ~PictureBatch();  // ends what is still running; removes what was never taken
    PictureBatch(const PictureBatch&) = delete;
    PictureBatch& operator=(const PictureBatch&) = delete;

    // The first planned download of address for use that was not taken yet, or a
    // new download when there is none, once it has ended. Nothing when the run
    // was stopped meanwhile. A WebP picture comes as a JPEG, and so does a main
    // picture above kMainPictureLimitBytes when compressMain (under that limit);
    // notDecoded is set when such a picture could not be decoded (it then comes
    // as it was).
    std::optional<Fetched> take(const std::string& address, PictureUse use, bool compressMain, bool& notDecoded);

    // Writes a picture from take() to gbkPath: its temporary file is renamed (or
    // its bytes, when they were kept in memory, are written).
    static platform::FileWriteResult write(const std::string& gbkPath, const Fetched& picture, bool synced = false);

private:
    struct Entry {
        std::string address;
        PictureUse use;
        std::string tempPath;  // GBK
        int id = -1;
        bool taken = false;
    };
    int start(std::string address, PictureUse use, const std::string& folder);

    std::unique_ptr<web::ParallelFetch> fetch_;
    std::vector<Entry> entries_;
    std::string descriptionFolder_, mainFolder_;
    std::shared_ptr<const std::atomic<bool>> abandon_;
};

}  // namespace caixing::copyrun
