// A child program whose standard output the parent reads through a pipe. The
// child ends with its parent (on Linux through the parent-death signal, so a
// crashed or _Exit-ed parent leaves nothing behind); the destructor stops it
// and reaps it. Its standard error is the parent's.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace caixing::platform {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts program (a native path) with args. False when it cannot be started
    // (a program that does not exist or cannot be executed included).
    bool start(const std::string& program, const std::vector<std::string>& args);
    bool started() const { return pid_ > 0; }

    // One line of the child's output without its line feed. False at the end of
    // the output or when no whole line came within limit.
    bool readLine(std::string& line, std::chrono::milliseconds limit);
    // The rest of the output, until the child closes it.
    std::string readAll();
    // Waits for the child to end: its exit code, or -1 when a signal ended it.
    int wait();
    // Asks the child to end (SIGTERM), kills it when it has not ended after
    // grace, and reaps it. Nothing when it was not started or has been reaped.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

private:
    int pid_ = -1;
    int output_ = -1;
    std::string pending_;  // read beyond the last line returned
};

}  // namespace caixing::platform
