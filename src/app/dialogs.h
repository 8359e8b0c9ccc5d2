// Every dialog the program shows (and the desktop's "open") goes through Dialogs, so tests can answer them.
// The process-wide instance shows real Qt dialogs until a test installs another.
#pragma once

#include <QString>
#include <optional>

#include "copyrun/credentials.h"

class QUrl;
class QWidget;

namespace caixing::app {

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A message box with an OK button; waits until it is closed.
    virtual void message(QWidget* parent, const QString& title, const QString& text) = 0;
    // An open-file dialog for an existing file; empty when cancelled.
    virtual QString openFileName(QWidget* parent, const QString& filter) = 0;
    // A save-file dialog (the file need not exist); empty when cancelled. With
    // a start path it opens in that path's folder (when the folder exists)
    // with the path's file name filled in.
    virtual QString saveFileName(QWidget* parent, const QString& filter, const QString& suffix,
                                 const QString& startPath) = 0;
    // The exit confirmation "退出程序？": true for "确 定".
    virtual bool confirmExit(QWidget* parent) = 0;
    // The desktop's "open" for an address or a local file.
    virtual void openExternal(const QUrl& url) = 0;
    // A failed start-up: the message with "确定" and, when offerKeys, "填写密钥…".
    // True when the user chose to enter keys. The default shows message().
    virtual bool startupFailed(QWidget* parent, const QString& title, const QString& text, bool offerKeys) {
        (void)offerKeys;
        message(parent, title, text);
        return false;
    }
    // A question with "是" and "否"; true for "是". The default answers "否".
    virtual bool ask(QWidget* parent, const QString& title, const QString& text) {
        (void)parent, (void)title, (void)text;
        return false;
    }
    // Every key was refused during a run: the message with "确定", "检查密钥" and
    // "填写密钥…". Returns 0, 1 or 2 for them. The default shows message().
    virtual int keysRefused(QWidget* parent, const QString& title, const QString& text) {
        message(parent, title, text);
        return 0;
    }
    // The key dialog (app/keys.h): the pair entered, nothing when cancelled
    // (the default).
    virtual std::optional<copyrun::ApiCredential> enterKeys(QWidget* parent) {
        (void)parent;
        return std::nullopt;
    }
};

class QtDialogs : public Dialogs {
public:
    void message(QWidget* parent, const QString& title, const QString& text) override;
    QString openFileName(QWidget* parent, const QString& filter) override;
    QString saveFileName(QWidget* parent, const QString& filter, const QString& suffix,
                         const QString& startPath) override;
    bool confirmExit(QWidget* parent) override;
    void openExternal(const QUrl& url) override;
    bool startupFailed(QWidget* parent, const QString& title, const QString& text, bool offerKeys) override;
    bool ask(QWidget* parent, const QString& title, const QString& text) override;
    int keysRefused(QWidget* parent, const QString& title, const QString& text) override;
    std::optional<copyrun::ApiCredential> enterKeys(QWidget* parent) override;
};

Dialogs& dialogs();
// Installs d (not owned); nullptr restores the Qt dialogs. Returns the previous one.
Dialogs* setDialogs(Dialogs* d);

}  // namespace caixing::app
