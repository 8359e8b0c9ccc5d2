// The window thread of the Qt program as the core's window port: tasks from
// worker threads are carried out by the event loop of the thread that created the
// port (the GUI thread) while the worker waits; on the GUI thread they run inline.
#pragma once

#include <QObject>

#include "platform/window_port.h"

namespace caixing::app {

class QtWindowPort : public QObject, public platform::WindowPort {
    Q_OBJECT
public:
    // Create on the GUI thread.
    QtWindowPort();
    void run(const std::function<void()>& task) override;
    void processPendingMessages() override;
    bool onWindowThread() const override;
};

}  // namespace caixing::app
