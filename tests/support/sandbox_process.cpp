#include "sandbox_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

extern char** environ;

namespace caixing::testing {
namespace {

constexpr const char* kBinary = CAIXING_SANDBOX_BINARY;

// Starts kBinary with args; its stdout goes to the returned descriptor. The
// child is killed when the thread that started it ends (the parent's death
// included), so a crashed or killed test or benchmark leaves no sandbox behind.
int spawnWithOutput(const std::vector<std::string>& args, int& outputFd) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    std::vector<char*> argv;
    std::string program = kBinary;
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (std::string& arg : copy) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
        if (dup2(pipeFds[1], STDOUT_FILENO) < 0) _exit(127);
        execve(kBinary, argv.data(), environ);
        _exit(127);
    }
    close(pipeFds[1]);
    if (pid < 0) {
        close(pipeFds[0]);
        return -1;
    }
    outputFd = pipeFds[0];
    return pid;
}

// Reads one line (without its line feed) within the time limit; false on end or time-out.
bool readLine(int fd, std::string& line, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    line.clear();
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char c;
        ssize_t n = read(fd, &c, 1);
        if (n <= 0) return false;
        if (c == '\n') return true;
        line += c;
    }
}

}  // namespace

SandboxProcess::SandboxProcess(std::vector<std::string> extraArgs) : extraArgs_(std::move(extraArgs)) {
    std::vector<std::string> args{"--port", "0"};
    args.insert(args.end(), extraArgs_.begin(), extraArgs_.end());
    pid_ = spawnWithOutput(args, outputFd_);
    if (pid_ <= 0) return;
    std::string line;
    const std::string prefix = "listening on 127.0.0.1:";
    if (readLine(outputFd_, line, std::chrono::seconds(30)) && line.rfind(prefix, 0) == 0) {
        port_ = std::atoi(line.c_str() + prefix.size());
    }
}

SandboxProcess::~SandboxProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (outputFd_ >= 0) close(outputFd_);
}

std::string SandboxProcess::host(std::string_view name) const {
    return std::string(name) + ".localhost:" + std::to_string(port_);
}

std::string SandboxProcess::siteSettingsIni() const {
    if (!ok()) return {};
    std::vector<std::string> args = extraArgs_;
    args.insert(args.end(), {"--print-settings", "--port", std::to_string(port_)});
    int fd = -1;
    int pid = spawnWithOutput(args, fd);
    if (pid <= 0) return {};
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : std::string();
}

}  // namespace caixing::testing
