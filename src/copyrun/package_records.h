// Reading a data package back into records, as the desk tool would import it.
//
// The kind is recognised by the first bytes (FF FE: the Business Assistant's
// UTF-16LE layout, else the Taobao Assistant's GBK layout). The reader checks the
// form of the file: the header bytes, the encoding (GBK bytes that survive a round
// trip through Unicode; UTF-16LE with no stray zero unit and the zero unit at the
// end), and every record's line end, column count and quoting. Fields are found
// by column name through the writer's table (packageColumnIndex), so writer and
// reader read one table. What the fields name (picture files, local links) is
// the package check's business.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "copyrun/copy_settings.h"

namespace caixing::copyrun {

// One field of a record: its value with the enclosing quotes removed and doubled
// quotes made single, and whether it was enclosed in quotes.
template <typename Char>
struct PackageField {
    std::basic_string<Char> value;
    bool quoted = false;
};

// One record as read. Char is char (GBK) for the Taobao Assistant's layout and
// char16_t (UTF-16) for the Business Assistant's: fields stay in the file's
// encoding, and only what a message or a path needs is converted.
template <typename Char>
struct PackageRecord {
    OutputKind kind = OutputKind::Unset;
    int number = 0;  // 1-based
    std::vector<PackageField<Char>> fields;
    std::vector<std::string> issues;  // GBK: what is wrong with its form, in the order found

    // The record has as many fields as its kind has columns, so every field
    // stands where the table puts it.
    bool whole() const;
    // The field of the column called name, counted from the start of the record;
    // nullptr when the kind has no such column or the record is shorter.
    const PackageField<Char>* field(std::string_view name) const;
    // field(name)'s value in GBK; empty when there is no such field.
    std::string text(std::string_view name) const;
    // The offer ID a Taobao record names (its num_id column). When columns are
    // missing or extra it is looked for counting from either end; a value that is
    // no ID, or two that disagree, name none rather than a wrong one. A Business
    // record names none (its offerId column always holds 0).
    std::string offerId() const;
};

// Receives what the reader finds, in the order of the file.
class PackageRecordSink {
public:
    // A problem of the file as a whole (GBK).
    virtual void fileProblem(std::string message) = 0;
    virtual void record(PackageRecord<char>& record) = 0;
    virtual void record(PackageRecord<char16_t>& record) = 0;

protected:
    ~PackageRecordSink() = default;
};

// Reads the bytes of a whole package file; returns its kind (TaobaoAssistant or
// BusinessAssistant). A header that is not the writer's is a file problem; its
// records are read after its third line, and when it has no three lines there
// are none.
OutputKind readPackageRecords(std::string_view bytes, PackageRecordSink& sink);

}  // namespace caixing::copyrun
