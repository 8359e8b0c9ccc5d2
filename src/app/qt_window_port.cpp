#include "app/qt_window_port.h"

#include <QCoreApplication>
#include <QThread>
#include <exception>

namespace caixing::app {

QtWindowPort::QtWindowPort() = default;

void QtWindowPort::run(const std::function<void()>& task) {
    // A blocking queued call from the GUI thread itself would deadlock.
    if (onWindowThread()) {
        task();
        return;
    }
    // An exception of the task goes back to the caller: Qt's event loop would
    // end the process on it.
    std::exception_ptr thrown;
    QMetaObject::invokeMethod(
        this,
        [&task, &thrown] {
            try {
                task();
            } catch (...) {
                thrown = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (thrown) std::rethrow_exception(thrown);
}

void QtWindowPort::processPendingMessages() {
    if (onWindowThread()) QCoreApplication::processEvents();
}

bool QtWindowPort::onWindowThread() const { return QThread::currentThread() == thread(); }

}  // namespace caixing::app
