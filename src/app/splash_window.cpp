/*
 * Shows the start-up splash: a private widget paints the bundled SVG picture scaled to its own
 * rectangle on every paint, and the window stacks that picture, a status label and a progress bar
 * at fixed pixel positions. Callers only set or read the status text and the progress value.
 */
#include "app/splash_window.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QSvgRenderer>

namespace caixing::app {
namespace {
class Picture : public QWidget {
public:
    // The renderer loads the resource once; each paint only scales it.
    explicit Picture(QWidget* parent) : QWidget(parent), svg_(QStringLiteral(":/splash.svg")) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        svg_.render(&p, QRectF(rect()));
    }

private:
    QSvgRenderer svg_;
};
}  // namespace

// Layout in pixels, top to bottom: picture 0–280, status 284–306, bar 310–326, within a fixed
// 334-high window.
SplashWindow::SplashWindow() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName("splash");
    setFixedSize(460, 334);
    auto* picture = new Picture(this);
    picture->setGeometry(0, 0, 460, 280);
    status_ = new QLabel(this);
    status_->setGeometry(10, 284, 440, 22);
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    progress_->setGeometry(10, 310, 440, 16);
    // With no primary screen the window keeps the position the system gives it.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

void SplashWindow::setStatus(const QString& text) { status_->setText(text); }
QString SplashWindow::status() const { return status_->text(); }
void SplashWindow::setProgress(int value) { progress_->setValue(value); }
int SplashWindow::progress() const { return progress_->value(); }

}  // namespace caixing::app
