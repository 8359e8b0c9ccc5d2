// caixing: the Qt program. Answers --version and --help without a display;
// otherwise decides where the program keeps its files, hands over to a
// caixing already running on them, starts the bundled
// sandbox for --sandbox, builds the window, runs the start-up sequence and then
// the event loop.
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QStandardPaths>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "app/gbk_qt.h"
#include "app/program.h"
#include "app/single_instance.h"
#include "browser/environment.h"
#include "platform/local_sandbox.h"
#include "platform/run_folders.h"
#include "text/codepage.h"

namespace {

const char* const kUsage =
    "usage: caixing [--sandbox]\n"
    "\n"
    "Copies 1688 listings into data packages for the Taobao Assistant 5.x or the\n"
    "Business Assistant.\n"
    "\n"
    "  --sandbox   try the program without an account: start the bundled\n"
    "              caixing-sandbox on a free loopback port and use it for this run\n"
    "              only (nothing is written into the settings file)\n"
    "  --version   print the version and exit\n"
    "  --help      print this help and exit\n";

// The options Qt takes itself (with one dash or two), name without dashes and
// without an "=value".
bool isQtOption(std::string_view name) {
    name = name.substr(0, name.find('='));
    static constexpr std::string_view kQt[] = {
        "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
        "qwindowtitle", "reverse", "session", "display", "geometry", "title", "icon", "name", "style",
        "stylesheet", "widgetcount", "qmljsdebugger", "nograb", "dograb", "sync", "visual", "ncols", "cmap",
        "background", "bg", "foreground", "fg", "button", "btn", "font", "fn", "im", "inputstyle",
    };
    for (std::string_view q : kQt)
        if (name == q) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    bool sandbox = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("caixing %s\n", CAIXING_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--sandbox") == 0) {
            sandbox = true;
        } else if (std::strncmp(argv[i], "--", 2) == 0 && !isQtOption(argv[i] + 2)) {
            // Said here, before the application object, so that a mistyped
            // option is named even where no display could be opened.
            std::fprintf(stderr, "caixing: unknown argument '%s'\n\n%s", argv[i], kUsage);
            return 2;
        }
    }

    // The embedded browser's process set-up must precede the application object.
    caixing::browser::prepareEnvironment();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("caixing"));
    QApplication::setApplicationVersion(QStringLiteral(CAIXING_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("caixing"));
    // Qt has taken its own options (-platform, -style, ...); anything else unknown is a mistake.
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] != QLatin1String("--sandbox")) {
            std::fprintf(stderr, "caixing: unknown argument '%s'\n\n%s", args[i].toLocal8Bit().constData(), kUsage);
            return 2;
        }
    }

    using namespace caixing;
    platform::RunFolderInputs inputs = platform::environmentInputs();
    inputs.documents = app::toNativePath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    platform::setRunFolders(platform::decideRunFolders(inputs));

    // One window per user and data folder: a second start brings the first
    // window to the front and ends.
    const std::unique_ptr<app::SingleInstance> instance =
        app::SingleInstance::forDataFolder(app::fromNativePath(platform::runFolders().dataFolder));
    switch (instance->claim()) {
    case app::SingleInstance::Claim::First:
        break;
    case app::SingleInstance::Claim::HandedOver:
        return 0;
    case app::SingleInstance::Claim::NoAnswer:
        std::fprintf(stderr, "caixing: another caixing is running (lock %s) but does not answer\n",
                     qPrintable(QDir::toNativeSeparators(instance->lockFileName())));
        return 1;
    }

    app::ProgramSetup setup;
    setup.folders = platform::runFolders();
    std::optional<platform::LocalSandbox> local;
    if (sandbox) {
        const std::string program = platform::findSandboxProgram();
        std::string error = "caixing-sandbox not found beside the program";
        local.emplace();
        if (program.empty() || !local->start(program, error)) {
            QMessageBox::critical(nullptr, QStringLiteral("提示"),
                                  QStringLiteral("无法启动本地沙盒：%1").arg(QString::fromStdString(error)));
            return 1;
        }
        std::fprintf(stderr, "caixing: sandbox on 127.0.0.1:%d for this run\n", local->port());
        setup.site = local->site();
        setup.localKeys = false;
        setup.trySandbox = true;
    }
    return app::runProgram(
        application, std::move(setup),
        [&local] {
            if (local) local->stop();
        },
        instance.get());
}
