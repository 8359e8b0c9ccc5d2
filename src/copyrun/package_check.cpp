#include "copyrun/package_check.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "copyrun/package_records.h"
#include "copyrun/picture_convert.h"
#include "copyrun/picture_names.h"
#include "platform/output_location.h"
#include "platform/paths.h"
#include "text/bytes.h"
#include "text/codepage.h"

namespace caixing::copyrun {
namespace {

using text::dec;
using text::gbk;

// pictureType judges the content from these bytes, and hexBytes shows at most eight of them.
constexpr std::size_t kHeadBytes = 10;  // what the picture type table looks at

// The types of the picture type table; anything else is no picture.
bool knownPictureType(std::string_view type) {
    static constexpr std::array<std::string_view, 9> kTypes{"jpg", "tga", "gif", "png", "bmp",
                                                            "tiff", "ico", "iff", "ani"};
    for (auto t : kTypes)
        if (t == type) return true;
    return false;
}

// Uppercase hex of at most the first 8 bytes, two digits per byte: bytes 0x4A and 0x0D give
// "4A0D". buf holds two digits and the terminating zero.
std::string hexBytes(std::string_view bytes) {
    std::string out;
    char buf[4];
    for (unsigned char c : bytes.substr(0, 8)) {
        std::snprintf(buf, sizeof buf, "%02X", c);
        out.append(buf);
    }
    return out;
}

// What the check needs to know of one file; each file is looked at once.
struct FileFacts {
    // Missing is the default, kept when status fails or finds nothing. Only Present means the head
    // was read and holds at least one byte.
    enum State { Missing, NotAFile, Unreadable, Empty, Present } state = Missing;
    std::string head;  // the first kHeadBytes bytes
    bool cutShort = false;  // a JPEG, PNG or GIF whose end marker is missing
    // 0 when the size cannot be read.
    std::uintmax_t size = 0;
};

// Whether the last bytes of a picture of type hold its end marker (zero bytes
// after it are padding some writers add).
bool endsWhole(std::string_view type, std::string_view tail) {
    while (!tail.empty() && tail.back() == '\0') tail.remove_suffix(1);
    if (type == "jpg") return tail.ends_with("\xFF\xD9");
    if (type == "png") return tail.ends_with(std::string_view("IEND\xAE\x42\x60\x82", 8));
    if (type == "gif") return tail.ends_with("\x3B");
    // Types without an end check count as whole.
    return true;
}

class FileCache {
public:
    // try_emplace adds a default entry only for a new path, which look then fills; later calls
    // return the stored facts. unordered_map keeps references to its elements valid as it grows,
    // so a returned reference stays usable across later calls.
    const FileFacts& facts(const std::string& gbkPath) {
        auto [it, inserted] = files_.try_emplace(gbkPath);
        if (inserted) it->second = look(gbkPath);
        return it->second;
    }
    // The number of distinct paths looked at, whatever their state.
    int count() const { return static_cast<int>(files_.size()); }

private:
    static FileFacts look(const std::string& gbkPath) {
        FileFacts f;
        const std::filesystem::path path = platform::fsPath(gbkPath);
        std::error_code ec;
        const auto status = std::filesystem::status(path, ec);
        // A status error leaves the status as not found, so an inaccessible path counts as
        // Missing.
        if (!std::filesystem::exists(status)) return f;
        if (!std::filesystem::is_regular_file(status)) {
            f.state = FileFacts::NotAFile;
            return f;
        }
        std::FILE* in = std::fopen(path.c_str(), "rb");
        if (!in) {
            f.state = FileFacts::Unreadable;
            return f;
        }
        char buf[kHeadBytes];
        const std::size_t n = std::fread(buf, 1, sizeof buf, in);
        bool failed = std::ferror(in) != 0;
        f.head.assign(buf, n);
        const std::string type = pictureType(f.head);
        // Only heads typed jpg, png or gif lead to the tail read; other files keep cutShort false.
        if (!failed && (type == "jpg" || type == "png" || type == "gif")) {
            constexpr long kTail = 64;
            char tail[kTail];
            std::size_t got = 0;
            if (std::fseek(in, 0, SEEK_END) == 0) {
                const long size = std::ftell(in);
                // The tail is the last 64 bytes, or the whole file when it is 64 bytes or shorter:
                // a 40-byte file is read from offset 0. A failed seek leaves got at 0, and an
                // empty tail fails every end check, so such a file counts as cut short.
                if (size >= 0 && std::fseek(in, size > kTail ? size - kTail : 0, SEEK_SET) == 0)
                    got = std::fread(tail, 1, sizeof tail, in);
            }
            failed = std::ferror(in) != 0;
            f.cutShort = !endsWhole(type, std::string_view(tail, got));
        }
        std::fclose(in);
        // A read error wins over emptiness. A file with zero bytes read and no error is Empty.
        f.state = failed ? FileFacts::Unreadable : n == 0 ? FileFacts::Empty : FileFacts::Present;
        f.size = std::filesystem::file_size(path, ec);
        if (ec) f.size = 0;
        return f;
    }
    std::unordered_map<std::string, FileFacts> files_;
};

// The messages of the check (GBK).
struct Texts {
    // Built once through texts(), so each GBK conversion runs once per process.
    std::string record = gbk("第 "), recordEnd = gbk(" 条记录"), id = gbk("ID "), titled = gbk("标题 ");
    std::string open = gbk("（"), comma = gbk("，"), close = gbk("）"), colon = gbk("："),
                whole = gbk("数据包：");
    std::string taobao = gbk("淘宝助理数据包"), business = gbk("商机助理数据包");
    std::string cutShort = gbk(" 不完整（没有文件结束标记，可能被截断）");
};

const Texts& texts() {
    static const Texts t;
    return t;
}

// Takes the records the reader finds and checks what they name: the main
// pictures in the picture folder and the local links of the descriptions. The
// report is filled as it goes.
class Checker final : public PackageRecordSink {
public:
    // Main pictures are looked for in the save directory joined with the package's base name.
    Checker(const std::string& path, PackageReport& report) : report_(report) {
        const platform::OutputLocation where = platform::deriveOutputLocation(path);
        pictureFolder_ = where.saveDirectory + where.saveBaseName;
    }

