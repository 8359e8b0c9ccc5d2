// The main window: toolbar actions, collection modes, input box hints, exit and
// close behaviour.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTest>

#include "app/banner.h"
#include "app/collection_page.h"
#include "app/main_window.h"
#include "app/toolbar.h"
#include "app/tray.h"
#include "itemlist/item_list.h"
#include "gui_support.h"
#include "platform/run_log.h"

namespace caixing::app {
namespace {
using collect::CollectionMode;
using gui_test::FakeDialogs;

// Each test gets a MainWindow built over the fixture's own item list and run log. Exits are
// recorded in exitCodes instead of ending the process, and questions are answered from the answers
// queued in dialogs.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        gui_test::ensureApplication();
        // The application object must exist before any widget is made, so ensureApplication runs
        // first.
        window = std::make_unique<MainWindow>(items, log);
        // Recording the code lets a test check that a confirmed exit asks for code 0 while the
        // test process keeps running.
        window->setExitHandler([this](int code) { exitCodes.push_back(code); });
        window->show();
    }
    // Buttons are numbered from 1, as the caption loop shows. press clicks the centre of that
    // button's rectangle, so it lands on the button whatever the separator shifts.
    void press(int button) {
        QTest::mouseClick(window->toolbar(), Qt::LeftButton, {}, window->toolbar()->buttonRect(button).center());
    }
    QLineEdit* input() { return window->collectionPage()->input(); }
    void clickInput() { QTest::mouseClick(input(), Qt::LeftButton); }
    // The FocusOut is sent straight to the box, so the leave rules run without another widget
    // having to take the keyboard.
    void leaveInput() {
        QFocusEvent out(QEvent::FocusOut);
        QCoreApplication::sendEvent(input(), &out);
    }

    // items and log are declared before window, which refers to them; members are destroyed in
    // reverse order, so the window goes before them.
    itemlist::ItemList items;
    platform::RunLog log;
    FakeDialogs dialogs;
    std::unique_ptr<MainWindow> window;
    std::vector<int> exitCodes;
};

TEST_F(MainWindowTest, ToolbarHasSevenCaptionedButtonsInOrder) {
    const char* captions[] = {"开始页面", "单个采集", "列表采集", "店铺采集", "下载配置", "使用帮助", "退出系统"};
    ASSERT_EQ(window->toolbar()->buttonCount(), 7);
    // captions is indexed from 0, so button n takes captions[n - 1].
    for (int n = 1; n <= 7; ++n) EXPECT_EQ(window->toolbar()->caption(n), QString::fromUtf8(captions[n - 1]));
    EXPECT_EQ(window->toolbar()->buttonRect(1).size(), QSize(65, 58));
    // The separator after the fifth button pushes the sixth further than one cell.
    EXPECT_GT(window->toolbar()->buttonRect(6).left() - window->toolbar()->buttonRect(5).left(), 65);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("翎沐采星 V2.13"));
}

TEST_F(MainWindowTest, ToolbarActionsSetBannerPageLabelAndMode) {
    struct Case {
        int button;
        const char* picture;
        const char* bannerText;
        int page;
        const char* addressLabel;  // after the action
        CollectionMode mode;       // after the action
    };
    // Run in sequence: modes and the address label persist across non-mode buttons.
    const Case cases[] = {
        {2, ":/banner_single.svg", "【单个模式】 就是指定采集一个点宝贝 输入该宝贝地址即可进行采集 可以添加多个", 1,
         "宝贝地址：", CollectionMode::Single},
        {5, ":/banner_settings.svg", "可以对采集的一些信息进行设置", 2, "宝贝地址：", CollectionMode::Single},
        {3, ":/banner_list.svg", "【列表模式】 就是仅仅采集某个店铺的一个分类 输入分类的网页地址即可进行采集", 1,
         "列表地址：", CollectionMode::List},
        {6, ":/banner_help.svg", "", 3, "列表地址：", CollectionMode::List},
        {4, ":/banner_shop.svg", "【店铺模式】 就是采集整个店铺的所有宝贝 只需输入店铺的首页地址即可进行采集", 1,
         "店铺地址：", CollectionMode::Shop},
        {1, ":/banner_start.svg", "", 0, "店铺地址：", CollectionMode::Shop},
    };
    // Before any button is pressed there is no mode, and the label is the generic "商品地址：" that no
    // row of cases shows.
    EXPECT_EQ(window->mode(), CollectionMode::None);
    EXPECT_EQ(window->collectionPage()->addressLabel()->text(), QStringLiteral("商品地址："));
    for (const Case& c : cases) {
        // Tracing the button number names the failing step, since the cases share one window and a
        // failure can come from an earlier press.
        SCOPED_TRACE(c.button);
        press(c.button);
        EXPECT_EQ(window->toolbar()->selected(), c.button);
        EXPECT_EQ(window->banner()->picture(), QString::fromUtf8(c.picture));
        EXPECT_EQ(window->banner()->text(), QString::fromUtf8(c.bannerText));
        EXPECT_EQ(window->pages()->currentIndex(), c.page);
        EXPECT_EQ(window->collectionPage()->addressLabel()->text(), QString::fromUtf8(c.addressLabel));
        EXPECT_EQ(window->mode(), c.mode);
    }
}

