/*
 * Paints a fixed 38-pixel-high strip: white, then the chosen SVG drawn into 704×38 at the left,
 * with the text label placed over it from x 160.
 */
#include "app/banner.h"

#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>

namespace caixing::app {

Banner::Banner(QWidget* parent) : QWidget(parent), label_(new QLabel(this)) {
    setFixedHeight(38);
    setMinimumWidth(704);
    label_->setObjectName("bannerText");
    label_->setGeometry(160, 7, 528, 24);
}

Banner::~Banner() = default;

// Each call makes a new renderer. An unreadable resource leaves an invalid one, so paintEvent
// draws only white.
void Banner::setPicture(const QString& resource) {
    picture_ = resource;
    renderer_ = std::make_unique<QSvgRenderer>(resource);
    update();
}

void Banner::setText(const QString& text) { label_->setText(text); }
QString Banner::text() const { return label_->text(); }

void Banner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // The pictures are drawn at their designed size; a wider window shows white beyond.
    if (renderer_ && renderer_->isValid()) renderer_->render(&p, QRectF(0, 0, 704, 38));
}

}  // namespace caixing::app
