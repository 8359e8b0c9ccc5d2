/*
 * Forks a child on a new pseudo-terminal that runs the command under /bin/sh. The parent reads the
 * master side until the child's end is closed, then reaps the child for its exit status.
 */
#include "support/terminal.h"

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace caixing::testing {

TerminalRun runOnTerminal(const std::string& command) {
    TerminalRun run;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return run;
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        // Reached only when exec fails; 127 is the shell's code for a command that could not be
        // run.
        _exit(127);
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) {
            run.output.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;  // EIO once the child's side is closed
    }
    close(master);
    int status = 0;
    // Waits again when a signal interrupts it; a status that is not a normal exit leaves exitCode
    // at -1.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}

}  // namespace caixing::testing
