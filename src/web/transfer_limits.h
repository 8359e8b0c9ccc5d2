// The bounds of every transfer, in one place. A transfer that reaches one ends
// as a failed download (empty bytes, as for any failure) and leaves one notice
// that names the address and the limit; nothing past a size limit is kept in
// memory (the transfer is cut off as the bytes arrive).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace caixing::web {

// Replies of the request engine (offer replies, listing and item pages) and of
// the start-up configuration request.
inline constexpr std::size_t kReplyLimitBytes = std::size_t{32} << 20;
// Pictures (the plain fetch).
inline constexpr std::size_t kPictureLimitBytes = std::size_t{64} << 20;
// How long one plain fetch may run in all.
inline constexpr int kPlainFetchLimitSeconds = 10 * 60;

enum class LimitKind { Size, Time };

// The notice of a transfer of address that a limit ended: one GBK log line
// (without the log time stamp), e.g. "  下载中止：http://…  超过 64 MB 上限\r\n".
// limit: the byte count (Size) or the seconds (Time).
std::string limitNotice(std::string_view address, LimitKind kind, long long limit);

// Where the notices go. The program points this at its operation log; without a
// receiver they are dropped. Called on the thread whose transfer was cut off,
// after the transfer has ended and with no lock held. Safe to set from any thread.
using LimitNoticeReceiver = std::function<void(std::string_view line)>;
void setLimitNoticeReceiver(LimitNoticeReceiver receiver);

// Sends the notices to a receiver while it lives.
class LimitNoticeScope {
public:
    explicit LimitNoticeScope(LimitNoticeReceiver receiver) { setLimitNoticeReceiver(std::move(receiver)); }
    ~LimitNoticeScope() { setLimitNoticeReceiver({}); }
    LimitNoticeScope(const LimitNoticeScope&) = delete;
    LimitNoticeScope& operator=(const LimitNoticeScope&) = delete;
};

namespace detail {
// Hands the notice to the receiver, if any.
void noticeLimit(std::string_view address, LimitKind kind, long long limit);
}  // namespace detail

}  // namespace caixing::web
