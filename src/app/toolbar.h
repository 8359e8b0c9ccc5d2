// MainToolbar: the custom-drawn band of picture buttons across the top of the
// main window. Each button is a 65 x 58 cell with its picture above a white
// caption; the button under the mouse is highlighted; one button is "selected"
// (none at first, then the last one pressed). Releasing the left button on a
// button that is not the selected one selects it and emits actionTriggered with
// its number (1-based); releasing it on the selected button does nothing.
#pragma once

#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

class QSvgRenderer;

namespace caixing::app {

class MainToolbar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCellWidth = 65;
    static constexpr int kCellHeight = 58;

    explicit MainToolbar(QWidget* parent = nullptr);
    ~MainToolbar() override;

    // Adds a button at the right end; picture is a resource path of an SVG.
    void addButton(const QString& picture, const QString& caption);
    // Draws a vertical separator line after the button with this number.
    void setSeparatorAfter(int number);

    int buttonCount() const { return static_cast<int>(buttons_.size()); }
    QString caption(int number) const;
    int selected() const { return selected_; }  // 0 = none
    int hovered() const { return hovered_; }    // 0 = none
    // The cell of a button (number from 1).
    QRect buttonRect(int number) const;
    // Marks the whole band for a redraw (window activated or deactivated).
    void redrawAll();

signals:
    void actionTriggered(int number);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Button {
        QString caption;
        std::unique_ptr<QSvgRenderer> picture;
    };
    int buttonAt(const QPoint& pos) const;
    std::vector<Button> buttons_;
    int separatorAfter_ = 0;
    int selected_ = 0;
    int hovered_ = 0;
};

}  // namespace caixing::app
