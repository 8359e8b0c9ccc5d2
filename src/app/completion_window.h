// The completion window "复制完成！": the figures of the last copy run, placed in
// the lower right corner of the screen. Not modal. It comes up active, as a
// dialog whose description holds the figures, so a screen reader announces the
// end of the run; Esc or the window's close box closes it.
#pragma once

#include <QDialog>

class QLabel;

namespace caixing::app {

class CompletionWindow : public QDialog {
    Q_OBJECT
public:
    CompletionWindow(int total, int succeeded, int failed, QWidget* parent = nullptr);
    QString totalText() const;
    QString succeededText() const;
    QString failedText() const;
    // Shows the window, raises it and makes it the active window.
    void announce();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* total_;
    QLabel* succeeded_;
    QLabel* failed_;
};

}  // namespace caixing::app
