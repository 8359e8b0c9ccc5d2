// The window's side of a copy run: message boxes, the control states of the
// collection page, the pause caption, the progress in the main window's status
// bar and the completion window.
#pragma once

#include <QPointer>

#include "copyrun/copy_run.h"

namespace caixing::app {

class CollectionPage;
class CompletionWindow;
class MainWindow;

class QtCopyRunView : public copyrun::CopyRunView {
public:
    // window: whose status bar shows the progress (none: not shown).
    explicit QtCopyRunView(CollectionPage* page, MainWindow* window = nullptr);
    ~QtCopyRunView() override;
    void showMessage(std::string_view title, std::string_view text) override;
    void setRunning(bool running) override;
    void showCompletion(int total, int succeeded, int failed) override;
    void pauseCaptionChanged(bool paused) override;
    // "停止" is disabled: the package is being written, a stop comes too late.
    void packageWriteStarted() override;
    void progressChanged(const platform::ProgressSnapshot& snapshot) override;
    // Says why (once the window thread is free again) and offers "检查密钥" (the
    // page 下载配置 and its key test) and "填写密钥…".
    void refusedEveryKey(const copyrun::RefusalHold& hold) override;
    // The completion window last opened (null when closed or none yet).
    CompletionWindow* completionWindow() const { return completion_; }

private:
    CollectionPage* page_;
    MainWindow* window_;
    QPointer<CompletionWindow> completion_;
};

}  // namespace caixing::app
