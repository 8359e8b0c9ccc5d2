/*
 * Builds the main window: a seven-button toolbar, a banner, a four-page stack and a status bar
 * whose progress label and bar stay hidden until progress is shown. Toolbar numbers 1 to 7 go
 * through toolbarAction, which sets the banner and the current page. Numbers 2 to 4 also pick a
 * collection mode through modeAction, fill the input box with that mode's hint and emit
 * modeChanged. The page's inputPressed and inputLeft signals clear the hint and put it back. A
 * close request either hides the window or goes through requestExit, which ends the program only
 * after the seller confirms.
 */
#include "app/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>

#include "app/banner.h"
#include "app/collection_page.h"
#include "app/dialogs.h"
#include "app/gbk_qt.h"
#include "app/info_pages.h"
#include "app/settings_page.h"
#include "app/toolbar.h"

namespace caixing::app {
namespace {
using collect::CollectionMode;

struct ToolbarEntry {
    const char* picture;
    const char* caption;
};
// The order is the toolbar's numbering: entry 0 becomes button 1, and so on, matching the cases in
// toolbarAction, so reordering entries changes what each button does.
constexpr ToolbarEntry kButtons[] = {
    {":/btn_start.svg", "开始页面"},    {":/btn_single.svg", "单个采集"}, {":/btn_list.svg", "列表采集"},
    {":/btn_shop.svg", "店铺采集"},     {":/btn_settings.svg", "下载配置"}, {":/btn_help.svg", "使用帮助"},
    {":/btn_exit.svg", "退出系统"},
};

struct ModeAction {
    CollectionMode mode;
    const char* picture;
    const char* bannerText;
    const char* addressLabel;
};
// Valid only for toolbar numbers 2 to 4, which map to entries 0 to 2; for example, 3 gives
// actions[1], the List mode. Any other number indexes outside the array.
const ModeAction& modeAction(int number) {
    static const ModeAction actions[] = {
        {CollectionMode::Single, ":/banner_single.svg",
         "【单个模式】 就是指定采集一个点宝贝 输入该宝贝地址即可进行采集 可以添加多个", "宝贝地址："},
        {CollectionMode::List, ":/banner_list.svg",
         "【列表模式】 就是仅仅采集某个店铺的一个分类 输入分类的网页地址即可进行采集", "列表地址："},
        {CollectionMode::Shop, ":/banner_shop.svg",
         "【店铺模式】 就是采集整个店铺的所有宝贝 只需输入店铺的首页地址即可进行采集", "店铺地址："},
    };
    return actions[number - 2];
}
}  // namespace

// None gives an empty string, so inputLeft before any mode is chosen leaves the box empty.
QString MainWindow::modeHint(CollectionMode mode) {
    switch (mode) {
        case CollectionMode::Single: return QStringLiteral("请输入宝贝地址");
        case CollectionMode::List: return QStringLiteral("请输入列表地址");
        case CollectionMode::Shop: return QStringLiteral("请输入店铺地址");
        case CollectionMode::None: break;
    }
    return {};
}

MainWindow::MainWindow(itemlist::ItemList& items, platform::RunLog& log, QWidget* parent)
    : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("翎沐采星 V2.13"));
    setWindowIcon(QIcon(QStringLiteral(":/app_icon.svg")));
    resize(703, 668);

    toolbar_ = new MainToolbar(this);
    for (const ToolbarEntry& b : kButtons)
        toolbar_->addButton(QString::fromUtf8(b.picture), QString::fromUtf8(b.caption));
    toolbar_->setSeparatorAfter(5);
    connect(toolbar_, &MainToolbar::actionTriggered, this, &MainWindow::toolbarAction);

    auto* line = new QFrame(this);
    line->setFixedHeight(2);
    line->setStyleSheet(QStringLiteral("background: #0f3d70;"));
    banner_ = new Banner(this);

    pages_ = new QStackedWidget(this);
    // Pages must be added in the order of the Page enum (Start 0, Collect 1, Config 2, Help 3),
    // because toolbarAction selects them by that index.
    pages_->addWidget(createStartPage(pages_));
    collection_ = new CollectionPage(items, log, pages_);
    pages_->addWidget(collection_);
    settings_ = new SettingsPage(pages_);
    pages_->addWidget(settings_);
    pages_->addWidget(createHelpPage(pages_));

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolbar_);
    layout->addWidget(line);
    layout->addWidget(banner_);
    layout->addWidget(pages_, 1);
    setCentralWidget(central);
    statusBar()->showMessage(QStringLiteral("就绪"));
    progressLabel_ = new QLabel(this);
    progressLabel_->setObjectName("progressText");
    progressBar_ = new QProgressBar(this);
    progressBar_->setObjectName("progressBar");
    progressBar_->setFixedWidth(160);
    progressBar_->setTextVisible(false);
    statusBar()->addWidget(progressLabel_, 1);
    statusBar()->addPermanentWidget(progressBar_);
    progressLabel_->hide();
    progressBar_->hide();

    connect(collection_, &CollectionPage::inputPressed, this, &MainWindow::inputPressed);
    connect(collection_, &CollectionPage::inputLeft, this, &MainWindow::inputLeft);
    // textEdited fires only for the user's own edits, so text set by code is not reported as an
    // edited save path.
    connect(collection_->savePathBox(), &QLineEdit::textEdited, this,
            [this](const QString& text) { emit savePathEdited(toGbk(text)); });

    // The keyboard starts on the window's first control, the first toolbar button.
    toolbar_->button(1)->setFocus(Qt::OtherFocusReason);
}

