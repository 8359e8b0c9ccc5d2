// The main window as a keyboard and a screen reader meet it: every control is
// named in the accessibility tree, the toolbar is reached and pressed with keys
// and through its accessible press action, focus lands where typing goes next,
// and the completion window is announced and closed with Esc.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>
#include <QPointer>
#include <set>

#include "app/collection_page.h"
#include "app/completion_window.h"
#include "app/main_window.h"
#include "app/settings_page.h"
#include "app/toolbar.h"
#include "itemlist/item_list.h"
#include "gui_support.h"
#include "platform/run_log.h"

namespace caixing::app {
namespace {
using collect::CollectionMode;

struct Node {
    QAccessible::Role role;
    QString name;
    QAccessibleInterface* iface;
};

void walk(QAccessibleInterface* iface, std::vector<Node>& out) {
    if (!iface || !iface->isValid()) return;
    out.push_back({iface->role(), iface->text(QAccessible::Name), iface});
    for (int i = 0; i < iface->childCount(); ++i) walk(iface->child(i), out);
}

class AccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        gui_test::ensureApplication();
        window = std::make_unique<MainWindow>(items, log);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    std::vector<Node> tree() {
        std::vector<Node> nodes;
        walk(QAccessible::queryAccessibleInterface(window.get()), nodes);
        return nodes;
    }
    const Node* find(const std::vector<Node>& nodes, const QString& name, QAccessible::Role role) {
        for (const Node& n : nodes)
            if (n.name == name && n.role == role) return &n;
        return nullptr;
    }
    QWidget* focus() { return QApplication::focusWidget(); }
    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(focus() ? focus() : window.get(), static_cast<Qt::Key>(k), m);
    }

    itemlist::ItemList items;
    platform::RunLog log;
    gui_test::FakeDialogs dialogs;
    std::unique_ptr<MainWindow> window;
};

TEST_F(AccessibilityTest, EveryControlIsFoundByItsName) {
    using R = QAccessible::Role;
    struct Expected {
        const char* name;
        R role;
    };
    const Expected expected[] = {
        {"工具栏", R::ToolBar},
        {"开始页面", R::PushButton}, {"单个采集", R::PushButton}, {"列表采集", R::PushButton},
        {"店铺采集", R::PushButton}, {"下载配置", R::PushButton}, {"使用帮助", R::PushButton},
        {"退出系统", R::PushButton},
        // Start page and help page.
        {"软件介绍", R::EditableText}, {"使用步骤", R::StaticText}, {"使用帮助", R::StaticText},
        // Collection page: boxes named by their labels, the blank buttons by what they do.
        {"商品地址：", R::EditableText}, {"添加到列表", R::PushButton}, {"登录浏览器", R::PushButton},
        {"保存路径：", R::EditableText}, {"更改", R::PushButton}, {"宝贝列表", R::Table},
        {"删除", R::PushButton}, {"清空", R::PushButton}, {"导入列表", R::PushButton},
        {"导出列表", R::PushButton}, {"生成数据包", R::PushButton}, {"暂停", R::PushButton},
        {"停止", R::PushButton}, {"复制统计", R::PushButton}, {"宝贝数：0", R::StaticText},
        {"操作记录", R::EditableText}, {"操作记录", R::PageTab},
        // Settings page.
        {"下载描述图片", R::CheckBox}, {"只下载淘宝空间图片", R::CheckBox},
        {"不处理描述中的超链接", R::RadioButton},
        {"自动去除描述中超链接", R::RadioButton}, {"将描述中超链接替换为：", R::RadioButton},
        {"替换超链接", R::EditableText}, {"生成阿里巴巴商机助理数据包", R::RadioButton},
        {"生成淘宝助理5.X数据", R::RadioButton}, {"保存配置", R::PushButton},
        {"启用价格规则", R::CheckBox}, {"价格倍数", R::EditableText}, {"加价（元，可为负数）", R::EditableText},
        {"最低价", R::EditableText}, {"跳过重复宝贝", R::CheckBox}, {"生成后检查数据包", R::CheckBox},
    };
    const std::vector<Node> nodes = tree();
    for (const Expected& e : expected)
        EXPECT_NE(find(nodes, QString::fromUtf8(e.name), e.role), nullptr) << e.name << " role " << e.role;

    // Nothing a user can operate goes without a name (scroll bars and the
    // combo box's inner list are named by the screen reader itself).
    const std::set<R> operable{R::PushButton, R::CheckBox,  R::RadioButton, R::ComboBox, R::EditableText,
                               R::Table,      R::PageTab,   R::SpinBox,     R::Slider,   R::ButtonMenu};
    for (const Node& n : nodes) {
        if (operable.count(n.role)) {
            EXPECT_FALSE(n.name.isEmpty()) << "unnamed control of role " << n.role;
        }
    }

    // A combo box is named by its current item (Qt's way on Linux); its label
    // reaches the screen reader as the "labelled by" relation.
    window->settingsPage()->failureCombo()->setCurrentIndex(1);
    QAccessibleInterface* combo = QAccessible::queryAccessibleInterface(window->settingsPage()->failureCombo());
    QStringList labels;  // its own label and its group box's title
    for (const auto& relation : combo->relations(QAccessible::Label)) labels << relation.first->text(QAccessible::Name);
    EXPECT_TRUE(labels.contains(QStringLiteral("描述图片下载失败处理方式："))) << labels.join(',').toStdString();

    // The count is read with its caption, and follows the list; the address
    // box follows its label as the mode changes it.
    items.append({"a", "", "http://x/", "1"});
    items.updateItemCount();
    window->toolbarAction(4);
    EXPECT_NE(find(tree(), QStringLiteral("宝贝数：1"), R::StaticText), nullptr);
    EXPECT_NE(find(tree(), QStringLiteral("店铺地址："), R::EditableText), nullptr);
}

