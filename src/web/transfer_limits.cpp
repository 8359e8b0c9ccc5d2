/*
 * Builds the log line for a transfer that a limit ended and hands it to the receiver set last. The
 * receiver sits behind a shared pointer swapped under the mutex. A notice copies that pointer
 * under the lock and calls it after the lock is released, so a receiver replaced in the meantime
 * stays alive until the call returns.
 */
#include "web/transfer_limits.h"

#include <memory>

#include "platform/mutex.h"
#include "text/codepage.h"

namespace caixing::web {
namespace {

platform::Mutex receiverMutex;
std::shared_ptr<const LimitNoticeReceiver> receiverNow GUARDED_BY(receiverMutex);

}  // namespace

std::string limitNotice(std::string_view address, LimitKind kind, long long limit) {
    std::string line = text::gbk("  下载中止：");
    line.append(address);
    line += text::gbk("  超过 ");
    // Whole mebibytes are shown in MB: kPictureLimitBytes, 64 << 20, gives 64. Times follow the
    // same pattern: 600 seconds show as 10 minutes, 90 as 90 seconds.
    if (kind == LimitKind::Size && limit % (1 << 20) == 0)
        line += std::to_string(limit >> 20) + text::gbk(" MB 上限");
    else if (kind == LimitKind::Size)
        line += std::to_string(limit) + text::gbk(" 字节上限");
    else if (limit % 60 == 0)
        line += std::to_string(limit / 60) + text::gbk(" 分钟上限");
    else
        line += std::to_string(limit) + text::gbk(" 秒上限");
    line += "\r\n";
    return line;
}

void setLimitNoticeReceiver(LimitNoticeReceiver receiver) {
    auto next = receiver ? std::make_shared<const LimitNoticeReceiver>(std::move(receiver)) : nullptr;
    platform::MutexLock lock(receiverMutex);
    receiverNow = std::move(next);
}

namespace detail {

void noticeLimit(std::string_view address, LimitKind kind, long long limit) {
    std::shared_ptr<const LimitNoticeReceiver> receiver;
    {
        platform::MutexLock lock(receiverMutex);
        receiver = receiverNow;
    }
    if (receiver) (*receiver)(limitNotice(address, kind, limit));
}

}  // namespace detail
}  // namespace caixing::web
