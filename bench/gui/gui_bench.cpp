// Window benchmarks, printed side by side with their references:
//  1. 10,000 log lines appended by a worker thread through the window port,
//     with the log box following the log, against the same appends with no box
//     (the cost of the port round trips alone); five passes of each, alternating,
//     the medians compared.
//  2. A 1,000-item copy run against the sandbox driven through the window: the
//     longest single event the window thread handled (wall and processor time,
//     timed around each outermost event delivery), beside the longest event of
//     the same window left idle for a few seconds (what the machine itself
//     costs); and the longest stretch without event processing that a 1 ms
//     timer probe saw. Target: no event longer than 8 ms.
// Run: QT_QPA_PLATFORM=offscreen build/.../bench/gui/gui_bench [items]
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "app/collection_page.h"
#include "app/completion_window.h"
#include "app/copy_run_view.h"
#include "app/dialogs.h"
#include "app/gbk_qt.h"
#include "app/log_view.h"
#include "app/main_window.h"
#include "app/program.h"
#include "app/qt_window_port.h"
#include "bench_line.h"
#include "browser/environment.h"
#include "support/files.h"
#include "support/sandbox_process.h"
#include "support/temp_folder.h"

namespace {
using namespace caixing;

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

// Times every outermost event delivery of the window thread.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_ > 0 || !timing || QThread::currentThread() != thread()) return QApplication::notify(receiver, event);
        ++depth_;
        QElapsedTimer wall;
        wall.start();
        const double cpu0 = threadCpuMs();
        const bool handled = QApplication::notify(receiver, event);
        const double ms = static_cast<double>(wall.nsecsElapsed()) / 1e6, cpuMs = threadCpuMs() - cpu0;
        --depth_;
        if (ms > longestMs) {
            longestMs = ms;
            longestCpuOfIt = cpuMs;
            longestType = event->type();
        }
        longestCpuMs = std::max(longestCpuMs, cpuMs);
        ++events;
        return handled;
    }
    void reset() {
        longestMs = longestCpuOfIt = longestCpuMs = 0;
        longestType = QEvent::None;
        events = 0;
    }
    bool timing = false;
    double longestMs = 0, longestCpuOfIt = 0, longestCpuMs = 0;
    QEvent::Type longestType = QEvent::None;
    long events = 0;

private:
    int depth_ = 0;
};

// Answers every dialog with "cancel" / OK and counts nothing.
class SilentDialogs : public app::Dialogs {
public:
    void message(QWidget*, const QString&, const QString&) override {}
    QString openFileName(QWidget*, const QString&) override { return {}; }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    bool confirmExit(QWidget*) override { return false; }
    void openExternal(const QUrl&) override {}
};

// Milliseconds for `lines` appends from a worker thread, the GUI thread running its loop.
double appendLines(int lines, bool withView, double* cpuMs = nullptr) {
    app::QtWindowPort port;
    platform::ScopedWindowPort installed(&port);
    platform::RunLog log;
    std::unique_ptr<app::LogView> view;
    if (withView) {
        view = std::make_unique<app::LogView>();
        view->resize(680, 200);
        view->show();
        view->follow(log);
    }
    QElapsedTimer t;
    t.start();
    const double cpu0 = threadCpuMs();
    bool done = false;
    std::thread worker([&] {
        for (int i = 0; i < lines; ++i)
            log.line("  thread 3  item " + std::to_string(i) + " picture saved: /tmp/out/item/abcdef.jpg\r\n");
        port.run([&] { done = true; });
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    worker.join();
    if (view) view->flush();
    if (cpuMs) *cpuMs = threadCpuMs() - cpu0;
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    browser::prepareEnvironment();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication application(argc, argv);
    app::initResources();
    SilentDialogs silent;
    app::setDialogs(&silent);
    int items = argc > 1 ? std::atoi(argv[1]) : 1000;

    // Passes with and without the box alternate, and each side's median counts:
    // a pass the machine interrupts sets neither figure.
    const int lines = 10000, passes = 5;
    std::vector<double> bareMs, viewedMs, bareCpu, viewedCpu;
    for (int pass = 0; pass < passes; ++pass) {
        double cpu = 0;
        bareMs.push_back(appendLines(lines, false, &cpu));
        bareCpu.push_back(cpu);
        viewedMs.push_back(appendLines(lines, true, &cpu));
        viewedCpu.push_back(cpu);
    }
    std::printf("log box, %d lines from a worker, %d passes each (ms): with the box", lines, passes);
    for (double ms : viewedMs) std::printf(" %.1f", ms);
    std::printf("; port only");
    for (double ms : bareMs) std::printf(" %.1f", ms);
    const double bare = median(bareMs), viewed = median(viewedMs);
    std::printf("\n  medians %.1f ms with the box, %.1f ms port only, ratio %.2f; window thread's processor "
                "time %.1f ms with the box, %.1f ms port only\n",
                viewed, bare, viewed / bare, median(viewedCpu), median(bareCpu));
    bench::benchLine("log_box_vs_port", viewed, bare, 1.2);

    caixing::testing::SandboxProcess sandbox({"--items", std::to_string(items)});
    if (!sandbox.ok()) {
        std::printf("sandbox did not start\n");
        return 1;
    }
    const caixing::testing::TempFolder dir;
    std::filesystem::create_directories(dir.path() / "options");
    caixing::testing::writeFile(dir.path() / "options" / "options.ini", sandbox.siteSettingsIni());
    {
        app::Program program(dir.str());
        app::StartupServices services = program.startupServices();
        services.splashPauseMs = 0;
        services.pinToFirstCpu = [] {};
        if (!program.start(services).ready) {
            std::printf("start-up failed\n");
            return 1;
        }
        for (int i = 1; i <= items; ++i) {
            std::string id = std::to_string(600000000000ULL + static_cast<unsigned long long>(i));
            program.items().append({"item " + id, "1.00", "http://detail.localhost/offer/" + id + ".html", id});
        }
        program.items().updateItemCount();

        QElapsedTimer sinceTick, run;
        qint64 longestGap = 0;
        QTimer probe;
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, sinceTick.restart());
        });
        // The idle window first: the longest event the machine alone causes.
        sinceTick.start();
        probe.start();
        application.reset();
        application.timing = true;
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double idleLongest = application.longestMs;
        const qint64 idleGap = longestGap;

        application.reset();
        longestGap = 0;
        sinceTick.restart();
        run.start();
        program.window().collectionPage()->startButton()->click();
        while (program.copyRun().running()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        application.timing = false;
        probe.stop();
        std::printf("copy run of %d items: %.1f s, %d succeeded, %ld events\n", items,
                    static_cast<double>(run.elapsed()) / 1000.0, program.copyRun().succeeded(), application.events);
        std::printf("  longest event %.2f ms (%.2f ms processor time, event type %d); longest processor time of "
                    "any event %.2f ms\n",
                    application.longestMs, application.longestCpuOfIt, static_cast<int>(application.longestType),
                    application.longestCpuMs);
        std::printf("  idle window for 3 s: longest event %.2f ms; 1 ms probe: longest gap %lld ms in the run, "
                    "%lld ms idle\n",
                    idleLongest, static_cast<long long>(longestGap), static_cast<long long>(idleGap));
        bench::benchLine("window_pause_ms", application.longestMs, idleLongest, 8.0);
    }
    return 0;
}
