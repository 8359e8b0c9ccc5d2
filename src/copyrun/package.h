// The data package: one record per copied item, and the file written at the end
// of a run, in the layout of the Taobao Assistant 5.x (comma-separated, GBK) or of
// the Business Assistant (tab-separated, UTF-16LE).
//
// While a run lasts, the quotes that enclose a field are written as the marker
// "|*|"; writePackage turns every marker of the text into a quote character.
#pragma once

#include "copyrun/copy_settings.h"
#include "copyrun/offer_fields.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace caixing::copyrun {

// One column of a package: its name and label (UTF-8, as the header holds them
// before conversion), whether its values are enclosed in quotes, and the value
// every record holds there unless the writer sets one.
struct PackageColumn {
    std::string_view name, label;
    bool quoted;
    std::string_view fixed = {};
};
// The columns of the kind's records in order: 25 for BusinessAssistant, else 48.
std::span<const PackageColumn> packageColumns(OutputKind kind);
// The position of the column named name among packageColumns(kind); the column
// count when the kind has none of that name. The record writer and the package
// reader (package_records.h) both find columns this way, so they read one table.
std::size_t packageColumnIndex(OutputKind kind, std::string_view name);

// Builds one record of kind by column name: every column holds its fixed value
// until set, and a quoted column's value is enclosed in the quote marker. The
// values are viewed, not copied: they must live until finish().
class PackageRecordWriter {
public:
    explicit PackageRecordWriter(OutputKind kind);
    // A name the kind's table does not have throws std::out_of_range (a caller's
    // mistake, never the data's).
    PackageRecordWriter& set(std::string_view name, std::string_view value);
    // The record: GBK, with quote markers, ending in "\r\n".
    std::string finish() const;

private:
    OutputKind kind_;
    std::span<const PackageColumn> columns_;
    char separator_;
    std::vector<std::string_view> values_;
};

// The fixed three-line header of the Taobao Assistant package: 1,003 GBK bytes.
const std::string& taobaoHeader();
// The fixed header of the Business Assistant package: FF FE and 542 UTF-16LE
// code units (1,086 bytes), lines ending in "\n" alone.
const std::string& businessHeader();

// One record (GBK, with quote markers, ending in "\r\n"): 25 tab-separated fields
// when kind is BusinessAssistant, else 48 comma-separated fields. Values are
// inserted as they are, except that quote characters in the title are doubled
// (the escaped form inside a quoted field).
std::string buildRecord(const OfferFields& f, std::string_view offerId,
                        std::string_view descriptionText, std::string_view mainPictureText,
                        OutputKind kind);

// Where the description's value stands in a record that buildRecord made for
// kind (between the quote markers of its field).
struct DescriptionSpan {
    std::size_t offset = 0, length = 0;
};
// Nothing when the record does not have that shape.
std::optional<DescriptionSpan> descriptionSpan(std::string_view record, OutputKind kind);

// Leftovers of runs that were killed or replaced, removed by a run that holds
// the package (its lock): the temporary files of the package write beside
// savePath (its file name + ".tmp…"), and the main pictures in pictureFolder
// (md5 stem + ".tbi" / ".ali") that no record of packageText names. Return how
// many files went.
int removeStaleTemporaries(const std::string& savePath);
int removeUnreferencedMainPictures(std::string_view packageText, const std::string& pictureFolder);

struct WriteResult {
    bool ok;
    std::string error;  // GBK text saying why the file was not written; empty when ok
};
// Writes the package file at savePath (GBK path): the header of kind, then
// packageText with every "|*|" turned into a quote; for BusinessAssistant the text
// is converted to UTF-16LE and followed by one zero code unit. The file is written
// to a temporary file and renamed, so savePath never holds half a package. The
// folder must exist.
WriteResult writePackage(std::string_view packageText, OutputKind kind,
                         const std::string& savePath);

}  // namespace caixing::copyrun
