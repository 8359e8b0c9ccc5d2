// CopyRun: one copy run of the item list into a data package. The window thread
// starts, pauses and stops it; five numbered worker threads take the rows one by
// one and share this state: the row claim (atomic), the record append (one lock),
// the worker-end count (atomic; the fifth worker out ends the run).
//
// A run keeps a journal (run_journal.h) from its first finished item on, so that
// a run killed midway can be resumed: resume() goes on with the rows that have
// no entry. The journal goes when the package has been written or the run was
// stopped. No lock is held while a worker waits for the window thread.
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
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "copyrun/copy_settings.h"
#include "copyrun/credentials.h"
#include "copyrun/gateway_watch.h"
#include "copyrun/run_journal.h"
#include "copyrun/price_rule.h"
#include "history/copy_history.h"
#include "copyrun/run_config.h"
#include "itemlist/item_list.h"
#include "platform/mutex.h"
#include "platform/progress.h"

namespace caixing::platform {
class FileLock;
class RunLog;
}

namespace caixing::copyrun {

// The gateway refused every key: the run was stopped (its journal kept, so a
// later run goes on with the unfinished rows) or paused (every key at its call
// limit). summary says so in one line (GBK), the refusal included.
struct RefusalHold {
    bool paused = false;
    GatewayRefusal refusal;
    std::string summary;
};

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
    // The end of the run has begun writing the package: from now on "停止"
    // has no effect (setRunning(false) follows when the run is over).
    virtual void packageWriteStarted() {}
    // The run's figures: once at the start, as items finish (at most ten times a
    // second), and once more when the last item has finished. The controls'
    // return to their idle states (setRunning(false)) ends them.
    virtual void progressChanged(const platform::ProgressSnapshot& snapshot) { (void)snapshot; }
    // The gateway refused every key (RefusalHold); the log already says so.
    // Comes after the stop or the pause has taken effect.
    virtual void refusedEveryKey(const RefusalHold& hold) { (void)hold; }
};

// What a run reads and changes besides its own state. Everything is owned by the
// caller and outlives the run.
// A run reads settings only in start() and resume(), to take its RunConfig.
struct RunEnvironment {
    itemlist::ItemList& items;
    platform::RunLog& log;
    CopySettings& settings;
    const CredentialPool& credentials;
    CopyRunView& view;
    std::string gatewayHost;  // openApiGatewayHost of the site settings
    // Where the journals of runs live (native, the program's own); empty: the
    // run keeps none.
    std::filesystem::path journalFolder = {};
    JournalOrigin origin = JournalOrigin::Program;
    // The list file the run's rows came from (native); the package may not be it.
    std::filesystem::path listFile = {};
    // Where each copied offer is recorded, beside its journal entry (which holds
    // the record too); null: nowhere. The run flushes it when it ends or stops,
    // and a resumed run records the journaled offers it does not hold. A history
    // that refuses a record is said once in the log; the run goes on.
    history::HistorySink* history = nullptr;
    // Offer replies read before the run (offer ID -> the reply body as it was
    // received), e.g. by a shop sync that compared them with the history. A row
    // whose offer has one takes it in place of its first offer request; a retry
    // after an error reply asks the gateway as always. Null: every row asks.
    // Only read during the run (by every worker at once).
    const std::unordered_map<std::string, std::string>* readReplies = nullptr;
};

class CopyRun;

// What a row body tells its worker loop.
enum class RowResult {
    Copied,   // the item's record went into the package: the loop goes on
    Failed,   // the item was not copied: the loop goes on
    Refused,  // not copied, every key refused: the loop goes on; not journaled, so a resumed run asks again
    Stopped,  // the body met the stop: the worker ends without any further effect
};
// The work of one worker on one row: its number (1-based) and the row as the run
// copied it at the start. It reaches the run log and the view only through the
// window port, reads its settings from CopyRun::config(), calls CopyRun::checkPoint()
// before each network request, counts a copied item with appendRecord() (and
// returns Copied for it), and returns Stopped as soon as a check point, a request
// or appendRecord() reports the stop. An exception that leaves it fails that row
// (the loop logs it and goes on with the next row).
using RowBody = std::function<RowResult(int row, const itemlist::ItemRow& item)>;
// Makes the row body of worker threadNumber (1..kWorkers). Called once on that
// worker's thread, before its first check point, so a body may keep state of its
// own worker (credential rotation, parsers). A worker whose factory returns an
// empty body or throws claims no row (the other workers take them all).
using RowBodyFactory = std::function<RowBody(CopyRun& run, int threadNumber)>;

