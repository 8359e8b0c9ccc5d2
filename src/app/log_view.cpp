/*
 * LogView is a read-only, line-scrolled log viewer that keeps its log as raw GBK bytes plus the
 * byte offset where each line starts. gather() appends bytes and extends that index, and a
 * single-shot timer batches the appends into flush(), which resizes the scroll bars and repaints.
 * Painting, hit testing and copying convert only the lines they touch from GBK and lay out each
 * line on its own. The selection is an anchor/cursor pair of Pos values shared by the mouse
 * handlers, painting and LogViewAccessible. The accessible interface addresses text by flat
 * offsets into flat_, which extendFlat() builds from complete lines only when a flat offset or the
 * whole text is first asked for.
 */
#include "app/log_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "app/gbk_qt.h"

namespace caixing::app {

namespace {

// Used alike by painting, posAt, characterRect, visibleLines and the horizontal range, so all of
// them must change together.
constexpr int kMargin = 4;         // around the text, as an edit box has it
// The timer is started only when idle, so a steady stream of appends is still shown every 50 ms
// instead of being put off for as long as appends keep coming.
constexpr int kFlushMs = 50;       // the longest an append waits to be shown
// Each tick scrolls one step for every viewport edge the held pointer is past, then extends the
// selection to it.
constexpr int kDragScrollMs = 50;  // scrolling while a drag is held past an edge

// One line, unwrapped, laid out at (0, 0).
void layOut(QTextLayout& layout) {
    // NoWrap and a huge line width keep every log line on one QTextLine, so callers can treat
    // lineAt(0) as the whole line; leading is included so heights agree with lineHeight().
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(1e6);
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
}

// Returns the x before the given column; a layout without a valid line gives 0.
qreal cursorX(const QTextLayout& layout, qsizetype column) {
    const QTextLine line = layout.lineAt(0);
    return line.isValid() ? line.cursorToX(static_cast<int>(column)) : 0;
}

}  // namespace

// What a screen reader sees: an editable-text object, read-only, whose text is
// the whole log and whose selection is the view's.
class LogViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit LogViewAccessible(LogView* view)
        : QAccessibleWidget(view, QAccessible::EditableText) {}

