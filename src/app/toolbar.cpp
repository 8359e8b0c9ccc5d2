/*
 * Draws the main toolbar as a single widget, one numbered cell per button starting at 1, with an
 * optional separator gap. Each cell also has an invisible ToolbarButton child that gets focus,
 * keys, clicks, hover and accessibility, and forwards them to the toolbar. MainToolbar::press is
 * where every route ends: Alt+1…9 shortcuts, mouse releases, Enter and accessible actions. It
 * keeps the selected cell and the one before it, raises accessibility events and emits
 * actionTriggered. Number 0 means no cell throughout.
 */
#include "app/toolbar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QSvgRenderer>

namespace caixing::app {
namespace {
constexpr int kLeft = 8;        // first cell's distance from the left edge
constexpr int kTop = 3;         // cells' distance from the top edge
constexpr int kSeparator = 12;  // room taken by the separator line

// Only cells 1 to 9 get a shortcut (Alt+1 … Alt+9); from the tenth on the sequence is empty.
QKeySequence shortcutOf(int number) {
    return number >= 1 && number <= 9 ? QKeySequence(Qt::ALT | static_cast<Qt::Key>(Qt::Key_0 + number))
                                      : QKeySequence();
}

// A cell as the accessibility tree shows it: a push button named by its
// caption, checked while selected, with a press action and its Alt+n binding.
class ToolbarButtonAccessible : public QAccessibleWidget {
public:
    explicit ToolbarButtonAccessible(ToolbarButton* b) : QAccessibleWidget(b, QAccessible::PushButton) {}

    QString text(QAccessible::Text t) const override {
        switch (t) {
            case QAccessible::Name:
                // An explicit accessible name wins over the caption.
                return cell()->accessibleName().isEmpty() ? cell()->text() : cell()->accessibleName();
            case QAccessible::Accelerator: return shortcutOf(cell()->number()).toString(QKeySequence::NativeText);
            default: return QAccessibleWidget::text(t);
        }
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        // Checked means this cell is the toolbar's selected one, since the cell itself is never
        // toggled.
        s.checked = cell()->toolbar()->selected() == cell()->number();
        s.pressed = cell()->isDown();
        return s;
    }
    QStringList actionNames() const override {
        QStringList names;
        // A disabled cell offers no press action.
        if (cell()->isEnabled()) names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        // Later, not inside the caller's request: "退出系统" opens a modal window.
        if (action == pressAction())
            cell()->animateClick();
        else
            QAccessibleWidget::doAction(action);
    }
    QStringList keyBindingsForAction(const QString& action) const override {
        if (action == pressAction()) return {shortcutOf(cell()->number()).toString(QKeySequence::NativeText)};
        return QAccessibleWidget::keyBindingsForAction(action);
    }

private:
    ToolbarButton* cell() const { return static_cast<ToolbarButton*>(widget()); }
};

// Returning null for any other object leaves it to Qt's default interfaces.
QAccessibleInterface* toolbarAccessibleFactory(const QString&, QObject* object) {
    if (auto* b = qobject_cast<ToolbarButton*>(object)) return new ToolbarButtonAccessible(b);
    if (auto* t = qobject_cast<MainToolbar*>(object)) return new QAccessibleWidget(t, QAccessible::ToolBar);
    return nullptr;
}
}  // namespace

ToolbarButton::ToolbarButton(MainToolbar* toolbar, int number, const QString& caption)
    : QAbstractButton(toolbar), toolbar_(toolbar), number_(number) {
    setText(caption);
    setToolTip(QStringLiteral("%1（%2）").arg(caption, shortcutOf(number).toString(QKeySequence::NativeText)));
    // Reached by the keyboard; a mouse click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    // A click selects through the toolbar, which ignores a click on the cell that is already
    // selected.
    connect(this, &QAbstractButton::clicked, toolbar, [toolbar, number] { toolbar->press(number); });
}

void ToolbarButton::paintEvent(QPaintEvent*) {}  // the toolbar paints every cell

void ToolbarButton::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Left:
        // Moving past either end wraps around (see moveFocus); Home and End use a step of 0 to
        // land on the first or last cell.
        case Qt::Key_Up: toolbar_->moveFocus(number_, -1); break;
        case Qt::Key_Right:
        case Qt::Key_Down: toolbar_->moveFocus(number_, 1); break;
        case Qt::Key_Home: toolbar_->moveFocus(1, 0); break;
        case Qt::Key_End: toolbar_->moveFocus(toolbar_->buttonCount(), 0); break;
        case Qt::Key_Return:
        case Qt::Key_Enter: click(); break;
        default: QAbstractButton::keyPressEvent(event); return;
    }
    event->accept();
}

