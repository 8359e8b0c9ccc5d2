#include "copyrun/package_check.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "copyrun/package.h"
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

constexpr std::size_t kHeadBytes = 10;  // what the picture type table looks at

// The types of the picture type table; anything else is no picture.
bool knownPictureType(std::string_view type) {
    static constexpr std::array<std::string_view, 9> kTypes{"jpg", "tga", "gif", "png", "bmp",
                                                            "tiff", "ico", "iff", "ani"};
    for (auto t : kTypes)
        if (t == type) return true;
    return false;
}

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
    enum State { Missing, NotAFile, Unreadable, Empty, Present } state = Missing;
    std::string head;  // the first kHeadBytes bytes
    bool cutShort = false;  // a JPEG, PNG or GIF whose end marker is missing
    std::uintmax_t size = 0;
};

// Whether the last bytes of a picture of type hold its end marker (zero bytes
// after it are padding some writers add).
bool endsWhole(std::string_view type, std::string_view tail) {
    while (!tail.empty() && tail.back() == '\0') tail.remove_suffix(1);
    if (type == "jpg") return tail.ends_with("\xFF\xD9");
    if (type == "png") return tail.ends_with(std::string_view("IEND\xAE\x42\x60\x82", 8));
    if (type == "gif") return tail.ends_with("\x3B");
    return true;
}

class FileCache {
public:
    const FileFacts& facts(const std::string& gbkPath) {
        auto [it, inserted] = files_.try_emplace(gbkPath);
        if (inserted) it->second = look(gbkPath);
        return it->second;
    }
    int count() const { return static_cast<int>(files_.size()); }

private:
    static FileFacts look(const std::string& gbkPath) {
        FileFacts f;
        const std::filesystem::path path = platform::fsPath(gbkPath);
        std::error_code ec;
        const auto status = std::filesystem::status(path, ec);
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
        if (!failed && (type == "jpg" || type == "png" || type == "gif")) {
            constexpr long kTail = 64;
            char tail[kTail];
            std::size_t got = 0;
            if (std::fseek(in, 0, SEEK_END) == 0) {
                const long size = std::ftell(in);
                if (size >= 0 && std::fseek(in, size > kTail ? size - kTail : 0, SEEK_SET) == 0)
                    got = std::fread(tail, 1, sizeof tail, in);
            }
            failed = std::ferror(in) != 0;
            f.cutShort = !endsWhole(type, std::string_view(tail, got));
        }
        std::fclose(in);
        f.state = failed ? FileFacts::Unreadable : n == 0 ? FileFacts::Empty : FileFacts::Present;
        f.size = std::filesystem::file_size(path, ec);
        if (ec) f.size = 0;
        return f;
    }
    std::unordered_map<std::string, FileFacts> files_;
};

// The messages of the check (GBK).
struct Texts {
    std::string record = gbk("第 "), recordEnd = gbk(" 条记录"), id = gbk("ID "), titled = gbk("标题 ");
    std::string open = gbk("（"), comma = gbk("，"), close = gbk("）"), colon = gbk("："),
                whole = gbk("数据包：");
    std::string taobao = gbk("淘宝助理数据包"), business = gbk("商机助理数据包");
    std::string column = gbk(" 列（"), columnEnd = gbk("）");
    std::string cutShort = gbk(" 不完整（没有文件结束标记，可能被截断）");
};

const Texts& texts() {
    static const Texts t;
    return t;
}

// Finds the problems of one package; the report is filled as it goes.
class Checker {
public:
    Checker(const std::string& path, PackageReport& report) : report_(report) {
        const platform::OutputLocation where = platform::deriveOutputLocation(path);
        pictureFolder_ = where.saveDirectory + where.saveBaseName;
    }

    void check(const std::string& bytes) {
        if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0)
            checkBusiness(bytes);
        else
            checkTaobao(bytes);
        report_.pictures = files_.count();
        // A package without a record imports nothing: the run that wrote it
        // copied nothing, or the file was cut short.
        if (report_.records == 0) fileProblem(gbk("没有任何记录"));
    }