    // Handing out the text interface is what lets a screen reader ask for characters, offsets and
    // the selection rather than only a name.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        s.focusable = true;
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return view()->text();
        return QAccessibleWidget::text(t);
    }

    // Offsets are into the flat text; min/max are needed because the anchor may follow the cursor
    // after a drag upward. With no selection, both offsets stay 0.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        const LogView* v = view();
        if (selectionIndex != 0 || v->anchor_ == v->cursor_) return;
        *startOffset = static_cast<int>(v->flatOffset(std::min(v->anchor_, v->cursor_)));
        *endOffset = static_cast<int>(v->flatOffset(std::max(v->anchor_, v->cursor_)));
    }
    int selectionCount() const override { return view()->anchor_ == view()->cursor_ ? 0 : 1; }
    void addSelection(int startOffset, int endOffset) override {
        setSelection(0, startOffset, endOffset);
    }
    // Removing the selection collapses it onto the cursor rather than moving the cursor.
    void removeSelection(int selectionIndex) override {
        if (selectionIndex == 0) view()->setSelection(view()->cursor_, view()->cursor_);
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        if (selectionIndex == 0)
            view()->setSelection(view()->flatPos(startOffset), view()->flatPos(endOffset));
    }
    int cursorPosition() const override {
        return static_cast<int>(view()->flatOffset(view()->cursor_));
    }
    // Collapses the selection to the new cursor and scrolls it into view.
    void setCursorPosition(int position) override {
        const LogView::Pos pos = view()->flatPos(position);
        view()->setSelection(pos, pos);
        view()->ensureVisible(pos);
    }
    // Builds the whole log text on each call and cuts the range from it.
    QString text(int startOffset, int endOffset) const override {
        if (endOffset <= startOffset) return {};
        return view()->text().mid(startOffset, endOffset - startOffset);
    }
    // flat_ holds every complete line with its LF; the last, still open line is added separately.
    // Lines "ab" and "c" give 3 + 1 = 4.
    int characterCount() const override {
        const LogView* v = view();
        v->extendFlat();
        return static_cast<int>(v->flat_.size() + v->lineText(v->lineCount() - 1).size());
    }
    QRect characterRect(int offset) const override {
        const LogView* v = view();
        const QRect r = v->characterRect(v->flatPos(offset));
        return QRect(v->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    // A point outside the viewport gives -1, meaning no character.
    int offsetAtPoint(const QPoint& point) const override {
        const LogView* v = view();
        const QPoint local = v->viewport()->mapFromGlobal(point);
        if (!v->viewport()->rect().contains(local)) return -1;
        return static_cast<int>(v->flatOffset(v->posAt(local)));
    }
    // The end is scrolled to first so that the start wins when both do not fit on screen.
    void scrollToSubstring(int startIndex, int endIndex) override {
        view()->ensureVisible(view()->flatPos(endIndex));
        view()->ensureVisible(view()->flatPos(startIndex));
    }
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        // One plain run: the log has no formatting.
        (void)offset;
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    LogView* view() const { return static_cast<LogView*>(widget()); }
};

namespace {

// Matched by class name and then checked with qobject_cast; nullptr leaves the object to other
// factories.
QAccessibleInterface* accessibleFor(const QString& key, QObject* object) {
    if (key == QLatin1String(LogView::staticMetaObject.className()))
        if (auto* view = qobject_cast<LogView*>(object)) return new LogViewAccessible(view);
    return nullptr;
}

}  // namespace

LogView::LogView(QWidget* parent) : QAbstractScrollArea(parent) {
    // The function-local static runs the lambda once, so the factory is installed only once
    // however many views are made.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(accessibleFor);
        return true;
    }();
    (void)factoryInstalled;
    // Both start indexes always hold at least the first line's 0, so lineCount() is at least 1 and
    // lineCount() - 1 is always a valid line.
    lineStarts_.push_back(0);
    flatLineStarts_.push_back(0);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(kFlushMs);
    connect(&flushTimer_, &QTimer::timeout, this, &LogView::flush);
    updateScrollBars();
}

void LogView::follow(platform::RunLog& log) {
    gather(log.text());
    // The observer is never removed, so the QPointer is what makes an append after the view is
    // destroyed do nothing.
    QPointer<LogView> self(this);
    log.addObserver([self](std::string_view appended) {
        if (self) self->gather(appended);
    });
}

// The LF search starts at the old size, so only the new bytes are scanned; each LF opens a line at
// the byte after it. "a\nb" then "c\n" gives starts {0, 2, 5}: lines "a", "bc" and an empty last
// line.
void LogView::gather(std::string_view gbk) {
    if (gbk.empty()) return;
    // GBK's second bytes are never below 0x40, so every LF byte ends a line.
    std::size_t at = bytes_.size();
    bytes_.append(gbk);
    const char* data = bytes_.data();
    while (const void* lf = std::memchr(data + at, '\n', bytes_.size() - at)) {
        at = static_cast<std::size_t>(static_cast<const char*>(lf) - data) + 1;
        lineStarts_.push_back(at);
    }
    if (!flushTimer_.isActive()) flushTimer_.start();
}