    void check(std::string_view bytes) {
        // readPackageRecords calls record for each record and fileProblem for whole-file faults,
        // and returns the kind it found. The picture count is taken afterwards, once every file
        // has gone through the cache.
        report_.kind = readPackageRecords(bytes, *this);
        report_.pictures = files_.count();
        // A package without a record imports nothing: the run that wrote it
        // copied nothing, or the file was cut short.
        if (report_.records == 0) fileProblem(gbk("没有任何记录"));
    }

    // Record number 0 marks a problem of the whole package; problemLine prints such entries with
    // the package prefix instead of a record number.
    void fileProblem(std::string message) override {
        report_.problems.push_back({0, {}, {}, std::move(message)});
    }
    void record(PackageRecord<char>& r) override { checkRecord(r); }
    void record(PackageRecord<char16_t>& r) override { checkRecord(r); }

private:
    template <typename Char>
    void checkRecord(PackageRecord<Char>& r) {
        ++report_.records;
        const bool business = r.kind == OutputKind::BusinessAssistant;
        // Every problem and warning of this record is a copy of this template with its own
        // message.
        PackageProblem named{r.number, r.offerId(), r.text(business ? "subject" : "title"), {}};
        // The reader's own findings for the record come first, and this check appends its findings
        // after them.
        std::vector<std::string>& issues = r.issues;
        std::vector<std::string> warnings;
        // Pictures and links are checked only when the reader reports the record whole.
        if (r.whole()) {
            const PackageField<Char>* pictures = r.field(business ? "imageList" : "picture");
            const PackageField<Char>* description = r.field(business ? "details" : "description");
            if (pictures) checkMainPictures(toGbk(pictures->value), business ? ".ali" : ".tbi", issues, warnings);
            if (description) checkLinks(std::basic_string_view<Char>(description->value), issues, warnings);
        }
        for (std::string& warning : warnings) {
            PackageProblem p = named;
            p.message = std::move(warning);
            report_.warnings.push_back(std::move(p));
        }
        for (std::string& issue : issues) {
            PackageProblem p = named;
            p.message = std::move(issue);
            report_.problems.push_back(std::move(p));
        }
    }

    // char records are already GBK bytes and are copied; char16_t records are converted.
    static std::string toGbk(std::string_view s) { return std::string(s); }
    static std::string toGbk(std::u16string_view s) { return text::utf16ToGbk(s); }

