// The exit confirmation "退出程序？": accepted by "确 定", rejected by "取 消".
#pragma once

#include <QDialog>

namespace caixing::app {

class ExitConfirmWindow : public QDialog {
    Q_OBJECT
public:
    explicit ExitConfirmWindow(QWidget* parent = nullptr);
};

}  // namespace caixing::app
