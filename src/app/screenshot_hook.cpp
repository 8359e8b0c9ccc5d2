/*
 * Steers the main window through its own toolbar and buttons to one screen state, saves a PNG of
 * it, and calls endNow with 0 when the file was written and 1 otherwise. Every path waits half a
 * second after start-up, then watches for its state with a 100 ms poll timer owned by the main
 * window. The poll stops itself once the state shows, and a further delay before the grab gives
 * the windows time to paint. Only one path is armed per run.
 */
#include "app/screenshot_hook.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cstdlib>

#include "app/collection_page.h"
#include "app/completion_window.h"
#include "app/copy_run_view.h"
#include "app/main_window.h"
#include "app/program.h"
#include "app/walk_pause.h"
#include "browser/login_browser_window.h"
#include "platform/site_settings.h"

namespace caixing::app {

namespace {
// click() on "更改" blocks until the modal dialog closes, so the poll must be running first. It
// keeps firing in the dialog's own event loop and finds the dialog as the active modal widget.
void armSaveDialogShot(Program& program, const QString& target, std::function<void(int)> endNow) {
    QTimer::singleShot(500, &program.window(), [&program, target, endNow] {
        auto* poll = new QTimer(&program.window());
        QObject::connect(poll, &QTimer::timeout, [poll, target, endNow] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible()) return;
            poll->stop();
            QTimer::singleShot(1000, dialog, [dialog, target, endNow] {
                endNow(dialog->grab().save(target, "PNG") ? 0 : 1);
            });
        });
        poll->start(100);
        program.window().toolbarAction(2);
        program.window().collectionPage()->changeButton()->click();  // returns when the dialog closes
    });
}
}  // namespace

void armScreenshotHook(Program& program, std::function<void(int)> endNow) {
    // A non-empty save-dialog variable wins: the shop variables are then not read at all.
    if (const char* dialogFile = std::getenv("CAIXING_SCREENSHOT_SAVE_DIALOG"); dialogFile && *dialogFile) {
        armSaveDialogShot(program, QString::fromLocal8Bit(dialogFile), std::move(endNow));
        return;
    }
    const char* file = std::getenv("CAIXING_SCREENSHOT");
    const char* shop = std::getenv("CAIXING_SCREENSHOT_SHOP");
    // Both variables must be non-empty, or nothing is armed and the program runs as usual.
    if (!file || !*file || !shop || !*shop) return;
    const QString target = QString::fromLocal8Bit(file);
    // "PORT" stands for the port of the hosts in use (caixing --sandbox picks a free one).
    QString address = QString::fromLocal8Bit(shop);
    const std::string& host = platform::siteSettings().itemDetailHost;
    if (const auto colon = host.rfind(':'); colon != std::string::npos)
        address.replace(QStringLiteral("PORT"), QString::fromStdString(host.substr(colon + 1)));

    // With CAIXING_SCREENSHOT_DURING_RUN set, the picture is taken during the run,
    // once the status bar shows a third of the items done and the time left.
    const bool duringRun = std::getenv("CAIXING_SCREENSHOT_DURING_RUN") != nullptr;
    // With CAIXING_SCREENSHOT_DURING_CHECK set, the picture (of the whole screen:
    // the main window and the login window) is taken while the walk waits at a
    // security check, two seconds after the login window came up.
    if (std::getenv("CAIXING_SCREENSHOT_DURING_CHECK")) {
        // The poll starts before the click because the login window comes up while the walk of
        // that click is still going. grabWindow(0, …) takes the screen area of both frames united,
        // so the login window shows even where it lies outside the main window.
        QTimer::singleShot(500, &program.window(), [&program, target, address, endNow] {
            auto* poll = new QTimer(&program.window());
            QObject::connect(poll, &QTimer::timeout, [&program, poll, target, endNow] {
                browser::LoginBrowserWindow* login = program.walkPause().window();
                if (!login || !login->isVisible()) return;
                poll->stop();
                QTimer::singleShot(2000, login, [&program, login, target, endNow] {
                    const QRect both = program.window().frameGeometry().united(login->frameGeometry());
                    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, both.x(), both.y(),
                                                                                      both.width(), both.height());
                    endNow(shot.save(target, "PNG") ? 0 : 1);
                });
            });
            poll->start(100);
            CollectionPage* page = program.window().collectionPage();
            program.window().toolbarAction(4);
            page->input()->setText(address);
            page->addButton()->click();
        });
        return;
    }
    // Here the clicks come first: "添加到列表" returns only once the shop's pages are read, so the list
    // is filled before "开始" is pressed.
    QTimer::singleShot(500, &program.window(), [&program, target, address, endNow, duringRun] {
        CollectionPage* page = program.window().collectionPage();
        program.window().toolbarAction(4);  // shop mode
        page->input()->setText(address);
        page->addButton()->click();  // returns once the shop's pages are read
        page->startButton()->click();
        auto* poll = new QTimer(&program.window());
        QObject::connect(poll, &QTimer::timeout, [&program, poll, target, endNow, duringRun] {
            if (duringRun) {
                const QProgressBar* bar = program.window().progressBar();
                // value × 3 ≥ maximum means a third: with 30 items the shot may come from the
                // tenth item on, and only once the label shows the time left.
                const bool shown = bar->isVisible() && bar->value() * 3 >= bar->maximum() &&
                                   program.window().progressLabel()->text().contains(QStringLiteral("剩余约"));
                if (!shown) return;
                poll->stop();
                endNow(program.window().grab().save(target, "PNG") ? 0 : 1);
                return;
            }
            CompletionWindow* done = program.runView().completionWindow();
            if (!done || !done->isVisible()) return;
            poll->stop();
            QTimer::singleShot(1000, &program.window(), [&program, target, endNow] {
                endNow(program.window().grab().save(target, "PNG") ? 0 : 1);
            });
        });
        poll->start(100);
    });
}

}  // namespace caixing::app
