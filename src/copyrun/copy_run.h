// CopyRun: one copy run of the item list into a data package. The window thread
// starts, pauses and stops it; five numbered worker threads take the rows one by
// one and share this state: the row claim (atomic), the record append (one lock),
// the worker-end count (atomic; the fifth worker out ends the run).
//
// CopyRun runs the worker loop itself: check point, claim a row, the row body,
// and again; when no row is left, the worker end. What one row takes (the offer
// request, the pictures, the record) is the row body, made per worker by an
// injected factory (the item copy worker unless a test gives another). A stop is
// a value the body returns, never an exception.
//
// The window's part of a run (message boxes, control states, the completion
// window, the pause caption) goes through CopyRunView, so the same run drives the
// Qt window and the command line. Workers reach the item list, the run log and the
// view only through platform::windowPort().run(...); the window thread never
// waits for a worker.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "copyrun/copy_settings.h"
#include "copyrun/credentials.h"
#include "copyrun/price_rule.h"
#include "platform/mutex.h"
#include "platform/progress.h"

namespace caixing::itemlist {
class ItemList;
}
namespace caixing::platform {
class RunLog;
}

namespace caixing::copyrun {

// The window's side of a run. Every call comes on the window thread; texts are GBK.
class CopyRunView {
public:
    virtual ~CopyRunView() = default;
    // A message box with an OK button.
    virtual void showMessage(std::string_view title, std::string_view text) = 0;
    // The control states during a run (true) and after it (false).
    virtual void setRunning(bool running) = 0;
    // The completion window "复制完成！" with the three figures.
    virtual void showCompletion(int total, int succeeded, int failed) = 0;
    // The caption of the pause button: "继续" when paused is true, else "暂停".
    virtual void pauseCaptionChanged(bool paused) = 0;
    // The run's figures: once at the start, as items finish (at most ten times a
    // second), and once more when the last item has finished. The controls'
    // return to their idle states (setRunning(false)) ends them.
    virtual void progressChanged(const platform::ProgressSnapshot& snapshot) { (void)snapshot; }
};

// What a run reads and changes besides its own state. Everything is owned by the
// caller and outlives the run.
struct RunEnvironment {
    itemlist::ItemList& items;
    platform::RunLog& log;
    CopySettings& settings;
    const CredentialPool& credentials;
    CopyRunView& view;
    std::string gatewayHost;  // openApiGatewayHost of the site settings
};

class CopyRun;

// What a row body tells its worker loop.
enum class RowResult {
    Copied,   // the item's record went into the package: the loop goes on
    Failed,   // the item was not copied: the loop goes on
    Stopped,  // the body met the stop: the worker ends without any further effect
};
// The work of one worker on one row (1-based). It reaches the item list, the run
// log and the view only through the window port, calls CopyRun::checkPoint()
// before each network request, counts a copied item with appendRecord() (and
// returns Copied for it), and returns Stopped as soon as a check point, a request or appendRecord() reports
// the stop. It must not throw.
using RowBody = std::function<RowResult(int row)>;
// Makes the row body of worker threadNumber (1..kWorkers). Called once on that
// worker's thread, before its first check point, so a body may keep state of its
// own worker (credential rotation, parsers).
using RowBodyFactory = std::function<RowBody(CopyRun& run, int threadNumber)>;

class CopyRun {
public:
    static constexpr int kWorkers = 5;
    static constexpr int kMaxRows = 1000;

    // rowBodies defaults to the item copy worker (makeCopyWorker).
    explicit CopyRun(RunEnvironment env, RowBodyFactory rowBodies = {});
    // Stops a run still going and waits for its workers, letting the window
    // thread's pending tasks run meanwhile. Call on the window thread.
    ~CopyRun();
    CopyRun(const CopyRun&) = delete;
    CopyRun& operator=(const CopyRun&) = delete;

    // --- window thread ---
    // The click on "开始": the checks, the list preparation, five workers. Returns
    // true when a run started. Ignored (false) while a run is going.
    bool start();
    // The click on the pause button: pauses or lets the workers go on, by caption.
    void togglePause();
    // The click on "停止": every worker ends at its next check point without any
    // further effect; a request in progress is abandoned. Returns at once; the
    // controls return to their idle states (view.setRunning(false)) once the
    // workers have ended.
    void stop();
    // True from a start until the controls have returned to their idle states.
    bool running() const { return running_.load(); }
    bool pauseCaptionIsContinue() const { return captionContinue_; }

    // Figures of the current or last run (kept until the next start).
    int total() const { return total_.load(); }
    int succeeded() const EXCLUDES(recordsMutex_);
    int failed() const EXCLUDES(recordsMutex_);
    // The records appended so far (with their quote markers).
    std::string packageText() const EXCLUDES(recordsMutex_);
    // Whether the end of the last run wrote the package file.
    bool packageWritten() const { return packageWritten_.load(); }

    // --- row bodies (worker threads) ---
    // Appends one record and counts the item as succeeded, in one step. Refused
    // (false) once the run was stopped.
    bool appendRecord(std::string_view record) EXCLUDES(recordsMutex_);
    // Called by the loop before each row claim and by the body before each
    // network request: returns true at once while running, waits while paused,
    // returns false once the run was stopped.
    bool checkPoint() EXCLUDES(pauseMutex_);
    // The price rule of this run, as the settings had it at the start.
    const PriceRule& priceRule() const { return priceRule_; }
    bool stopped() const { return stopped_->load(); }
    // Turns true at a stop; requests pass it on so a waiting worker is released.
    std::shared_ptr<const std::atomic<bool>> abandonFlag() const { return stopped_; }
    const RunEnvironment& environment() const { return env_; }

private:
    // The next row number (1-based), or nothing when every row has been handed out.
    std::optional<int> claimRow();
    // Counts a worker that found no row left; the fifth call runs the end of the
    // run (with that worker's thread number and last row).
    void workerEnd(int threadNumber, int lastRow);
    // Counts one row as finished, copied or not, for the run's progress, and
    // passes the figures to the view unless it had some less than 0.1 s ago.
    void itemFinished(bool succeeded);
    void endOfRun(int threadNumber, int lastRow) EXCLUDES(recordsMutex_);
    void workerThread(int threadNumber);
    void joinWorkers();
    // Hands the figures to the view on the window thread (not after a stop).
    void reportProgress(platform::ProgressTime now);

    RunEnvironment env_;
    RowBodyFactory rowBodies_;

    std::atomic<int> total_{0};
    std::atomic<int> claimed_{0};
    std::atomic<int> finishedWorkers_{0};
    std::atomic<int> liveWorkers_{0};
    std::atomic<bool> endRan_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> packageWritten_{false};

    mutable platform::Mutex recordsMutex_;
    std::string packageText_ GUARDED_BY(recordsMutex_);
    int succeeded_ GUARDED_BY(recordsMutex_) = 0;
    int failed_ GUARDED_BY(recordsMutex_) = 0;

    platform::Mutex pauseMutex_;
    platform::CondVar pauseChanged_;
    bool paused_ GUARDED_BY(pauseMutex_) = false;
    // The flag itself is atomic (a stop stores it under pauseMutex_ so a waiting
    // check point cannot miss it); the pointer is replaced only by start(), when
    // no worker of the previous run is left.
    std::shared_ptr<std::atomic<bool>> stopped_ = std::make_shared<std::atomic<bool>>(false);

    PriceRule priceRule_;  // set by start() before the workers begin, then only read
    platform::ProgressModel progress_;
    platform::UpdateThrottle progressThrottle_;

    // Window thread only: start(), stop(), togglePause(), the destructor.
    bool captionContinue_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace caixing::copyrun
