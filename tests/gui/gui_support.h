// Shared pieces of the GUI tests: one QApplication on the offscreen platform,
// dialogs answered from a queue, and a settings store in memory.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/dialogs.h"
#include "app/settings_page.h"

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
    QString saveFileName(QWidget*, const QString& filter, const QString& suffix) override;
    bool confirmExit(QWidget*) override;
    void openExternal(const QUrl& url) override;

    std::vector<Shown> messages;
    std::deque<QString> fileAnswers;
    std::deque<bool> exitAnswers;
    QStringList filters;
    std::vector<QUrl> opened;
    int exitQuestions = 0;

private:
    app::Dialogs* previous_;
};

// The settings file in memory, with keys that refuse to be written.
class MemoryProfileStore : public app::ProfileStore {
public:
    std::string read(const std::string& section, const std::string& key) override;
    bool write(const std::string& section, const std::string& key, const std::string& value) override;
    QString location() const override { return QStringLiteral("memory.ini"); }

    std::map<std::pair<std::string, std::string>, std::string> values;
    std::vector<std::string> writes;  // "section/key=value" in write order
    std::set<std::string> failingKeys;
};

}  // namespace caixing::gui_test
