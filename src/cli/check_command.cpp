// caixing-cli check PACKAGE: checks a data package before it goes into the desk
// tool and prints one line per problem, then a summary.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command.h"
#include "copyrun/package_check.h"
#include "text/codepage.h"

namespace caixing::cli {
namespace {

const char* const kHelp =
    "usage: caixing-cli check PACKAGE\n"
    "\n"
    "Checks a data package (Taobao Assistant .csv or Business Assistant file) the\n"
    "way the desk tool will read it: the header, the encoding (GBK, or UTF-16LE with\n"
    "its byte order mark and closing zero), every record's columns and quotes, the\n"
    "main pictures in the picture folder beside it (PACKAGE up to the first \".\" of\n"
    "its file name) and every file:// link of the descriptions.\n"
    "\n"
    "Prints one line per problem (record number, offer ID, title, what is wrong),\n"
    "then one line per warning (\"提醒：\": a main picture under 700x700, a picture\n"
    "over 3 MB; warnings do not change the exit status), and a summary.\n"
    "Exit status: 0 no problem found, 1 problems found,\n"
    "2 the file cannot be read or bad arguments.\n";

// Takes GBK text from the package check, converts it to UTF-8 and adds the newline. fwrite passes
// the bytes unchanged, so '%' in a title is not read as a format.
void printLine(std::FILE* out, const std::string& gbkText) {
    const std::string utf8 = text::gbkToUtf8(gbkText) + "\n";
    std::fwrite(utf8.data(), 1, utf8.size(), out);
}

int runCheck(const std::vector<std::string>& args) {
    // Help is recognized only as the sole argument; "PACKAGE --help" falls through to the usage
    // error below.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    // Exactly one non-empty argument that does not start with '-' is accepted. Anything else, such
    // as two paths or an unknown option, exits with status 2.
    if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
        std::fputs("usage: caixing-cli check PACKAGE\n(see 'caixing-cli check --help')\n", stderr);
        return 2;
    }
    // The UTF-8 command-line path becomes a GBK path for the core. The report carries the
    // problems, the warnings, whether the file was readable, and what decides the exit code.
    const copyrun::PackageReport report = copyrun::checkPackage(text::utf8ToGbk(args[0]));
    for (const copyrun::PackageProblem& p : report.problems) printLine(stdout, copyrun::problemLine(p));
    for (const copyrun::PackageProblem& p : report.warnings)
        printLine(stdout, text::gbk("提醒：") + copyrun::problemLine(p));
    // The summary goes to stderr when the file could not be read, and to stdout otherwise.
    printLine(report.readable ? stdout : stderr, copyrun::summaryLine(report));
    return copyrun::exitCode(report);
}

// Adds the command to commands() while this file's static objects are initialized, so main() can
// find it by name.
const CommandRegistration registration{
    Command{"check", "check a data package and its pictures before the import", runCheck}};

}  // namespace
}  // namespace caixing::cli
