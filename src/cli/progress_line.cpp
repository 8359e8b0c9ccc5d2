#include "cli/progress_line.h"

#include "platform/process.h"

namespace caixing::cli {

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

}  // namespace caixing::cli
