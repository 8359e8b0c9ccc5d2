#include "app/item_list_model.h"

#include <QItemSelectionModel>
#include <algorithm>

#include "app/gbk_qt.h"

namespace caixing::app {

ItemListModel::ItemListModel(itemlist::ItemList& list, QObject* parent)
    : QAbstractTableModel(parent),
      list_(list),
      shownRows_(list.rowCount()),
      self_(std::make_shared<ItemListModel*>(this)) {
    std::weak_ptr<ItemListModel*> weak = self_;
    list_.addObserver([weak](itemlist::ItemList::Change change, int row, int count) {
        if (auto self = weak.lock()) (*self)->listChanged(change, row, count);
    });
}

int ItemListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shownRows_;
}

int ItemListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 4;
}

QVariant ItemListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
    return fromGbk(list_.cellText(index.row(), index.column()));
}

QVariant ItemListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* const titles[] = {"名称", "价格", "宝贝地址", "ID"};
    if (section < 0 || section > 3) return {};
    return QString::fromUtf8(titles[section]);
}

int ItemListModel::columnWidth(int column) {
    static const int widths[] = {500, 100, 50, 100};
    return column >= 0 && column < 4 ? widths[column] : 0;
}

void ItemListModel::listChanged(itemlist::ItemList::Change change, int row, int count) {
    using Change = itemlist::ItemList::Change;
    switch (change) {
        case Change::Appended:
            beginInsertRows({}, row, row);
            shownRows_ = list_.rowCount();
            endInsertRows();
            break;
        case Change::Removed:
            // The list has already dropped the row with its selection; the view's
            // selection model follows by itself, so nothing is carried back.
            syncing_ = true;
            beginRemoveRows({}, row, row + count - 1);
            shownRows_ = list_.rowCount();
            endRemoveRows();
            syncing_ = false;
            break;
        case Change::Cleared:
        case Change::Reset:
            beginResetModel();
            shownRows_ = list_.rowCount();
            endResetModel();
            copySelectionToView();
            break;
        case Change::Selection:
            if (selection_ && !syncing_ && row >= 0 && row < shownRows_) copySelectionToView();
            break;
    }
}

void ItemListModel::bindSelection(QItemSelectionModel* selection) {
    selection_ = selection;
    connect(selection, &QItemSelectionModel::selectionChanged, this,
            &ItemListModel::viewSelectionChanged);
    copySelectionToView();
}

void ItemListModel::copySelectionToView() {
    if (!selection_) return;
    syncing_ = true;
    // One range per block of adjacent selected rows: the selection model compares
    // its old and new ranges pairwise on every change and the view asks it about
    // every cell it paints, so a run that selects its rows one by one must not
    // leave it a range per row.
    QItemSelection wanted;
    const int rows = std::min(shownRows_, list_.rowCount());
    for (int first = 0; first < rows;) {
        if (!list_.isSelected(first)) {
            ++first;
            continue;
        }
        int last = first;
        while (last + 1 < rows && list_.isSelected(last + 1)) ++last;
        wanted.select(index(first, 0), index(last, 3));
        first = last + 1;
    }
    selection_->select(wanted, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    syncing_ = false;
}

void ItemListModel::viewSelectionChanged(const QItemSelection& selected,
                                         const QItemSelection& deselected) {
    if (syncing_ || !selection_) return;
    // Carry over the rows whose state changed in the view (only those: a long
    // list must not be walked on every click).
    syncing_ = true;
    for (const QItemSelection* changed : {&deselected, &selected})
        for (const QItemSelectionRange& range : *changed)
            for (int row = range.top(); row <= range.bottom() && row < list_.rowCount(); ++row)
                list_.setSelected(row, selection_->isRowSelected(row, {}));
    syncing_ = false;
}

}  // namespace caixing::app