class CopyRun {
public:
    static constexpr int kWorkers = 5;
    static constexpr int kMaxRows = 1000;
    // Room the package text is given up front for `rows` more records: enough for
    // records of long descriptions, so that no append moves (and copies, under the
    // records lock) the whole package. Only address space until records fill it.
    static constexpr std::size_t kRecordRoom = 64 * 1024;
    static constexpr std::size_t packageReserve(std::size_t rows) { return rows * kRecordRoom; }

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
    // Goes on with the unfinished run of a journal (opened.found is Ready): the
    // list becomes the journal's rows, the run's settings the journal's (the save
    // path and the package kind also go into the settings, so the window shows
    // them); the rows it holds an entry for are not copied again and their records
    // come first in the package, in the journal's order. Takes over the journal.
    // False (the journal left as it is) while a run is going or when the journal
    // is not Ready.
    bool resume(RunJournal::Opened opened);
    // A lock on the package that the caller took (lockPackage) before the start,
    // to be held by the next start() or resume() in place of taking its own.
    void holdPackageLock(std::unique_ptr<platform::FileLock> lock);
    // The click on the pause button: pauses or lets the workers go on, by caption.
    void togglePause();
    // The click on "停止": every worker ends at its next check point without any
    // further effect; a request in progress is abandoned; the end of the run, if
    // it has begun, stops before the package write. Returns at once; the
    // controls return to their idle states (view.setRunning(false)) once the
    // workers have ended. No effect once the package write has begun.
    void stop() EXCLUDES(pauseMutex_);
    // A stop that keeps the run's journal (the list and the finished items), so
    // that a later start of the same package can go on with it.
    void stopKeepingJournal() EXCLUDES(pauseMutex_);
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
    // Appends the record of row (1-based) and counts the item as succeeded, in
    // one step; then journals it and, given the offer's snapshot, records it in
    // the run's history. The row is then one of the run's copied rows, which the
    // end of the run deletes from the list. Refused (false) once the run was
    // stopped.
    bool appendRecord(int row, std::string_view record, const history::OfferSnapshot* offer = nullptr)
        EXCLUDES(recordsMutex_, journalMutex_);
    // Called by the loop before each row claim and by the body before each
    // network request: returns true at once while running, waits while paused,
    // returns false once the run was stopped.
    bool checkPoint() EXCLUDES(pauseMutex_);
    // The settings of this run, as they were at its start (or in its journal).
    // Set before the workers start, then only read.
    const RunConfig& config() const { return config_; }
    // The price rule of this run, as the settings had it at the start.
    const PriceRule& priceRule() const { return config_.priceRule; }
    // The run's rows (row k at index k - 1). Set before the workers start.
    const std::vector<itemlist::ItemRow>& rows() const { return runRows_; }
    bool stopped() const { return stopped_->load(); }
    // The run log of workers: appends log time stamp + message unless the run was
    // stopped (checked on the window thread, where the stop happens). False, with
    // nothing logged, when it was stopped.
    bool logUnlessStopped(std::string_view message);
    // Turns true at a stop; requests pass it on so a waiting worker is released.
    std::shared_ptr<const std::atomic<bool>> abandonFlag() const { return stopped_; }
    const RunEnvironment& environment() const { return env_; }
    // What the gateway said during this run (reset at each start).
    GatewayWatch& gatewayWatch() { return gatewayWatch_; }
    // Every key was refused in a way that ends the run: logs the summary, stops
    // keeping the journal and tells the view. Nothing once the run was stopped.
    void stopForRefusal(const GatewayRefusal& refusal);
    // Every key is at its call limit: logs the summary, pauses the run as the
    // pause button does and tells the view; nothing when the run is paused or
    // stopped already.
    void pauseForRefusal(const GatewayRefusal& refusal);

private:
    // The window thread's part of start() and resume(), with the run's settings.
    bool begin(RunJournal::Opened* resumed, RunConfig config) EXCLUDES(recordsMutex_, journalMutex_);
    // The next row number (1-based), or nothing when every row has been handed out.
    std::optional<int> claimRow();
    // Whether row already has its outcome (a record, or its failure journaled).
    bool rowFinished(int row) const EXCLUDES(recordsMutex_);
    // Writes the entry of a finished row to the journal, making the journal at
    // the first entry. A journal that cannot be written is logged once; the run
    // goes on without it.
    void journalEntry(const JournalEntry& entry) EXCLUDES(journalMutex_);
    // Records a copied offer in the history; the first refusal is logged and
    // ends the history of this run.
    void historyEntry(const history::OfferSnapshot& offer);
    // Writes the records the history keeps back (the run ends or stops): a
    // failure is logged, once for the run, even after a stop.
    void flushHistory();
    // Sets the run's package path and kind ("taobao" or "business") on a
    // history record.
    void namePackage(history::OfferSnapshot& offer) const;
    // Deletes the run's journal (the run is over or was stopped).
    void dropJournal() EXCLUDES(journalMutex_);
    // Lets go of the run's journal and leaves it on disk (the package could not
    // be written: a later start can write it from the journal).
    void releaseJournal() EXCLUDES(journalMutex_);
    // The end of the run gives up before the package write: a stop came.
    void endStopped();
    // Counts a worker that found no row left; the fifth call runs the end of the
    // run (with that worker's thread number and last row).
    void workerEnd(int threadNumber, int lastRow);
    // Counts one row as finished, copied or not, for the run's progress, and
    // passes the figures to the view unless it had some less than 0.1 s ago.
    void itemFinished(bool succeeded);
    void endOfRun(int threadNumber, int lastRow) EXCLUDES(recordsMutex_, pauseMutex_);
    // Deletes the run's copied rows from the list (window thread).
    void deleteCopiedRows() EXCLUDES(recordsMutex_);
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

