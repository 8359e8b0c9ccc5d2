#include "app/log_view.h"

#include <QPointer>
#include <QScrollBar>
#include <QTextCursor>

#include "app/gbk_qt.h"

namespace caixing::app {

LogView::LogView(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(50);
    connect(&flushTimer_, &QTimer::timeout, this, &LogView::flush);
}

void LogView::follow(platform::RunLog& log) {
    gather(log.text());
    QPointer<LogView> self(this);
    log.addObserver([self](std::string_view appended) {
        if (self) self->gather(appended);
    });
}

void LogView::gather(std::string_view gbk) {
    // Kept as the log's bytes and converted once per batch: appends are whole
    // lines, so the batch converts to the same text as its parts.
    pending_.append(gbk);
    if (!flushTimer_.isActive()) flushTimer_.start();
}

void LogView::flush() {
    flushTimer_.stop();
    if (pending_.empty()) return;
    QString text = fromGbk(pending_);
    pending_.clear();
    text.remove(QLatin1Char('\r'));
    QScrollBar* bar = verticalScrollBar();
    bool atBottom = bar->value() == bar->maximum();
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    if (atBottom) bar->setValue(bar->maximum());
}

}  // namespace caixing::app
