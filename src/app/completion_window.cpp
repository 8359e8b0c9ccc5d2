/*
 * Builds a small non-modal summary from three counts fixed at construction and places it near the
 * primary screen's lower right. announce shows it, brings it forward and raises an accessibility
 * alert. Esc closes it instead of rejecting it.
 */
#include "app/completion_window.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace caixing::app {

CompletionWindow::CompletionWindow(int total, int succeeded, int failed, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("复制完成！"));
    setFixedSize(212, 148);
    auto* heading = new QLabel(QStringLiteral("复制已经完成："), this);
    total_ = new QLabel(QStringLiteral("下载总数： %1").arg(total), this);
    succeeded_ = new QLabel(QStringLiteral("成功下载： %1").arg(succeeded), this);
    failed_ = new QLabel(QStringLiteral("下载失败： %1").arg(failed), this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    for (QLabel* l : {total_, succeeded_, failed_}) {
        l->setIndent(16);
        layout->addWidget(l);
    }
    layout->addStretch();
    setAccessibleDescription(
        QStringList{heading->text(), total_->text(), succeeded_->text(), failed_->text()}.join(QLatin1Char(' ')));
    // Example: on a 1920×1080 screen the top left lands at 1920−212−10 = 1698 and 1080−148−30 =
    // 902. With no primary screen the window keeps its default position.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect s = screen->geometry();
        move(s.width() - width() - 10, s.height() - height() - 30);
    }
}

QString CompletionWindow::totalText() const { return total_->text(); }
QString CompletionWindow::succeededText() const { return succeeded_->text(); }
QString CompletionWindow::failedText() const { return failed_->text(); }

void CompletionWindow::announce() {
    show();
    raise();
    activateWindow();
    // The Alert event asks assistive tools to speak this dialog, whose accessible description
    // holds all four lines joined by spaces.
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void CompletionWindow::keyPressEvent(QKeyEvent* event) {
    // Closed (and so deleted when asked to be), not only hidden as a dialog's Esc would.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace caixing::app
