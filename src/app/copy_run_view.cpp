#include "app/copy_run_view.h"

#include <QPushButton>

#include "app/collection_page.h"
#include "app/completion_window.h"
#include "app/dialogs.h"
#include "app/gbk_qt.h"
#include "app/main_window.h"

namespace caixing::app {

QtCopyRunView::QtCopyRunView(CollectionPage* page, MainWindow* window) : page_(page), window_(window) {}

QtCopyRunView::~QtCopyRunView() { delete completion_; }

void QtCopyRunView::showMessage(std::string_view title, std::string_view text) {
    dialogs().message(page_->window(), fromGbk(title), fromGbk(text));
}

void QtCopyRunView::setRunning(bool running) {
    page_->setRunning(running);
    // The last figures stay in the status bar as its message.
    if (!running && window_) window_->endProgress();
    if (!running && runEnded_) runEnded_();
}

void QtCopyRunView::progressChanged(const platform::ProgressSnapshot& s) {
    if (window_) window_->showProgress(fromGbk(platform::copyProgressText(s)), s.done, s.total);
}

void QtCopyRunView::showCompletion(int total, int succeeded, int failed) {
    auto* window = new CompletionWindow(total, succeeded, failed);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->announce();
    completion_ = window;
}

void QtCopyRunView::packageWriteStarted() { page_->stopButton()->setEnabled(false); }

void QtCopyRunView::pauseCaptionChanged(bool paused) {
    page_->pauseButton()->setText(paused ? QStringLiteral("继续") : QStringLiteral("暂停"));
}

}  // namespace caixing::app