    // "stem:1:k:|;" entries; each stem names stem + extension in the picture folder.
    void checkMainPictures(std::string_view column, const char* extension, std::vector<std::string>& issues,
                           std::vector<std::string>& warnings) {
        // Example: "abc:1:0:|;def:1:1:|;" yields stems abc and def, looked up as stem + extension.
        // Some entries add one issue and end the scan of the column, leaving later entries
        // unchecked: one without a closing "|;" or a colon, or whose stem is empty or holds a
        // slash, a backslash or "..".
        std::size_t pos = 0;
        while (pos < column.size()) {
            const std::size_t end = column.find("|;", pos);
            const std::string_view entry =
                column.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
            const std::string_view stem = entry.substr(0, entry.find(':'));
            if (end == std::string_view::npos || stem.empty() || stem.size() == entry.size() ||
                stem.find_first_of("/\\") != std::string_view::npos || stem.find("..") != std::string_view::npos) {
                issues.push_back(gbk("主图列的格式不对：") + std::string(entry));
                return;
            }
            const std::string name = std::string(stem) + extension;
            const FileFacts& f = files_.facts(pictureFolder_ + platform::kPathSeparator + name);
            const std::string what = gbk("主图 ") + name;
            // The order picks the single issue: absence first, then content that is no known
            // picture, then a cut-short end. Only a sound picture gets the size and dimension
            // warnings.
            if (f.state != FileFacts::Present)
                issues.push_back(what + absence(f.state));
            else if (!knownPictureType(pictureType(f.head)))
                issues.push_back(what + gbk(" 不是图片（开头字节 ") + hexBytes(f.head) + texts().close);
            else if (f.cutShort)
                issues.push_back(what + texts().cutShort);
            else
                mainPictureWarnings(pictureFolder_ + platform::kPathSeparator + name, what, f, warnings);
            pos = end + 2;
        }
    }

    // Where "file://" (in any case) begins at or after from; npos when nowhere.
    template <typename Char>
    static std::size_t findFileScheme(std::basic_string_view<Char> s, std::size_t from) {
        static constexpr std::string_view kScheme = "file://";
        for (std::size_t i = from; i + kScheme.size() <= s.size(); ++i) {
            std::size_t k = 0;
            while (k < kScheme.size()) {
                Char c = s[i + k];
                // Only ASCII uppercase is folded. GBK bytes of char records lie outside 'A'..'Z'
                // whether char is signed or not.
                if (c >= 'A' && c <= 'Z') c = static_cast<Char>(c + ('a' - 'A'));
                if (c != static_cast<Char>(kScheme[k])) break;
                ++k;
            }
            if (k == kScheme.size()) return i;
        }
        return std::basic_string_view<Char>::npos;
    }

    // Every "file://" link of the description: the file exists, is not empty and
    // holds what its extension says.
    template <typename Char>
    void checkLinks(std::basic_string_view<Char> description, std::vector<std::string>& issues,
                    std::vector<std::string>& warnings) {
        constexpr std::size_t kSchemeSize = 7;
        for (std::size_t at = findFileScheme(description, 0); at != std::basic_string_view<Char>::npos;
             at = findFileScheme(description, at + kSchemeSize)) {
            ++report_.links;
            const std::size_t from = at + kSchemeSize;
            // A quoted link ends at its own closing quote (an apostrophe may stand
            // in a path between double quotes); a bare one at a quote or a tag end.
            const Char opening = at > 0 ? description[at - 1] : Char(0);
            std::size_t end = from;
            if (opening == '"' || opening == '\'') {
                while (end < description.size() && description[end] != opening) ++end;
            } else {
                while (end < description.size() && description[end] != '"' && description[end] != '\'' &&
                       description[end] != '<' && description[end] != '>')
                    ++end;
            }
            std::string path = toGbk(description.substr(from, end - from));
            // "file:///D:\..." on Windows: the drive letter follows the third slash.
            if (path.size() > 2 && path[0] == '/' && path[2] == ':') path.erase(0, 1);
            const std::string what = gbk("描述图片 ") + path;
            // A link with nothing after the scheme gets its own issue and no file lookup.
            if (path.empty()) {
                issues.push_back(gbk("描述中有空的本地链接"));
                continue;
            }
            const FileFacts& f = files_.facts(path);
            if (f.state != FileFacts::Present) {
                issues.push_back(what + absence(f.state));
                continue;
            }
            const std::size_t slash = path.find_last_of("/\\");
            const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
            // The extension is everything after the first dot of the file name, lowercased:
            // "A.JPG" gives "jpg".
            const std::size_t dot = name.find('.');
            const std::string extension =
                text::toLowerAscii(dot == std::string::npos ? std::string() : name.substr(dot + 1));
            const std::string content = pictureType(f.head);
            // Once per file, as for main pictures: a description may show the
            // same picture more than once.
            if (sizeWarned_.insert(path).second) sizeWarning(what, f, warnings);
            // One issue per link, checked in order: an unknown extension, then content whose type
            // differs from the extension, then a cut-short end. The size warning above comes first
            // whatever these find.
            if (!knownPictureType(extension))
                issues.push_back(what + gbk(" 不是可识别的图片（开头字节 ") + hexBytes(f.head) + texts().close);
            else if (content != extension)
                issues.push_back(what + gbk(" 的内容与扩展名不符（内容为 ") +
                                 (knownPictureType(content) ? content : gbk("未知，开头字节 ") + hexBytes(f.head)) +
                                 texts().close);
            else if (f.cutShort)
                issues.push_back(what + texts().cutShort);
        }
    }

