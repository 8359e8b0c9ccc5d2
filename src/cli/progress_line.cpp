/*
 * Keeps one rewritable status line on stderr and lets other output pass above it. show() stores
 * the text and redraws it, print() erases the drawn line, writes its text and draws the line
 * again, and finish() ends the line with a newline. drawn_ records whether the line is on screen,
 * so erase() and finish() do nothing when nothing was drawn. echoLog and showWalk attach observers
 * that hold a reference to the ProgressLine, so it has to outlive the log and the collector they
 * are attached to.
 */
#include "cli/progress_line.h"

#include <chrono>

#include "platform/process.h"
#include "platform/progress.h"
#include "text/codepage.h"

namespace caixing::cli {

// stdoutShared_ is false when stdout is redirected, and print() to stdout then leaves the drawn
// line alone.
ProgressLine::ProgressLine(bool enabled)
    : active_(enabled && platform::isTerminal(platform::StandardStream::Error)),
      stdoutShared_(active_ && platform::isTerminal(platform::StandardStream::Output)) {}

ProgressLine::~ProgressLine() { finish(); }

void ProgressLine::erase() {
    if (!drawn_) return;
    // Back to the start of the line and clear to its end.
    std::fputs("\r\x1b[K", stderr);
    drawn_ = false;
}

void ProgressLine::draw() {
    if (text_.empty()) return;
    // Clearing the line first means a shorter text leaves no tail of a longer one behind it.
    std::fputs("\r\x1b[K", stderr);
    std::fwrite(text_.data(), 1, text_.size(), stderr);
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressLine::show(std::string_view utf8) {
    if (!active_) return;
    text_.assign(utf8);
    draw();
}

void ProgressLine::print(std::FILE* out, std::string_view utf8) {
    const bool shared = active_ && drawn_ && (out == stderr || stdoutShared_);
    if (shared) {
        erase();
        // stderr is flushed before out is written, so the erase reaches the terminal before the
        // stdout text does.
        std::fflush(stderr);
    }
    std::fwrite(utf8.data(), 1, utf8.size(), out);
    std::fflush(out);
    if (shared) draw();
}

void ProgressLine::finish() {
    if (!active_ || !drawn_) return;
    std::fputs("\n", stderr);
    std::fflush(stderr);
    drawn_ = false;
    text_.clear();
}

void echoLog(platform::RunLog& log, ProgressLine& progress) {
    log.addObserver([&progress](std::string_view appended) {
        const std::string utf8 = text::gbkToUtf8(appended);
        std::string plain;
        plain.reserve(utf8.size());
        for (char c : utf8)
            if (c != '\r') plain += c;
        progress.print(stdout, plain);
    });
}

void showWalk(collect::Collector& collector, ProgressLine& progress, bool noPageWait) {
    if (noPageWait) {
        collect::ListingFetchHooks hooks;
        // The walk's pause between pages becomes a no-op.
        hooks.sleep = [](std::chrono::milliseconds) {};
        collector.setFetchHooks(hooks);
    }
    collector.setProgressObserver([&progress](const platform::ProgressSnapshot& s) {
        progress.show(text::gbkToUtf8(platform::walkProgressText(s)));
    });
}

}  // namespace caixing::cli