    // The rows to hand out, in order (all rows of a new run; those without a
    // journal entry of a resumed one); claimed_ counts into it. Set before the
    // workers start.
    std::vector<int> pendingRows_;
    // The run's rows as the journal holds them. Set before the workers start.
    std::vector<itemlist::ItemRow> runRows_;

    mutable platform::Mutex recordsMutex_;
    std::string packageText_ GUARDED_BY(recordsMutex_);
    std::vector<std::size_t> recordSizes_ GUARDED_BY(recordsMutex_);  // packageText_'s records, in order
    int succeeded_ GUARDED_BY(recordsMutex_) = 0;
    int failed_ GUARDED_BY(recordsMutex_) = 0;
    std::vector<bool> finished_ GUARDED_BY(recordsMutex_);  // per row: its outcome is known
    std::vector<bool> copied_ GUARDED_BY(recordsMutex_);    // per row: its record is in the package

    platform::Mutex journalMutex_;
    std::unique_ptr<RunJournal> journal_ GUARDED_BY(journalMutex_);
    bool journalFailed_ GUARDED_BY(journalMutex_) = false;  // no journal for this run any more
    std::atomic<bool> historyFailed_{false};  // no history for this run any more

    platform::Mutex pauseMutex_;
    platform::CondVar pauseChanged_;
    bool paused_ GUARDED_BY(pauseMutex_) = false;
    bool writing_ GUARDED_BY(pauseMutex_) = false;  // the package write has begun: no more stop
    // The flag itself is atomic (a stop stores it under pauseMutex_ so a waiting
    // check point cannot miss it); the pointer is replaced only by start(), when
    // no worker of the previous run is left.
    std::shared_ptr<std::atomic<bool>> stopped_ = std::make_shared<std::atomic<bool>>(false);

    GatewayWatch gatewayWatch_;
    std::atomic<bool> keepJournal_{false};  // the stop keeps the journal (set before stopped_)
    RunConfig config_;  // set by start() before the workers begin, then only read
    std::string resumeNote_;  // resume(): where the journal's settings differ from the current ones
    platform::ProgressModel progress_;
    platform::UpdateThrottle progressThrottle_;

    // Window thread only: start(), stop(), togglePause(), the destructor.
    bool captionContinue_ = false;
    std::vector<std::thread> workers_;
    // The lock on the package, from the start until the controls return to
    // their idle states (runs with a journal folder only).
    std::unique_ptr<platform::FileLock> heldLock_;
    std::unique_ptr<platform::FileLock> packageLock_;
};

}  // namespace caixing::copyrun
