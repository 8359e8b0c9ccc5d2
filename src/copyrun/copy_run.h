// CopyRun: one copy run of the item list into a data package. The window thread
// starts, pauses and stops it; five numbered worker threads take the rows one by
// one and share this state: the row claim (atomic), the record append (one lock),
// the worker-end count (atomic; the fifth call ends the run).
//
// The window's part of a run (message boxes, control states, the completion
// window, the pause caption) goes through CopyRunView, so the same run drives the
// Qt window and the command line. Workers reach the item list, the run log and the
// view only through platform::windowPort().run(...); the window thread never
// waits for a worker.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "copyrun/copy_settings.h"
#include "copyrun/credentials.h"
#include "copyrun/price_rule.h"
#include "platform/progress.h"

namespace caixing::itemlist {
class ItemList;
}
namespace caixing::platform {
class RunLog;
}
namespace caixing::pattern {
class TextPattern;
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
// The body of one worker thread: claims rows until none is left (then calls
// workerEnd) or until a check point reports the stop.
using WorkerBody = std::function<void(CopyRun& run, int threadNumber)>;

class CopyRun {
public:
    static constexpr int kWorkers = 5;
    static constexpr int kMaxRows = 1000;

    // body defaults to the item copy worker (runCopyWorker).
    explicit CopyRun(RunEnvironment env, WorkerBody body = {});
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
    int succeeded() const;
    int failed() const;
    // The records appended so far (with their quote markers).
    std::string packageText() const;
    // Whether the end of the last run wrote the package file.
    bool packageWritten() const { return packageWritten_.load(); }

    // --- worker threads ---
    // The next row number (1-based), or nothing when every row has been handed out.
    std::optional<int> claimRow();
    // Appends one record and counts the item as succeeded, in one step. Refused
    // (false) once the run was stopped.
    bool appendRecord(std::string_view record);
    // Counts a worker that found no row left; the fifth call runs the end of the
    // run (with that worker's thread number, last row and text pattern).
    void workerEnd(int threadNumber, int lastRow, pattern::TextPattern& pattern);
    // Counts one item as finished, copied or not, for the run's progress, and
    // passes the figures to the view unless one went less than 0.1 s ago.
    void itemFinished(bool succeeded);
    // The price rule of this run, as the settings had it at the start.
    const PriceRule& priceRule() const { return priceRule_; }
    // Called before each row claim and each network request: returns true at once
    // while running, waits while paused, returns false once the run was stopped.
    bool checkPoint();
    bool stopped() const { return stopped_->load(); }
    // Turns true at a stop; requests pass it on so a waiting worker is released.
    std::shared_ptr<const std::atomic<bool>> abandonFlag() const { return stopped_; }
    const RunEnvironment& environment() const { return env_; }

private:
    void endOfRun(int threadNumber, int lastRow, pattern::TextPattern& pattern);
    void workerThread(int threadNumber);
    void joinWorkers();
    // Hands the figures to the view on the window thread (not after a stop).
    void reportProgress(platform::ProgressTime now);

    RunEnvironment env_;
    WorkerBody body_;

    std::atomic<int> total_{0};
    std::atomic<int> claimed_{0};
    std::atomic<int> finishedWorkers_{0};
    std::atomic<int> liveWorkers_{0};
    std::atomic<bool> endRan_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> packageWritten_{false};

    mutable std::mutex recordsMutex_;  // packageText_, succeeded_, failed_
    std::string packageText_;
    int succeeded_ = 0;
    int failed_ = 0;

    std::mutex pauseMutex_;
    std::condition_variable pauseChanged_;
    bool paused_ = false;  // under pauseMutex_
    std::shared_ptr<std::atomic<bool>> stopped_ = std::make_shared<std::atomic<bool>>(false);

    PriceRule priceRule_;  // set at the start, read by the workers
    platform::ProgressModel progress_;
    platform::UpdateThrottle progressThrottle_;

    bool captionContinue_ = false;  // window thread only
    std::vector<std::thread> workers_;
};

}  // namespace caixing::copyrun
