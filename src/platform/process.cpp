/*
 * Process-level helpers, each chosen at compile time between a Windows and a Linux or glibc
 * implementation, with nothing done elsewhere. pinToFirstCpu narrows affinity to the lowest CPU
 * the process may use, trimMemory returns unused memory to the system, isTerminal checks standard
 * output or error, and userId returns the running user as text.
 */
#include "platform/process.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <cstdio>
#else
#include <sched.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace caixing::platform {

void pinToFirstCpu() {
#ifdef _WIN32
    DWORD_PTR processMask = 0, systemMask = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) || processMask == 0)
        return;
    // mask & (~mask + 1) keeps only the lowest set bit: 0b1100 gives 0b0100.
    SetProcessAffinityMask(GetCurrentProcess(), processMask & (~processMask + 1));
#elif defined(__linux__)
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    int first = -1;
    // The lowest-numbered CPU in the allowed set.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            first = cpu;
            break;
        }
    }
    if (first < 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    // Affinity belongs to each thread on Linux: set it for every thread that
    // runs now; threads started later inherit it from their creator.
    std::error_code ec;
    bool any = false;
    // Each entry name is a thread id; names that are not purely digits are skipped.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        const std::string name = entry.path().filename().string();
        char* end = nullptr;
        const long tid = std::strtol(name.c_str(), &end, 10);
        if (end == name.c_str() || *end != '\0') continue;
        any = sched_setaffinity(static_cast<pid_t>(tid), sizeof one, &one) == 0 || any;
    }
    // When no listed thread could be set (the listing failed, for example), at least the calling
    // thread is pinned.
    if (!any) sched_setaffinity(0, sizeof one, &one);
#endif
}

void trimMemory() {
#ifdef _WIN32
    // Passing -1 for both sizes asks Windows to remove as many pages as possible from the working
    // set.
    SetProcessWorkingSetSize(GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
#elif defined(__GLIBC__)
    malloc_trim(0);
#endif
}

bool isTerminal(StandardStream stream) {
#ifdef _WIN32
    return _isatty(_fileno(stream == StandardStream::Output ? stdout : stderr)) != 0;
#else
    return ::isatty(stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO) == 1;
#endif
}

std::string userId() {
#ifdef _WIN32
    char name[256 + 1] = {};
    DWORD size = sizeof name;
    // size is in and out; a failed call gives the fixed text "user".
    if (!GetUserNameA(name, &size)) return "user";
    return name;
#else
    // The numeric user id in decimal.
    return std::to_string(static_cast<unsigned long>(getuid()));
#endif
}

}  // namespace caixing::platform
