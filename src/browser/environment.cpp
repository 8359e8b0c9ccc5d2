/*
 * Detects a root process by its effective user ID (never on Windows) and sets the sandbox switch
 * only when the environment does not already hold it.
 */
#include "browser/environment.h"

#include <cstdlib>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace caixing::browser {

bool runningAsRoot() {
#ifdef _WIN32
    return false;
#else
    return geteuid() == 0;
#endif
}

void prepareEnvironment() {
#ifndef _WIN32
    if (runningAsRoot() && std::getenv("QTWEBENGINE_DISABLE_SANDBOX") == nullptr)
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
#endif
}

}  // namespace caixing::browser
