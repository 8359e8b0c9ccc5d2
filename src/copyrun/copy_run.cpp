#include "copyrun/copy_run.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "itemlist/item_list.h"
#include "copyrun/copy_worker.h"
#include "copyrun/description.h"
#include "copyrun/package.h"
#include "copyrun/package_check.h"
#include "pattern/text_pattern.h"
#include "platform/paths.h"
#include "platform/run_log.h"
#include "platform/window_port.h"
#include "text/bytes.h"
#include "text/codepage.h"

namespace caixing::copyrun {

using platform::windowPort;
using text::dec;
using text::gbk;

CopyRun::CopyRun(RunEnvironment env, WorkerBody body)
    : env_(std::move(env)), body_(body ? std::move(body) : WorkerBody(runCopyWorker)) {}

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

bool CopyRun::start() {
    if (running_.load()) return false;
    itemlist::ItemList& items = env_.items;
    if (items.rowCount() == 0) return false;
    if (env_.settings.savePath().empty()) {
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

    // A row selected before the start would be removed with the copied rows at the
    // end even when its item fails: start from no selection.
    items.clearSelection();
    for (int i = items.rowCount() - 1; i >= 0; --i)
        if (items.row(i).itemId.empty()) items.deleteRow(i);
    const int n = items.rowCount();
    env_.log.line(gbk("  去除空ID宝贝【实际宝贝数量为") + dec(n) + gbk("  个宝贝】\r\n"));
    items.updateItemCount();
    total_ = n;
    // One rule for the whole run, logged once.
    priceRule_ = env_.settings.priceRule();
    if (priceRule_.enabled) env_.log.line(gbk("  价格规则：") + describePriceRule(priceRule_) + "\r\n");

    claimed_ = 0;
    finishedWorkers_ = 0;
    endRan_ = false;
    packageWritten_ = false;
    {
        std::lock_guard<std::mutex> lock(recordsMutex_);
        succeeded_ = 0;
        failed_ = 0;
        packageText_.clear();
    }
    {
        std::lock_guard<std::mutex> lock(pauseMutex_);
        paused_ = false;
    }
    stopped_ = std::make_shared<std::atomic<bool>>(false);

    // The picture folder; a failure shows later as picture files not written.
    platform::createDirectory(env_.settings.saveDirectory() + env_.settings.saveBaseName());

    const platform::ProgressTime now = platform::ProgressClock::now();
    progress_.start(n, now);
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
    body_(*this, threadNumber);
    // The last worker out of a stopped run returns the controls to their idle
    // states; after a normal end the end of the run has done so.
    if (liveWorkers_.fetch_sub(1) == 1 && !endRan_.load()) {
        windowPort().run([this] {
            running_ = false;
            env_.view.setRunning(false);
        });
    }
}

void CopyRun::togglePause() {
    if (!captionContinue_) {
        std::lock_guard<std::mutex> lock(pauseMutex_);
        paused_ = true;
    } else {
        {
            std::lock_guard<std::mutex> lock(pauseMutex_);
            paused_ = false;
        }
        pauseChanged_.notify_all();
    }
    captionContinue_ = !captionContinue_;
    env_.view.pauseCaptionChanged(captionContinue_);
}

void CopyRun::stop() {
    if (!running_.load()) return;
    {
        std::lock_guard<std::mutex> lock(pauseMutex_);
        stopped_->store(true);
    }
    pauseChanged_.notify_all();
}

bool CopyRun::checkPoint() {
    std::unique_lock<std::mutex> lock(pauseMutex_);
    pauseChanged_.wait(lock, [this] { return !paused_ || stopped_->load(); });
    return !stopped_->load();
}

std::optional<int> CopyRun::claimRow() {
    int c = claimed_.load();
    const int t = total_.load();
    while (c < t) {
        if (claimed_.compare_exchange_weak(c, c + 1)) return c + 1;
    }
    return std::nullopt;
}

bool CopyRun::appendRecord(std::string_view record) {
    std::lock_guard<std::mutex> lock(recordsMutex_);
    if (stopped_->load()) return false;
    packageText_.append(record);
    ++succeeded_;
    return true;
}

int CopyRun::succeeded() const {
    std::lock_guard<std::mutex> lock(recordsMutex_);
    return succeeded_;
}

int CopyRun::failed() const {
    std::lock_guard<std::mutex> lock(recordsMutex_);
    return failed_;
}

std::string CopyRun::packageText() const {
    std::lock_guard<std::mutex> lock(recordsMutex_);
    return packageText_;
}

void CopyRun::itemFinished(bool succeeded) {
    const platform::ProgressTime now = platform::ProgressClock::now();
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

void CopyRun::workerEnd(int threadNumber, int lastRow, pattern::TextPattern& pattern) {
    if (finishedWorkers_.fetch_add(1) + 1 != kWorkers) return;
    endRan_ = true;
    endOfRun(threadNumber, lastRow, pattern);
}

void CopyRun::endOfRun(int threadNumber, int lastRow, pattern::TextPattern& pattern) {
    // The lock is held while the records are read and rewritten; no worker appends
    // any more at this point, so holding it through the write costs nothing.
    std::unique_lock<std::mutex> lock(recordsMutex_);
    const int total = total_.load();
    failed_ = total - succeeded_;
    const int succeeded = succeeded_;
    const int failed = failed_;
    const HyperlinkPassEnd links = hyperlinkPass(packageText_, env_.settings.hyperlinkPolicy(),
                                                 env_.settings.replacementLink(), pattern, env_.log,
                                                 stopped_.get());
    if (links == HyperlinkPassEnd::Stopped) {
        // Stopped before the package was written: as for any stop, no package
        // and the list as it is.
        lock.unlock();
        windowPort().run([&] {
            running_ = false;
            env_.view.setRunning(false);
        });
        return;
    }
    env_.log.line(gbk(" 线程：") + dec(threadNumber) + gbk(" 第：") + dec(lastRow) + "/" + dec(total) +
                  gbk(" 个宝贝 下载完成！成功： ") + dec(succeeded) + gbk(" 失败：") + dec(failed) +
                  gbk(" 正在写文件...\r\n"));
    const WriteResult written =
        writePackage(packageText_, env_.settings.outputKind(), env_.settings.savePath());
    lock.unlock();
    packageWritten_ = written.ok;
    if (written.ok)
        env_.log.line(gbk(" 文件写成功！\r\n"));
    else
        env_.log.line(gbk(" 文件写失败！") + written.error + "\r\n");
    if (written.ok && env_.settings.checkAfterRun()) {
        const PackageReport report = checkPackage(env_.settings.savePath());
        env_.log.line(" " + summaryLine(report) + "\r\n");
    }

    windowPort().run([&] { env_.items.deleteSelectedRows(); });
    windowPort().run([&] { env_.view.showCompletion(total, succeeded, failed); });
    windowPort().run([&] {
        running_ = false;
        env_.view.setRunning(false);
    });
}

}  // namespace caixing::copyrun
