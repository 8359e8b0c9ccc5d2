// One transfer on a thread of its own while the caller waits: the mechanism under
// the engine's profiles and the plain fetch. Internal to this library.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "web/transfer.h"

namespace caixing::web::detail {

// What the caller and the worker thread share for one request. Owned jointly
// (shared_ptr): after a time-out or abandonment the caller raises abort and lets
// go; the transfer then stops at its next progress call and the worker finishes
// with the slot on its own, so it never touches freed memory.
struct RequestSlot {
    TransferPlan plan;
    // Runs on the worker after a transfer that was not aborted, before the caller
    // is told (cookie parsing and storing belong here).
    std::function<void(TransferResult&)> finish;
    std::atomic<bool> abort{false};

    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;
    std::chrono::steady_clock::time_point finishedAt;
    TransferResult result;  // read by the caller only after a Finished outcome
};

enum class Outcome { Finished, TimedOut, Abandoned, NoThread };

// Starts the worker and waits for it: at most timeoutSeconds (0: no limit of its
// own), processing pending window messages every few milliseconds when pump is
// set, and stopping at once when abandon turns true. A worker that finishes after
// the deadline counts as timed out. On any outcome but Finished the transfer is
// abandoned and its thread ends by itself.
Outcome runOnThread(const std::shared_ptr<RequestSlot>& slot, int timeoutSeconds, bool pump,
                    const std::atomic<bool>* abandon);

}  // namespace caixing::web::detail
