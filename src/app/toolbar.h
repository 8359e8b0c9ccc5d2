// MainToolbar: the custom-drawn band of picture buttons across the top of the
// main window. Each button is a 65 x 58 cell with its picture above a white
// caption; the button under the mouse is highlighted; one button is "selected"
// (none at first, then the last one pressed). Releasing the left button on a
// button that is not the selected one selects it and emits actionTriggered with
// its number (1-based); releasing it on the selected button does nothing.
//
// The band paints every cell itself, but each cell is a real (unpainted) button
// widget, so the keyboard and screen readers reach it like any other button:
// Tab and Shift+Tab stop at each cell, the arrow keys (and Home/End) move
// between cells, Enter or Space presses the cell with the focus, Alt+1 ... Alt+n
// press a cell from anywhere in the window, and the accessibility tree shows
// each cell as a push button named by its caption with a press action (checked
// while it is the selected one).
#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

class QSvgRenderer;

namespace caixing::app {

class MainToolbar;

// One cell of the toolbar: focus, keys, mouse and accessibility; the toolbar
// paints it.
class ToolbarButton : public QAbstractButton {
    Q_OBJECT
public:
    ToolbarButton(MainToolbar* toolbar, int number, const QString& caption);
    int number() const { return number_; }
    MainToolbar* toolbar() const { return toolbar_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    MainToolbar* toolbar_;
    int number_;
};

class MainToolbar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCellWidth = 65;
    static constexpr int kCellHeight = 58;

    explicit MainToolbar(QWidget* parent = nullptr);
    ~MainToolbar() override;

    // Adds a button at the right end; picture is a resource path of an SVG.
    // Button n answers Alt+n (for n up to 9).
    void addButton(const QString& picture, const QString& caption);
    // Draws a vertical separator line after the button with this number.
    void setSeparatorAfter(int number);

    int buttonCount() const { return static_cast<int>(buttons_.size()); }
    QString caption(int number) const;
    // The widget of button number (from 1); null outside the range.
    ToolbarButton* button(int number) const;
    int selected() const { return selected_; }  // 0 = none
    int hovered() const { return hovered_; }    // 0 = none
    // The cell of a button (number from 1).
    QRect buttonRect(int number) const;
    // Marks the whole band for a redraw (window activated or deactivated).
    void redrawAll();

    // A press of button number (mouse release, key, shortcut, accessibility):
    // selects it and emits actionTriggered unless it is the selected one already.
    void press(int number);
    // Gives the selection back to the button that held it before the last
    // press (none when there was none), without an action: a cancelled exit
    // leaves "退出系统" pressable again.
    void undoLastSelection();
    // Moves the keyboard focus to the button step cells away (wrapping around).
    void moveFocus(int from, int step);

signals:
    void actionTriggered(int number);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    friend class ToolbarButton;
    struct Button {
        QString caption;
        std::unique_ptr<QSvgRenderer> picture;
        ToolbarButton* widget;
    };
    int buttonAt(const QPoint& pos) const;
    void setHovered(int number);
    std::vector<Button> buttons_;
    int separatorAfter_ = 0;
    int selected_ = 0;
    int selectedBefore_ = 0;
    int hovered_ = 0;
};

}  // namespace caixing::app