void MainWindow::toolbarAction(int number) {
    switch (number) {
        case 1:
            banner_->setPicture(QStringLiteral(":/banner_start.svg"));
            banner_->setText(QString());
            pages_->setCurrentIndex(StartPage);
            break;
        case 2:
        case 3:
        case 4: {
            const ModeAction& a = modeAction(number);
            banner_->setPicture(QString::fromUtf8(a.picture));
            banner_->setText(QString::fromUtf8(a.bannerText));
            collection_->addressLabel()->setText(QString::fromUtf8(a.addressLabel));
            pages_->setCurrentIndex(CollectPage);
            // The hint replaces the box's text only when the mode actually changes, so pressing
            // the same mode button again keeps an address already typed.
            if (mode_ != a.mode) collection_->input()->setText(modeHint(a.mode));
            mode_ = a.mode;
            // Ready for the address: typing or pasting replaces the hint.
            collection_->input()->setFocus(Qt::OtherFocusReason);
            collection_->input()->selectAll();
            emit modeChanged(mode_);
            break;
        }
        case 5:
            banner_->setPicture(QStringLiteral(":/banner_settings.svg"));
            banner_->setText(QStringLiteral("可以对采集的一些信息进行设置"));
            pages_->setCurrentIndex(ConfigPage);
            break;
        case 6:
            banner_->setPicture(QStringLiteral(":/banner_help.svg"));
            banner_->setText(QString());
            pages_->setCurrentIndex(HelpPage);
            break;
        case 7:
            // A cancelled exit hands the selection back, so "退出系统" can be
            // pressed again.
            if (!requestExit() && toolbar_->selected() == 7) toolbar_->undoLastSelection();
            break;
        default:
            break;
    }
}

void MainWindow::inputPressed() {
    QLineEdit* input = collection_->input();
    const QString text = input->text();
    for (CollectionMode m : {CollectionMode::Single, CollectionMode::List, CollectionMode::Shop})
        if (text == modeHint(m)) {
            input->clear();
            return;
        }
}

void MainWindow::inputLeft() {
    QLineEdit* input = collection_->input();
    // An emptied box gets the current mode's hint back, which inputPressed will clear again.
    if (input->text().isEmpty()) input->setText(modeHint(mode_));
}

bool MainWindow::requestExit() {
    // Cancelling returns false without touching the exit handler, so the window stays open.
    if (!dialogs().confirmExit(this)) return false;
    if (exitHandler_)
        exitHandler_(0);
    else
        QCoreApplication::exit(0);
    return true;
}

void MainWindow::showProgress(const QString& text, int done, int total) {
    statusBar()->clearMessage();
    progressLabel_->setText(text);
    // A total of zero or less gives a range of 0 to 1 at value 0, which is an empty bar. A done
    // above the total is clamped: done 12 of total 10 shows a full bar.
    progressBar_->setRange(0, total > 0 ? total : 1);
    progressBar_->setValue(total > 0 ? std::min(done, total) : 0);
    progressLabel_->show();
    progressBar_->show();
}

void MainWindow::endProgress() {
    // Without shown progress this returns, so the hidden label's old text never overwrites the
    // current status message.
    if (progressBar_->isHidden()) return;
    const QString last = progressLabel_->text();
    progressBar_->hide();
    progressLabel_->hide();
    statusBar()->showMessage(last);
}

// Hides only when both hold. For example, an icon that was made while no tray host is shown now
// gives AskToQuit.
CloseAction closeAction(bool trayIconMade, bool trayShownNow) {
    return trayIconMade && trayShownNow ? CloseAction::Hide : CloseAction::AskToQuit;
}

bool MainWindow::closeHides() const {
    // The first argument tells whether a tray callback is set; the && calls the callback only when
    // it is set.
    return closeAction(static_cast<bool>(trayAvailable_), trayAvailable_ && trayAvailable_()) == CloseAction::Hide;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Qt never closes the window on its own here; the process ends only through requestExit's
    // handler.
    event->ignore();
    if (closeHides())
        hide();
    else
        requestExit();
}

void MainWindow::changeEvent(QEvent* event) {
    // The toolbar is redrawn whenever the window gains or loses activation; the base class still
    // handles the event afterwards.
    if (event->type() == QEvent::ActivationChange) toolbar_->redrawAll();
    QMainWindow::changeEvent(event);
}

}  // namespace caixing::app
