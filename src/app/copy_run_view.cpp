/*
 * Carries out the copy run's view calls on the Qt side. Control states go to the collection page,
 * and progress goes to the main window's status bar when one was given. Messages go through
 * dialogs(), and the figures go to a completion window that deletes itself on close. The QPointer
 * to that window clears itself when the window is destroyed, so the destructor deletes only a
 * window still open.
 */
#include "app/copy_run_view.h"

#include <QPushButton>
#include <QTimer>

#include "app/collection_page.h"
#include "app/completion_window.h"
#include "app/dialogs.h"
#include "app/gbk_qt.h"
#include "app/keys.h"
#include "app/main_window.h"
#include "app/settings_page.h"

namespace caixing::app {

QtCopyRunView::QtCopyRunView(CollectionPage* page, MainWindow* window) : page_(page), window_(window) {}

QtCopyRunView::~QtCopyRunView() { delete completion_; }

// Text from the run arrives in GBK and is converted before display. The page's top-level window
// parents the box.
void QtCopyRunView::showMessage(std::string_view title, std::string_view text) {
    dialogs().message(page_->window(), fromGbk(title), fromGbk(text));
}

void QtCopyRunView::setRunning(bool running) {
    page_->setRunning(running);
    // The last figures stay in the status bar as its message.
    if (!running && window_) window_->endProgress();
}

void QtCopyRunView::progressChanged(const platform::ProgressSnapshot& s) {
    if (window_) window_->showProgress(fromGbk(platform::copyProgressText(s)), s.done, s.total);
}

// Each call opens a new window. completion_ then tracks only the newest, and an earlier one stays
// open until it is closed itself.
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

namespace caixing::app {

void QtCopyRunView::refusedEveryKey(const copyrun::RefusalHold& hold) {
    QString text = fromGbk(hold.summary) + QStringLiteral("\n\n");
    text += hold.paused ? QStringLiteral("等调用次数恢复后点“继续”；也可以换上别的密钥（填写密钥后重新启动程序）。")
                        : QStringLiteral("已完成的宝贝和列表都保留着：换上能用的密钥（填写密钥后重新启动程序），"
                                         "启动时可以继续这次复制。");
    const QString title = hold.paused ? QStringLiteral("复制已暂停") : QStringLiteral("复制已停止");
    // Asked once the worker that reported it has gone on: the run is stopped or paused meanwhile.
    QPointer<MainWindow> window = window_;
    QWidget* parent = page_->window();
    // The zero-delay timer runs the dialog later on page_'s thread, after this call has returned.
    // With page_ as context, the call is dropped if the page is gone. window is checked again
    // because the main window may be deleted while the dialog is open. Choice 1 runs the key test,
    // and 2 opens key entry.
    QTimer::singleShot(0, page_, [window, parent, title, text] {
        const int choice = dialogs().keysRefused(parent, title, text);
        if (choice == 0 || !window) return;
        KeyGroup* keys = window->settingsPage()->keys();
        window->toolbarAction(5);
        if (choice == 1) keys->test();
        else keys->enter();
    });
}

}  // namespace caixing::app
