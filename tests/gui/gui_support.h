// Shared pieces of the GUI tests: one QApplication on the offscreen platform and
// dialogs answered from a queue.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <deque>
#include <string>
#include <vector>

#include "app/dialogs.h"

namespace caixing::gui_test {

// Creates the application once (offscreen) and registers the resources.
void ensureApplication();

struct Shown {
    QString title;
    QString text;
};

// Records every message; answers file dialogs and the exit confirmation from
// queues (an empty queue answers "cancel").
class FakeDialogs : public app::Dialogs {
public:
    FakeDialogs();
    ~FakeDialogs() override;
    void message(QWidget*, const QString& title, const QString& text) override;
    QString openFileName(QWidget*, const QString& filter) override;
    QString saveFileName(QWidget*, const QString& filter, const QString& suffix, const QString& startPath) override;
    bool confirmExit(QWidget*) override;
    void openExternal(const QUrl& url) override;
    // Recorded among messages; answered from keyRequests (empty: "确定").
    bool startupFailed(QWidget*, const QString& title, const QString& text, bool offerKeys) override;
    std::optional<copyrun::ApiCredential> enterKeys(QWidget*) override;

    std::vector<Shown> messages;
    std::deque<QString> fileAnswers;
    std::deque<bool> exitAnswers;
    QStringList filters;
    QStringList startPaths;  // of the save dialogs
    std::vector<QUrl> opened;
    int exitQuestions = 0;
    std::deque<bool> keyRequests;
    std::deque<std::optional<copyrun::ApiCredential>> keyAnswers;  // empty: cancelled
    bool keysOffered = false;

private:
    app::Dialogs* previous_;
};

}  // namespace caixing::gui_test
