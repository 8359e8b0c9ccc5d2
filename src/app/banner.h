// The banner under the toolbar: a background picture (an SVG resource) and an
// explanation text starting 160 pixels from the left.
#pragma once

#include <QWidget>
#include <memory>

class QLabel;
class QSvgRenderer;

namespace caixing::app {

class Banner : public QWidget {
    Q_OBJECT
public:
    explicit Banner(QWidget* parent = nullptr);
    ~Banner() override;
    void setPicture(const QString& resource);
    QString picture() const { return picture_; }
    void setText(const QString& text);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString picture_;
    std::unique_ptr<QSvgRenderer> renderer_;
    QLabel* label_;
};

}  // namespace caixing::app
