// The two pages that only inform: "开始" (introduction and a short guide) and
// "帮助" (the help text).
#pragma once

class QWidget;

namespace caixing::app {

QWidget* createStartPage(QWidget* parent);
QWidget* createHelpPage(QWidget* parent);

}  // namespace caixing::app
