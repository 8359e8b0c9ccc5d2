#include "copyrun/run_journal.h"

#include <charconv>
#include <set>

#include "copyrun/picture_names.h"
#include "text/bytes.h"

namespace caixing::copyrun {
namespace {

constexpr std::string_view kMagic = "CAIXING-JOURNAL 1\n";
constexpr std::string_view kRunTag = "run";
constexpr std::string_view kOkTag = "ok";
constexpr std::string_view kFailedTag = "failed";
// A header line is short: a tag, at most 10 digits, 32 hex digits, 2 spaces.
constexpr std::size_t kMaxHeaderLine = 64;

void putField(std::string& out, std::string_view field) {
    out += text::dec(static_cast<std::int64_t>(field.size()));
    out += ':';
    out += field;
    out += ',';
}

std::string entry(std::string_view tag, std::string_view payload) {
    std::string out;
    out.reserve(payload.size() + 64);
    out += tag;
    out += ' ';
    out += text::dec(static_cast<std::int64_t>(payload.size()));
    out += ' ';
    out += md5Hex(payload);
    out += '\n';
    out += payload;
    out += '\n';
    return out;
}

// A non-negative decimal number that uses all of s.
std::optional<std::size_t> number(std::string_view s) {
    if (s.empty() || s.size() > 10) return std::nullopt;
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Reads netstrings off the front of a payload.
class Fields {
public:
    explicit Fields(std::string_view payload) : rest_(payload) {}
    std::optional<std::string_view> next() {
        const std::size_t colon = rest_.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        const auto length = number(rest_.substr(0, colon));
        if (!length || rest_.size() - colon - 1 < *length + 1) return std::nullopt;
        const std::string_view field = rest_.substr(colon + 1, *length);
        if (rest_[colon + 1 + *length] != ',') return std::nullopt;
        rest_.remove_prefix(colon + 2 + *length);
        return field;
    }
    std::optional<std::size_t> nextNumber() {
        const auto field = next();
        return field ? number(*field) : std::nullopt;
    }
    bool done() const { return rest_.empty(); }

private:
    std::string_view rest_;
};

struct RawEntry {
    std::string_view tag, payload;
    std::size_t end;  // offset just past the entry
};

// The entry at offset, when it is whole and its checksum holds.
std::optional<RawEntry> rawEntry(std::string_view bytes, std::size_t offset) {
    const std::size_t eol = bytes.find('\n', offset);
    if (eol == std::string_view::npos || eol - offset > kMaxHeaderLine) return std::nullopt;
    const std::string_view line = bytes.substr(offset, eol - offset);
    const std::size_t s1 = line.find(' ');
    const std::size_t s2 = s1 == std::string_view::npos ? s1 : line.find(' ', s1 + 1);
    if (s2 == std::string_view::npos) return std::nullopt;
    const auto length = number(line.substr(s1 + 1, s2 - s1 - 1));
    if (!length) return std::nullopt;
    const std::size_t start = eol + 1;
    if (bytes.size() - start < *length + 1 || bytes[start + *length] != '\n') return std::nullopt;
    const std::string_view payload = bytes.substr(start, *length);
    if (md5Hex(payload) != line.substr(s2 + 1)) return std::nullopt;
    return RawEntry{line.substr(0, s1), payload, start + *length + 1};
}

std::optional<OutputKind> kindFromNumber(std::size_t n) {
    switch (n) {
        case static_cast<std::size_t>(OutputKind::BusinessAssistant): return OutputKind::BusinessAssistant;
        case static_cast<std::size_t>(OutputKind::TaobaoAssistant): return OutputKind::TaobaoAssistant;
        case static_cast<std::size_t>(OutputKind::Unset): return OutputKind::Unset;
        default: return std::nullopt;
    }
}

std::optional<JournalRun> parseRun(std::string_view payload) {
    Fields f(payload);
    JournalRun run;
    const auto origin = f.next();
    if (origin == "program") run.origin = JournalOrigin::Program;
    else if (origin == "cli") run.origin = JournalOrigin::CommandLine;
    else return std::nullopt;
    const auto kindNumber = f.nextNumber();
    const auto kind = kindNumber ? kindFromNumber(*kindNumber) : std::nullopt;
    const auto path = f.next();
    const auto count = f.nextNumber();
    if (!kind || !path || !count) return std::nullopt;
    run.kind = *kind;
    run.savePath = std::string(*path);
    // Each row takes at least 12 bytes (four empty fields), so a count the
    // payload cannot hold is refused before anything is reserved for it.
    if (*count > payload.size() / 12) return std::nullopt;
    run.rows.reserve(*count);
    for (std::size_t i = 0; i < *count; ++i) {
        itemlist::ItemRow row;
        std::string* cells[] = {&row.itemName, &row.itemPrice, &row.itemAddress, &row.itemId};
        for (std::string* cell : cells) {
            const auto field = f.next();
            if (!field) return std::nullopt;
            *cell = std::string(*field);
        }
        run.rows.push_back(std::move(row));
    }
    if (!f.done()) return std::nullopt;
    return run;
}

}  // namespace

std::string journalStartBytes(const JournalRun& run) {
    std::string payload;
    putField(payload, run.origin == JournalOrigin::Program ? "program" : "cli");
    putField(payload, text::dec(static_cast<int>(run.kind)));
    putField(payload, run.savePath);
    putField(payload, text::dec(static_cast<std::int64_t>(run.rows.size())));
    for (const itemlist::ItemRow& row : run.rows) {
        putField(payload, row.itemName);
        putField(payload, row.itemPrice);
        putField(payload, row.itemAddress);
        putField(payload, row.itemId);
    }
    return std::string(kMagic) + entry(kRunTag, payload);
}

std::string journalEntryBytes(const JournalEntry& e) {
    std::string payload;
    putField(payload, text::dec(e.row));
    if (!e.record) return entry(kFailedTag, payload);
    putField(payload, *e.record);
    return entry(kOkTag, payload);
}

std::optional<JournalContents> readJournal(std::string_view bytes) {
    if (bytes.substr(0, kMagic.size()) != kMagic) return std::nullopt;
    const auto first = rawEntry(bytes, kMagic.size());
    if (!first || first->tag != kRunTag) return std::nullopt;
    auto run = parseRun(first->payload);
    if (!run) return std::nullopt;

    JournalContents contents;
    contents.run = std::move(*run);
    std::size_t offset = first->end;
    std::set<int> finished;
    const std::size_t rowCount = contents.run.rows.size();
    while (offset < bytes.size()) {
        const auto raw = rawEntry(bytes, offset);
        if (!raw) break;
        Fields f(raw->payload);
        const auto row = f.nextNumber();
        if (!row || *row < 1 || *row > rowCount || finished.count(static_cast<int>(*row))) break;
        JournalEntry e;
        e.row = static_cast<int>(*row);
        if (raw->tag == kOkTag) {
            const auto record = f.next();
            if (!record) break;
            e.record = std::string(*record);
        } else if (raw->tag != kFailedTag) {
            break;
        }
        if (!f.done()) break;
        finished.insert(e.row);
        contents.entries.push_back(std::move(e));
        offset = raw->end;
    }
    contents.validBytes = offset;
    contents.damagedTail = offset < bytes.size();
    return contents;
}

}  // namespace caixing::copyrun
