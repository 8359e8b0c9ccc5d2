/*
 * Reads a package file's bytes into records and reports every form problem to a sink without
 * stopping at any of them. readPackageRecords picks the layout by the FF FE mark, and readTaobao
 * or readBusiness checks the header and the encoding. forEachLine then cuts the body at CR LF, and
 * readRecord splits each line with splitFields and checks its line end, column count and quoting
 * against packageColumns. Each record goes to the sink as soon as it is read, so problems arrive
 * in file order. The record accessors find fields by column name through the same table.
 */
#include "copyrun/package_records.h"

#include <span>

#include "copyrun/package.h"
#include "text/bytes.h"
#include "text/codepage.h"

namespace caixing::copyrun {
namespace {

using text::dec;
using text::gbk;

// These overloads let the record templates turn a field into GBK whatever their Char: GBK fields
// are copied as they are, and UTF-16 ones are converted.
std::string toGbk(std::string_view s) { return std::string(s); }
std::string toGbk(std::u16string_view s) { return text::utf16ToGbk(s); }

// "第 3 列（title）", or "第 49 列" past the table's columns.
std::string columnName(std::size_t i, std::span<const PackageColumn> columns) {
    // Built once on the first call and reused for every later message.
    static const std::string kColumn = gbk("第 "), kNamed = gbk(" 列（"), kNamedEnd = gbk("）"),
                             kBare = gbk(" 列");
    // i is 0-based and the message counts from 1, so i = 2 gives column 3.
    std::string out = kColumn + dec(static_cast<int>(i + 1));
    if (i < columns.size()) out += kNamed + std::string(columns[i].name) + kNamedEnd;
    else out += kBare;
    return out;
}

// Splits one record into its fields, quote-aware. A quote inside a quoted field
// that is neither doubled nor followed by the separator is reported and kept as
// text, so one stray quote does not shift the later columns.
template <typename Char>
std::vector<PackageField<Char>> splitFields(std::basic_string_view<Char> line, Char separator,
                                            std::span<const PackageColumn> columns,
                                            std::vector<std::string>& issues) {
    constexpr Char kQuote = '"';
    std::vector<PackageField<Char>> fields;
    std::size_t i = 0;
    const std::size_t n = line.size();
    for (;;) {
        PackageField<Char> f;
        const std::size_t index = fields.size();
        if (i < n && line[i] == kQuote) {
            f.quoted = true;
            ++i;
            bool reported = false;
            bool closed = false;
            while (i < n) {
                // Each pass appends the text up to the next quote, or up to the line end, and then
                // decides what that quote means.
                const std::size_t quote = std::min(line.find(kQuote, i), n);
                f.value.append(line.substr(i, quote - i));
                i = quote;
                // The line ended inside the quotes, so the field stays open and is reported below.
                if (i == n) break;
                // A doubled quote stands for one quote in the value.
                if (i + 1 < n && line[i + 1] == kQuote) {
                    f.value.push_back(kQuote);
                    i += 2;
                    continue;
                }
                ++i;
                // A quote followed by the separator or the line end closes the field, and i then
                // stands on the separator, as it does for an unquoted field.
                if (i == n || line[i] == separator) {
                    closed = true;
                    break;
                }
                // Any other quote is kept as text and the field goes on, and only the first such
                // quote of a field is reported. Example: "a"b",c gives the value a"b and a second
                // field c.
                if (!reported)
                    issues.push_back(columnName(index, columns) + gbk("中有未成对的引号（记录从这里被拆开）"));
                reported = true;
                f.value.push_back(kQuote);
            }
            if (!closed) issues.push_back(columnName(index, columns) + gbk("的引号没有闭合"));
        } else {
            // An unquoted field runs to the next separator or to the line end.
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
        // Example: "a," gives a, then i = 2 = n; the loop runs once more and the else branch adds
        // an empty field before breaking.
        ++i;  // the separator; a separator at the very end leaves an empty last field
    }
    return fields;
}

// Reads one line of the body into a record; issues already holds what the
// encoding check found.
template <typename Char>
void readRecord(PackageRecord<Char>& r, std::basic_string_view<Char> line, bool ended) {
    const std::span<const PackageColumn> columns = packageColumns(r.kind);
    // ended is false only for a last line that has no CR LF.
    if (!ended) r.issues.push_back(gbk("没有以回车换行结束（文件可能被截断）"));
    if (line.empty())
        r.issues.push_back(gbk("是空行"));
    else
        r.fields = splitFields(line, Char(r.kind == OutputKind::BusinessAssistant ? '\t' : ','), columns, r.issues);
    // An empty line already has its own issue, so its zero fields are not counted a second time.
    if (!line.empty() && !r.whole())
        r.issues.push_back(gbk("有 ") + dec(static_cast<int>(r.fields.size())) + gbk(" 列，应为 ") +
                           dec(static_cast<int>(columns.size())) + gbk(" 列"));
    // Quoting is compared column by column only when every field stands where the table puts it;
    // in a short or long record each position would be checked against the wrong column.
    if (!r.whole()) return;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (r.fields[i].quoted == columns[i].quoted) continue;
        r.issues.push_back(columnName(i, columns) + (columns[i].quoted ? gbk("应当加引号") : gbk("不应加引号")));
    }
}

// Calls visit(n, line, ended) for each line of body split at lineEnd; the last
// piece counts only when it is not empty (then it has no line end).
template <typename Char, typename Visit>
void forEachLine(std::basic_string_view<Char> body, std::basic_string_view<Char> lineEnd, Visit visit) {
    // For "a\r\nb\r\n" it visits a and b, both ended, and stops when start reaches the size, so a
    // trailing line end adds no empty line. An empty line inside the body is still visited.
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

// The position after the count-th line end, or npos.
template <typename String>
std::size_t afterLines(const String& s, const typename String::value_type* lineEnd, int count) {
    // lineEnd is a null-terminated literal, so its length comes from char_traits, and at moves
    // just past each line end it finds.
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
std::string headerMismatch(std::string_view actual, std::string_view expected, std::string_view lineEnd,
                           const std::string& tool) {
    // Walks the first three lines of both texts side by side. A line of actual with no line end
    // after it counts as differing even when its text matches.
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
    // Reached only when all three lines and their line ends match one by one.
    return gbk("文件头与") + tool + gbk("的文件头不符");
}

// Bytes count as GBK here when a conversion to UTF-16 and back gives them unchanged.
bool roundTripsGbk(std::string_view bytes) { return text::utf16ToGbk(text::gbkToUtf16(bytes)) == bytes; }

// A high surrogate (D800–DBFF) must be followed by a low one (DC00–DFFF), and a low one standing
// alone is invalid. For example, D83D DE00 passes and DE00 alone fails.
bool validUtf16(std::u16string_view units) {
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

void readTaobao(std::string_view bytes, PackageRecordSink& sink) {
    const std::string& header = taobaoHeader();
    std::size_t bodyStart = header.size();
    // When the header bytes match, the body starts right after them. Otherwise it starts after the
    // third CR LF of the file, so records can still be read past a changed header.
    if (bytes.compare(0, header.size(), header) != 0) {
        sink.fileProblem(headerMismatch(bytes, header, "\r\n", gbk("淘宝助理 5")));
        bodyStart = afterLines(bytes, "\r\n", 3);
        // With fewer than three line ends there is no body, so no records are reported.
        if (bodyStart == std::string_view::npos) return;
    }
    forEachLine(bytes.substr(bodyStart), std::string_view("\r\n"), [&](int n, std::string_view line, bool ended) {
        PackageRecord<char> r;
        r.kind = OutputKind::TaobaoAssistant;
        r.number = n;
        // The encoding issue is added before readRecord runs, so it comes first in the record's
        // issues.
        if (!roundTripsGbk(line)) r.issues.push_back(gbk("含有不是有效 GBK 编码的字节（GBK 往返转换后不同）"));
        readRecord(r, line, ended);
        sink.record(r);
    });
}

void readBusiness(std::string_view raw, PackageRecordSink& sink) {
    std::string_view bytes = raw;
    // The odd last byte is dropped so the rest can be read as whole 16-bit units.
    if (bytes.size() % 2 != 0) {
        sink.fileProblem(gbk("字节数为奇数，不是完整的 UTF-16 文本（文件可能被截断）"));
        bytes.remove_suffix(1);
    }
    // Skips the two mark bytes; readPackageRecords only calls this function when raw starts with
    // FF FE.
    const std::u16string units = text::utf16leUnits(bytes.substr(2));  // after FF FE
    const std::string& header = businessHeader();
    // header includes the two mark bytes, so its length in units after the mark is (bytes − 2) /
    // 2. For example, a 402-byte header puts the body at unit 200.
    std::size_t bodyStart = (header.size() - 2) / 2;  // in units
    if (raw.compare(0, header.size(), header) != 0) {
        // The comparison runs on GBK text split at LF, and only the first 4096 units of the file
        // are converted for it.
        sink.fileProblem(headerMismatch(toGbk(units.substr(0, 4096)),
                                        toGbk(text::utf16leUnits(std::string_view(header).substr(2))), "\n",
                                        gbk("商机助理")));
        // Without the expected header, the body starts after the third LF unit of the file.
        bodyStart = afterLines(units, u"\n", 3);
        if (bodyStart == std::u16string::npos) return;
    }
    std::u16string_view body = std::u16string_view(units).substr(bodyStart);
    // The single final zero unit is removed before splitting, so the last line is not checked
    // against it. When it is missing, that is reported and the body is split as it stands.
    if (body.empty() || body.back() != u'\0')
        sink.fileProblem(gbk("文件末尾缺少结束的零字符（00 00）"));
    else
        body.remove_suffix(1);
    forEachLine(body, std::u16string_view(u"\r\n"), [&](int n, std::u16string_view line, bool ended) {
        PackageRecord<char16_t> r;
        r.kind = OutputKind::BusinessAssistant;
        r.number = n;
        // Any zero unit still inside a line is a stray one, because the final zero was removed
        // above.
        if (line.find(u'\0') != std::u16string_view::npos) r.issues.push_back(gbk("含有零字符（00 00）"));
        if (!validUtf16(line)) r.issues.push_back(gbk("含有无效的 UTF-16 代理项"));
        readRecord(r, line, ended);
        sink.record(r);
    });
}

}  // namespace

template <typename Char>
bool PackageRecord<Char>::whole() const {
    return fields.size() == packageColumns(kind).size();
}

template <typename Char>
const PackageField<Char>* PackageRecord<Char>::field(std::string_view name) const {
    const std::size_t at = packageColumnIndex(kind, name);
    // Both bounds are checked: an index past the table means the kind has no such column, and one
    // past fields means the record is shorter.
    return at < fields.size() && at < packageColumns(kind).size() ? &fields[at] : nullptr;
}

template <typename Char>
std::string PackageRecord<Char>::text(std::string_view name) const {
    const PackageField<Char>* f = field(name);
    return f ? toGbk(f->value) : std::string();
}

template <typename Char>
std::string PackageRecord<Char>::offerId() const {
    if (kind == OutputKind::BusinessAssistant) return {};
    const std::size_t columnCount = packageColumns(kind).size();
    const std::size_t numIdAt = packageColumnIndex(kind, "num_id");
    if (numIdAt >= columnCount) return {};
    // A whole record's num_id is returned as it stands, without the digit test.
    if (whole()) return toGbk(fields[numIdAt].value);
    auto idAt = [&](std::size_t i) -> std::string {
        if (i >= fields.size()) return {};
        const std::string v = toGbk(fields[i].value);
        // When fields are missing or extra, a candidate counts only if it is all digits and at
        // least five long.
        const bool digits = v.size() >= 5 && v.find_first_not_of("0123456789") == std::string::npos;
        return digits ? v : std::string();
    };
    const std::string fromStart = idAt(numIdAt);
    // This is the position num_id has when every lost or extra field lies before it. Example: with
    // 40 columns and num_id at index 30, fromEndIndex is 10, so a 38-field record also tries field
    // 28.
    const std::size_t fromEndIndex = columnCount - numIdAt;  // how far from the end
    const std::string fromEnd = fields.size() >= fromEndIndex ? idAt(fields.size() - fromEndIndex) : std::string();
    // Two IDs that disagree give none rather than a guess.
    if (!fromStart.empty() && !fromEnd.empty() && fromStart != fromEnd) return {};
    return fromStart.empty() ? fromEnd : fromStart;
}

// The member definitions live only in this file, so both layouts are instantiated here.
template struct PackageRecord<char>;
template struct PackageRecord<char16_t>;

OutputKind readPackageRecords(std::string_view bytes, PackageRecordSink& sink) {
    // Only the FF FE mark picks the Business layout; anything else, even empty input, is read as
    // Taobao.
    if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0) {
        readBusiness(bytes, sink);
        return OutputKind::BusinessAssistant;
    }
    readTaobao(bytes, sink);
    return OutputKind::TaobaoAssistant;
}

}  // namespace caixing::copyrun
