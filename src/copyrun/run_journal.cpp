/*
 * Writes and reads the crash journal of a copy run and holds the journal file while the run goes
 * on. journalStartBytes and journalEntryBytes build netstring payloads framed by a header of tag,
 * length and MD5. readJournal checks the magic line and run entry, then takes ok and failed
 * entries until the first one that fails, and records where the trusted bytes end.
 * RunJournal::create writes the start to a temporary file, syncs it, locks it and renames it into
 * place; open locks a left-behind journal, reads it and reopens it for append after the trusted
 * bytes; append writes and syncs one entry under the mutex. The field order of putConfig and
 * putSnapshot must match readConfig and readSnapshot exactly.
 */
#include "copyrun/run_journal.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <limits>
#include <set>
#include <utility>

#include "copyrun/picture_names.h"
#include "platform/file_lock.h"
#include "platform/file_system.h"
#include "platform/output_location.h"
#include "platform/paths.h"
#include "platform/run_folders.h"
#include "text/bytes.h"
#include "text/codepage.h"

namespace caixing::copyrun {
namespace {

// readJournal refuses any file that does not begin with exactly these bytes, so a different
// version number after the name makes the file unreadable.
constexpr std::string_view kMagic = "CAIXING-JOURNAL 1\n";
constexpr std::string_view kRunTag = "run";
constexpr std::string_view kOkTag = "ok";
constexpr std::string_view kFailedTag = "failed";
// A header line is short: a tag, at most 10 digits, 32 hex digits, 2 spaces.
constexpr std::size_t kMaxHeaderLine = 64;

// Netstring: "abc" becomes "3:abc,", and an empty field becomes "0:," (4 bytes), which is the
// 12-byte lower bound per row used in parseRun.
void putField(std::string& out, std::string_view field) {
    out += text::dec(static_cast<std::int64_t>(field.size()));
    out += ':';
    out += field;
    out += ',';
}

// Example: a failed entry for row 17 has the payload "2:17," and is written as "failed 5 <md5 of
// payload>\n2:17,\n"; rawEntry needs that trailing newline at exactly start + length.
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
    // Up to 10 digits; from_chars takes no sign, space or "+", and a value too large for size_t is
    // reported as an error, so both give nothing.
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
        // The length is the text before the first colon. The bytes after the colon must hold the
        // field plus its comma. For "3:abc,", colon is 1, 4 bytes remain for 3 + 1, rest_[5] is
        // ',' and 6 bytes are dropped. On any failure rest_ is left as it was.
        const std::size_t colon = rest_.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        const auto length = number(rest_.substr(0, colon));
        if (!length || rest_.size() - colon - 1 < *length + 1) return std::nullopt;
        const std::string_view field = rest_.substr(colon + 1, *length);
        if (rest_[colon + 1 + *length] != ',') return std::nullopt;
        rest_.remove_prefix(colon + 2 + *length);
        return field;
    }
    // A field that is whole but not a number is still consumed; every caller gives up on the
    // payload when this returns nothing.
    std::optional<std::size_t> nextNumber() {
        const auto field = next();
        return field ? number(*field) : std::nullopt;
    }
    // Callers use this both to refuse extra trailing fields and to tell an older, shorter payload
    // from a full one.
    bool done() const { return rest_.empty(); }

private:
    std::string_view rest_;
};

// tag and payload view the bytes handed to rawEntry and are valid only while those bytes live.
struct RawEntry {
    std::string_view tag, payload;
    std::size_t end;  // offset just past the entry
};

// The entry at offset, when it is whole and its checksum holds.
std::optional<RawEntry> rawEntry(std::string_view bytes, std::size_t offset) {
    const std::size_t eol = bytes.find('\n', offset);
    // The header must end within kMaxHeaderLine bytes of offset; a longer or unterminated line
    // means a cut or damaged entry.
    if (eol == std::string_view::npos || eol - offset > kMaxHeaderLine) return std::nullopt;
    const std::string_view line = bytes.substr(offset, eol - offset);
    const std::size_t s1 = line.find(' ');
    // With no first space s1 is npos, so s2 is npos too and the entry is refused.
    const std::size_t s2 = s1 == std::string_view::npos ? s1 : line.find(' ', s1 + 1);
    if (s2 == std::string_view::npos) return std::nullopt;
    const auto length = number(line.substr(s1 + 1, s2 - s1 - 1));
    if (!length) return std::nullopt;
    const std::size_t start = eol + 1;
    // start never exceeds bytes.size(), because eol is a found index, so the subtraction cannot
    // wrap; the payload must be followed by its newline.
    if (bytes.size() - start < *length + 1 || bytes[start + *length] != '\n') return std::nullopt;
    const std::string_view payload = bytes.substr(start, *length);
    // The checksum is everything after the second space, so an extra space or trailing byte in the
    // header fails the comparison.
    if (md5Hex(payload) != line.substr(s2 + 1)) return std::nullopt;
    return RawEntry{line.substr(0, s1), payload, start + *length + 1};
}

