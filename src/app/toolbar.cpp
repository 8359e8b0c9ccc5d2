#include "app/toolbar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

namespace caixing::app {
namespace {
constexpr int kLeft = 8;        // first cell's distance from the left edge
constexpr int kTop = 3;         // cells' distance from the top edge
constexpr int kSeparator = 12;  // room taken by the separator line
}  // namespace

MainToolbar::MainToolbar(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setFixedHeight(64);
    setMinimumWidth(736);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

MainToolbar::~MainToolbar() = default;

void MainToolbar::addButton(const QString& picture, const QString& caption) {
    buttons_.push_back(Button{caption, std::make_unique<QSvgRenderer>(picture)});
    update();
}

void MainToolbar::setSeparatorAfter(int number) {
    separatorAfter_ = number;
    update();
}

QString MainToolbar::caption(int number) const {
    if (number < 1 || number > buttonCount()) return {};
    return buttons_[static_cast<std::size_t>(number - 1)].caption;
}

QRect MainToolbar::buttonRect(int number) const {
    int x = kLeft + (number - 1) * kCellWidth;
    if (separatorAfter_ > 0 && number > separatorAfter_) x += kSeparator;
    return QRect(x, kTop, kCellWidth, kCellHeight);
}

int MainToolbar::buttonAt(const QPoint& pos) const {
    for (int n = 1; n <= buttonCount(); ++n)
        if (buttonRect(n).contains(pos)) return n;
    return 0;
}

void MainToolbar::redrawAll() { repaint(); }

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
        if (n == selected_ || n == hovered_) {
            QColor fill = n == selected_ ? QColor(255, 255, 255, 70) : QColor(255, 255, 255, 38);
            p.setPen(QPen(QColor(255, 255, 255, n == selected_ ? 160 : 90), 1));
            p.setBrush(fill);
            p.drawRoundedRect(QRectF(cell).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        }
        const Button& b = buttons_[static_cast<std::size_t>(n - 1)];
        QRectF picture(cell.x() + (kCellWidth - 36) / 2.0, cell.y() + 3, 36, 36);
        b.picture->render(&p, picture);
        p.setPen(Qt::white);
        p.drawText(QRect(cell.x(), cell.y() + 40, kCellWidth, 16), Qt::AlignCenter, b.caption);
        if (n == separatorAfter_) {
            int x = cell.right() + kSeparator / 2;
            p.setPen(QPen(QColor(255, 255, 255, 110), 1));
            p.drawLine(x, kTop + 6, x, kTop + kCellHeight - 6);
        }
    }
}

void MainToolbar::mouseMoveEvent(QMouseEvent* event) {
    int n = buttonAt(event->position().toPoint());
    if (n != hovered_) {
        hovered_ = n;
        update();
    }
}

void MainToolbar::leaveEvent(QEvent*) {
    if (hovered_ != 0) {
        hovered_ = 0;
        update();
    }
}

void MainToolbar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    int n = buttonAt(event->position().toPoint());
    if (n == 0 || n == selected_) return;
    selected_ = n;
    update();
    emit actionTriggered(n);
}

}  // namespace caixing::app
