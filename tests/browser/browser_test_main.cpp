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

int main(int argc, char** argv) {
    caixing::browser::prepareEnvironment();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // A program run of the restart test: its environment comes from the test.
    if (argc == 3 && std::string(argv[1]).rfind("--restart-step=", 0) == 0) {
        QApplication app(argc, argv);
        return caixing::browser::test::restartStep(std::string(argv[1]).substr(15), argv[2]);
    }
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("caixing-browser-tests-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    setenv("CAIXING_BROWSER_DATA", (home / "browser").c_str(), 1);
    setenv("CAIXING_COOKIE_FILE", "", 1);

    int result = 0;
    {
        QApplication app(argc, argv);
        QtTestWindowPort port;
        caixing::platform::ScopedWindowPort installed(&port);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return result;
}
