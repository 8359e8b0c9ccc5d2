// The operation log box: a read-only view that follows a RunLog. Appends are
// gathered and written into the box at most every 50 ms, so a run that logs
// thousands of lines costs the window one text insertion per batch. The box is
// never cleared or trimmed.
#pragma once

#include <QPlainTextEdit>
#include <QTimer>

#include "platform/run_log.h"

namespace caixing::app {

class LogView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit LogView(QWidget* parent = nullptr);
    // Shows log's text so far and follows its appends (the log must outlive the
    // view's use of it; appends after the view is gone are ignored).
    void follow(platform::RunLog& log);
    // Writes the gathered appends into the box now.
    void flush();

private:
    void gather(std::string_view gbk);
    std::string pending_;  // GBK, not yet in the box
    QTimer flushTimer_;
};

}  // namespace caixing::app