void ToolbarButton::mouseReleaseEvent(QMouseEvent* event) {
    QAbstractButton::mouseReleaseEvent(event);
    // The release counts on the cell under the mouse, even when the press was
    // on another one.
    if (event->button() != Qt::LeftButton) return;
    // The base class has already handled a release on this cell; this adds the case of a drag that
    // ends on a different cell, whose position is found in toolbar coordinates.
    int n = toolbar_->buttonAt(mapToParent(event->position().toPoint()));
    if (n != 0 && n != number_) toolbar_->press(n);
}

void ToolbarButton::enterEvent(QEnterEvent* event) {
    toolbar_->setHovered(number_);
    QAbstractButton::enterEvent(event);
}

void ToolbarButton::leaveEvent(QEvent* event) {
    // Clearing hover only when it still names this cell keeps a newer hover from being erased by
    // the old cell's late leave event.
    if (toolbar_->hovered() == number_) toolbar_->setHovered(0);
    QAbstractButton::leaveEvent(event);
}

void ToolbarButton::focusInEvent(QFocusEvent* event) {
    // Repaints just this cell, so the dashed focus ring appears or goes away.
    toolbar_->update(geometry());
    QAbstractButton::focusInEvent(event);
}

void ToolbarButton::focusOutEvent(QFocusEvent* event) {
    toolbar_->update(geometry());
    QAbstractButton::focusOutEvent(event);
}

MainToolbar::MainToolbar(QWidget* parent) : QWidget(parent) {
    // The static is initialised once per process, so the factory is installed once however many
    // toolbars are built.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(toolbarAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    setMouseTracking(true);
    setFixedHeight(64);
    setMinimumWidth(736);
    // paintEvent fills the whole rectangle with the gradient, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("工具栏"));
}

MainToolbar::~MainToolbar() = default;

void MainToolbar::addButton(const QString& picture, const QString& caption) {
    // Numbers follow the order of addition, so the first button added is 1 and gets Alt+1.
    const int number = buttonCount() + 1;
    auto* widget = new ToolbarButton(this, number, caption);
    buttons_.push_back(Button{caption, std::make_unique<QSvgRenderer>(picture), widget});
    widget->setGeometry(buttonRect(number));
    if (QKeySequence keys = shortcutOf(number); !keys.isEmpty()) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, number] { press(number); });
    }
    update();
}

void MainToolbar::setSeparatorAfter(int number) {
    separatorAfter_ = number;
    // Every cell after the separator moves right by the gap, so all the child widgets are placed
    // again.
    for (int n = 1; n <= buttonCount(); ++n) button(n)->setGeometry(buttonRect(n));
    update();
}

QString MainToolbar::caption(int number) const {
    if (number < 1 || number > buttonCount()) return {};
    return buttons_[static_cast<std::size_t>(number - 1)].caption;
}

ToolbarButton* MainToolbar::button(int number) const {
    if (number < 1 || number > buttonCount()) return nullptr;
    return buttons_[static_cast<std::size_t>(number - 1)].widget;
}

QRect MainToolbar::buttonRect(int number) const {
    int x = kLeft + (number - 1) * kCellWidth;
    // Example: with the separator after 3, cell 4 starts at 8 + 3·kCellWidth + 12, while cell 3
    // stays at 8 + 2·kCellWidth. A value of 0 means no gap.
    if (separatorAfter_ > 0 && number > separatorAfter_) x += kSeparator;
    return QRect(x, kTop, kCellWidth, kCellHeight);
}

// Returns 0 for a point in a gap or outside every cell.
int MainToolbar::buttonAt(const QPoint& pos) const {
    for (int n = 1; n <= buttonCount(); ++n)
        if (buttonRect(n).contains(pos)) return n;
    return 0;
}

