#include "itemlist/list_autosave.h"

#include "itemlist/list_file.h"
#include "platform/paths.h"

namespace caixing::itemlist {

ListAutosave::ListAutosave(ItemList& list, std::string gbkPath, std::function<void()> changed)
    : list_(list), path_(std::move(gbkPath)), changed_(std::move(changed)) {
    list_.addObserver([this](ItemList::Change change, int) {
        if (change == ItemList::Change::Selection || pending_) return;
        pending_ = true;
        if (changed_) changed_();
    });
}

bool ListAutosave::save() {
    if (!pending_) return true;
    if (!platform::writeFileAtomically(path_, listFileText(list_))) return false;
    pending_ = false;
    return true;
}

bool restoreList(ItemList& list, const std::string& gbkPath) {
    return importList(list, gbkPath).status == ListFileStatus::Done;
}

}  // namespace caixing::itemlist
