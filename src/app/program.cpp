#include "app/program.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QWebEngineView>
#include <cstdio>
#include <cstdlib>

#include "app/collection_page.h"
#include "app/completion_window.h"
#include "app/copy_run_view.h"
#include "app/gbk_qt.h"
#include "app/list_commands.h"
#include "app/main_window.h"
#include "app/screenshot_hook.h"
#include "app/settings_page.h"
#include "app/translations.h"
#include "browser/browser_profile.h"
#include "browser/login_browser_window.h"
#include "browser/qt_listing_browser.h"
#include "collect/http_listing_browser.h"
#include "copyrun/settings_file.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/site_settings.h"
#include "text/codepage.h"
#include "text/timestamp.h"
#include "web/com_web_request.h"
#include "web/web_request.h"

namespace caixing::app {

Program::Program(std::string runDirectory, ListingBrowserKind browser)
    : runDirectory_(std::move(runDirectory)), installedPort_(&port_) {
    initResources();
    platform::siteSettings() = platform::loadSiteSettings(settingsPath());
    window_ = std::make_unique<MainWindow>(items_, log_);

    if (browser == ListingBrowserKind::Embedded) {
        QWidget* startPage = window_->pages()->widget(MainWindow::StartPage);
        listingView_ = browser::createListingView(startPage);
        if (auto* row = qobject_cast<QBoxLayout*>(startPage->layout())) row->addWidget(listingView_, 0, Qt::AlignBottom);
        browser_ = std::make_unique<browser::QtListingBrowser>(listingView_->page(), &browser::cookieBridge());
    } else {
        browser_ = std::make_unique<collect::HttpListingBrowser>();
    }
    collector_ = std::make_unique<collect::Collector>(items_, log_, walk_, *browser_, platform::siteSettings());
    // Page waits run the window's event loop (the embedded page loads meanwhile).
    if (browser == ListingBrowserKind::Embedded) collector_->setFetchHooks(browser::windowFetchHooks());

    CollectionPage* page = window_->collectionPage();
    commands_ = new ListCommands(page, items_, text::gbkToUtf8(runDirectory_), &settings_);
    window_->settingsPage()->bind(settingsPath(), settings_);

    view_ = std::make_unique<QtCopyRunView>(page);
    run_ = std::make_unique<copyrun::CopyRun>(copyrun::RunEnvironment{
        items_, log_, settings_, credentials_, *view_, platform::siteSettings().openApiGatewayHost});

    QObject::connect(window_.get(), &MainWindow::modeChanged,
                     [this](collect::CollectionMode mode) { collector_->setMode(mode); });
    QObject::connect(window_.get(), &MainWindow::savePathEdited,
                     [this](const std::string& path) { settings_.setSavePath(path); });
    QObject::connect(page->addButton(), &QPushButton::clicked, [this] { addToList(); });
    QObject::connect(page->loginButton(), &QPushButton::clicked,
                     [this] { browser::openLoginWindow(window_.get()); });
    QObject::connect(page->startButton(), &QPushButton::clicked, [this] { run_->start(); });
    QObject::connect(page->pauseButton(), &QPushButton::clicked, [this] { run_->togglePause(); });
    QObject::connect(page->stopButton(), &QPushButton::clicked, [this] { run_->stop(); });
    QObject::connect(page->summaryButton(), &QPushButton::clicked, [this] { openSummary(); });
}

Program::~Program() {
    // The run goes first: its workers may still be waiting for the window thread.
    run_.reset();
}

std::string Program::settingsPath() const {
    return runDirectory_ + platform::kPathSeparator + "options" + platform::kPathSeparator + "options.ini";
}

void Program::addToList() {
    CollectionPage* page = window_->collectionPage();
    // Page fetches run the event loop: a second press would start a second
    // walk over the first one's state. One at a time: the button is disabled
    // until this one ends.
    if (page->collecting()) return;
    page->setCollecting(true);
    collector_->setMode(window_->mode());
    collector_->addToList(toGbk(page->input()->text()));
    page->setCollecting(false);
}

void Program::openSummary() {
    view_->showCompletion(run_->total(), run_->succeeded(), run_->failed());
}

StartupServices Program::startupServices() {
    StartupServices s;
    s.configBaseUrl = platform::siteSettings().configBaseUrl;
    s.fetch = [](const std::string& url) {
        web::ComWebRequest request;
        request.url = url;
        return web::comWebRequest(request);
    };
    s.loadCredentials = [this](const std::string& document) {
        credentials_ = copyrun::loadCredentials(document, platform::siteSettings().credentialRotation);
        return static_cast<int>(credentials_.size());
    };
    s.runDirectory = runDirectory_;
    s.epochSeconds = [] { return text::localEpochSeconds(); };
    s.setSavePath = [this](const std::string& path) {
        window_->collectionPage()->savePathBox()->setText(fromGbk(path));
        settings_.setSavePathAndDerive(path);
    };
    s.loadSettings = [this] { window_->settingsPage()->load(); };
    s.trimMemory = [] { platform::trimMemory(); };
    s.pinToFirstCpu = [] { platform::pinToFirstCpu(); };
    return s;
}

StartupOutcome Program::start(const StartupServices& services) { return runStartup(*window_, services); }

int runProgram(QApplication& application) {
    web::initialize();
    initResources();
    installQtTranslations(application);
    QFile style(QStringLiteral(":/style.qss"));
    if (style.open(QIODevice::ReadOnly)) application.setStyleSheet(QString::fromUtf8(style.readAll()));
    application.setQuitOnLastWindowClosed(false);

    // The program ends at once, even during a copy run: its workers are not
    // waited for and nothing is saved.
    auto endNow = [](int exitCode) {
        std::fflush(nullptr);
        std::_Exit(exitCode);
    };
    Program program(platform::runDirectory());
    program.window().setExitHandler(endNow);
    StartupOutcome outcome = program.start();
    if (!outcome.ready) endNow(outcome.exitCode);
    armScreenshotHook(program, endNow);
    endNow(application.exec());
    return 0;
}

}  // namespace caixing::app
