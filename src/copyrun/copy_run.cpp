#include "copyrun/copy_run.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <system_error>

#include "copyrun/copy_worker.h"
#include "copyrun/description.h"
#include "copyrun/package.h"
#include "copyrun/package_check.h"
#include "copyrun/start_checks.h"
#include "itemlist/item_list.h"
#include "pattern/text_pattern.h"
#include "platform/clock.h"
#include "platform/file_lock.h"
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

void CopyRun::holdPackageLock(std::unique_ptr<platform::FileLock> lock) { heldLock_ = std::move(lock); }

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
    if (config.pictureFolder.empty()) {
        const platform::OutputLocation where = platform::deriveOutputLocation(config.savePath);
        config.pictureFolder = where.saveDirectory + where.saveBaseName;
    }
    // The run goes on as it began; the log says where that differs from now.
    resumeNote_.clear();
    if (journaled.wholeConfig) {
        const RunConfig now = takeRunConfig(env_.settings);
        std::string differs;
        auto add = [&differs](const std::string& what) { differs += (differs.empty() ? "" : gbk("；")) + what; };
        if (now.priceRule != config.priceRule) add(gbk("价格规则：") + describePriceRule(config.priceRule));
        if (now.hyperlinkPolicy != config.hyperlinkPolicy || now.replacementLink != config.replacementLink)
            add(gbk("描述超链接的处理"));
        if (now.downloadDescriptionPictures != config.downloadDescriptionPictures ||
            now.taobaoSpaceOnly != config.taobaoSpaceOnly || now.pictureFailurePolicy != config.pictureFailurePolicy)
            add(gbk("描述图片的下载"));
        if (now.checkAfterRun != config.checkAfterRun) add(gbk("生成后检查数据包"));
        if (!differs.empty()) resumeNote_ = gbk("  继续的复制沿用上次开始时的设置，与现在的设置不同：") + differs + "\r\n";
    }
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
    if (const SavePathProblem problem = checkSavePath(config.savePath, env_.listFile);
        problem != SavePathProblem::None) {
        env_.view.showMessage(gbk("提示"), savePathProblemText(problem, config.savePath));
        return false;
    }
    // One run per package, from its start: a second run of the same file (this
    // window, another window, caixing-cli) is refused.
    if (!env_.journalFolder.empty()) {
        packageLock_ = heldLock_ ? std::move(heldLock_) : lockPackage(env_.journalFolder, config.savePath);
        if (!packageLock_) {
            env_.view.showMessage(gbk("提示"), gbk("另一次复制正在生成这个数据包：") + config.savePath);
            return false;
        }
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
    if (const std::string why = env_.settings.priceRuleProblem(); !resumed && !why.empty())
        env_.log.line(gbk("  价格规则没有生效：") + why + "\r\n");

    claimed_ = 0;
    finishedWorkers_ = 0;
    endRan_ = false;
    packageWritten_ = false;
    std::vector<bool> finished(static_cast<std::size_t>(n), false);
    std::vector<bool> copiedRows(static_cast<std::size_t>(n), false);
    std::string records;
    std::vector<std::size_t> recordSizes;
    std::vector<history::OfferSnapshot> journaledOffers;
    int copied = 0;
    if (resumed) {
        for (const JournalEntry& e : resumed->contents.entries) {
            // A row that failed is tried again.
            if (!e.record) continue;
            if (e.offer) journaledOffers.push_back(*e.offer);
            finished[static_cast<std::size_t>(e.row - 1)] = true;
            records += *e.record;
            recordSizes.push_back(e.record->size());
            ++copied;
            // Removed with the rows copied now at the end of the run.
            copiedRows[static_cast<std::size_t>(e.row - 1)] = true;
        }
    }
    pendingRows_.clear();
    for (int row = 1; row <= n; ++row)
        if (!finished[static_cast<std::size_t>(row - 1)]) pendingRows_.push_back(row);
    records.reserve(records.size() + packageReserve(pendingRows_.size()));
    {
        platform::MutexLock lock(recordsMutex_);
        succeeded_ = copied;
        failed_ = 0;
        packageText_ = std::move(records);
        recordSizes_ = std::move(recordSizes);
        finished_ = std::move(finished);
        copied_ = std::move(copiedRows);
    }
    {
        platform::MutexLock lock(journalMutex_);
        journalFailed_ = env_.journalFolder.empty();
        historyFailed_.store(false);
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
    if (resumed) {
        env_.log.line(gbk("  继续上次没有完成的复制：已完成 ") + dec(n - static_cast<int>(pendingRows_.size())) +
                      "/" + dec(n) + gbk(" 个宝贝\r\n"));
        if (!resumeNote_.empty()) env_.log.line(resumeNote_);
    }
    {
        platform::MutexLock lock(pauseMutex_);
        paused_ = false;
        writing_ = false;
    }
    stopped_ = std::make_shared<std::atomic<bool>>(false);
    keepJournal_ = false;
    gatewayWatch_.reset();
    // The journaled items whose records had not reached the history when the
    // run was killed (they waited in a batch): recorded now, each once.
    for (history::OfferSnapshot& offer : journaledOffers) {
        if (!env_.history || historyFailed_.load()) break;
        namePackage(offer);
        if (!env_.history->holds(offer)) historyEntry(offer);
    }

    // Temporary files of a package write that was killed (the lock says no
    // other run writes this package now).
    if (packageLock_) removeStaleTemporaries(config_.savePath);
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
        flushHistory();
        if (keepJournal_.load()) releaseJournal();
        else dropJournal();
        windowPort().run([this] {
            running_ = false;
            packageLock_.reset();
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

bool CopyRun::appendRecord(int row, std::string_view record, const history::OfferSnapshot* offer) {
    {
        platform::MutexLock lock(recordsMutex_);
        if (stopped_->load()) return false;
        packageText_.append(record);
        recordSizes_.push_back(record.size());
        ++succeeded_;
        if (row >= 1 && static_cast<std::size_t>(row) <= finished_.size()) {
            finished_[static_cast<std::size_t>(row - 1)] = true;
            copied_[static_cast<std::size_t>(row - 1)] = true;
        }
    }
    // The history's record goes into the journal entry too: the history keeps
    // records back in batches, and a run killed before a batch was written
    // records them from the journal when it is resumed.
    std::optional<history::OfferSnapshot> snapshot;
    if (offer && env_.history) {
        snapshot = *offer;
        namePackage(*snapshot);
        if (snapshot->copiedAt.empty()) snapshot->copiedAt = history::historyTimeNow();
        env_.history->complete(*snapshot);
    }
    journalEntry({row, std::string(record), snapshot});
    if (snapshot) historyEntry(*snapshot);
    return true;
}

void CopyRun::namePackage(history::OfferSnapshot& offer) const {
    offer.packagePath = config_.savePath;
    offer.packageKind = config_.kind == OutputKind::BusinessAssistant ? "business" : "taobao";
}

void CopyRun::historyEntry(const history::OfferSnapshot& offer) {
    if (!env_.history || historyFailed_.load()) return;
    std::string why;
    if (env_.history->recordCopied(offer, why) || historyFailed_.exchange(true)) return;
    logUnlessStopped(gbk("  复制记录无法写入，这次复制不再记录：") + why + "\r\n");
}

void CopyRun::flushHistory() {
    if (!env_.history) return;
    std::string why;
    // A batch that failed before is tried again; its failure was said then.
    if (env_.history->flush(why) || historyFailed_.exchange(true)) return;
    // Said even after a stop: the items copied until then are missing from the history.
    const std::string line = platform::logTimeStamp() + gbk("  复制记录无法写入，这次复制不再记录：") + why + "\r\n";
    windowPort().run([&] { env_.log.append(line); });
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
    std::vector<std::string> records;
    {
        platform::MutexLock lock(recordsMutex_);
        total = total_.load();
        failed_ = total - succeeded_;
        succeeded = succeeded_;
        failed = failed_;
        records.reserve(recordSizes_.size());
        std::size_t at = 0;
        for (std::size_t size : recordSizes_) {
            records.push_back(packageText_.substr(at, size));
            at += size;
        }
    }
    // Every record in the history before the end is logged and the journal goes.
    flushHistory();
    // Links are handled in each description on its own: a link left open in one
    // cannot swallow the records after it.
    pattern::TextPattern pattern;
    const HyperlinkPassEnd links = hyperlinkPass(records, config_.kind, config_.hyperlinkPolicy, config_.replacementLink,
                                                 pattern, env_.log, stopped_.get());
    // Stopped before the package was written: as for any stop, no package and
    // the list as it is.
    if (links == HyperlinkPassEnd::Stopped) return endStopped();
    std::string text;
    // Each copied item must stand in the package as exactly one line: a record
    // that holds a line end of its own would become two for the desk tool.
    std::string brokenRecords;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::string& r = records[i];
        if (r.size() < 2 || r.find("\r\n") != r.size() - 2) brokenRecords += (brokenRecords.empty() ? "" : ", ") + dec(static_cast<int>(i) + 1);
        text += r;
    }
    if (static_cast<int>(records.size()) != succeeded) brokenRecords += gbk("（记录数不对）");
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
    // Nothing copied: a package already at the path (a good one, of an earlier
    // run) stays as it is rather than giving way to an empty one.
    std::error_code ec;
    const bool keepOld = succeeded == 0 && std::filesystem::is_regular_file(platform::fsPath(config_.savePath), ec);
    if (keepOld) env_.log.line(gbk(" 没有复制到宝贝，数据包保持原样：") + config_.savePath + "\r\n");
    const WriteResult written =
        keepOld ? WriteResult{false, {}} : brokenRecords.empty()
            ? writePackage(text, config_.kind, config_.savePath)
            : WriteResult{false, gbk("数据包的记录与成功复制的 ") + dec(succeeded) +
                                     gbk(" 个宝贝对不上（第 ") + brokenRecords + gbk(" 条记录不是一行），没有写文件")};
    {
        platform::MutexLock lock(recordsMutex_);
        packageText_ = std::move(text);
        recordSizes_.clear();
        for (const std::string& r : records) recordSizes_.push_back(r.size());
    }
    packageWritten_ = written.ok;
    if (written.ok) {
        // The package holds every record now; the journal has done its work. When
        // the write failed it stays, so the next start can write the package.
        dropJournal();
        env_.log.line(gbk(" 文件写成功！\r\n"));
        // Main pictures of killed or replaced runs that no record names.
        if (!env_.journalFolder.empty()) {
            int gone = 0;
            {
                platform::MutexLock lock(recordsMutex_);
                gone = removeUnreferencedMainPictures(packageText_, config_.pictureFolder);
            }
            if (gone > 0) env_.log.line(gbk(" 删除了没有记录用到的主图：") + dec(gone) + gbk(" 张\r\n"));
        }
    } else if (keepOld) {
        dropJournal();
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
        packageLock_.reset();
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
    flushHistory();
    if (keepJournal_.load()) releaseJournal();
    else dropJournal();
    windowPort().run([&] {
        running_ = false;
        packageLock_.reset();
        env_.view.setRunning(false);
    });
}

}  // namespace caixing::copyrun
