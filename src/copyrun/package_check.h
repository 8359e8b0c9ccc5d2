// The package check: reads a data package as the desk tool would import it and
// lists what would go wrong, without changing anything.
//
// The record reader (package_records.h) checks the form of the file: its kind,
// header, encoding, and every record's line end, column count and quoting. The
// check adds the facts of the files the records name: that every main picture
// lies in the picture folder, is not empty and holds a picture by its first
// bytes; and that every "file://" link of a description leads to a file that is
// not empty and whose first bytes match its extension.
#pragma once

#include <string>
#include <vector>

#include "copyrun/copy_settings.h"

namespace caixing::copyrun {

struct PackageProblem {
    int record = 0;         // 1-based record number; 0: the file as a whole
    std::string offerId;    // GBK; empty when the record names none
    std::string title;      // GBK; empty when the record names none
    std::string message;    // GBK
};

struct PackageReport {
    bool readable = false;
    std::string error;  // GBK: why the file could not be read
    OutputKind kind = OutputKind::Unset;
    int records = 0;
    int pictures = 0;  // distinct picture files looked at
    int links = 0;     // local links in descriptions
    std::vector<PackageProblem> problems;
    // What imports but shows badly: main pictures under 700 x 700 (no zoom on the
    // item page) and pictures over 3 MB (refused by the picture space). They do
    // not change the exit code.
    std::vector<PackageProblem> warnings;
};

// Checks the package at gbkPath; the picture folder is the package path up to
// the first "." of its file name. Never fails: an unreadable file gives a report
// with readable false.
PackageReport checkPackage(const std::string& gbkPath);

// "第 3 条记录（ID 600000000003，标题 …）：…", or "数据包：…" for the whole
// file (GBK, no line end).
std::string problemLine(const PackageProblem& problem);
// One line that sums the report up (GBK, no line end); the warnings are counted
// at its end when there are any.
std::string summaryLine(const PackageReport& report);
// 0 clean, 1 problems found, 2 the file could not be read.
int exitCode(const PackageReport& report);

}  // namespace caixing::copyrun
