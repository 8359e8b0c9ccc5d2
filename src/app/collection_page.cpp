/*
 * Builds the collection page from top to bottom in its constructor: the address row, the save row,
 * the item table over an ItemListModel of the shared list, the button row with the count fed by
 * that list's observer, and a tab holding the run log. The event filter turns clicks and focus
 * loss in the address box into signals. setRunning and setCollecting together decide which buttons
 * stay enabled, and each of them reads both flags, so neither state can re-enable a button the
 * other still holds.
 */
#include "app/collection_page.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "app/item_list_model.h"
#include "app/log_view.h"
#include "itemlist/item_list.h"

namespace caixing::app {
namespace {
QPushButton* button(const QString& caption, const char* name, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}
}  // namespace

// Every widget is created with this page as parent, so Qt deletes them with it. The layouts only
// place them.
CollectionPage::CollectionPage(itemlist::ItemList& items, platform::RunLog& log, QWidget* parent)
    : QWidget(parent) {
    addressLabel_ = new QLabel(QStringLiteral("商品地址："), this);
    input_ = new QLineEdit(QStringLiteral("请输入宝贝地址"), this);
    input_->setObjectName("input");
    input_->setFixedSize(448, 30);
    add_ = button(QStringLiteral("添加到列表"), "add", this);
    login_ = button(QStringLiteral("3"), "login", this);
    login_->setFixedWidth(24);
    login_->setToolTip(QStringLiteral("登录浏览器"));
    login_->setAccessibleName(QStringLiteral("登录浏览器"));
    addressLabel_->setBuddy(input_);
    // Enter in the address box is a press of "添加到列表" (nothing while it is disabled).
    connect(input_, &QLineEdit::returnPressed, add_, &QPushButton::click);
    auto* addressRow = new QHBoxLayout;
    addressRow->addWidget(addressLabel_);
    addressRow->addWidget(input_);
    addressRow->addWidget(add_);
    addressRow->addWidget(login_);
    addressRow->addStretch();

    savePath_ = new QLineEdit(this);
    savePath_->setObjectName("savePath");
    change_ = button(QStringLiteral("更改"), "change", this);
    auto* saveRow = new QHBoxLayout;
    auto* saveLabel = new QLabel(QStringLiteral("保存路径："), this);
    saveLabel->setBuddy(savePath_);
    saveRow->addWidget(saveLabel);
    saveRow->addWidget(savePath_, 1);
    saveRow->addWidget(change_);

    model_ = new ItemListModel(items, this);
    listView_ = new QTableView(this);
    listView_->setObjectName("itemList");
    listView_->setAccessibleName(QStringLiteral("宝贝列表"));
    listView_->setModel(model_);
    listView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    listView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    listView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listView_->setContextMenuPolicy(Qt::CustomContextMenu);
    listView_->setAlternatingRowColors(true);
    listView_->verticalHeader()->setVisible(false);
    listView_->verticalHeader()->setDefaultSectionSize(20);
    listView_->setWordWrap(false);
    // The designed widths are where the columns start: the seller may widen
    // any of them, and a cell's tooltip shows its whole text (the narrow
    // address column, a long ID).
    listView_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    listView_->horizontalHeader()->setStretchLastSection(false);
    // Only the first four columns get a designed starting width from the model. The last section
    // is not stretched, so the table keeps these widths instead of filling the view.
    for (int c = 0; c < 4; ++c) listView_->setColumnWidth(c, ItemListModel::columnWidth(c));
    // setModel is what creates the view's selection model, so the model can only be bound to it
    // after that call.
    model_->bindSelection(listView_->selectionModel());
    // The request position is in viewport coordinates. It is mapped to the screen before leaving
    // the page, so a receiver can open a menu there directly.
    connect(listView_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        emit listMenuRequested(listView_->viewport()->mapToGlobal(pos));
    });

