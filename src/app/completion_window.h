// The completion window "复制完成！": the figures of the last copy run, placed in
// the lower right corner of the screen. Not modal; closed by the user.
#pragma once

#include <QWidget>

class QLabel;

namespace caixing::app {

class CompletionWindow : public QWidget {
    Q_OBJECT
public:
    CompletionWindow(int total, int succeeded, int failed, QWidget* parent = nullptr);
    QString totalText() const;
    QString succeededText() const;
    QString failedText() const;

private:
    QLabel* total_;
    QLabel* succeeded_;
    QLabel* failed_;
};

}  // namespace caixing::app