// The timer is stopped first, so a direct call also cancels the pending batch.
void LogView::flush() {
    flushTimer_.stop();
    if (bytes_.size() == flushedBytes_) return;
    if (QAccessible::isActive()) {
        // A screen reader hears what came: everything from the line the last
        // flush ended in.
        const auto from = static_cast<std::size_t>(
            std::upper_bound(lineStarts_.begin(), lineStarts_.end(), flushedBytes_) -
            lineStarts_.begin() - 1);
        const Pos start{from, 0};
        QAccessibleTextInsertEvent inserted(this, static_cast<int>(flatOffset(start)),
                                            textBetween(start, endPos()));
        QAccessible::updateAccessibility(&inserted);
    }
    // shownLines_ must be set before updateScrollBars(), which takes its range from it rather than
    // from lineCount().
    flushedBytes_ = bytes_.size();
    shownLines_ = lineCount();
    QScrollBar* bar = verticalScrollBar();
    // Read before the range changes: a view at the bottom is moved to the new bottom, a
    // scrolled-up one keeps its value.
    const bool atBottom = bar->value() == bar->maximum();
    updateScrollBars();
    if (atBottom) bar->setValue(bar->maximum());
    viewport()->update();
}

// The end stops one byte short of the next line's start to drop the LF; the last line runs to the
// end of the bytes. Only one trailing CR is cut here.
std::string_view LogView::lineBytes(std::size_t line) const {
    const std::size_t start = lineStarts_[line];
    const std::size_t end =
        line + 1 < lineStarts_.size() ? lineStarts_[line + 1] - 1 : bytes_.size();
    std::string_view bytes(bytes_.data() + start, end - start);
    if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
    return bytes;
}

// CRs inside the line are removed too, so columns agree between painting, selection and the flat
// text.
QString LogView::lineText(std::size_t line) const {
    QString text = fromGbk(lineBytes(line));
    if (text.contains(QLatin1Char('\r'))) text.remove(QLatin1Char('\r'));
    return text;
}

LogView::Pos LogView::endPos() const {
    const std::size_t last = lineCount() - 1;
    return {last, lineText(last).size()};
}

// The range is half-open and lines are joined by LF; an empty or reversed range gives an empty
// string.
QString LogView::textBetween(Pos from, Pos to) const {
    if (!(from < to)) return {};
    if (from.line == to.line) return lineText(from.line).mid(from.column, to.column - from.column);
    QString text = lineText(from.line).mid(from.column);
    for (std::size_t line = from.line + 1; line < to.line; ++line) {
        text += QLatin1Char('\n');
        text += lineText(line);
    }
    text += QLatin1Char('\n');
    text += lineText(to.line).left(to.column);
    return text;
}

// When the bytes end with LF the last line is empty and flat_ alone is the text, ending in that
// LF.
QString LogView::text() const {
    extendFlat();
    const QString last = lineText(lineCount() - 1);
    return last.isEmpty() ? flat_ : flat_ + last;
}

QString LogView::selectedText() const {
    return textBetween(std::min(anchor_, cursor_), std::max(anchor_, cursor_));
}

void LogView::selectAll() {
    setSelection({0, 0}, endPos());
}

