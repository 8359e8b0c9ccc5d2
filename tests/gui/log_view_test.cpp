// The operation log box: what it shows of a growing log, following the end,
// selecting and copying with keyboard and mouse, and what a screen reader reads.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "app/gbk_qt.h"
#include "app/log_view.h"
#include "gui_support.h"
#include "platform/run_log.h"

namespace caixing::app {
namespace {

class LogViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        view.resize(600, 160);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // Appends lines (UTF-8 here, GBK in the log) each ended by CRLF; returns
    // them as the box shows them.
    QString appendLines(const QStringList& lines) {
        QString shown;
        for (const QString& l : lines) {
            log.append(toGbk(l) + "\r\n");
            shown += l + QLatin1Char('\n');
        }
        return shown;
    }
    // A mouse event at x, halfway down the line-th line on screen.
    void mouse(QEvent::Type type, int line, int x, Qt::KeyboardModifiers modifiers = {}) {
        const QPointF at(x, 4 + (line + 0.5) * view.lineHeight());
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, view.viewport()->mapToGlobal(at), Qt::LeftButton, held,
                          modifiers);
        QCoreApplication::sendEvent(view.viewport(), &event);
    }
    QString copied() {
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
        return QGuiApplication::clipboard()->text();
    }

    const bool application_ = (gui_test::ensureApplication(), true);  // before the view
    platform::RunLog log;
    LogView view;
};

TEST_F(LogViewTest, ShowsTheLogAndFollowsItsEndOnlyWhileAtTheBottom) {
    QString expected =
        appendLines({QStringLiteral("启动 翎沐采星"), QStringLiteral("before the view")});
    view.follow(log);
    QScrollBar* bar = view.verticalScrollBar();
    for (int burst = 0; burst < 4; ++burst) {
        QStringList lines;
        for (int i = 0; i < 15; ++i)
            lines << (i % 2 ? QStringLiteral("第%1批 宝贝 %2 图片保存：主图.jpg").arg(burst).arg(i)
                            : QStringLiteral("burst %1 line %2").arg(burst).arg(i));
        expected += appendLines(lines);
        const int before = bar->maximum();
        // Shown within the batching delay, without being told.
        ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > before; }, 5000));
        EXPECT_EQ(bar->value(), bar->maximum());
    }
    EXPECT_EQ(view.text(), expected);

    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    ASSERT_EQ(bar->value(), 0);
    expected += appendLines({QStringLiteral("while scrolled up")});
    view.flush();
    EXPECT_EQ(bar->value(), 0);

    QTest::keyClick(&view, Qt::Key_PageDown);
    EXPECT_GT(bar->value(), 0);
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    const int bottom = bar->value();
    ASSERT_EQ(bottom, bar->maximum());
    expected += appendLines({QStringLiteral("back at the end"), QStringLiteral("末行")});
    view.flush();
    EXPECT_EQ(bar->value(), bottom + 2);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(view.text(), expected);

    // Lines wider than the box are reached by scrolling sideways once painted.
    expected += appendLines({QString(300, QLatin1Char('x'))});
    view.flush();
    view.grab();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.horizontalScrollBar()->maximum() > 0; }, 5000));
}

TEST_F(LogViewTest, SelectsWithKeyboardAndMouseAndCopiesWithLineFeeds) {
    view.follow(log);
    const QString all = appendLines({QStringLiteral("第一行 one"), QStringLiteral("第二行 two"),
                                     QStringLiteral("third 第三行"), QStringLiteral("fourth")});
    view.flush();
    view.verticalScrollBar()->setValue(0);

    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(copied(), all);

    // A drag from the start of the second line to past the end of the third.
    mouse(QEvent::MouseButtonPress, 1, 0);
    mouse(QEvent::MouseMove, 2, 300);
    mouse(QEvent::MouseMove, 2, 590);
    mouse(QEvent::MouseButtonRelease, 2, 590);
    EXPECT_EQ(copied(), QStringLiteral("第二行 two\nthird 第三行"));
    EXPECT_EQ(view.selectedText(), QStringLiteral("第二行 two\nthird 第三行"));

    // Shift+click extends from the same anchor, here backwards to the first line.
    mouse(QEvent::MouseButtonPress, 0, 0, Qt::ShiftModifier);
    mouse(QEvent::MouseButtonRelease, 0, 0, Qt::ShiftModifier);
    EXPECT_EQ(copied(), QStringLiteral("第一行 one\n"));

    // A double click selects a word.
    mouse(QEvent::MouseButtonDblClick, 3, 6);
    mouse(QEvent::MouseButtonRelease, 3, 6);
    EXPECT_EQ(view.selectedText(), QStringLiteral("fourth"));

    // A plain click clears the selection: nothing to copy.
    mouse(QEvent::MouseButtonPress, 3, 0);
    mouse(QEvent::MouseButtonRelease, 3, 0);
    EXPECT_TRUE(view.selectedText().isEmpty());

    // The context menu: "复制" only with a selection; "全选" selects the whole log.
    QStringList items;
    QTimer::singleShot(0, &view, [&] {
        auto* menu = view.findChild<QMenu*>();
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions())
            items << action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)"));
        menu->actions().last()->trigger();
        menu->close();
    });
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(10, 10),
                                view.viewport()->mapToGlobal(QPoint(10, 10)));
    QCoreApplication::sendEvent(view.viewport(), &menuEvent);
    EXPECT_EQ(items, (QStringList{QStringLiteral("复制 (off)"), QStringLiteral("全选")}));
    EXPECT_EQ(view.selectedText(), all);
}

TEST_F(LogViewTest, AScreenReaderReadsTheWholeLogAndTheSelection) {
    view.setAccessibleName(QStringLiteral("操作记录"));
    appendLines({QStringLiteral("启动")});
    view.follow(log);
    appendLines({QStringLiteral("宝贝 1 完成"), QStringLiteral("done")});
    view.flush();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::EditableText);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("操作记录"));
    EXPECT_TRUE(iface->state().readOnly);
    EXPECT_TRUE(iface->state().multiLine);
    EXPECT_TRUE(iface->state().focusable);
    QAccessibleTextInterface* text = iface->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(0, text->characterCount()), view.text());

    // Later appends reach the reader's text too.
    appendLines({QStringLiteral("追加 more")});
    view.flush();
    EXPECT_EQ(text->text(0, text->characterCount()), view.text());

    mouse(QEvent::MouseButtonPress, 1, 0);
    mouse(QEvent::MouseMove, 2, 590);
    mouse(QEvent::MouseButtonRelease, 2, 590);
    int start = -1, end = -1;
    ASSERT_EQ(text->selectionCount(), 1);
    text->selection(0, &start, &end);
    EXPECT_EQ(text->text(start, end), QStringLiteral("宝贝 1 完成\ndone"));

    // And the reader can select: the view copies what it set.
    text->setSelection(0, 3, 9);
    EXPECT_EQ(view.selectedText(), QStringLiteral("宝贝 1 完"));
}

}  // namespace
}  // namespace caixing::app