// Only the three known enumerators map back; any other number makes the run entry unreadable.
std::optional<OutputKind> kindFromNumber(std::size_t n) {
    switch (n) {
        case static_cast<std::size_t>(OutputKind::BusinessAssistant): return OutputKind::BusinessAssistant;
        case static_cast<std::size_t>(OutputKind::TaobaoAssistant): return OutputKind::TaobaoAssistant;
        case static_cast<std::size_t>(OutputKind::Unset): return OutputKind::Unset;
        default: return std::nullopt;
    }
}

// A decimal number with an optional "-" that uses all of s.
std::optional<std::int64_t> signedNumber(std::string_view s) {
    // 20 characters fit "-9223372036854775808"; values out of int64 range fail in from_chars.
    if (s.empty() || s.size() > 20) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

void putFlag(std::string& out, bool on) { putField(out, on ? "1" : "0"); }

void putNumber(std::string& out, std::int64_t n) { putField(out, text::dec(n)); }

// The settings after the rows.
void putConfig(std::string& out, const RunConfig& c) {
    putField(out, c.pictureFolder);
    putFlag(out, c.downloadDescriptionPictures);
    putFlag(out, c.taobaoSpaceOnly);
    putNumber(out, static_cast<int>(c.pictureFailurePolicy));
    putNumber(out, static_cast<int>(c.hyperlinkPolicy));
    putField(out, c.replacementLink);
    putFlag(out, c.priceRule.enabled);
    putNumber(out, c.priceRule.factor.units);
    putNumber(out, c.priceRule.addend.units);
    putNumber(out, static_cast<int>(c.priceRule.rounding));
    putNumber(out, c.priceRule.floor.units);
    putFlag(out, c.checkAfterRun);
    putFlag(out, c.compressMainPictures);
}

bool readConfig(Fields& f, RunConfig& c) {
    const auto folder = f.next();
    if (!folder) return false;
    c.pictureFolder = std::string(*folder);
    auto flag = [&](bool& on) {
        const auto n = f.nextNumber();
        // A flag field must be exactly 0 or 1; anything else makes the run entry unreadable.
        if (!n || *n > 1) return false;
        on = *n == 1;
        return true;
    };
    auto signedField = [&](std::int64_t& n) {
        const auto field = f.next();
        const auto value = field ? signedNumber(*field) : std::nullopt;
        if (value) n = *value;
        return value.has_value();
    };
    if (!flag(c.downloadDescriptionPictures) || !flag(c.taobaoSpaceOnly)) return false;
    const auto failure = f.nextNumber();
    const auto links = f.nextNumber();
    const auto link = f.next();
    // The two policies are range-checked (0 to 3) before the cast.
    if (!failure || *failure > 3 || !links || *links > 3 || !link) return false;
    c.pictureFailurePolicy = static_cast<PictureFailurePolicy>(*failure);
    c.hyperlinkPolicy = static_cast<HyperlinkPolicy>(*links);
    c.replacementLink = std::string(*link);
    // Factor, addend and floor are read back as raw ten-thousandths in any int64 value.
    if (!flag(c.priceRule.enabled) || !signedField(c.priceRule.factor.units) ||
        !signedField(c.priceRule.addend.units))
        return false;
    const auto rounding = f.nextNumber();
    if (!rounding || *rounding > 3) return false;
    c.priceRule.rounding = static_cast<PriceRounding>(*rounding);
    if (!signedField(c.priceRule.floor.units) || !flag(c.checkAfterRun)) return false;
    // Journals from before the option have no field for it: it was on.
    return f.done() || flag(c.compressMainPictures);
}

void putSnapshot(std::string& out, const history::OfferSnapshot& o) {
    putField(out, o.offerId);
    putField(out, o.title);
    putField(out, o.source);
    putNumber(out, o.priceLow);
    putNumber(out, o.priceHigh);
    putNumber(out, o.stock);
    putNumber(out, o.skuCount);
    putField(out, o.skuDigest);
    putField(out, o.pictureDigest);
    putField(out, o.copiedAt);
}

// The SKU count is stored as int64 text and is accepted only in 0 to INT_MAX before it is narrowed
// to int.
std::optional<history::OfferSnapshot> readSnapshot(Fields& f) {
    history::OfferSnapshot o;
    auto text = [&](std::string& to) {
        const auto field = f.next();
        if (field) to = std::string(*field);
        return field.has_value();
    };
    auto signedField = [&](std::int64_t& to) {
        const auto field = f.next();
        const auto value = field ? signedNumber(*field) : std::nullopt;
        if (value) to = *value;
        return value.has_value();
    };
    std::int64_t skus = 0;
    if (!text(o.offerId) || !text(o.title) || !text(o.source) || !signedField(o.priceLow) ||
        !signedField(o.priceHigh) || !signedField(o.stock) || !signedField(skus) || skus < 0 ||
        skus > std::numeric_limits<int>::max() || !text(o.skuDigest) || !text(o.pictureDigest) || !text(o.copiedAt))
        return std::nullopt;
    o.skuCount = static_cast<int>(skus);
    return o;
}

std::optional<JournalRun> parseRun(std::string_view payload) {
    Fields f(payload);
    JournalRun run;
    const auto origin = f.next();
    // A missing origin field compares unequal to both texts, so it is refused like an unknown
    // origin.
    if (origin == "program") run.origin = JournalOrigin::Program;
    else if (origin == "cli") run.origin = JournalOrigin::CommandLine;
    else return std::nullopt;
    const auto kindNumber = f.nextNumber();
    const auto kind = kindNumber ? kindFromNumber(*kindNumber) : std::nullopt;
    const auto path = f.next();
    const auto count = f.nextNumber();
    if (!kind || !path || !count) return std::nullopt;
    run.config.kind = *kind;
    run.config.savePath = std::string(*path);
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
    // A payload that ends right after the rows is the older form and is accepted with only kind
    // and path set.
    if (f.done()) {
        // Written before the rest of the settings were stored.
        run.wholeConfig = false;
        // Same derivation as takeRunConfig, so the pictures of a resumed old run go to the folder
        // the path implies.
        const platform::OutputLocation location = platform::deriveOutputLocation(run.config.savePath);
        run.config.pictureFolder = location.saveDirectory + location.saveBaseName;
        return run;
    }
    if (!readConfig(f, run.config) || !f.done()) return std::nullopt;
    return run;
}

std::string gbkPathText(const std::filesystem::path& p) {
    const std::u8string u8 = p.u8string();
    // p.u8string() gives UTF-8, which utf8ToGbk converts so the path can be joined to the other
    // GBK log text.
    return text::utf8ToGbk(std::string_view(reinterpret_cast<const char*>(u8.data()), u8.size()));
}

// The log names a journal in GBK like every other text; a name GBK cannot
// hold shows with "?" there, the file itself keeps its own.
std::string failure(std::string_view what, const std::filesystem::path& path, const std::error_code& error) {
    // error.message() is appended as the library gives it, without conversion.
    std::string text = text::gbk(what) + gbkPathText(path);
    if (error) text += " (" + error.message() + ")";
    return text;
}

}  // namespace

