// Plain fetches (see plain_fetch.h) run side by side on the calling thread: one
// libcurl multi handle per thread, at most a given number of transfers in flight,
// connections kept open per host between batches (HTTP/2 where the server offers
// it over TLS), each body streamed into a file as it arrives so that a download
// holds no more than libcurl's buffer in memory.
//
// Everything happens on the thread that made the ParallelFetch: transfers move
// only while that thread is inside wait(). Nothing here throws.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "web/plain_fetch.h"

namespace caixing::web {

// What became of one download.
struct FetchedBody {
    bool stopped = false;     // the abandon flag ended it (or the batch ended first)
    std::uint64_t size = 0;   // bytes of the body; 0 for a failed download, as for the plain fetch
    std::string head;         // the first bytes of the body (up to kHeadBytes)
    bool inMemory = false;    // the body is in bytes, not in the file (the file could not be created)
    std::string bytes;        // the body when inMemory
    std::error_code writeError;  // the file refused the body (a full disk): lost, not an empty download
};

class ParallelFetch {
public:
    static constexpr std::size_t kHeadBytes = 16;

    // limit: transfers in flight at once (at least 1). abandon: when it turns
    // true, every download still running ends as stopped.
    ParallelFetch(int limit, PlainFetchLimits limits = {}, std::shared_ptr<const std::atomic<bool>> abandon = {});
    ~ParallelFetch();  // ends the transfers still running; their files stay as they are
    ParallelFetch(const ParallelFetch&) = delete;
    ParallelFetch& operator=(const ParallelFetch&) = delete;

    // Queues a GET of address whose body goes into file (created or emptied
    // when its transfer starts; through platform's file system). When the file
    // cannot be created, the body is kept in memory instead. A failed download
    // leaves the file empty. Returns the download's number (0, 1, ...).
    int add(std::string address, std::filesystem::path file);

    // Moves the transfers (in the order they were added, up to the limit) until
    // download id has ended, and returns what became of it.
    FetchedBody wait(int id);

    // How many transfers this thread has started through any ParallelFetch (for tests).
    static std::uint64_t startedOnThisThread();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace caixing::web
