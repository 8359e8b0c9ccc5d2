// Shared pieces of the copy-run tests: a view that records what the window would
// show, and an environment on a QueueWindowPort whose window thread is the test's.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "itemlist/item_list.h"
#include "copyrun/copy_run.h"
#include "copyrun/copy_settings.h"
#include "copyrun/credentials.h"
#include "platform/run_log.h"
#include "platform/window_port.h"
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
    std::vector<platform::ProgressSnapshot> progress;

    void showMessage(std::string_view title, std::string_view text) override {
        messages.push_back(caixing::text::gbkToUtf8(title) + "|" + caixing::text::gbkToUtf8(text));
    }
    void setRunning(bool running) override { runningStates.push_back(running); }
    void showCompletion(int total, int succeeded, int failed) override {
        completions.push_back({total, succeeded, failed});
    }
    void pauseCaptionChanged(bool paused) override { captions.push_back(paused); }
    void progressChanged(const platform::ProgressSnapshot& s) override { progress.push_back(s); }
};

struct RunHarness {
    platform::QueueWindowPort port;
    platform::ScopedWindowPort scoped{&port};
    itemlist::ItemList items;
    platform::RunLog log;
    CopySettings settings;
    CredentialPool credentials{{"key1", "secret1"}};
    RecordingView view;

    RunEnvironment environment(std::string gatewayHost = {}) {
        return RunEnvironment{items, log, settings, credentials, view, std::move(gatewayHost)};
    }
    // Serves the workers' window tasks until the run has ended or was stopped and
    // its workers are gone.
    void waitForIdle(const CopyRun& run) {
        port.waitUntil([&] { return !run.running(); });
    }
    std::string logUtf8() const { return caixing::text::gbkToUtf8(log.text()); }
};

}  // namespace caixing::copyrun::testing
