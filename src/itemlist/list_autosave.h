// The item list kept on disk while the program runs, so a crash or a power loss
// does not take it along: after every change of its rows the list is written as
// a list file (list_file.h), atomically, a short time later (the caller's timer
// decides when; several changes in that time make one write). At the next start
// the program reads it back.
//
// Window thread only, like the list itself.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "itemlist/item_list.h"

namespace caixing::itemlist {

class ListAutosave {
public:
    // Follows list from now on (the list must outlive this object). changed is
    // called after the first change of the rows since the last write (a selection
    // is no change); the caller answers with a save() soon after.
    // path: native (the data folder's, platform/run_folders.h).
    ListAutosave(ItemList& list, std::filesystem::path path, std::function<void()> changed);
    ListAutosave(const ListAutosave&) = delete;
    ListAutosave& operator=(const ListAutosave&) = delete;

    // Writes the list when it changed since the last write (an empty list writes
    // an empty file). False when the write failed; the list then stays changed,
    // so the next save() tries again.
    bool save();
    bool pending() const { return pending_; }
    // Replaces the rows of the list by those of the saved file (at start-up).
    // False, the list untouched, when there is no such file or it cannot be read.
    bool restore();
    const std::filesystem::path& path() const { return path_; }

private:
    ItemList& list_;
    std::filesystem::path path_;
    std::function<void()> changed_;
    bool pending_ = false;
};

}  // namespace caixing::itemlist
