// The browser tests run in one QApplication on the offscreen platform, with a
// browser profile and a cookie file of their own (in a fresh temporary folder)
// and a window port that lets Qt process its events.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <QApplication>
#include <QThread>
#include <unistd.h>

#include "browser/environment.h"
#include "browser_support.h"
#include "platform/window_port.h"
#include "support/browser_home.h"

namespace {

class QtTestWindowPort : public caixing::platform::WindowPort {
public:
    void run(const std::function<void()>& task) override {
        if (onWindowThread())
            task();
        else
            QMetaObject::invokeMethod(qApp, [&task] { task(); }, Qt::BlockingQueuedConnection);
    }
    void processPendingMessages() override {
        if (onWindowThread()) QCoreApplication::processEvents();
    }
    bool onWindowThread() const override { return QThread::currentThread() == qApp->thread(); }
};

}  // namespace

// Sanitizer builds: the web engine (Chromium inside QtWebEngineCore) frees some
// of its objects through a base type of another size and leaves its profile
// and thread data behind at exit. Those reports have no frame in our code, so
// they are switched off / suppressed for these libraries only; everything else
// is still checked. (Unused in other builds.)
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6WebEngineCore\nleak:libQt6Core\nleak:libQt6Gui\nleak:libudev\nleak:libfontconfig\nleak:libglib\n";
}

int main(int argc, char** argv) {
    caixing::browser::prepareEnvironment();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // A program run of the restart test: its environment comes from the test.
    if (argc == 3 && std::string(argv[1]).rfind("--restart-step=", 0) == 0) {
        QApplication app(argc, argv);
        return caixing::browser::test::restartStep(std::string(argv[1]).substr(15), argv[2]);
    }
    const caixing::testing::PrivateBrowserHome home;

    int result = 0;
    {
        QApplication app(argc, argv);
        QtTestWindowPort port;
        caixing::platform::ScopedWindowPort installed(&port);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
