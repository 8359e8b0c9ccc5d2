/*
 * Stores, loads and removes a walk's progress as a small key=value text file in a folder. The file
 * name is a hash of the mode and the address. saveWalkRecord writes seven fields with CR LF line
 * ends. loadWalkRecord reads them back by key and rejects any file that names another walk or has
 * no page left to read. An empty folder makes all three do nothing.
 */
#include "collect/walk_record.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "platform/paths.h"
#include "platform/run_folders.h"
#include "text/bytes.h"

namespace caixing::collect {
namespace {

// These names feed both the file-name hash and the "mode=" line, so changing one strands the
// records already saved.
const char* modeName(CollectionMode mode) {
    switch (mode) {
        case CollectionMode::Shop: return "shop";
        case CollectionMode::List: return "list";
        case CollectionMode::Single: return "single";
        case CollectionMode::None: break;
    }
    return "none";
}

// The value of "key=" on its own line; nothing when the line is missing.
std::optional<std::string> field(const std::string& text, const std::string& key) {
    // Only a line that begins with the key and '=' counts, and the first such line wins; the CR
    // dropped below is the one saveWalkRecord writes.
    const std::string marker = key + "=";
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (text.compare(start, marker.size(), marker) == 0) {
            std::string value = text.substr(start + marker.size(), end - start - marker.size());
            if (!value.empty() && value.back() == '\r') value.pop_back();
            return value;
        }
        start = end + 1;
    }
    return std::nullopt;
}

// A line break inside a value would end it early; addresses hold none.
std::string oneLine(std::string value) {
    for (char& c : value)
        if (c == '\r' || c == '\n') c = ' ';
    return value;
}

}  // namespace

std::filesystem::path walkRecordPath(const std::filesystem::path& folder, CollectionMode mode, const std::string& address) {
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a over "mode\naddress"
    for (char c : std::string(modeName(mode)) + "\n" + address) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    char name[40];
    // The 64-bit hash becomes 16 hex digits, for example "walk-00000000000000ff.txt".
    std::snprintf(name, sizeof name, "walk-%016llx.txt", static_cast<unsigned long long>(h));
    return folder / name;
}

std::optional<WalkRecord> loadWalkRecord(const std::filesystem::path& folder, CollectionMode mode, const std::string& address) {
    std::string text;
    if (folder.empty() || !platform::readFile(walkRecordPath(folder, mode, address), text)) return std::nullopt;
    const auto storedMode = field(text, "mode");
    const auto storedAddress = field(text, "address");
    const auto host = field(text, "walkHost");
    const auto kind = field(text, "listKind");
    const auto key = field(text, "listKey");
    const auto reached = field(text, "pageReached");
    const auto total = field(text, "pageTotal");
    // A missing key makes the whole file count as absent, so a cut-short or foreign file is
    // ignored.
    if (!storedMode || !storedAddress || !host || !kind || !key || !reached || !total) return std::nullopt;
    // Two walks can hash to the same file name; the stored mode and address tell them apart.
    if (*storedMode != modeName(mode) || *storedAddress != oneLine(address)) return std::nullopt;
    WalkRecord record;
    record.mode = mode;
    record.address = address;
    record.walk.walkHost = *host;
    record.walk.listKind = text::readInt(*kind);
    record.walk.listKey = *key;
    record.walk.pageCounter = text::readInt(*reached);
    record.walk.pageTotal = text::readInt(*total);
    // A walk that has read all its pages, for example pageReached 5 with pageTotal 5, has nothing
    // to resume; with pageReached 3 it goes on from page 4.
    if (record.walk.pageTotal <= 0 || record.walk.pageCounter < 0 ||
        record.walk.pageCounter >= record.walk.pageTotal)
        return std::nullopt;
    return record;
}

bool saveWalkRecord(const std::filesystem::path& folder, const WalkRecord& record) {
    // The folder is created first; if that fails, nothing is written.
    if (folder.empty() || !platform::ensureFolder(folder)) return false;
    const ListingWalk& w = record.walk;
    const std::string text = std::string("mode=") + modeName(record.mode) + "\r\n" +
                             "address=" + oneLine(record.address) + "\r\n" +
                             "walkHost=" + oneLine(w.walkHost) + "\r\n" +
                             "listKind=" + text::dec(w.listKind) + "\r\n" +
                             "listKey=" + oneLine(w.listKey) + "\r\n" +
                             "pageReached=" + text::dec(w.pageCounter) + "\r\n" +
                             "pageTotal=" + text::dec(w.pageTotal) + "\r\n";
    return platform::writeFileAtomically(walkRecordPath(folder, record.mode, record.address), text).ok();
}

void removeWalkRecord(const std::filesystem::path& folder, CollectionMode mode, const std::string& address) {
    // An error from remove is ignored, so a record that is not there is no failure.
    if (folder.empty()) return;
    std::error_code ignored;
    std::filesystem::remove(walkRecordPath(folder, mode, address), ignored);
}

}  // namespace caixing::collect
