#include "gui_support.h"

#include <QApplication>

#include "app/gbk_qt.h"

namespace caixing::gui_test {

void ensureApplication() {
    static int argc = 1;
    static char name[] = "gui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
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

QString FakeDialogs::saveFileName(QWidget* parent, const QString& filter, const QString&) {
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

}  // namespace caixing::gui_test
