/*
 * Downloads one item's pictures into temporary files through a ParallelFetch and hands each one
 * out when its download has ended. The constructor starts every planned download. take finds the
 * first untaken entry with the same address and use, or starts a new download, then waits for it,
 * converts it if needed and returns a Fetched. The Fetched holds a shared TempPicture that removes
 * the file when its last copy goes, unless write has renamed the file into place. The destructor
 * stops the fetcher and then removes the files of entries that were never taken.
 */
#include "copyrun/picture_batch.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "copyrun/picture_convert.h"
#include "platform/file_system.h"
#include "platform/output_location.h"
#include "web/parallel_fetch.h"

namespace caixing::copyrun {
namespace {

// A temporary picture file: removed when the last copy of its picture goes,
// unless it was renamed into place.
struct TempPicture {
    std::string path;  // GBK
    bool placed = false;
    // placed is also set for bodies kept in memory, so only an existing, unwritten temporary file
    // is removed.
    ~TempPicture() {
        if (!placed) platform::fileSystem().remove(platform::fsPath(path));
    }
};

}  // namespace

PictureBatch::PictureBatch(std::vector<PlannedFetch> plan, int inFlight, std::string descriptionFolder,
                           std::string mainFolder, std::shared_ptr<const std::atomic<bool>> abandon)
    : fetch_(std::make_unique<web::ParallelFetch>(inFlight, web::PlainFetchLimits{}, abandon)),
      descriptionFolder_(std::move(descriptionFolder)),
      mainFolder_(std::move(mainFolder)),
      abandon_(std::move(abandon)) {
    for (PlannedFetch& p : plan) start(std::move(p.address), p.use, p.folder);
}

PictureBatch::~PictureBatch() {
    // The fetcher is torn down first, so no transfer is still writing a temporary file when that
    // file is removed below.
    fetch_.reset();  // the transfers still running end here
    // Taken entries are skipped here because their files belong to the TempPicture inside the
    // Fetched that was handed out.
    for (const Entry& e : entries_)
        if (!e.taken) platform::fileSystem().remove(platform::fsPath(e.tempPath));
}

int PictureBatch::start(std::string address, PictureUse use, const std::string& folder) {
    Entry e;
    e.use = use;
    // The temporary file lies in the folder the picture goes to, so write can place it by renaming
    // instead of copying.
    e.tempPath = folder + platform::kPathSeparator + ".picture" + platform::temporarySuffix();
    e.id = fetch_->add(address, platform::fsPath(e.tempPath));
    e.address = std::move(address);
    entries_.push_back(std::move(e));
    // Entries are never removed, so this index stays valid for the life of the batch.
    return static_cast<int>(entries_.size() - 1);
}

std::optional<Fetched> PictureBatch::take(const std::string& address, PictureUse use, bool compressMain,
                                          bool& notDecoded) {
    notDecoded = false;
    // A stopped run takes nothing; the entry stays untaken, so the destructor removes its file.
    if (abandon_ && abandon_->load()) return std::nullopt;
    int index = -1;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (!entries_[i].taken && entries_[i].use == use && entries_[i].address == address) {
            index = static_cast<int>(i);
            break;
        }
    }
    // An address the plan did not foresee, or a second take of the same one, starts a fresh
    // download in the folder for its use.
    if (index < 0) index = start(address, use, use == PictureUse::Main ? mainFolder_ : descriptionFolder_);
    Entry& e = entries_[static_cast<std::size_t>(index)];
    e.taken = true;
    // On the early returns below, temp is released here, which removes the temporary file of a
    // stopped or failed download.
    auto temp = std::make_shared<TempPicture>();
    temp->path = e.tempPath;
    web::FetchedBody body = fetch_->wait(e.id);
    if (body.stopped) return std::nullopt;
    if (body.writeError) {
        Fetched lost;
        lost.writeError = body.writeError;
        return lost;
    }
    // Only a main picture with compressMain gets a byte limit; a limit of 0 converts WebP pictures
    // only.
    const std::uint64_t limit = use == PictureUse::Main && compressMain ? kMainPictureLimitBytes : 0;
    Conversion conversion = Conversion::Unchanged;
    if (body.inMemory) {
        conversion = convertPictureBytes(body.bytes, limit);
        // size and head are read again from the bytes, because the conversion may have replaced
        // them.
        body.size = body.bytes.size();
        body.head = body.bytes.substr(0, web::ParallelFetch::kHeadBytes);
    } else {
        // When it converts, convertPictureFile rewrites the temporary file and updates size and
        // head in place.
        conversion = convertPictureFile(platform::fsPath(e.tempPath), limit, body.size, body.head);
    }
    notDecoded = conversion == Conversion::NotDecoded;
    Fetched picture;
    picture.size = body.size;
    picture.head = std::move(body.head);
    if (body.inMemory) {
        picture.bytes = std::move(body.bytes);
        temp->placed = true;  // there is no file
    } else {
        picture.place = temp;
    }
    return picture;
}

platform::FileWriteResult PictureBatch::write(const std::string& gbkPath, const Fetched& picture, bool synced) {
    if (picture.writeError) {
        platform::FileWriteResult lost;
        lost.failure = platform::WriteFailure::CannotWrite;
        lost.error = picture.writeError;
        return lost;
    }
    auto* temp = static_cast<TempPicture*>(picture.place.get());
    // place is set only for pictures kept in a file, so a null place means the bytes are in
    // memory.
    if (!temp) return platform::writeFile(gbkPath, picture.bytes, synced);
    platform::FileWriteResult result;
    const std::filesystem::path target = platform::fsPath(gbkPath);
    std::error_code ec;
    // A folder at the target path is reported instead of being renamed over.
    if (std::filesystem::is_directory(target, ec)) {
        result.failure = platform::WriteFailure::TargetIsFolder;
        return result;
    }
    if (synced) {
        // The bytes reach the disk before the name does.
        const int fd = ::open(platform::fsPath(temp->path).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0) result.error = std::error_code(errno, std::generic_category());
        if (fd >= 0) ::close(fd);
        if (result.error) {
            result.failure = platform::WriteFailure::CannotWrite;
            return result;
        }
    }
    result.error = platform::fileSystem().rename(platform::fsPath(temp->path), target);
    if (result.error) {
        result.failure = platform::WriteFailure::CannotWrite;
        return result;
    }
    // Only after a successful rename does temp stop removing the file; after any failure the file
    // goes with the last copy of the picture.
    temp->placed = true;
    return result;
}

}  // namespace caixing::copyrun
