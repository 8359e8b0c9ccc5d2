// A table model over the core ItemList (columns "名称", "价格", "宝贝地址", "ID")
// and a link that keeps a view's row selection in step with the list's own
// selection, both ways. The list stays the owner of rows and selection; the
// model follows its change notifications.
#pragma once

#include <QAbstractTableModel>
#include <QPointer>

#include "itemlist/item_list.h"

class QItemSelectionModel;
class QItemSelection;

namespace caixing::app {

class ItemListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The list must outlive the model.
    explicit ItemListModel(itemlist::ItemList& list, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    itemlist::ItemList& list() { return list_; }
    // The column widths the window gives the list at creation.
    static int columnWidth(int column);

    // Keeps selection in step with the list's selection (both ways).
    void bindSelection(QItemSelectionModel* selection);

private:
    void listChanged(itemlist::ItemList::Change change, int row, int count);
    void viewSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void copySelectionToView();

    itemlist::ItemList& list_;
    int shownRows_ = 0;
    QPointer<QItemSelectionModel> selection_;
    bool syncing_ = false;
    // Set while the model is alive; the list's observer checks it.
    std::shared_ptr<ItemListModel*> self_;
};

}  // namespace caixing::app
