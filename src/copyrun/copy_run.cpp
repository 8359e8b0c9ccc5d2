#include "copyrun/copy_run.h"

#include <chrono>
#include <exception>

#include "copyrun/copy_worker.h"
#include "copyrun/description.h"
#include "copyrun/package.h"
#include "copyrun/package_check.h"
#include "itemlist/item_list.h"
#include "pattern/text_pattern.h"
#include "platform/clock.h"
#include "platform/output_location.h"
#include "platform/paths.h"
#include "platform/run_log.h"
#include "platform/window_port.h"
#include "text/bytes.h"
#include "text/codepage.h"

namespace caixing::copyrun {

using platform::windowPort;
using text::dec;
using text::gbk;

CopyRun::CopyRun(RunEnvironment env, RowBodyFactory rowBodies)
    : env_(std::move(env)), rowBodies_(rowBodies ? std::move(rowBodies) : RowBodyFactory(makeCopyWorker)) {}

CopyRun::~CopyRun() {
    stop();
    // Workers may be waiting for the window thread (this one): keep serving it.
    while (liveWorkers_.load() > 0) {
        windowPort().processPendingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    joinWorkers();
}

void CopyRun::joinWorkers() {
    for (auto& t : workers_)
        if (t.joinable()) t.join();
    workers_.clear();
}

bool CopyRun::start() { return begin(nullptr, takeRunConfig(env_.settings)); }

bool CopyRun::resume(RunJournal::Opened opened) {
    if (running_.load() || opened.found != RunJournal::Found::Ready || !opened.journal) return false;
    const JournalRun& journaled = opened.contents.run;
    if (journaled.rows.empty() || journaled.rows.size() > static_cast<std::size_t>(kMaxRows) ||
        journaled.config.savePath.empty())
        return false;
    for (const itemlist::ItemRow& row : journaled.rows)
        if (row.itemId.empty()) return false;
    env_.items.replaceAll(journaled.rows);
    env_.settings.setSavePathAndDerive(journaled.config.savePath);
    if (journaled.config.kind != OutputKind::Unset) env_.settings.setOutputKind(journaled.config.kind);
    // A journal that stored only the package kind and path goes on with the
    // other settings as they are now.
    RunConfig config = journaled.wholeConfig ? journaled.config : takeRunConfig(env_.settings);
    if (config.kind == OutputKind::Unset) config.kind = env_.settings.outputKind();
    return begin(&opened, std::move(config));
}

bool CopyRun::begin(RunJournal::Opened* resumed, RunConfig config) {
    if (running_.load()) return false;
    itemlist::ItemList& items = env_.items;
    if (items.rowCount() == 0) return false;
    if (config.savePath.empty()) {
        env_.view.showMessage(gbk("提示"), gbk("请检查保存的文件名是否正确！"));
        return false;
    }
    if (items.rowCount() > kMaxRows) {
        env_.view.showMessage(gbk("提示"),
                              gbk("每次采集数量不超过1000个，如超过，请按帮助拆分为几次分别采集！"));
        return false;
    }
    // Workers of the previous run have all made their last window call by now
    // (the controls flipped back through them); their threads are ending.
    joinWorkers();
    config_ = std::move(config);

    for (int i = items.rowCount() - 1; i >= 0; --i)
        if (items.row(i).itemId.empty()) items.deleteRow(i);
    const int n = items.rowCount();
    env_.log.line(gbk("  去除空ID宝贝【实际宝贝数量为") + dec(n) + gbk("  个宝贝】\r\n"));
    items.updateItemCount();
    total_ = n;
    runRows_ = items.rows();
    // One rule for the whole run, logged once.
    if (config_.priceRule.enabled)
        env_.log.line(gbk("  价格规则：") + describePriceRule(config_.priceRule) + "\r\n");

    claimed_ = 0;
    finishedWorkers_ = 0;
    endRan_ = false;
    packageWritten_ = false;
    std::vector<bool> finished(static_cast<std::size_t>(n), false);
    std::vector<bool> copiedRows(static_cast<std::size_t>(n), false);
    std::string records;
    int copied = 0;
    if (resumed) {
        for (const JournalEntry& e : resumed->contents.entries) {
            finished[static_cast<std::size_t>(e.row - 1)] = true;
            if (!e.record) continue;
            records += *e.record;
            ++copied;
            // Removed with the rows copied now at the end of the run.
            copiedRows[static_cast<std::size_t>(e.row - 1)] = true;
        }
    }
    pendingRows_.clear();
    for (int row = 1; row <= n; ++row)
        if (!finished[static_cast<std::size_t>(row - 1)]) pendingRows_.push_back(row);
    {
        platform::MutexLock lock(recordsMutex_);
        succeeded_ = copied;
        failed_ = 0;
        packageText_ = std::move(records);
        finished_ = std::move(finished);
        copied_ = std::move(copiedRows);
    }
    {
        platform::MutexLock lock(journalMutex_);
        journalFailed_ = env_.journalFolder.empty();
        if (resumed) {
            journal_ = std::move(resumed->journal);
        } else {
            journal_.reset();
            // A journal left behind for this package belongs to a run that the
            // user chose not to go on with.
            if (!journalFailed_) {
                RunJournal::Opened old =
                    RunJournal::open(journalPath(env_.journalFolder, config_.savePath));
                if (old.journal) old.journal->remove();
            }
        }
    }
    if (resumed)
        env_.log.line(gbk("  继续上次没有完成的复制：已完成 ") + dec(n - static_cast<int>(pendingRows_.size())) +
                      "/" + dec(n) + gbk(" 个宝贝\r\n"));
    {
        platform::MutexLock lock(pauseMutex_);
        paused_ = false;
        writing_ = false;
    }
    stopped_ = std::make_shared<std::atomic<bool>>(false);
    keepJournal_ = false;
    gatewayWatch_.reset();

    // The picture folder; a failure shows later as picture files not written.
    platform::createDirectory(config_.pictureFolder);

    const platform::ProgressTime now = platform::progressNow();
    progress_.start(n, now);
    // A resumed run's journaled rows, the failed ones among them too, so the last
    // figures agree with the completion window.
    progress_.setDone(n - static_cast<int>(pendingRows_.size()));
    progress_.setFailed(n - static_cast<int>(pendingRows_.size()) - copied);
    progressThrottle_.reset();
    progressThrottle_.take(now);

    running_ = true;
    liveWorkers_ = kWorkers;
    for (int j = 1; j <= kWorkers; ++j) workers_.emplace_back([this, j] { workerThread(j); });
    env_.view.setRunning(true);
    env_.view.progressChanged(progress_.snapshot(now));
    return true;
}

void CopyRun::workerThread(int threadNumber) {
    // A worker whose body cannot be made (out of memory) claims no row; the
    // others copy them.
    RowBody body;
    try {
        body = rowBodies_(*this, threadNumber);
    } catch (const std::exception&) {
    } catch (...) {
    }
    int lastRow = 0;
    while (checkPoint()) {
        const std::optional<int> row = body ? claimRow() : std::nullopt;
        if (!row) {
            workerEnd(threadNumber, lastRow);
            break;
        }
        lastRow = *row;
        // Whatever one item throws (out of memory, a file-system error, a bad
        // index) fails that item, not the worker or the process.
        RowResult result = RowResult::Failed;
        std::string error;
        try {
            result = body(*row, runRows_[static_cast<std::size_t>(*row - 1)]);
        } catch (const std::exception& e) {
            error = e.what();
        } catch (...) {
            error = "unknown exception";
        }
        if (result == RowResult::Stopped) break;
        // Logged as the item's error, then as done (as a failed item is).
        if (!error.empty() &&
            (!logUnlessStopped(gbk("线程：") + dec(threadNumber) + gbk("  第") + dec(*row) + gbk("个宝贝出错：") +
                               text::utf8ToGbk(error) + "\r\n") ||
             !logUnlessStopped(gbk(" 线程：") + dec(threadNumber) + gbk(" 第：") + dec(*row) + "/" + dec(total()) +
                               gbk(" 个宝贝 下载完成！\r\n"))))
            break;
        if (!stopped() && !rowFinished(*row) && result != RowResult::Refused) journalEntry({*row, std::nullopt});
        itemFinished(result == RowResult::Copied);
    }
    // The last worker out of a stopped run returns the controls to their idle
    // states; after a normal end the end of the run has done so.
    if (liveWorkers_.fetch_sub(1) == 1 && !endRan_.load()) {
        if (keepJournal_.load()) releaseJournal();
        else dropJournal();
        windowPort().run([this] {
            running_ = false;
            env_.view.setRunning(false);
        });
    }
}

void CopyRun::togglePause() {
    if (!captionContinue_) {
        platform::MutexLock lock(pauseMutex_);
        paused_ = true;
    } else {
        {
            platform::MutexLock lock(pauseMutex_);
            paused_ = false;
        }
        pauseChanged_.notifyAll();
    }
    captionContinue_ = !captionContinue_;
    env_.view.pauseCaptionChanged(captionContinue_);
}

void CopyRun::stop() {
    if (!running_.load()) return;
    {
        platform::MutexLock lock(pauseMutex_);
        if (writing_) return;  // the package is being written: too late
        stopped_->store(true);
    }
    pauseChanged_.notifyAll();
}

void CopyRun::stopKeepingJournal() {
    if (!running_.load()) return;
    keepJournal_ = true;
    stop();
}

void CopyRun::stopForRefusal(const GatewayRefusal& refusal) {
    RefusalHold hold{false, refusal, holdSummary(false, refusal)};
    const std::string line = platform::logTimeStamp() + "  " + hold.summary + "\r\n";
    windowPort().run([&] {
        if (stopped()) return;
        env_.log.append(line);
        stopKeepingJournal();
        env_.view.refusedEveryKey(hold);
    });
}

void CopyRun::pauseForRefusal(const GatewayRefusal& refusal) {
    RefusalHold hold{true, refusal, holdSummary(true, refusal)};
    const std::string line = platform::logTimeStamp() + "  " + hold.summary + "\r\n";
    windowPort().run([&] {
        if (stopped() || captionContinue_) return;
        env_.log.append(line);
        togglePause();
        env_.view.refusedEveryKey(hold);
    });
}

bool CopyRun::checkPoint() {
    platform::MutexLock lock(pauseMutex_);
    while (paused_ && !stopped_->load()) pauseChanged_.wait(pauseMutex_);
    return !stopped_->load();
}

std::optional<int> CopyRun::claimRow() {
    int c = claimed_.load();
    const int t = static_cast<int>(pendingRows_.size());
    while (c < t) {
        if (claimed_.compare_exchange_weak(c, c + 1)) return pendingRows_[static_cast<std::size_t>(c)];
    }
    return std::nullopt;
}

bool CopyRun::appendRecord(int row, std::string_view record) {
    {
        platform::MutexLock lock(recordsMutex_);
        if (stopped_->load()) return false;
        packageText_.append(record);
        ++succeeded_;
        if (row >= 1 && static_cast<std::size_t>(row) <= finished_.size()) {
            finished_[static_cast<std::size_t>(row - 1)] = true;
            copied_[static_cast<std::size_t>(row - 1)] = true;
        }
    }
    journalEntry({row, std::string(record)});
    return true;
}

bool CopyRun::rowFinished(int row) const {
    platform::MutexLock lock(recordsMutex_);
    return row >= 1 && static_cast<std::size_t>(row) <= finished_.size() && finished_[static_cast<std::size_t>(row - 1)];
}

void CopyRun::journalEntry(const JournalEntry& entry) {
    std::string why;
    {
        platform::MutexLock lock(journalMutex_);
        if (journalFailed_) return;
        if (!journal_) {
            JournalRun run;
            run.origin = env_.origin;
            run.config = config_;
            run.rows = runRows_;
            journal_ = RunJournal::create(journalPath(env_.journalFolder, run.config.savePath), run, why);
        }
        if (journal_ && journal_->append(entry, why)) return;
        journalFailed_ = true;
    }
    // Said once; outside the lock, since the log waits for the window thread.
    if (!why.empty()) logUnlessStopped(gbk("  ") + why + gbk("（这次复制中断后不能继续）\r\n"));
}

void CopyRun::dropJournal() {
    platform::MutexLock lock(journalMutex_);
    if (journal_) journal_->remove();
    journal_.reset();
}

void CopyRun::releaseJournal() {
    platform::MutexLock lock(journalMutex_);
    journal_.reset();
}

bool CopyRun::logUnlessStopped(std::string_view message) {
    bool stopped = false;
    const std::string line = platform::logTimeStamp() + std::string(message);
    windowPort().run([&] {
        stopped = stopped_->load();
        if (!stopped) env_.log.append(line);
    });
    return !stopped;
}

int CopyRun::succeeded() const {
    platform::MutexLock lock(recordsMutex_);
    return succeeded_;
}

int CopyRun::failed() const {
    platform::MutexLock lock(recordsMutex_);
    return failed_;
}

std::string CopyRun::packageText() const {
    platform::MutexLock lock(recordsMutex_);
    return packageText_;
}

void CopyRun::itemFinished(bool succeeded) {
    const platform::ProgressTime now = platform::progressNow();
    progress_.finished(succeeded, now);
    // The last item's figures always reach the view.
    if (progressThrottle_.take(now) || progress_.snapshot(now).done >= total_.load()) reportProgress(now);
}

void CopyRun::reportProgress(platform::ProgressTime now) {
    const platform::ProgressSnapshot snapshot = progress_.snapshot(now);
    windowPort().run([&] {
        if (!stopped()) env_.view.progressChanged(snapshot);
    });
}

void CopyRun::workerEnd(int threadNumber, int lastRow) {
    if (finishedWorkers_.fetch_add(1) + 1 != kWorkers) return;
    endRan_ = true;
    endOfRun(threadNumber, lastRow);
}

void CopyRun::endOfRun(int threadNumber, int lastRow) {
    // The records are taken under the lock and the lock is let go at once: the
    // log lines below wait for the window thread, which may be reading the
    // figures meanwhile (the summary button "pms").
    int total = 0, succeeded = 0, failed = 0;
    std::string text;
    {
        platform::MutexLock lock(recordsMutex_);
        total = total_.load();
        failed_ = total - succeeded_;
        succeeded = succeeded_;
        failed = failed_;
        text = packageText_;
    }
    pattern::TextPattern pattern;
    const HyperlinkPassEnd links =
        hyperlinkPass(text, config_.hyperlinkPolicy, config_.replacementLink, pattern, env_.log, stopped_.get());
    // Stopped before the package was written: as for any stop, no package and
    // the list as it is.
    if (links == HyperlinkPassEnd::Stopped) return endStopped();
    if (!logUnlessStopped(gbk(" 线程：") + dec(threadNumber) + gbk(" 第：") + dec(lastRow) + "/" + dec(total) +
                          gbk(" 个宝贝 下载完成！成功： ") + dec(succeeded) + gbk(" 失败：") + dec(failed) +
                          gbk(" 正在写文件...\r\n")))
        return endStopped();
    // A stop is honoured up to here; from the package write on it is not.
    {
        platform::MutexLock lock(pauseMutex_);
        if (stopped_->load()) return endStopped();
        writing_ = true;
    }
    windowPort().run([&] { env_.view.packageWriteStarted(); });
    const WriteResult written = writePackage(text, config_.kind, config_.savePath);
    {
        platform::MutexLock lock(recordsMutex_);
        packageText_ = std::move(text);
    }
    packageWritten_ = written.ok;
    if (written.ok) {
        // The package holds every record now; the journal has done its work. When
        // the write failed it stays, so the next start can write the package.
        dropJournal();
        env_.log.line(gbk(" 文件写成功！\r\n"));
    } else {
        releaseJournal();
        env_.log.line(gbk(" 文件写失败！") + written.error + "\r\n");
    }
    if (written.ok && config_.checkAfterRun) {
        const PackageReport report = checkPackage(config_.savePath);
        env_.log.line(" " + summaryLine(report) + "\r\n");
    }

    windowPort().run([&] { deleteCopiedRows(); });
    windowPort().run([&] { env_.view.showCompletion(total, succeeded, failed); });
    windowPort().run([&] {
        running_ = false;
        env_.view.setRunning(false);
    });
}

void CopyRun::deleteCopiedRows() {
    std::vector<int> indexes;
    {
        platform::MutexLock lock(recordsMutex_);
        for (std::size_t i = 0; i < copied_.size(); ++i)
            // A row that is no longer where the run found it stays.
            if (copied_[i] && i < static_cast<std::size_t>(env_.items.rowCount()) &&
                env_.items.row(static_cast<int>(i)).itemId == runRows_[i].itemId)
                indexes.push_back(static_cast<int>(i));
    }
    env_.items.deleteRows(indexes);
}

void CopyRun::endStopped() {
    if (keepJournal_.load()) releaseJournal();
    else dropJournal();
    windowPort().run([&] {
        running_ = false;
        env_.view.setRunning(false);
    });
}

}  // namespace caixing::copyrun
