// The clock behind every time stamp of the program: the stamps of log lines and
// the numbers in file names (the default package name, the main pictures' names).
// Nothing else reads the time of day, so a test that installs a fake clock knows
// every stamp the program writes and compares whole log lines and file names.
//
// Installed like the window port: one process-wide pointer, set for a scope with
// ScopedClock. Until one is set, the system clock in the local time zone is used.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/scoped_port.h"

namespace caixing::platform {

class Clock {
public:
    virtual ~Clock() = default;
    // The local wall time now, as milliseconds from 1970-01-01 00:00:00 of the
    // local calendar (the time zone's offset already applied; see
    // text::civilTime). Called from any thread.
    virtual std::int64_t localMilliseconds() const = 0;
    // Milliseconds of a clock that only moves forward, from an arbitrary origin
    // (the rates and time left of a run's progress). The system's steady clock
    // unless a clock says otherwise.
    virtual std::int64_t steadyMilliseconds() const;
    // Seconds since 1970-01-01 00:00:00 UTC (when a cookie expires). The system
    // clock unless a clock says otherwise.
    virtual std::int64_t utcSeconds() const;
    // Waits for the given time: the waits of the program that a test should
    // not sit through (a walk's back-off) go through here. The system clock
    // sleeps; a fake clock moves on by the time instead.
    virtual void sleepFor(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }
};

// The process-wide clock.
Clock& currentClock();
// Installs clock (not owned; nullptr restores the system clock). Returns the
// previous one. Install before any thread that reads the clock starts.
Clock* setClock(Clock* clock);

// Installs a clock for the lifetime of a scope.
using ScopedClock = ScopedPort<Clock, setClock>;

// The log time stamp of the current local time (text::logTimeStamp).
std::string logTimeStamp();
// Seconds from the local time 1970-01-01 08:00:00 to the current local time
// (the Unix time on a clock set to UTC+8).
std::int64_t localEpochSeconds();
// The same in milliseconds, with the milliseconds of the current second.
std::int64_t localEpochMilliseconds();

}  // namespace caixing::platform