void LogView::copy() const {
    const QString text = selectedText();
    if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

// The height of a line that holds Latin and Chinese text, leading included, as
// an edit box stacks its lines (a Chinese character may come from a taller
// fallback font).
int LogView::lineHeight() const {
    // Cached until a font change resets it to 0: the larger of the font's line spacing and the
    // measured height of a Latin-plus-Chinese sample, and never below 1.
    if (lineHeight_ == 0) {
        QTextLayout layout(QStringLiteral("Ag\u4E2D\u6587"), font(), viewport());
        layOut(layout);
        lineHeight_ = std::max({1, fontMetrics().lineSpacing(),
                                static_cast<int>(std::ceil(layout.lineAt(0).height()))});
    }
    return lineHeight_;
}

// At least one line even when the viewport is shorter than a line, so paging and ensureVisible
// always move.
int LogView::visibleLines() const {
    return std::max(1, (viewport()->height() - 2 * kMargin) / lineHeight());
}

void LogView::updateScrollBars() {
    QScrollBar* v = verticalScrollBar();
    const auto page = static_cast<std::size_t>(visibleLines());
    // The lines of the last flush: between flushes, whatever updates the range
    // must not move the end away from a view that follows it.
    const std::size_t beyond = shownLines_ > page ? shownLines_ - page : 0;
    v->setSingleStep(1);
    v->setPageStep(static_cast<int>(page));
    v->setRange(0, static_cast<int>(std::min<std::size_t>(beyond, INT_MAX)));
    QScrollBar* h = horizontalScrollBar();
    // The horizontal bar counts pixels; its range is the widest painted line plus both margins,
    // less the viewport width.
    h->setSingleStep(std::max(1, fontMetrics().averageCharWidth() * 2));
    h->setPageStep(viewport()->width());
    h->setRange(0, std::max(0, widest_ + 2 * kMargin - viewport()->width()));
}

// widest_ only grows; only a font change resets it.
void LogView::growWidth(int width) {
    if (width <= widest_) return;
    widest_ = width;
    // Not while painting: a scroll bar that appears resizes the viewport.
    QMetaObject::invokeMethod(
        this, [this] { updateScrollBars(); }, Qt::QueuedConnection);
}

void LogView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const QRect area = event->rect();
    const int height = lineHeight(), x0 = kMargin - horizontalScrollBar()->value();
    // The vertical value is the index of the top line, so a line's top is its distance from that
    // line times the line height.
    const auto first = static_cast<std::size_t>(verticalScrollBar()->value());
    const Pos from = std::min(anchor_, cursor_), to = std::max(anchor_, cursor_);
    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));
    int widest = widest_;
    for (std::size_t line = first; line < lineCount(); ++line) {
        const int top = kMargin + static_cast<int>(line - first) * height;
        // Lines below the exposed rect end the loop; lines above it are skipped without being
        // converted or laid out.
        if (top > area.bottom()) break;
        if (top + height <= area.top()) continue;
        const QString text = lineText(line);
        QTextLayout layout(text, font(), viewport());
        layOut(layout);
        widest = std::max(widest, static_cast<int>(std::ceil(layout.lineAt(0).naturalTextWidth())));
        QList<QTextLayout::FormatRange> selections;
        // Each line in the selection gets the part of it that lies between the selection's start
        // and end columns.
        if (from < to && line >= from.line && line <= to.line) {
            const qsizetype start = line == from.line ? from.column : 0;
            const qsizetype end = line == to.line ? to.column : text.size();
            if (end > start)
                selections.append(
                    {static_cast<int>(start), static_cast<int>(end - start), selected});
            // A space-wide highlight after the text shows that the line break belongs to the
            // selection.
            if (line < to.line) {  // the line break is selected too
                const qreal x = x0 + cursorX(layout, text.size());
                painter.fillRect(
                    QRectF(x, top, fontMetrics().horizontalAdvance(QLatin1Char(' ')), height),
                    palette().brush(QPalette::Highlight));
            }
        }
        layout.draw(&painter, QPointF(x0, top), selections);
    }
    // Widths found while painting only widen the horizontal range, and the update is queued.
    growWidth(widest);
}

// The bottom check must come before the base resize changes the viewport and thus the page.
void LogView::resizeEvent(QResizeEvent* event) {
    QScrollBar* bar = verticalScrollBar();
    const bool atBottom = bar->value() == bar->maximum();
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
    if (atBottom) bar->setValue(bar->maximum());
}

void LogView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Both are remeasured lazily; widest_ grows back as lines are painted in the new font.
        widest_ = lineHeight_ = 0;
        updateScrollBars();
        viewport()->update();
    }
}

// Painting reads the scroll bar values itself, so a repaint is all a scroll needs.
void LogView::scrollContentsBy(int, int) {
    viewport()->update();
}

// Accepting the override keeps Ctrl+C and Ctrl+A away from window shortcuts so that keyPressEvent
// receives them.
bool LogView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void LogView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->key() == Qt::Key_Home) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    } else if (event->key() == Qt::Key_End) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    } else {
        QAbstractScrollArea::keyPressEvent(event);  // arrows and page keys scroll
        return;
    }
    event->accept();
}

