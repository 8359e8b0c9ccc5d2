// Process set-up the embedded browser needs before the QApplication exists.
#pragma once

namespace caixing::browser {

// Call first in main(), before the QApplication is created. Chromium refuses to
// start as root with its sandbox on, so only when the process runs as root is
// the sandbox switched off (QTWEBENGINE_DISABLE_SANDBOX=1); every other user
// keeps it. A value the caller already set is left alone.
void prepareEnvironment();

// True when prepareEnvironment() would switch Chromium's sandbox off.
bool runningAsRoot();

}  // namespace caixing::browser