TEST_F(AccessibilityTest, ToolbarButtonsArePressedThroughTheirAccessibleAction) {
    const std::vector<Node> nodes = tree();
    const Node* shop = find(nodes, QStringLiteral("店铺采集"), QAccessible::PushButton);
    ASSERT_NE(shop, nullptr);
    QAccessibleActionInterface* actions = shop->iface->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    EXPECT_EQ(actions->keyBindingsForAction(QAccessibleActionInterface::pressAction()), QStringList{"Alt+4"});
    EXPECT_FALSE(shop->iface->state().checked);

    actions->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->mode() == CollectionMode::Shop; }));
    EXPECT_EQ(window->pages()->currentIndex(), MainWindow::CollectPage);
    EXPECT_TRUE(shop->iface->state().checked);  // the selected button reads as checked
}

TEST_F(AccessibilityTest, KeyboardReachesAndPressesTheToolbar) {
    MainToolbar* toolbar = window->toolbar();
    QLineEdit* input = window->collectionPage()->input();
    // Focus starts on the window's first control.
    ASSERT_EQ(focus(), toolbar->button(1));

    // Tab to "店铺采集", Enter: shop mode, and the address box is ready with its hint selected.
    for (int i = 0; i < 3; ++i) key(Qt::Key_Tab);
    EXPECT_EQ(focus(), toolbar->button(4));
    key(Qt::Key_Return);
    EXPECT_EQ(window->mode(), CollectionMode::Shop);
    EXPECT_EQ(window->pages()->currentIndex(), MainWindow::CollectPage);
    EXPECT_EQ(focus(), input);
    EXPECT_EQ(input->selectedText(), QStringLiteral("请输入店铺地址"));
    // Pasting (or typing) replaces the hint.
    QTest::keyClicks(input, "http://shop-1.localhost/");
    EXPECT_EQ(input->text(), QStringLiteral("http://shop-1.localhost/"));

    // Arrows move along the toolbar and wrap; Space presses; Shift+Tab walks back.
    struct Step {
        int key;
        Qt::KeyboardModifiers modifiers;
        int focusedButton;  // 0: focus not on the toolbar
        int page;
    };
    toolbar->button(4)->setFocus(Qt::TabFocusReason);
    const Step steps[] = {
        {Qt::Key_Right, Qt::NoModifier, 5, MainWindow::CollectPage},
        {Qt::Key_Space, Qt::NoModifier, 5, MainWindow::ConfigPage},
        {Qt::Key_Left, Qt::NoModifier, 4, MainWindow::ConfigPage},
        {Qt::Key_Home, Qt::NoModifier, 1, MainWindow::ConfigPage},
        {Qt::Key_Left, Qt::NoModifier, 7, MainWindow::ConfigPage},
        {Qt::Key_Right, Qt::NoModifier, 1, MainWindow::ConfigPage},
        {Qt::Key_Enter, Qt::NoModifier, 1, MainWindow::StartPage},
        {Qt::Key_End, Qt::NoModifier, 7, MainWindow::StartPage},
        {Qt::Key_Backtab, Qt::ShiftModifier, 6, MainWindow::StartPage},
        // Alt+n presses button n from wherever the focus is.
        {Qt::Key_6, Qt::AltModifier, 6, MainWindow::HelpPage},
        {Qt::Key_2, Qt::AltModifier, 0, MainWindow::CollectPage},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.key);
        key(s.key, s.modifiers);
        QWidget* expected = s.focusedButton > 0 ? static_cast<QWidget*>(toolbar->button(s.focusedButton)) : input;
        EXPECT_EQ(focus(), expected);
        EXPECT_EQ(window->pages()->currentIndex(), s.page);
    }
    EXPECT_EQ(window->mode(), CollectionMode::Single);
    EXPECT_EQ(input->selectedText(), QStringLiteral("请输入宝贝地址"));
}

TEST_F(AccessibilityTest, CompletionWindowIsAnnouncedAndClosesOnEscape) {
    QPointer<CompletionWindow> done = new CompletionWindow(3, 2, 1);
    done->setAttribute(Qt::WA_DeleteOnClose);
    done->announce();
    ASSERT_TRUE(QTest::qWaitForWindowActive(done));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(done);
    EXPECT_EQ(iface->role(), QAccessible::Dialog);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("复制完成！"));
    EXPECT_EQ(iface->text(QAccessible::Description),
              QStringLiteral("复制已经完成： 下载总数： 3 成功下载： 2 下载失败： 1"));
    EXPECT_EQ(done->size(), QSize(212, 148));

    QTest::keyClick(done, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.isNull(); }));
}

}  // namespace
}  // namespace caixing::app
