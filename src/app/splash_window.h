// The splash window shown while the program starts: a picture (460 x 280), the
// status line and a progress bar (0 to 100); no caption.
#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

namespace caixing::app {

class SplashWindow : public QWidget {
    Q_OBJECT
public:
    SplashWindow();
    void setStatus(const QString& text);
    QString status() const;
    void setProgress(int value);
    int progress() const;

private:
    QLabel* status_;
    QProgressBar* progress_;
};

}  // namespace caixing::app