    delete_ = button(QStringLiteral("删除"), "delete", this);
    clear_ = button(QStringLiteral("清空"), "clear", this);
    import_ = button(QStringLiteral("导入列表"), "import", this);
    export_ = button(QStringLiteral("导出列表"), "export", this);
    start_ = button(QStringLiteral("生成数据包"), "start", this);
    pause_ = button(QStringLiteral("暂停"), "pause", this);
    stop_ = button(QStringLiteral("停止"), "stop", this);
    summary_ = button(QString(), "summary", this);
    summary_->setFixedSize(16, 48);
    summary_->setToolTip(QStringLiteral("复制完成！"));
    summary_->setAccessibleName(QStringLiteral("复制统计"));
    pause_->setEnabled(false);
    stop_->setEnabled(false);
    count_ = new QLabel(QStringLiteral("0"), this);
    count_->setObjectName("itemCount");
    // A screen reader hears the count with its caption, not a bare number.
    auto showCount = [label = QPointer<QLabel>(count_)](int n) {
        // items keeps this observer past the constructor and may call it after the page is
        // deleted. The guarded pointer then reads null and the call does nothing.
        if (!label) return;
        label->setText(QString::number(n));
        label->setAccessibleName(QStringLiteral("宝贝数：%1").arg(n));
    };
    // Called once here so the label and its accessible name are set before the list first reports
    // a count.
    showCount(0);
    items.setCountObserver(showCount);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {delete_, clear_, import_, export_, start_, pause_, stop_}) buttons->addWidget(b);
    buttons->addSpacing(12);
    buttons->addWidget(new QLabel(QStringLiteral("宝贝数："), this));
    buttons->addWidget(count_);
    buttons->addStretch();
    auto* listBand = new QGridLayout;
    listBand->addWidget(listView_, 0, 0);
    // summary_ sits beside the table in column 1, aligned to the top, and the button row spans
    // both columns beneath.
    listBand->addWidget(summary_, 0, 1, Qt::AlignTop);
    listBand->addLayout(buttons, 1, 0, 1, 2);

    logView_ = new LogView(this);
    logView_->setObjectName("runLog");
    logView_->setAccessibleName(QStringLiteral("操作记录"));
    logView_->follow(log);
    auto* tabs = new QTabWidget(this);
    tabs->addTab(logView_, QStringLiteral("操作记录"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(addressRow);
    layout->addLayout(saveRow);
    // Spare height is split three parts to the list band and two to the log tab.
    layout->addLayout(listBand, 3);
    layout->addWidget(tabs, 2);

    // The filter goes on last, once input_ exists. eventFilter reacts only to that box.
    input_->installEventFilter(this);
}

// Only a left press and a focus loss on the address box become signals. Every event still goes on
// to the base class, so the box behaves as usual.
bool CollectionPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == input_) {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            emit inputPressed();
        else if (event->type() == QEvent::FocusOut)
            emit inputLeft();
    }
    return QWidget::eventFilter(watched, event);
}

// The six list and start controls follow running alone. add_ and stop_ also read collecting_, so a
// run ending during a list fill keeps add_ disabled and stop_ enabled. Example: running false,
// collecting true gives add_ off, pause_ off, stop_ on.
void CollectionPage::setRunning(bool running) {
    running_ = running;
    for (QWidget* w : std::initializer_list<QWidget*>{start_, import_, change_, listView_, delete_, clear_})
        w->setEnabled(!running);
    add_->setEnabled(!running_ && !collecting_);
    pause_->setEnabled(running);
    stop_->setEnabled(running_ || collecting_);
}

// Leaves every other control as setRunning left it and recomputes only the two buttons shared by
// both states.
void CollectionPage::setCollecting(bool collecting) {
    collecting_ = collecting;
    add_->setEnabled(!running_ && !collecting_);
    // "停止" also ends a listing walk.
    stop_->setEnabled(running_ || collecting_);
}

}  // namespace caixing::app
