/*
 * Runs a child program with its standard output on a pipe and reads that output back, either line
 * by line with a time limit or all at once. start builds argv before fork and learns through a
 * second pipe whether exec succeeded. readLine and readAll share pending_, so bytes read past a
 * line feed reach the next call. wait and stop both reap the child and reset pid_ to -1, so once
 * one has run, the other and the destructor do nothing. On Windows every call fails or does
 * nothing.
 */
#include "platform/child_process.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#endif

#include <cerrno>
#include <thread>

namespace caixing::platform {

#ifdef _WIN32
// Child programs are started only on POSIX systems so far.
ChildProcess::~ChildProcess() = default;
bool ChildProcess::start(const std::string&, const std::vector<std::string>&) { return false; }
bool ChildProcess::readLine(std::string&, std::chrono::milliseconds) { return false; }
std::string ChildProcess::readAll() { return {}; }
int ChildProcess::wait() { return -1; }
void ChildProcess::stop(std::chrono::milliseconds) {}
#else

ChildProcess::~ChildProcess() {
    stop();
    if (output_ >= 0) close(output_);
}

bool ChildProcess::start(const std::string& program, const std::vector<std::string>& args) {
    // A second start is refused while a child is still held (pid_ above zero).
    if (pid_ > 0) return false;
    // Everything the child needs is made before fork: between fork and exec a
    // child of a threaded parent may only make async-signal-safe calls.
    std::vector<std::string> copy;
    copy.reserve(args.size() + 1);
    copy.push_back(program);
    copy.insert(copy.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of copy, so copy must stay alive until execv.
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    // A second pipe tells the parent whether exec succeeded: it closes on exec.
    int execFds[2];
    if (pipe2(execFds, O_CLOEXEC) != 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
#ifdef __linux__
        // Until exec, a failure exits with 127. The getppid check covers a parent that died before
        // the death signal was set up.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
#endif
        // dup2 clears close-on-exec on the new descriptor, so only standard output survives exec,
        // while both pipe ends close.
        dup2(fds[1], STDOUT_FILENO);
        execv(program.c_str(), argv.data());
        const char failed = 1;
        (void)!write(execFds[1], &failed, 1);
        _exit(127);
    }
    // The parent must drop its write ends: otherwise the read below would never see end of file,
    // and later reads of the output would never end.
    close(fds[1]);
    close(execFds[1]);
    if (pid < 0) {
        close(fds[0]);
        close(execFds[0]);
        return false;
    }
    char failed = 0;
    ssize_t n;
    // 0 bytes (end of file) means exec closed the pipe and succeeded; 1 byte means it failed.
    do n = read(execFds[0], &failed, 1);
    while (n < 0 && errno == EINTR);
    close(execFds[0]);
    if (n > 0) {
        int status = 0;
        // The failed child is reaped here, so it leaves no zombie.
        waitpid(pid, &status, 0);
        close(fds[0]);
        return false;
    }
    pid_ = pid;
    output_ = fds[0];
    return true;
}

bool ChildProcess::readLine(std::string& line, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Buffered lines are served first: with "ab\ncd" pending, this returns "ab" and keeps
        // "cd".
        if (const std::size_t nl = pending_.find('\n'); nl != std::string::npos) {
            line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return true;
        }
        if (output_ < 0) return false;
        // The time left is worked out again on each pass, so an interrupted poll or a partial line
        // does not extend the overall limit.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{output_, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        char buffer[512];
        const ssize_t n = read(output_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // End of output: any unfinished line stays in pending_ for readAll.
        if (n <= 0) return false;
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string ChildProcess::readAll() {
    // pending_ comes first so bytes stay in order; the clear gives the moved-from string a known
    // empty state.
    std::string text = std::move(pending_);
    pending_.clear();
    if (output_ < 0) return text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(output_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

int ChildProcess::wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    pid_t r;
    do r = waitpid(pid_, &status, 0);
    while (r < 0 && errno == EINTR);
    pid_ = -1;
    // A failed waitpid also gives -1.
    return r > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::stop(std::chrono::milliseconds grace) {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    int status = 0;
    for (;;) {
        // WNOHANG plus a 10 ms sleep polls until the grace runs out. An error other than EINTR,
        // such as a child already reaped, ends the wait.
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_ || (r < 0 && errno != EINTR)) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
}
#endif

}  // namespace caixing::platform