// Paints at once, unlike the update calls elsewhere, which wait for the event loop.
void MainToolbar::redrawAll() { repaint(); }

void MainToolbar::press(int number) {
    // Out-of-range numbers, including 0 from a miss, and the current selection are ignored, so
    // actionTriggered fires only on a real change.
    if (number < 1 || number > buttonCount() || number == selected_) return;
    selectedBefore_ = selected_;
    selected_ = number;
    update();
    QAccessible::State changed;
    changed.checked = true;
    // Both the cell that loses the check and the one that gains it announce the change; 0 before
    // the first selection is skipped.
    for (int n : {selectedBefore_, selected_}) {
        if (n == 0) continue;
        QAccessibleStateChangeEvent event(button(n), changed);
        QAccessible::updateAccessibility(&event);
    }
    emit actionTriggered(number);
}

// Goes back one step only and emits nothing; selectedBefore_ is left as it was.
void MainToolbar::undoLastSelection() {
    selected_ = selectedBefore_;
    update();
}

void MainToolbar::moveFocus(int from, int step) {
    const int count = buttonCount();
    if (count == 0) return;
    // Wraps in both directions. Example with 5 cells: from 1, step −1 gives ((−1 % 5) + 5) % 5 + 1
    // = 5; from 5, step +1 gives 1.
    int n = ((from - 1 + step) % count + count) % count + 1;
    button(n)->setFocus(Qt::TabFocusReason);
}

void MainToolbar::setHovered(int number) {
    if (number == hovered_) return;
    hovered_ = number;
    update();
}

void MainToolbar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient band(0, 0, 0, height());
    band.setColorAt(0, QColor(0x2f, 0x7f, 0xc8));
    band.setColorAt(1, QColor(0x16, 0x4f, 0x8f));
    p.fillRect(rect(), band);

    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(12);
    p.setFont(font);
    for (int n = 1; n <= buttonCount(); ++n) {
        QRect cell = buttonRect(n);
        const Button& b = buttons_[static_cast<std::size_t>(n - 1)];
        // The selected cell gets a stronger fill and outline (alpha 70 and 160) than a hovered one
        // (38 and 90); if a cell is both, selected wins.
        if (n == selected_ || n == hovered_) {
            QColor fill = n == selected_ ? QColor(255, 255, 255, 70) : QColor(255, 255, 255, 38);
            p.setPen(QPen(QColor(255, 255, 255, n == selected_ ? 160 : 90), 1));
            p.setBrush(fill);
            p.drawRoundedRect(QRectF(cell).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        }
        if (b.widget->hasFocus()) {
            // The keyboard focus: a dashed ring inside the cell.
            p.setPen(QPen(Qt::white, 1, Qt::DashLine));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(cell).adjusted(2.5, 2.5, -2.5, -2.5), 4, 4);
        }
        // A 36×36 icon, centred across the cell and 3 px from its top; the caption sits in a 16 px
        // line from 40 px down.
        QRectF picture(cell.x() + (kCellWidth - 36) / 2.0, cell.y() + 3, 36, 36);
        b.picture->render(&p, picture);
        p.setPen(Qt::white);
        p.drawText(QRect(cell.x(), cell.y() + 40, kCellWidth, 16), Qt::AlignCenter, b.caption);
        if (n == separatorAfter_) {
            // cell.right() is the last pixel column, so the line falls in the middle of the 12 px
            // gap.
            int x = cell.right() + kSeparator / 2;
            p.setPen(QPen(QColor(255, 255, 255, 110), 1));
            p.drawLine(x, kTop + 6, x, kTop + kCellHeight - 6);
        }
    }
}

// With mouse tracking the hover follows the pointer over the band even with no button held; over a
// gap it becomes 0.
void MainToolbar::mouseMoveEvent(QMouseEvent* event) { setHovered(buttonAt(event->position().toPoint())); }

void MainToolbar::leaveEvent(QEvent*) { setHovered(0); }

void MainToolbar::mouseReleaseEvent(QMouseEvent* event) {
    // A press on the band between cells that ends on a cell.
    if (event->button() != Qt::LeftButton) return;
    // The toolbar receives this release only when the press began on the band itself; a release
    // outside every cell gives 0 and press ignores it.
    press(buttonAt(event->position().toPoint()));
}

}  // namespace caixing::app
