// Whole log lines for tests: with a FakeClock installed (support/fake_clock.h)
// every line of the run log starts with kFakeStamp, so a test states each line
// exactly as the window shows it, stamp included.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace caixing::testing {

// The log stamp of FakeClock's default time (2013-12-14 09:05:07), UTF-8.
inline constexpr std::string_view kFakeStamp = "2013年12月14日9时5分7秒";

// A GBK log text as UTF-8 lines, each without its CR LF (a last line without
// one is kept too).
std::vector<std::string> logLines(std::string_view gbkLog);

// The whole line of a message under the fake clock: kFakeStamp + message.
std::string stamped(std::string_view utf8Message);
std::vector<std::string> stamped(const std::vector<std::string>& utf8Messages);

// A line printed by another process, whose clock a test cannot set, without its
// stamp: everything before the first space (a stamp holds none, and every
// message begins with one).
std::string withoutStamp(std::string_view line);

}  // namespace caixing::testing