// The rows are written in order, so row k is the k-th group of four fields; the whole config is
// always written, so a new journal reads back with wholeConfig true.
std::string journalStartBytes(const JournalRun& run) {
    std::string payload;
    putField(payload, run.origin == JournalOrigin::Program ? "program" : "cli");
    putField(payload, text::dec(static_cast<int>(run.config.kind)));
    putField(payload, run.config.savePath);
    putField(payload, text::dec(static_cast<std::int64_t>(run.rows.size())));
    for (const itemlist::ItemRow& row : run.rows) {
        putField(payload, row.itemName);
        putField(payload, row.itemPrice);
        putField(payload, row.itemAddress);
        putField(payload, row.itemId);
    }
    putConfig(payload, run.config);
    return std::string(kMagic) + entry(kRunTag, payload);
}

std::string journalEntryBytes(const JournalEntry& e) {
    std::string payload;
    putField(payload, text::dec(e.row));
    // A failed entry is only the row number, and an ok entry is row plus record. The snapshot is
    // optional, and readJournal detects it by fields remaining after the record.
    if (!e.record) return entry(kFailedTag, payload);
    putField(payload, *e.record);
    if (e.offer) putSnapshot(payload, *e.offer);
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
    std::set<int> copied, failed;
    const std::size_t rowCount = contents.run.rows.size();
    while (offset < bytes.size()) {
        const auto raw = rawEntry(bytes, offset);
        if (!raw) break;
        Fields f(raw->payload);
        const auto row = f.nextNumber();
        // Row 0, a row beyond the run's rows, or a row already copied ends the trusted part. A
        // failed row may appear again, and each later entry replaces the earlier one. Example:
        // entries "failed 3, ok 5, ok 3" leave entries "ok 5, ok 3", with finishedRows 2.
        if (!row || *row < 1 || *row > rowCount || copied.count(static_cast<int>(*row))) break;
        JournalEntry e;
        e.row = static_cast<int>(*row);
        if (raw->tag == kOkTag) {
            const auto record = f.next();
            if (!record) break;
            e.record = std::string(*record);
            if (!f.done()) {
                e.offer = readSnapshot(f);
                if (!e.offer) break;
            }
        } else if (raw->tag != kFailedTag) {
            break;
        }
        // Extra fields after a failed entry's row, or after a complete snapshot, also end the
        // trusted part.
        if (!f.done()) break;
        // A failed row tried again by a resumed run: its new outcome replaces
        // the old one and takes its place in the order.
        if (failed.erase(e.row) > 0)
            std::erase_if(contents.entries, [&](const JournalEntry& old) { return old.row == e.row; });
        (e.record ? copied : failed).insert(e.row);
        contents.entries.push_back(std::move(e));
        offset = raw->end;
    }
    // offset is the end of the last entry taken, so any bytes after it, whether cut, damaged or
    // following a refused entry, count as a damaged tail.
    contents.validBytes = offset;
    contents.damagedTail = offset < bytes.size();
    return contents;
}

