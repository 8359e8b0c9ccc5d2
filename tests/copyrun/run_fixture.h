// Shared pieces of the copy-run tests: a view that records what the window would
// show, and an environment on a QueueWindowPort whose window thread is the test's.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "itemlist/item_list.h"
#include "copyrun/copy_run.h"
#include "copyrun/copy_settings.h"
#include "copyrun/credentials.h"
#include "platform/run_log.h"
#include "platform/window_port.h"
#include "support/fake_clock.h"
#include "support/log_lines.h"
#include "text/codepage.h"

namespace caixing::copyrun::testing {

struct RecordingView : CopyRunView {
    struct Completion {
        int total, succeeded, failed;
    };
    std::vector<std::string> messages;  // title + "|" + text, UTF-8
    std::vector<bool> runningStates;
    std::vector<Completion> completions;
    std::vector<bool> captions;
    int packageWrites = 0;
    std::function<void()> onPackageWrite;  // called on the window thread when the write begins
    std::vector<platform::ProgressSnapshot> progress;
    std::vector<RefusalHold> holds;

    void showMessage(std::string_view title, std::string_view text) override {
        messages.push_back(caixing::text::gbkToUtf8(title) + "|" + caixing::text::gbkToUtf8(text));
    }
    void setRunning(bool running) override { runningStates.push_back(running); }
    void showCompletion(int total, int succeeded, int failed) override {
        completions.push_back({total, succeeded, failed});
    }
    void pauseCaptionChanged(bool paused) override { captions.push_back(paused); }
    void packageWriteStarted() override {
        ++packageWrites;
        if (onPackageWrite) onPackageWrite();
    }
    void progressChanged(const platform::ProgressSnapshot& s) override { progress.push_back(s); }
    void refusedEveryKey(const RefusalHold& hold) override { holds.push_back(hold); }
};

// Everything a run needs, on a fake clock: every log line starts with kFakeStamp.
struct RunHarness {
    platform::QueueWindowPort port;
    platform::ScopedWindowPort scoped{&port};
    itemlist::ItemList items;
    platform::RunLog log;
    CopySettings settings;
    CredentialPool credentials{{"key1", "secret1"}};
    RecordingView view;

    // journalFolder empty: the run keeps no journal.
    RunEnvironment environment(std::string gatewayHost = {}, std::string journalFolder = {}) {
        return RunEnvironment{items, log, settings, credentials, view, std::move(gatewayHost), std::move(journalFolder)};
    }
    // Serves the workers' window tasks until the run has ended or was stopped and
    // its workers are gone.
    void waitForIdle(const CopyRun& run) {
        port.waitUntil([&] { return !run.running(); });
    }
    std::string logUtf8() const { return caixing::text::gbkToUtf8(log.text()); }
    // The log as whole UTF-8 lines; every stamp is kFakeStamp.
    std::vector<std::string> logLines() const { return caixing::testing::logLines(log.text()); }

private:
    caixing::testing::InstalledFakeClock clock_;  // installed before any worker starts
};

}  // namespace caixing::copyrun::testing