LogView::Pos LogView::posAt(QPoint point) const {
    const int height = lineHeight();
    const int y = point.y() - kMargin;
    // Floor division, so points above the top margin fall on earlier rows: with height 20, y = -5
    // gives row -1, not 0.
    const long long rows = y >= 0 ? y / height : -((-y + height - 1) / height);
    // Clamping to existing lines makes a drag past the top or bottom select to the first or last
    // line.
    const long long line = std::clamp<long long>(verticalScrollBar()->value() + rows, 0,
                                                 static_cast<long long>(lineCount()) - 1);
    QTextLayout layout(lineText(static_cast<std::size_t>(line)), font(), viewport());
    layOut(layout);
    const QTextLine row = layout.lineAt(0);
    const qreal x = point.x() - kMargin + horizontalScrollBar()->value();
    return {static_cast<std::size_t>(line), row.isValid() ? row.xToCursor(x) : 0};
}

QRect LogView::characterRect(Pos pos) const {
    const QString text = lineText(pos.line);
    QTextLayout layout(text, font(), viewport());
    layOut(layout);
    const qreal x = cursorX(layout, pos.column);
    // A character's width is the distance to the next cursor x; at the line end it is a space's
    // width.
    const qreal next = pos.column < text.size()
                           ? cursorX(layout, pos.column + 1)
                           : x + fontMetrics().horizontalAdvance(QLatin1Char(' '));
    // Relative to the top line, so the rect may lie above or below the viewport.
    const long long row = static_cast<long long>(pos.line) - verticalScrollBar()->value();
    return QRect(kMargin - horizontalScrollBar()->value() + static_cast<int>(x),
                 kMargin + static_cast<int>(row * lineHeight()),
                 std::max(1, static_cast<int>(next - x)), lineHeight());
}

void LogView::ensureVisible(Pos pos) {
    QScrollBar* v = verticalScrollBar();
    const auto first = static_cast<std::size_t>(v->value());
    const auto rows = static_cast<std::size_t>(visibleLines());
    if (pos.line < first)
        v->setValue(static_cast<int>(pos.line));
    else if (pos.line >= first + rows)
        v->setValue(static_cast<int>(pos.line - rows + 1));
    const QRect r = characterRect(pos);
    QScrollBar* h = horizontalScrollBar();
    // Measured after the vertical change; horizontal scrolling is pixel-exact to keep the
    // character inside the margins.
    if (r.left() < kMargin)
        h->setValue(h->value() - (kMargin - r.left()));
    else if (r.right() > viewport()->width() - kMargin)
        h->setValue(h->value() + r.right() - (viewport()->width() - kMargin));
}

void LogView::setSelection(Pos anchor, Pos cursor) {
    // An unchanged selection causes no repaint and no accessibility event.
    if (anchor == anchor_ && cursor == cursor_) return;
    anchor_ = anchor;
    cursor_ = cursor;
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleTextSelectionEvent changed(
            this, static_cast<int>(flatOffset(std::min(anchor, cursor))),
            static_cast<int>(flatOffset(std::max(anchor, cursor))));
        changed.setCursorPosition(static_cast<int>(flatOffset(cursor)));
        QAccessible::updateAccessibility(&changed);
    }
}

void LogView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const Pos pos = posAt(event->position().toPoint());
    // Shift keeps the old anchor and extends the selection to the click.
    setSelection((event->modifiers() & Qt::ShiftModifier) ? anchor_ : pos, pos);
    dragging_ = true;
    dragPoint_ = event->position().toPoint();
    event->accept();
}