    // A size that could not be read is 0 and never warns.
    static void sizeWarning(const std::string& what, const FileFacts& f, std::vector<std::string>& warnings) {
        if (f.size > kMainPictureLimitBytes)
            warnings.push_back(what + gbk(" 大于 3 MB（") + dec(static_cast<std::int64_t>(f.size)) +
                               gbk(" 字节），图片空间不收"));
    }

    // Once per file: a main picture named twice is looked at once.
    void mainPictureWarnings(const std::string& path, const std::string& what, const FileFacts& f,
                             std::vector<std::string>& warnings) {
        if (!measured_.insert(path).second) return;
        sizeWarning(what, f, warnings);
        int width = 0, height = 0;
        // A picture whose dimensions cannot be read gets no dimension warning; one side under 700
        // pixels is enough to warn.
        if (pictureDimensions(platform::fsPath(path), width, height) && (width < 700 || height < 700))
            warnings.push_back(what + gbk(" 只有 ") + dec(width) + "x" + dec(height) +
                               gbk("，小于 700x700，商品页上不能放大"));
    }

    // Callers use this only for states other than Present; Present gives an empty string.
    static std::string absence(FileFacts::State state) {
        switch (state) {
            case FileFacts::Missing: return gbk(" 不存在");
            case FileFacts::NotAFile: return gbk(" 不是文件");
            case FileFacts::Unreadable: return gbk(" 无法读取");
            case FileFacts::Empty: return gbk(" 是空文件");
            case FileFacts::Present: break;
        }
        return {};
    }

    PackageReport& report_;
    std::string pictureFolder_;
    FileCache files_;
    std::unordered_set<std::string> measured_;  // main pictures whose warnings were looked for
    std::unordered_set<std::string> sizeWarned_;  // description pictures whose size was looked at
};

}  // namespace

PackageReport checkPackage(const std::string& gbkPath) {
    PackageReport report;
    std::string bytes;
    std::error_code ec;
    // A directory is refused before reading. Either failure leaves readable false, with only the
    // error filled in.
    if (std::filesystem::is_directory(platform::fsPath(gbkPath), ec) || !platform::readFile(gbkPath, bytes)) {
        report.error = gbk("无法读取文件 ") + gbkPath;
        return report;
    }
    report.readable = true;
    // The Checker lives only for this statement; everything it finds is already in report.
    Checker(gbkPath, report).check(bytes);
    return report;
}

// Whole-package problems get the package prefix. Otherwise the record number is followed by the ID
// and title in full-width parentheses when either is present, joined by a comma only when both
// are, then a colon and the message.
std::string problemLine(const PackageProblem& p) {
    const Texts& t = texts();
    if (p.record == 0) return t.whole + p.message;
    std::string out = t.record + dec(p.record) + t.recordEnd;
    if (!p.offerId.empty() || !p.title.empty()) {
        out += t.open;
        if (!p.offerId.empty()) out += t.id + p.offerId;
        if (!p.offerId.empty() && !p.title.empty()) out += t.comma;
        if (!p.title.empty()) out += t.titled + p.title;
        out += t.close;
    }
    return out + t.colon + p.message;
}

// An unreadable package gives only the error. Otherwise the line holds the kind, the counts of
// records, pictures and links, the problem count or a no-problem note, and the warning count when
// there are warnings.
std::string summaryLine(const PackageReport& r) {
    const Texts& t = texts();
    if (!r.readable) return gbk("无法检查数据包：") + r.error;
    std::string out = gbk("检查完毕：") + (r.kind == OutputKind::BusinessAssistant ? t.business : t.taobao) +
                      t.comma + dec(r.records) + gbk(" 条记录，") + dec(r.pictures) + gbk(" 张图片，") +
                      dec(r.links) + gbk(" 个本地链接，");
    out += r.problems.empty() ? gbk("没有发现问题")
                              : gbk("发现 ") + dec(static_cast<int>(r.problems.size())) + gbk(" 个问题");
    if (!r.warnings.empty()) out += gbk("，") + dec(static_cast<int>(r.warnings.size())) + gbk(" 个提醒");
    return out;
}

// Warnings never change the code: 2 when the file could not be read, 1 when any problem was found,
// else 0.
int exitCode(const PackageReport& r) {
    if (!r.readable) return 2;
    return r.problems.empty() ? 0 : 1;
}

}  // namespace caixing::copyrun
