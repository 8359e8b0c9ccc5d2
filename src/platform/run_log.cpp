/*
 * Carries every append to the window thread and keeps the accumulated text and its observers under
 * one mutex.
 */
#include "platform/run_log.h"

#include "platform/window_port.h"
#include "platform/clock.h"

namespace caixing::platform {

void RunLog::append(std::string_view text) {
    windowPort().run([&] { appendHere(text); });
}

void RunLog::line(std::string_view message) {
    std::string l = logTimeStamp();
    l.append(message);
    append(l);
}

void RunLog::appendHere(std::string_view text) {
    std::vector<Observer> observers;
    {
        MutexLock lock(mutex_);
        text_.append(text);
        // Observers are called from a copy after the lock is released, so an observer may call
        // text() or addObserver() itself.
        observers = observers_;
    }
    for (const auto& o : observers) o(text);
}

std::string RunLog::text() const {
    MutexLock lock(mutex_);
    return text_;
}

void RunLog::addObserver(Observer observer) {
    MutexLock lock(mutex_);
    observers_.push_back(std::move(observer));
}

}  // namespace caixing::platform
