// The operation log: an append-only text of GBK log lines that the window shows.
// Lines are only ever appended, never cleared. Appends may come from any thread;
// they are carried out on the window thread (through the window port), so the
// window's view and every observer see them in one order.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mutex.h"

namespace caixing::platform {

class RunLog {
public:
    using Observer = std::function<void(std::string_view appended)>;

    // Appends text (one or more whole lines, each with its own "\r\n") on the
    // window thread and waits until it is done.
    void append(std::string_view text);
    // Appends log time stamp + message.
    void line(std::string_view message);

    // A copy of the whole text.
    std::string text() const EXCLUDES(mutex_);
    // Observers are called on the window thread after every append.
    void addObserver(Observer observer) EXCLUDES(mutex_);

private:
    void appendHere(std::string_view text) EXCLUDES(mutex_);
    mutable Mutex mutex_;
    std::string text_ GUARDED_BY(mutex_);
    std::vector<Observer> observers_ GUARDED_BY(mutex_);
};

}  // namespace caixing::platform
