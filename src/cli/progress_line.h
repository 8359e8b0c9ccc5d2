// The progress line of caixing-cli: one line on stderr that is rewritten in place
// while a copy or a collection runs. Only on a terminal and only when not quiet;
// otherwise every call does nothing, so scripts and log files never see it.
//
// Output that goes to the same terminal (the log lines on stdout) must go through
// print(), which takes the line away, writes, and draws the line again below.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "collect/collector.h"
#include "platform/run_log.h"

namespace caixing::cli {

class ProgressLine {
public:
    // enabled: whether the user allows the line (not --quiet). The line shows only
    // when stderr is a terminal as well.
    explicit ProgressLine(bool enabled);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    bool active() const { return active_; }
    // Shows text (UTF-8, one line) in place of the previous one.
    void show(std::string_view utf8);
    // Writes text (UTF-8) to out, keeping the progress line below it.
    void print(std::FILE* out, std::string_view utf8);
    // Leaves the last text standing and ends its line (the end of the command).
    void finish();

private:
    void erase();
    void draw();

    bool active_;
    bool stdoutShared_;  // stdout is a terminal too, so it shares the screen
    bool drawn_ = false;
    std::string text_;
};

// Every line appended to log (GBK) printed on stdout as UTF-8 without its CRs,
// above the progress line.
void echoLog(platform::RunLog& log, ProgressLine& progress);

// A listing walk's progress ("第 p/P 页 …") shown on the line. With noPageWait the
// pages follow each other without the pause a walk keeps between them.
void showWalk(collect::Collector& collector, ProgressLine& progress, bool noPageWait);

}  // namespace caixing::cli
