#include "app/qt_window_port.h"

#include <QCoreApplication>
#include <QThread>

namespace caixing::app {

QtWindowPort::QtWindowPort() = default;

void QtWindowPort::run(const std::function<void()>& task) {
    // A blocking queued call from the GUI thread itself would deadlock.
    if (onWindowThread()) {
        task();
        return;
    }
    QMetaObject::invokeMethod(this, [&task] { task(); }, Qt::BlockingQueuedConnection);
}

void QtWindowPort::processPendingMessages() {
    if (onWindowThread()) QCoreApplication::processEvents();
}

bool QtWindowPort::onWindowThread() const { return QThread::currentThread() == thread(); }

}  // namespace caixing::app
