// The data package: one record per copied item, and the file written at the end
// of a run, in the layout of the Taobao Assistant 5.x (comma-separated, GBK) or of
// the Business Assistant (tab-separated, UTF-16LE).
//
// While a run lasts, the quotes that enclose a field are written as the marker
// "|*|"; writePackage turns every marker of the text into a quote character.
#pragma once

#include "copyrun/copy_settings.h"
#include "copyrun/offer_fields.h"

#include <span>
#include <string>
#include <string_view>

namespace caixing::copyrun {

// One column of a package: its name and label (UTF-8, as the header holds them
// before conversion) and whether its values are enclosed in quotes.
struct PackageColumn {
    std::string_view name, label;
    bool quoted;
};
// The columns of the kind's records in order: 25 for BusinessAssistant, else 48.
std::span<const PackageColumn> packageColumns(OutputKind kind);
// The position of the column named name among packageColumns(kind); the column
// count when the kind has none of that name. The package check finds its columns
// this way, so writer and checker read one table.
std::size_t packageColumnIndex(OutputKind kind, std::string_view name);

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