std::filesystem::path journalFolder(const std::filesystem::path& dataFolder) { return dataFolder / "journal"; }

std::filesystem::path journalPath(const std::filesystem::path& folder, const std::string& savePath) {
    // One journal per file, however the path was written ("pkg.csv", "./pkg.csv").
    std::error_code ec;
    // An error from absolute() falls back to the path text as given. lexically_normal only tidies
    // the spelling, so relative paths depend on the current directory at the time of the call.
    std::filesystem::path p = std::filesystem::absolute(platform::fsPath(savePath), ec);
    const std::string key = ec ? savePath : p.lexically_normal().string();
    // The first 16 hex digits of the MD5 of the key name the file.
    return folder / (md5Hex(key).substr(0, 16) + ".journal");
}

std::vector<std::filesystem::path> journalsIn(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::vector<std::pair<fs::file_time_type, fs::path>> found;
    std::error_code ec;
    // An error while listing stops the loop and keeps what was found so far; entries whose type
    // cannot be read are skipped.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        if (it->path().extension() == ".journal" && it->is_regular_file(e))
            found.emplace_back(it->last_write_time(e), it->path());
    }
    // Sorted by last write time, largest first.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<fs::path> paths;
    for (const auto& f : found) paths.push_back(f.second);
    return paths;
}

RunJournal::RunJournal(std::filesystem::path path, std::unique_ptr<platform::WritableFile> file,
                       std::unique_ptr<platform::FileLock> lock, std::string broken)
    : path_(std::move(path)), file_(std::move(file)), broken_(std::move(broken)), lock_(std::move(lock)) {}

// Closes the file without deleting it, so a killed or unfinished run leaves its journal for open;
// the lock is let go when lock_ is destroyed.
RunJournal::~RunJournal() {
    platform::MutexLock held(mutex_);
    if (file_) file_->close();
}

