/*
 * Implements every dialog with Qt and keeps one process-wide Dialogs pointer. dialogs() returns
 * the installed one, or the built-in QtDialogs when none is installed. setDialogs swaps the
 * pointer and hands back the old one, so a caller can restore it afterwards. Each method runs its
 * dialog modally with exec and turns the clicked button into its return value.
 */
#include "app/dialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>
#include <QMessageBox>
#include <QPushButton>

#include "app/exit_confirm_window.h"
#include "app/keys.h"

namespace caixing::app {
namespace {
// A static instance lets dialogs() always return something without allocating. current is never
// owned.
QtDialogs qtDialogs;
Dialogs* current = nullptr;
}  // namespace

void QtDialogs::message(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

QString QtDialogs::openFileName(QWidget* parent, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
}

QString QtDialogs::saveFileName(QWidget* parent, const QString& filter, const QString& suffix,
                               const QString& startPath) {
    QFileDialog dialog(parent, QString(), QString(), filter);
    // The file name is filled in even when its folder is missing. The dialog then opens in its
    // default folder.
    if (!startPath.isEmpty()) {
        const QFileInfo start(startPath);
        if (start.absoluteDir().exists()) dialog.setDirectory(start.absoluteDir());
        dialog.selectFile(start.fileName());
    }
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt appends this suffix when the user types a name without one.
    dialog.setDefaultSuffix(suffix);
    // The file may already exist: it is replaced without a question of our own.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

bool QtDialogs::confirmExit(QWidget* parent) {
    ExitConfirmWindow window(parent);
    return window.exec() == QDialog::Accepted;
}

void QtDialogs::openExternal(const QUrl& url) { QDesktopServices::openUrl(url); }

bool QtDialogs::startupFailed(QWidget* parent, const QString& title, const QString& text, bool offerKeys) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    QPushButton* keys = offerKeys ? box.addButton(QStringLiteral("填写密钥…"), QMessageBox::ActionRole) : nullptr;
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    // Only the extra button returns true. OK, Esc or the close box give false, and with offerKeys
    // false keys is null, so the result is false too.
    return keys && box.clickedButton() == keys;
}

int QtDialogs::keysRefused(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    QPushButton* check = box.addButton(QStringLiteral("检查密钥"), QMessageBox::ActionRole);
    QPushButton* enter = box.addButton(QStringLiteral("填写密钥…"), QMessageBox::ActionRole);
    box.setDefaultButton(check);
    box.exec();
    // Any other way of closing, whether OK, Esc or the close box, gives 0.
    if (box.clickedButton() == check) return 1;
    if (box.clickedButton() == enter) return 2;
    return 0;
}

bool QtDialogs::ask(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    QPushButton* yes = box.addButton(QStringLiteral("是"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("否"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    // Esc counts as "否", so closing the question never means yes.
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

std::optional<copyrun::ApiCredential> QtDialogs::enterKeys(QWidget* parent) {
    KeyDialog dialog(parent);
    // The entered pair is read only after acceptance. A cancelled dialog gives nothing.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.entered();
}

Dialogs& dialogs() { return current ? *current : static_cast<Dialogs&>(qtDialogs); }

Dialogs* setDialogs(Dialogs* d) {
    Dialogs* previous = current;
    current = d;
    return previous;
}

}  // namespace caixing::app
