// What the gateway has said during one copy run, shared by its workers: which
// refusals are standing (so the log says each one once, and again when it comes
// back after a key worked), the items in a row that every key was refused for
// (three with the same refusal end the run early; a call limit on every key
// pauses it), and whether a certificate failure was logged. Texts are GBK.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "copyrun/gateway_refusal.h"
#include "platform/mutex.h"

namespace caixing::copyrun {

// One line on a run that every key's refusal stopped (paused false) or paused:
// "所有密钥都被拒绝（连续3个宝贝），复制已停止：" / "所有密钥的调用次数都已达上限，
// 复制已暂停（开放平台说 T 重置）：", then refusalText(refusal).
std::string holdSummary(bool paused, const GatewayRefusal& refusal);

class GatewayWatch {
public:
    // Items in a row refused by every key with the same refusal that end a run.
    static constexpr int kItemsInARow = 3;

    enum class Verdict { GoOn, Stop, Pause };
    struct ItemVerdict {
        Verdict verdict = Verdict::GoOn;
        GatewayRefusal refusal;  // the refusal behind a stop or a pause
    };

    // Forgets everything (a new run).
    void reset() EXCLUDES(mutex_);

    // Key number key (1-based) was refused: true when the log should say so,
    // that is when no key stands refused in the same way with the same message.
    bool refused(int key, const GatewayRefusal& refusal) EXCLUDES(mutex_);
    // Key number key got an answer that is no refusal.
    void answered(int key) EXCLUDES(mutex_);

    // An item ended with every key refused; refusals are the replies of all its
    // requests. Pause when every one was a call limit; Stop when this is the
    // kItemsInARow-th such item in a row refused in one way that ends a run.
    ItemVerdict itemRefused(const std::vector<GatewayRefusal>& refusals) EXCLUDES(mutex_);
    // An item ended otherwise (a key worked, or the network failed): the row is broken.
    void itemNotRefused() EXCLUDES(mutex_);

    // True the first time in a run only.
    bool firstCertificateFailure() EXCLUDES(mutex_);

private:
    platform::Mutex mutex_;
    std::map<int, GatewayRefusal> standing_ GUARDED_BY(mutex_);
    std::string rowIdentity_ GUARDED_BY(mutex_);
    int rowLength_ GUARDED_BY(mutex_) = 0;
    bool certificateSaid_ GUARDED_BY(mutex_) = false;
};

}  // namespace caixing::copyrun
