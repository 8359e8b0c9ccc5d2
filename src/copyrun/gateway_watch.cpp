/*
 * Tracks which keys stand refused, so that each distinct refusal is logged once, and counts
 * consecutive items refused by every key to choose go on, stop or pause. All of this sits under
 * one mutex shared by a run's workers. Workers call refused or answered for each key reply, then
 * itemRefused or itemNotRefused for each finished item, and reset starts a new run.
 */
#include "copyrun/gateway_watch.h"

#include "text/bytes.h"
#include "text/codepage.h"

namespace caixing::copyrun {

std::string holdSummary(bool paused, const GatewayRefusal& refusal) {
    if (!paused)
        return text::gbk("所有密钥都被拒绝（连续") + text::dec(GatewayWatch::kItemsInARow) +
               text::gbk("个宝贝），复制已停止：") + refusalText(refusal);
    std::string out = text::gbk("所有密钥的调用次数都已达上限，复制已暂停");
    if (!refusal.resetsAt.empty()) out += text::gbk("（开放平台说 ") + refusal.resetsAt + text::gbk(" 重置）");
    return out + text::gbk("：") + refusalText(refusal);
}

void GatewayWatch::reset() {
    platform::MutexLock lock(mutex_);
    standing_.clear();
    rowIdentity_.clear();
    rowLength_ = 0;
    certificateSaid_ = false;
}

bool GatewayWatch::refused(int key, const GatewayRefusal& refusal) {
    platform::MutexLock lock(mutex_);
    bool said = false;
    // A key's own earlier entry counts too, so the same key refused the same way again is not
    // logged twice; answered erases the entry, so a later return of that refusal is logged.
    for (const auto& [k, r] : standing_)
        if (r.identity() == refusal.identity() && r.message == refusal.message) said = true;
    standing_[key] = refusal;
    return !said;
}

void GatewayWatch::answered(int key) {
    platform::MutexLock lock(mutex_);
    standing_.erase(key);
}

GatewayWatch::ItemVerdict GatewayWatch::itemRefused(const std::vector<GatewayRefusal>& refusals) {
    ItemVerdict v;
    // With no replies the verdict is GoOn and the row is left as it was.
    if (refusals.empty()) return v;
    bool allLimits = true, oneWay = true;
    for (const GatewayRefusal& r : refusals) {
        if (r.kind != RefusalKind::CallLimit) allLimits = false;
        if (r.identity() != refusals.front().identity()) oneWay = false;
    }
    platform::MutexLock lock(mutex_);
    // When every reply is a call limit, the verdict is Pause with the last refusal, and the row is
    // cleared whatever it held.
    if (allLimits) {
        rowLength_ = 0;
        rowIdentity_.clear();
        // The last one: it is the freshest word on when the limit resets.
        v.verdict = Verdict::Pause;
        v.refusal = refusals.back();
        return v;
    }
    if (!oneWay || !refusalEndsRun(refusals.front().kind)) {
        rowLength_ = 0;
        rowIdentity_.clear();
        return v;
    }
    const std::string identity = refusals.front().identity();
    if (identity == rowIdentity_) {
        // With kItemsInARow at 3, three like items count 1, 2, 3 and Stop on the third; nothing
        // clears the row then, so a fourth counts 4 and gives Stop again.
        ++rowLength_;
    } else {
        rowIdentity_ = identity;
        rowLength_ = 1;
    }
    if (rowLength_ >= kItemsInARow) {
        v.verdict = Verdict::Stop;
        v.refusal = refusals.front();
    }
    return v;
}

void GatewayWatch::itemNotRefused() {
    platform::MutexLock lock(mutex_);
    rowLength_ = 0;
    rowIdentity_.clear();
}

bool GatewayWatch::firstCertificateFailure() {
    platform::MutexLock lock(mutex_);
    const bool first = !certificateSaid_;
    certificateSaid_ = true;
    return first;
}

}  // namespace caixing::copyrun
