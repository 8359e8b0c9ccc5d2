// The operation log box: a read-only view that follows a RunLog. It keeps the
// log's GBK bytes as they come (never cleared or trimmed) and the byte offset
// where each line starts, nothing more; only the lines on screen are converted
// from GBK, laid out and painted, when the view paints. An append costs the
// bytes and the line index; the scroll bars and the screen are brought up to
// date at most every 50 ms, one range change and one repaint per batch, so a
// run that logs thousands of lines costs the window next to nothing.
//
// Lines are split at LF; the CR of each CRLF is not shown. No wrapping: the
// horizontal range grows as wider lines are painted. While the view is at the
// bottom it follows the end; scrolled up, it stays put. The mouse selects text
// (drag, shift+click, drag past an edge scrolls), the keyboard scrolls (arrows,
// page keys, Home/End), Ctrl+A / Ctrl+C and the context menu select all and
// copy (LF line ends). A screen reader sees an editable-text object, read-only
// and multi-line, whose text is the whole log (built on its first request and
// extended with later appends).
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/run_log.h"

namespace caixing::app {

class LogView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit LogView(QWidget* parent = nullptr);
    // Shows log's text so far and follows its appends (the log must outlive the
    // view's use of it; appends after the view is gone are ignored).
    void follow(platform::RunLog& log);
    // Brings the scroll bars and the screen up to date with the appends now.
    void flush();

    // The whole log as shown: its lines joined by LF, CRs left out.
    QString text() const;
    QString selectedText() const;
    void selectAll();
    // Puts the selection on the clipboard (nothing when nothing is selected).
    void copy() const;
    // The distance from one line to the next, in pixels.
    int lineHeight() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    friend class LogViewAccessible;
    // A place in the text: a line and a character (UTF-16 unit) in it.
    struct Pos {
        std::size_t line = 0;
        qsizetype column = 0;
        friend bool operator==(const Pos&, const Pos&) = default;
        friend auto operator<=>(const Pos&, const Pos&) = default;
    };

    void gather(std::string_view gbk);
    std::size_t lineCount() const { return lineStarts_.size(); }
    std::string_view lineBytes(std::size_t line) const;
    QString lineText(std::size_t line) const;
    Pos endPos() const;
    QString textBetween(Pos from, Pos to) const;
    int visibleLines() const;
    void updateScrollBars();
    void growWidth(int width);
    Pos posAt(QPoint viewportPoint) const;
    QRect characterRect(Pos pos) const;  // in viewport coordinates
    void ensureVisible(Pos pos);
    void setSelection(Pos anchor, Pos cursor);
    void dragTo(QPoint viewportPoint);
    // The text for a screen reader: all lines, LF-joined, with the character
    // offset where each line starts; converted on first use, then extended.
    void extendFlat() const;
    qsizetype flatOffset(Pos pos) const;
    Pos flatPos(qsizetype offset) const;

    std::string bytes_;                    // the log, GBK, as appended
    std::vector<std::size_t> lineStarts_;  // byte offset of each line's start
    std::size_t flushedBytes_ = 0;         // what the last flush showed
    std::size_t shownLines_ = 1;           // and its lines
    QTimer flushTimer_;
    int widest_ = 0;              // natural width of the widest line painted so far
    mutable int lineHeight_ = 0;  // 0: not measured for the current font
    Pos anchor_, cursor_;
    bool dragging_ = false;
    QPoint dragPoint_;
    QBasicTimer dragScroll_;
    mutable QString flat_;
    mutable std::vector<qsizetype> flatLineStarts_;
};

}  // namespace caixing::app