// One scenario per row: steps are "1".."7" (toolbar), "click", "leave", or
// "type:TEXT"; the input box must end with the expected text.
TEST_F(MainWindowTest, InputBoxHintRules) {
    struct Case {
        const char* name;
        std::vector<std::string> steps;
        const char* expected;
    };
    // Example: "same mode again" presses 2 (single), types an address, presses 5 (settings, mode
    // stays single), then presses 2 again. The mode does not change, so the address stays.
    // Pressing 3 instead switches mode and replaces it with the list hint.
    const Case cases[] = {
        {"fresh box shows the single hint", {}, "请输入宝贝地址"},
        {"click empties the hint", {"click"}, ""},
        {"no mode: leaving an empty box keeps it empty", {"click", "leave"}, ""},
        {"single: leaving empty shows its hint", {"2", "click", "leave"}, "请输入宝贝地址"},
        {"list: leaving empty shows its hint", {"3", "click", "leave"}, "请输入列表地址"},
        {"shop: leaving empty shows its hint", {"4", "click", "leave"}, "请输入店铺地址"},
        {"mode switch replaces a typed address", {"2", "type:http://a/1", "3"}, "请输入列表地址"},
        {"same mode again keeps a typed address", {"2", "type:http://a/1", "5", "2"}, "http://a/1"},
        {"list mode: the single hint still empties on click", {"3", "type:请输入宝贝地址", "click"}, ""},
        {"typed text is never touched on leave", {"4", "type:abc", "leave", "click"}, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts on a new window so hints and modes from the previous case do not carry
        // over. The replaced window is destroyed here, and this one has no exit handler set.
        window = std::make_unique<MainWindow>(items, log);
        window->show();
        for (const std::string& step : c.steps) {
            // A step is matched first against the two fixed words, then by the "type:" prefix;
            // anything else must be a toolbar number, or std::stoi throws.
            if (step == "click")
                clickInput();
            else if (step == "leave")
                leaveInput();
            else if (step.rfind("type:", 0) == 0)
                input()->setText(QString::fromUtf8(step.substr(5)));
            else
                press(std::stoi(step));
        }
        EXPECT_EQ(input()->text(), QString::fromUtf8(c.expected));
    }
}

// The spy counts actionTriggered, so a second press of the already selected button must not emit
// it again: the count stays at 1.
TEST_F(MainWindowTest, ReleaseOnTheSelectedButtonDoesNothing) {
    QSignalSpy spy(window->toolbar(), &MainToolbar::actionTriggered);
    press(2);
    press(2);
    EXPECT_EQ(spy.count(), 1);
    // Releasing outside any button does nothing either.
    QTest::mouseClick(window->toolbar(), Qt::LeftButton, {}, QPoint(700, 30));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(window->toolbar()->selected(), 2);
}

TEST_F(MainWindowTest, HoverHighlightsTheButtonUnderTheMouse) {
    QTest::mouseMove(window->toolbar(), window->toolbar()->buttonRect(3).center());
    EXPECT_EQ(window->toolbar()->hovered(), 3);
    // hovered() returning 0 means no button, since buttons count from 1.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(window->toolbar(), &leave);
    EXPECT_EQ(window->toolbar()->hovered(), 0);
}

TEST_F(MainWindowTest, ExitCancelChangesNothingAndExitCanBePressedAgain) {
    press(3);
    input()->setText(QStringLiteral("http://x/1"));
    // exitAnswers is a queue with one answer per question, and false cancels. The page, the typed
    // address and the selected button must all survive the cancel.
    dialogs.exitAnswers = {false};
    press(7);
    EXPECT_EQ(dialogs.exitQuestions, 1);
    EXPECT_TRUE(exitCodes.empty());
    EXPECT_EQ(window->pages()->currentIndex(), MainWindow::CollectPage);
    EXPECT_EQ(input()->text(), QStringLiteral("http://x/1"));
    // The page's button is selected again, so "退出系统" asks again at once.
    EXPECT_EQ(window->toolbar()->selected(), 3);
    // Trace: the first press of 7 takes false and cancels; the next takes true, so exitQuestions
    // reaches 3 and the handler records exit code 0 once.
    dialogs.exitAnswers = {false, true};
    press(7);
    EXPECT_EQ(dialogs.exitQuestions, 2);
    press(7);
    EXPECT_EQ(dialogs.exitQuestions, 3);
    EXPECT_EQ(exitCodes, std::vector<int>{0});

    // Cancelled before any other button: nothing is selected again.
    window = std::make_unique<MainWindow>(items, log);
    window->show();
    press(7);
    EXPECT_EQ(window->toolbar()->selected(), 0);
}

// The first argument says whether an icon was made, the second whether a tray host shows it. Only
// true with true hides; every other case asks.
TEST(CloseAction, HidesOnlyWhileATrayShowsTheIcon) {
    EXPECT_EQ(closeAction(true, true), CloseAction::Hide);
    EXPECT_EQ(closeAction(true, false), CloseAction::AskToQuit);  // the tray host went away
    EXPECT_EQ(closeAction(false, true), CloseAction::AskToQuit);  // no icon made (yet)
    EXPECT_EQ(closeAction(false, false), CloseAction::AskToQuit);
}

// The tray check is a callable read when close() runs, so changing trayShown between closes
// changes the outcome. Both closes return false because the window is never closed outright: it is
// either hidden or a question is asked.
TEST_F(MainWindowTest, CloseAsksTheTrayAtTheMomentOfClosing) {
    bool trayShown = true;
    window->setTrayAvailable([&] { return trayShown; });
    EXPECT_FALSE(window->close());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(dialogs.exitQuestions, 0);

    // Without a tray a close asks whether to quit instead of leaving an invisible process.
    window->show();
    trayShown = false;
    // Two answers for two closes: false keeps the window shown, true records exit code 0.
    dialogs.exitAnswers = {false, true};
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    window->close();
    EXPECT_EQ(dialogs.exitQuestions, 2);
    EXPECT_EQ(exitCodes, std::vector<int>{0});
}

TEST_F(MainWindowTest, TrayRestoresAHiddenOrMinimisedWindowOnClickOrDoubleClick) {
    // Of the four activation reasons tried, only a click (Trigger) and a double click restore the
    // window.
    EXPECT_TRUE(Tray::restores(QSystemTrayIcon::Trigger));
    EXPECT_TRUE(Tray::restores(QSystemTrayIcon::DoubleClick));
    EXPECT_FALSE(Tray::restores(QSystemTrayIcon::Context));
    EXPECT_FALSE(Tray::restores(QSystemTrayIcon::MiddleClick));

    window->hide();
    restoreWindow(window.get());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());

    // Minimised and then hidden: restoreWindow has to clear the minimised state as well as show
    // the window, and must not maximise it.
    window->showMinimized();
    window->hide();
    restoreWindow(window.get());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized));
}

TEST_F(MainWindowTest, TheTrayIconIsAlwaysMade) {
    // Also where no tray host runs yet (offscreen): Qt shows it once one appears.
    auto* tray = new Tray(window.get());
    EXPECT_TRUE(tray->installed());
    EXPECT_EQ(tray->icon()->toolTip(), window->windowTitle());
    // Offscreen no tray host runs, so a close asks instead of hiding the window
    // where nobody could bring it back.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    EXPECT_FALSE(window->closeHides());
    delete tray;
    EXPECT_FALSE(window->closeHides());
}

}  // namespace
}  // namespace caixing::app
