/*
 * Builds the modal exit confirmation: a question icon and text above two buttons. The buttons are
 * wired straight to accept and reject, so a caller's exec result tells which one was pressed.
 */
#include "app/exit_confirm_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace caixing::app {

ExitConfirmWindow::ExitConfirmWindow(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("退出程序？"));
    setFixedSize(273, 163);
    setModal(true);
    auto* icon = new QLabel(this);
    // The icon comes from the current style at 32×32, so it follows that style's look.
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    auto* text = new QLabel(QStringLiteral("你是否确定退出程序！"), this);
    auto* ok = new QPushButton(QStringLiteral("确 定"), this);
    auto* cancel = new QPushButton(QStringLiteral("取 消"), this);
    ok->setObjectName("exitOk");
    cancel->setObjectName("exitCancel");
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // Esc or the window's close box also rejects, the same as "取 消".
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addWidget(text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);
}

}  // namespace caixing::app
