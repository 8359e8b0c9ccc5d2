/*
 * Backs the GUI tests with one offscreen QApplication and a Dialogs replacement that records what
 * would have been shown and answers from queues that the test fills beforehand. FakeDialogs
 * installs itself through app::setDialogs when constructed and puts back the previous Dialogs when
 * destroyed. Overlapping instances must therefore be destroyed in reverse order of creation, or
 * the wrong Dialogs is left installed.
 */
#include "gui_support.h"

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "app/gbk_qt.h"
#include "browser/environment.h"
#include "support/browser_home.h"

namespace caixing::gui_test {

// The static lambda runs only on the first call, so later calls do nothing. argc and argv are
// static because QApplication keeps referring to them for as long as it lives.
void ensureApplication() {
    static int argc = 1;
    static char name[] = "gui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* application = [] {
        // Set before the QApplication is constructed, because the platform is chosen at
        // construction.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // The program's windows hold embedded browser views: the browser's
        // process set-up comes first, and its profile and cookies go to a fresh
        // folder instead of the user's own.
        browser::prepareEnvironment();
        static const caixing::testing::PrivateBrowserHome home;  // removed when the process ends
        auto* a = new QApplication(argc, argv);
        app::initResources();
        return a;
    }();
    (void)application;
}

FakeDialogs::FakeDialogs() : previous_(app::setDialogs(this)) {}
FakeDialogs::~FakeDialogs() { app::setDialogs(previous_); }

void FakeDialogs::message(QWidget*, const QString& title, const QString& text) {
    messages.push_back({title, text});
}

QString FakeDialogs::openFileName(QWidget*, const QString& filter) {
    filters << filter;
    if (fileAnswers.empty()) return {};
    QString a = fileAnswers.front();
    fileAnswers.pop_front();
    return a;
}

// Records the start path, then answers exactly like an open dialog, taking from the same
// fileAnswers queue.
QString FakeDialogs::saveFileName(QWidget* parent, const QString& filter, const QString&, const QString& startPath) {
    startPaths << startPath;
    return openFileName(parent, filter);
}

bool FakeDialogs::confirmExit(QWidget*) {
    ++exitQuestions;
    if (exitAnswers.empty()) return false;
    bool a = exitAnswers.front();
    exitAnswers.pop_front();
    return a;
}

void FakeDialogs::openExternal(const QUrl& url) { opened.push_back(url); }

// A startup failure is also stored among messages, so tests that count messages see it as well.
bool FakeDialogs::startupFailed(QWidget*, const QString& title, const QString& text, bool offerKeys) {
    messages.push_back({title, text});
    keysOffered = offerKeys;
    if (keyRequests.empty()) return false;
    const bool a = keyRequests.front();
    keyRequests.pop_front();
    return a;
}

std::optional<copyrun::ApiCredential> FakeDialogs::enterKeys(QWidget*) {
    if (keyAnswers.empty()) return std::nullopt;
    auto a = keyAnswers.front();
    keyAnswers.pop_front();
    return a;
}

}  // namespace caixing::gui_test