private:
    void fileProblem(std::string message) { report_.problems.push_back({0, {}, {}, std::move(message)}); }

    // ---- the Taobao Assistant layout ----
    void checkTaobao(const std::string& bytes) {
        report_.kind = OutputKind::TaobaoAssistant;
        const std::string& header = taobaoHeader();
        std::size_t bodyStart = header.size();
        if (bytes.compare(0, header.size(), header) != 0) {
            fileProblem(headerMismatch(bytes, header, "\r\n", gbk("淘宝助理 5")));
            bodyStart = afterLines(bytes, "\r\n", 3);
            if (bodyStart == std::string::npos) return;
        }
        const std::string_view body = std::string_view(bytes).substr(bodyStart);
        forEachLine(body, "\r\n", [&](int n, std::string_view line, bool ended) {
            RecordCheck r{n, ended, {}, {}};
            if (!roundTripsGbk(line))
                r.issues.push_back(gbk("含有不是有效 GBK 编码的字节（GBK 往返转换后不同）"));
            checkRecord(r, line, OutputKind::TaobaoAssistant);
        });
    }

    // ---- the Business Assistant layout ----
    void checkBusiness(const std::string& raw) {
        report_.kind = OutputKind::BusinessAssistant;
        std::string_view bytes = raw;
        if (bytes.size() % 2 != 0) {
            fileProblem(gbk("字节数为奇数，不是完整的 UTF-16 文本（文件可能被截断）"));
            bytes.remove_suffix(1);
        }
        const std::u16string units = text::utf16leUnits(bytes.substr(2));  // after FF FE
        const std::string& header = businessHeader();
        std::size_t bodyStart = (header.size() - 2) / 2;  // in units
        if (raw.compare(0, header.size(), header) != 0) {
            fileProblem(headerMismatch(toGbk(units.substr(0, 4096)),
                                       toGbk(text::utf16leUnits(std::string_view(header).substr(2))), "\n",
                                       gbk("商机助理")));
            bodyStart = afterLines(units, u"\n", 3);
            if (bodyStart == std::u16string::npos) return;
        }
        std::u16string_view body = std::u16string_view(units).substr(bodyStart);
        if (body.empty() || body.back() != u'\0')
            fileProblem(gbk("文件末尾缺少结束的零字符（00 00）"));
        else
            body.remove_suffix(1);
        // The fields are read as UTF-16; only the texts a message names or a path
        // needs are converted.
        forEachLine(body, u"\r\n", [&](int n, std::u16string_view line, bool ended) {
            RecordCheck r{n, ended, {}, {}};
            if (line.find(u'\0') != std::u16string_view::npos)
                r.issues.push_back(gbk("含有零字符（00 00）"));
            if (!validUtf16(line))
                r.issues.push_back(gbk("含有无效的 UTF-16 代理项"));
            checkRecord(r, line, OutputKind::BusinessAssistant);
        });
    }

    // ---- records ----
    struct RecordCheck {
        int number;
        bool ended;  // the record ends with CR LF
        std::vector<std::string> issues;
        std::vector<std::string> warnings;
    };
    template <typename Char>
    struct Field {
        std::basic_string<Char> value;  // quotes removed, doubled quotes made single
        bool quoted = false;
    };

    static std::string toGbk(std::string_view s) { return std::string(s); }
    static std::string toGbk(std::u16string_view s) { return text::utf16ToGbk(s); }

    template <typename Char>
    void checkRecord(RecordCheck& r, std::basic_string_view<Char> line, OutputKind kind) {
        ++report_.records;
        const bool business = kind == OutputKind::BusinessAssistant;
        const std::span<const PackageColumn> columns = packageColumns(kind);
        if (!r.ended) r.issues.push_back(gbk("没有以回车换行结束（文件可能被截断）"));
        std::vector<Field<Char>> fields;
        if (line.empty()) {
            r.issues.push_back(gbk("是空行"));
        } else {
            fields = splitFields(line, Char(business ? '\t' : ','), columns, r.issues);
        }
        const bool countRight = fields.size() == columns.size();
        if (!line.empty() && !countRight)
            r.issues.push_back(gbk("有 ") + dec(static_cast<int>(fields.size())) + gbk(" 列，应为 ") +
                               dec(static_cast<int>(columns.size())) + gbk(" 列"));

        const std::size_t titleAt = packageColumnIndex(kind, business ? "subject" : "title");
        PackageProblem named{r.number, {}, {}, {}};
        if (fields.size() > titleAt) named.title = toGbk(fields[titleAt].value);
        if (!business) named.offerId = offerIdOf(fields, columns.size(), packageColumnIndex(kind, "num_id"));

        if (countRight) {
            for (std::size_t i = 0; i < columns.size(); ++i) {
                if (fields[i].quoted == columns[i].quoted) continue;
                r.issues.push_back(columnName(i, columns) +
                                   (columns[i].quoted ? gbk("应当加引号") : gbk("不应加引号")));
            }
            const std::size_t pictureAt = packageColumnIndex(kind, business ? "imageList" : "picture");
            const std::size_t descriptionAt = packageColumnIndex(kind, business ? "details" : "description");
            checkMainPictures(toGbk(fields.at(pictureAt).value), business ? ".ali" : ".tbi", r.issues, r.warnings);
            checkLinks(std::basic_string_view<Char>(fields.at(descriptionAt).value), r.issues, r.warnings);
        }
        for (std::string& warning : r.warnings) {
            PackageProblem p = named;
            p.message = std::move(warning);
            report_.warnings.push_back(std::move(p));
        }
        for (std::string& issue : r.issues) {
            PackageProblem p = named;
            p.message = std::move(issue);
            report_.problems.push_back(std::move(p));
        }
    }

    // The offer ID of a Taobao record (the num_id column, at numIdAt). When columns
    // are missing or extra it is looked for counting from either end; a value that
    // is no ID, or two that disagree, name none rather than a wrong one.
    template <typename Char>
    static std::string offerIdOf(const std::vector<Field<Char>>& fields, std::size_t columnCount,
                                 std::size_t numIdAt) {
        if (numIdAt >= columnCount) return {};
        if (fields.size() == columnCount) return toGbk(fields[numIdAt].value);
        auto idAt = [&](std::size_t i) -> std::string {
            if (i >= fields.size()) return {};
            const std::string v = toGbk(fields[i].value);
            const bool digits = v.size() >= 5 && v.find_first_not_of("0123456789") == std::string::npos;
            return digits ? v : std::string();
        };
        const std::string fromStart = idAt(numIdAt);
        const std::size_t fromEndIndex = columnCount - numIdAt;  // how far from the end
        const std::string fromEnd = fields.size() >= fromEndIndex ? idAt(fields.size() - fromEndIndex) : std::string();
        if (!fromStart.empty() && !fromEnd.empty() && fromStart != fromEnd) return {};
        return fromStart.empty() ? fromEnd : fromStart;
    }

    static std::string columnName(std::size_t i, std::span<const PackageColumn> columns) {
        const Texts& t = texts();
        std::string out = t.record + dec(static_cast<int>(i + 1));
        if (i < columns.size()) out += t.column + std::string(columns[i].name) + t.columnEnd;
        else out += gbk(" 列");
        return out;
    }

    // Splits one record into its fields, quote-aware. A quote inside a quoted
    // field that is neither doubled nor followed by the separator is reported and
    // kept as text, so one stray quote does not shift the later columns.
    template <typename Char>
    static std::vector<Field<Char>> splitFields(std::basic_string_view<Char> line, Char separator,
                                                std::span<const PackageColumn> columns,
                                                std::vector<std::string>& issues) {
        constexpr Char kQuote = '"';
        std::vector<Field<Char>> fields;
        std::size_t i = 0;
        const std::size_t n = line.size();
        for (;;) {
            Field<Char> f;
            const std::size_t index = fields.size();
            if (i < n && line[i] == kQuote) {
                f.quoted = true;
                ++i;
                bool reported = false;
                bool closed = false;
                while (i < n) {
                    const std::size_t quote = std::min(line.find(kQuote, i), n);
                    f.value.append(line.substr(i, quote - i));
                    i = quote;
                    if (i == n) break;
                    if (i + 1 < n && line[i + 1] == kQuote) {
                        f.value.push_back(kQuote);
                        i += 2;
                        continue;
                    }
                    ++i;
                    if (i == n || line[i] == separator) {
                        closed = true;
                        break;
                    }
                    if (!reported)
                        issues.push_back(columnName(index, columns) +
                                         gbk("中有未成对的引号（记录从这里被拆开）"));
                    reported = true;
                    f.value.push_back(kQuote);
                }
                if (!closed)
                    issues.push_back(columnName(index, columns) + gbk("的引号没有闭合"));
            } else {
                const std::size_t end = std::min(line.find(separator, i), n);
                f.value.assign(line.substr(i, end - i));
                if (f.value.find(kQuote) != std::basic_string<Char>::npos)
                    issues.push_back(columnName(index, columns) + gbk("没有加引号却含有引号"));
                // Inside quotes a line break is text; outside it ends the record.
                if (f.value.find(Char('\r')) != std::basic_string<Char>::npos ||
                    f.value.find(Char('\n')) != std::basic_string<Char>::npos)
                    issues.push_back(columnName(index, columns) + gbk("中有单独的回车或换行符，导入时记录会被拆开"));
                i = end;
            }
            fields.push_back(std::move(f));
            if (i >= n) break;
            ++i;  // the separator; a separator at the very end leaves an empty last field
        }
        return fields;
    }

    // "stem:1:k:|;" entries; each stem names stem + extension in the picture folder.
    void checkMainPictures(std::string_view column, const char* extension, std::vector<std::string>& issues,
                           std::vector<std::string>& warnings) {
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
            const std::size_t dot = name.find('.');
            const std::string extension =
                text::toLowerAscii(dot == std::string::npos ? std::string() : name.substr(dot + 1));
            const std::string content = pictureType(f.head);
            sizeWarning(what, f, warnings);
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
        if (pictureDimensions(platform::fsPath(path), width, height) && (width < 700 || height < 700))
            warnings.push_back(what + gbk(" 只有 ") + dec(width) + "x" + dec(height) +
                               gbk("，小于 700x700，商品页上不能放大"));
    }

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

    // ---- text helpers ----
    // Calls visit(n, line, ended) for each line of body split at lineEnd; the
    // last piece counts only when it is not empty (then it has no line end).
    template <typename Char, typename Visit>
    static void forEachLine(std::basic_string_view<Char> body, std::basic_string_view<Char> lineEnd, Visit visit) {
        std::size_t start = 0;
        int n = 0;
        while (start < body.size()) {
            const std::size_t end = body.find(lineEnd, start);
            if (end == std::basic_string_view<Char>::npos) {
                visit(++n, body.substr(start), false);
                return;
            }
            visit(++n, body.substr(start, end - start), true);
            start = end + lineEnd.size();
        }
    }
    template <typename Char, typename Visit>
    static void forEachLine(std::basic_string_view<Char> body, const Char* lineEnd, Visit visit) {
        forEachLine(body, std::basic_string_view<Char>(lineEnd), visit);
    }

    // The position after the count-th line end, or npos.
    template <typename String>
    static std::size_t afterLines(const String& s, const typename String::value_type* lineEnd, int count) {
        const std::size_t len = std::char_traits<typename String::value_type>::length(lineEnd);
        std::size_t at = 0;
        for (int i = 0; i < count; ++i) {
            at = s.find(lineEnd, at);
            if (at == String::npos) return String::npos;
            at += len;
        }
        return at;
    }

    // Names the first header line that differs from the expected one.
    static std::string headerMismatch(std::string_view actual, std::string_view expected,
                                      std::string_view lineEnd, const std::string& tool) {
        std::size_t a = 0, e = 0;
        for (int line = 1; line <= 3; ++line) {
            const std::size_t ae = actual.find(lineEnd, a);
            const std::size_t ee = expected.find(lineEnd, e);
            const std::string_view al = actual.substr(a, ae == std::string_view::npos ? std::string_view::npos : ae - a);
            const std::string_view el = expected.substr(e, ee - e);
            if (al != el || ae == std::string_view::npos)
                return gbk("文件头第 ") + dec(line) + gbk(" 行与") + tool + gbk("的文件头不符");
            a = ae + lineEnd.size();
            e = ee + lineEnd.size();
        }
        return gbk("文件头与") + tool + gbk("的文件头不符");
    }

    static bool roundTripsGbk(std::string_view bytes) {
        return text::utf16ToGbk(text::gbkToUtf16(bytes)) == bytes;
    }
    static bool validUtf16(std::u16string_view units) {
        for (std::size_t i = 0; i < units.size(); ++i) {
            const char16_t u = units[i];
            if (u >= 0xD800 && u <= 0xDBFF) {
                if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return false;
                ++i;
            } else if (u >= 0xDC00 && u <= 0xDFFF) {
                return false;
            }
        }
        return true;
    }

    PackageReport& report_;
    std::string pictureFolder_;
    FileCache files_;
    std::unordered_set<std::string> measured_;  // main pictures whose warnings were looked for
};

}  // namespace

PackageReport checkPackage(const std::string& gbkPath) {
    PackageReport report;
    std::string bytes;
    std::error_code ec;
    if (std::filesystem::is_directory(platform::fsPath(gbkPath), ec) || !platform::readFile(gbkPath, bytes)) {
        report.error = gbk("无法读取文件 ") + gbkPath;
        return report;
    }
    report.readable = true;
    Checker(gbkPath, report).check(bytes);
    return report;
}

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

int exitCode(const PackageReport& r) {
    if (!r.readable) return 2;
    return r.problems.empty() ? 0 : 1;
}

}  // namespace caixing::copyrun