// A double click selects the word under the mouse (a drag then goes on by
// characters from its start).
void LogView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    const Pos pos = posAt(event->position().toPoint());
    const QString text = lineText(pos.line);
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    words.setPosition(pos.column);
    // toPreviousBoundary() gives -1 when there is none, which the max below turns into 0; an end
    // of -1 means the line's end.
    const qsizetype start = words.isAtBoundary() ? pos.column : words.toPreviousBoundary();
    words.setPosition(pos.column);
    const qsizetype end = words.toNextBoundary();
    setSelection({pos.line, std::max<qsizetype>(0, start)},
                 {pos.line, end < 0 ? text.size() : end});
    // The anchor stays at the word's start, so a following drag moves the cursor by characters.
    dragging_ = true;
    dragPoint_ = event->position().toPoint();
    event->accept();
}

void LogView::dragTo(QPoint point) {
    setSelection(anchor_, posAt(point));
}

void LogView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_ || !(event->buttons() & Qt::LeftButton)) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    dragPoint_ = event->position().toPoint();
    dragTo(dragPoint_);
    // The drag-scroll timer runs only while the pointer is outside the viewport.
    if (viewport()->rect().contains(dragPoint_))
        dragScroll_.stop();
    else if (!dragScroll_.isActive())
        dragScroll_.start(kDragScrollMs, this);
    event->accept();
}

void LogView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !dragging_) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    dragging_ = false;
    dragScroll_.stop();
    // Where the platform has a selection clipboard, a finished non-empty selection is put there.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (anchor_ != cursor_ && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
    event->accept();
}

void LogView::timerEvent(QTimerEvent* event) {
    // Other timers, such as ones the base class uses, go on to the base class.
    if (event->timerId() != dragScroll_.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    const QRect inside = viewport()->rect();
    if (dragPoint_.y() < inside.top())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    if (dragPoint_.y() > inside.bottom())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    if (dragPoint_.x() < inside.left())
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    if (dragPoint_.x() > inside.right())
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // The last pointer position is applied again after scrolling; posAt clamps it to existing
    // lines.
    dragTo(dragPoint_);
}

void LogView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copying = menu.addAction(QStringLiteral("复制"), this, [this] { copy(); });
    copying->setShortcut(QKeySequence::Copy);
    // Copy is offered only with a non-empty selection, and select-all only once any byte has
    // arrived.
    copying->setEnabled(anchor_ != cursor_);
    QAction* all = menu.addAction(QStringLiteral("全选"), this, [this] { selectAll(); });
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(bytes_.size() > 0);
    menu.exec(event->globalPos());
}

void LogView::extendFlat() const {
    // Complete lines only: the last line may still grow.
    for (std::size_t line = flatLineStarts_.size() - 1; line + 1 < lineCount(); ++line) {
        flat_ += lineText(line);
        flat_ += QLatin1Char('\n');
        flatLineStarts_.push_back(flat_.size());
    }
}

qsizetype LogView::flatOffset(Pos pos) const {
    extendFlat();
    // After extendFlat() there is an entry for every line, the last included, so any valid
    // pos.line can be looked up.
    return flatLineStarts_[pos.line] + pos.column;
}

LogView::Pos LogView::flatPos(qsizetype offset) const {
    extendFlat();
    offset = std::max<qsizetype>(0, offset);
    // upper_bound minus one is the line whose start is the last one at or before the offset.
    const auto line = static_cast<std::size_t>(
        std::upper_bound(flatLineStarts_.begin(), flatLineStarts_.end(), offset) -
        flatLineStarts_.begin() - 1);
    const qsizetype length = line + 1 < lineCount()
                                 ? flatLineStarts_[line + 1] - flatLineStarts_[line] - 1
                                 : lineText(line).size();
    // The column is capped at the line's length, so an offset on an LF or past the end maps to a
    // line end: in "ab\nc", offset 2 gives (0, 2) and offset 9 gives (1, 1).
    return {line, std::min(offset - flatLineStarts_[line], length)};
}

}  // namespace caixing::app
