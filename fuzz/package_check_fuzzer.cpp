// Any bytes as a data package: the check reads them without crashing, and what
// it reports holds together (a report it could read has a kind, every problem
// names a record within the file or the file as a whole, the exit code matches).
// The check only reads: main pictures are looked up in the (missing) picture
// folder beside the scratch file, local links wherever they point.
#include "copyrun/package_check.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace {

const std::string& scratchFile() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/caixing-package-fuzz-" + std::to_string(getpid()) +
               ".csv";
    }();
    static const bool removedAtExit = [] { return std::atexit([] { std::remove(path.c_str()); }) == 0; }();
    (void)removedAtExit;
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace caixing::copyrun;
    const std::string& path = scratchFile();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const PackageReport report = checkPackage(path);
    if (!report.readable) std::abort();  // the file was just written
    if (report.kind == OutputKind::Unset) std::abort();
    for (const PackageProblem& p : report.problems) {
        if (p.record < 0 || p.record > report.records) std::abort();
        if (problemLine(p).empty()) std::abort();
    }
    if (exitCode(report) != (report.problems.empty() ? 0 : 1)) std::abort();
    if (summaryLine(report).empty()) std::abort();
    return 0;
}
