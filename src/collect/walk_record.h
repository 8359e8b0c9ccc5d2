// The progress of a listing walk, kept in the data folder while it goes so
// that a walk cut short (stopped, left at a check, the program ended) can
// continue from the first page it has not read. One small file per walk, named
// after its mode and address; it goes when the walk has read its last page.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "collect/listing_walk.h"

namespace caixing::collect {

struct WalkRecord {
    CollectionMode mode = CollectionMode::None;  // Shop or List
    std::string address;                         // the address as pressed (GBK)
    ListingWalk walk;                            // pageCounter: the pages read
};

// The record's file for mode and address in folder (native path).
std::filesystem::path walkRecordPath(const std::filesystem::path& folder, CollectionMode mode, const std::string& address);

// The record of a walk over mode and address that has pages left to read;
// nothing when there is none (or it cannot be read, or it names another walk).
std::optional<WalkRecord> loadWalkRecord(const std::filesystem::path& folder, CollectionMode mode, const std::string& address);

// Writes the record whole (a temporary file, then a rename), creating the
// folder. False when it cannot be written.
bool saveWalkRecord(const std::filesystem::path& folder, const WalkRecord& record);

// Removes the record of mode and address, if any.
void removeWalkRecord(const std::filesystem::path& folder, CollectionMode mode, const std::string& address);

}  // namespace caixing::collect
