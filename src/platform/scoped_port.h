// The process-wide ports of platform (the window port, the clock, the file
// system) are each one pointer, set by a function that returns the previous one.
// ScopedPort installs one for the lifetime of a scope and puts the previous one
// back, e.g. ScopedClock clock(&fake).
#pragma once

namespace caixing::platform {

template <typename Port, Port* (*install)(Port*)>
class ScopedPort {
public:
    explicit ScopedPort(Port* port) : previous_(install(port)) {}
    ~ScopedPort() { install(previous_); }
    ScopedPort(const ScopedPort&) = delete;
    ScopedPort& operator=(const ScopedPort&) = delete;

private:
    Port* previous_;
};

}  // namespace caixing::platform
