/*
 * Watches the list through an observer that sets pending_ on the first non-selection change and
 * calls the caller's callback once until a successful write or restore clears the flag.
 */
#include "itemlist/list_autosave.h"

#include "itemlist/list_file.h"
#include "platform/paths.h"

namespace caixing::itemlist {

ListAutosave::ListAutosave(ItemList& list, std::filesystem::path path, std::function<void()> changed)
    : list_(list), path_(std::move(path)), changed_(std::move(changed)) {
    list_.addObserver([this](ItemList::Change change, int, int) {
        // Returning while pending_ is set makes several changes before one save() call the
        // callback only once.
        if (change == ItemList::Change::Selection || pending_) return;
        pending_ = true;
        if (changed_) changed_();
    });
}

bool ListAutosave::save() {
    if (!pending_) return true;
    if (!platform::writeFileAtomically(path_, listFileText(list_)).ok()) return false;
    pending_ = false;
    return true;
}

bool ListAutosave::restore() {
    // importList's replaceAll sends Reset, which sets pending_ and calls changed; the flag is
    // cleared after it returns.
    if (importList(list_, path_).status != ListFileStatus::Done) return false;
    pending_ = false;  // the file holds what the list now holds
    return true;
}

}  // namespace caixing::itemlist