std::unique_ptr<RunJournal> RunJournal::create(const std::filesystem::path& target, const JournalRun& run,
                                               std::string& why) {
    platform::FileSystem& files = platform::fileSystem();
    platform::ensureFolder(target.parent_path());
    // A journal another run holds is its own; this run goes without one.
    std::error_code ec;
    // The lock returned by tryLock here is a temporary that is released at the end of the
    // statement; it only tests whether another run holds the file.
    if (std::filesystem::exists(target, ec) && !platform::FileLock::tryLock(target)) {
        why = failure("另一个复制正在使用断点记录：", target, {});
        return nullptr;
    }
    std::filesystem::path temp = target;
    temp += platform::temporarySuffix();
    std::unique_ptr<platform::WritableFile> file = files.createFile(temp, std::nullopt, ec);
    if (!file) {
        why = failure("无法写入断点记录：", target, ec);
        return nullptr;
    }
    // Start bytes are synced and the temporary file locked before the rename, so the file that
    // appears at target is already whole and held.
    ec = file->append(journalStartBytes(run));
    if (!ec) ec = file->sync();
    std::unique_ptr<platform::FileLock> lock;
    if (!ec) {
        lock = platform::FileLock::tryLock(temp);
        if (!lock) ec = std::make_error_code(std::errc::device_or_resource_busy);
    }
    if (!ec) ec = files.rename(temp, target);
    if (ec) {
        file->close();
        // On any failure the temporary file is closed and removed, and target is left as it was.
        files.remove(temp);
        why = failure("无法写入断点记录：", target, ec);
        return nullptr;
    }
    // Syncs the folder so the rename itself is on the disk.
    files.syncFolder(target.parent_path());
    return std::unique_ptr<RunJournal>(new RunJournal(target, std::move(file), std::move(lock)));
}

RunJournal::Opened RunJournal::open(const std::filesystem::path& target) {
    Opened opened;
    std::error_code ec;
    // A missing path or one that is not a regular file gives Nothing.
    if (!std::filesystem::is_regular_file(target, ec)) return opened;
    std::unique_ptr<platform::FileLock> lock = platform::FileLock::tryLock(target);
    if (!lock) {
        // If the file vanished between the two checks, the result is Nothing rather than InUse.
        opened.found = std::filesystem::exists(target, ec) ? Found::InUse : Found::Nothing;
        return opened;
    }
    std::string bytes;
    std::optional<JournalContents> contents;
    if (platform::readFile(target, bytes)) contents = readJournal(bytes);
    if (!contents) {
        opened.found = Found::Damaged;
        // The lock is kept and handed back with no file, so the caller can remove the damaged
        // journal; append on such a journal returns false with an empty why.
        opened.journal.reset(new RunJournal(target, nullptr, std::move(lock)));
        return opened;
    }
    std::optional<std::uintmax_t> keep;
    // Only a damaged tail passes validBytes, so new entries follow the last trusted one instead of
    // the dropped bytes.
    if (contents->damagedTail) keep = contents->validBytes;
    std::unique_ptr<platform::WritableFile> file = platform::fileSystem().openForAppend(target, keep, ec);
    opened.found = Found::Ready;
    // The contents are still Ready when the file cannot be opened for append; the reason waits in
    // broken_ for the first append.
    std::string broken = file ? std::string() : failure("无法写入断点记录：", target, ec);
    opened.journal.reset(new RunJournal(target, std::move(file), std::move(lock), std::move(broken)));
    opened.contents = std::move(*contents);
    return opened;
}

bool RunJournal::append(const JournalEntry& entry, std::string& why) {
    platform::MutexLock held(mutex_);
    if (!file_) {
        // Said once, by the call that found the journal broken.
        why = std::exchange(broken_, std::string());
        return false;
    }
    std::error_code ec = file_->append(journalEntryBytes(entry));
    if (!ec) ec = file_->sync();
    if (!ec) return true;
    // The file is dropped after the first failed write or sync, so no entry is ever appended after
    // a partly written one.
    file_->close();
    file_.reset();
    why = failure("无法写入断点记录：", path_, ec);
    return false;
}

void RunJournal::remove() {
    platform::MutexLock held(mutex_);
    if (file_) file_->close();
    file_.reset();
    // The file is deleted before the lock is released, so a run that takes the lock afterwards
    // finds no journal.
    platform::fileSystem().remove(path_);
    lock_.reset();
}

}  // namespace caixing::copyrun
