// The package check over a 1,000-item package with its pictures, in both layouts:
// wall time of checkPackage beside a reference that only does the unavoidable
// reading (the package file whole, the first bytes of every picture file), with
// the ratio and the one-second target. The files are freshly written, so both
// read from the page cache.
//
//   copyrun_check_bench [items] [rounds]   (default 1000 items, best of 3 rounds)

#include "bench_line.h"
#include "copyrun/offer_fields.h"
#include "copyrun/package.h"
#include "copyrun/package_check.h"
#include "copyrun/picture_names.h"
#include "platform/paths.h"
#include "text/codepage.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace caixing;
namespace fs = std::filesystem;

namespace {

constexpr int kMainPictures = 5;
constexpr int kDescriptionPictures = 6;

// Processor time of the process (user + system), which a loaded machine does not
// inflate the way it inflates wall time.
double cpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A picture file of about 4 KB whose first bytes carry the type's signature.
std::string picture(const char* type) {
    std::string head = std::string(type) == "png" ? std::string("\x89PNG\r\n\x1A\n", 8)
                       : std::string(type) == "gif" ? std::string("GIF89a")
                                                     : std::string("\xFF\xD8\xFF\xE0", 4);
    return head + std::string(4096 - head.size(), 'x');
}

// Writes the package and its pictures; returns every picture path (for the reference).
std::vector<std::string> makePackage(const std::string& dir, copyrun::OutputKind kind, int items) {
    const bool business = kind == copyrun::OutputKind::BusinessAssistant;
    const std::string folder = dir + "/pkg";
    fs::create_directories(folder);
    std::vector<std::string> pictures;
    const char* types[] = {"jpg", "png", "gif"};
    std::string packageText;
    for (int i = 0; i < items; ++i) {
        copyrun::OfferFields f;
        f.title = text::gbk("2014新款韩版修身连衣裙 ") + std::to_string(i);
        f.amount = "1000";
        f.productUnitWeight = "0.35";
        f.retailPrice = "69.00";
        const std::string itemFolder = folder + "/item" + std::to_string(i);
        fs::create_directory(itemFolder);
        std::string description = text::gbk("<P>纯棉面料，舒适透气，韩版修身款式，多色可选</P>");
        for (int k = 0; k < kDescriptionPictures; ++k) {
            const char* type = types[k % 3];
            const std::string path = itemFolder + "/" + std::to_string(1000000 + k) + "abcdef01." + type;
            writeFile(path, picture(type));
            pictures.push_back(path);
            description += "<IMG src=\"\"file://" + path + "\"\" />";
            description += std::string(3000, 'a');  // about 20 KB of description per item
        }
        std::string mainText;
        for (int k = 0; k < kMainPictures; ++k) {
            char stem[40];
            std::snprintf(stem, sizeof stem, "%08d%024d", i, k);
            const std::string path = folder + "/" + stem + (business ? ".ali" : ".tbi");
            writeFile(path, picture(types[k % 3]));
            pictures.push_back(path);
            mainText += copyrun::mainPictureEntry(stem, k);
        }
        packageText += copyrun::buildRecord(f, std::to_string(36542000000LL + i), description, mainText, kind);
    }
    copyrun::writePackage(packageText, kind, dir + "/pkg.csv");
    return pictures;
}

// What any check must do at least: read the package and open every picture.
std::size_t reference(const std::string& package, const std::vector<std::string>& pictures) {
    std::string bytes;
    platform::readFile(package, bytes);
    std::size_t sink = bytes.size();
    char head[10];
    for (const std::string& p : pictures) {
        if (std::FILE* in = std::fopen(p.c_str(), "rb")) {
            sink += std::fread(head, 1, sizeof head, in);
            std::fclose(in);
        }
    }
    return sink;
}

}  // namespace

int main(int argc, char** argv) {
    const int items = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const fs::path root = fs::temp_directory_path() / ("caixing-check-bench-" + std::to_string(::getpid()));
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) < 0) load[0] = -1;
    std::printf("%d items, %d main and %d description pictures each; load average %.2f\n", items,
                kMainPictures, kDescriptionPictures, load[0]);
    for (copyrun::OutputKind kind : {copyrun::OutputKind::TaobaoAssistant, copyrun::OutputKind::BusinessAssistant}) {
        const bool business = kind == copyrun::OutputKind::BusinessAssistant;
        const std::string dir = (root / (business ? "business" : "taobao")).string();
        const std::vector<std::string> pictures = makePackage(dir, kind, items);
        const std::string package = dir + "/pkg.csv";
        std::error_code ec;
        const auto size = fs::file_size(package, ec);

        reference(package, pictures);  // both runs from a warm page cache
        double best = 1e9, bestReference = 1e9, bestCpu = 1e9, bestReferenceCpu = 1e9;
        copyrun::PackageReport report;
        std::size_t sink = 0;
        for (int round = 0; round < rounds; ++round) {
            double t0 = now(), c0 = cpu();
            report = copyrun::checkPackage(package);
            double t1 = now(), c1 = cpu();
            sink += reference(package, pictures);
            double t2 = now(), c2 = cpu();
            best = std::min(best, t1 - t0);
            bestReference = std::min(bestReference, t2 - t1);
            bestCpu = std::min(bestCpu, c1 - c0);
            bestReferenceCpu = std::min(bestReferenceCpu, c2 - c1);
        }
        std::printf("check, %-18s %5.1f MB, %5d pictures: ours %8.1f ms  reference %7.1f ms  ratio %5.1f  "
                    "target <= 1000 ms: %s  (%d records, %zu problems)\n",
                    business ? "Business Assistant" : "Taobao Assistant", static_cast<double>(size) / (1 << 20),
                    report.pictures, best * 1e3, bestReference * 1e3, best / bestReference,
                    best <= 1.0 ? "met" : "MISSED", report.records, report.problems.size());
        std::printf("  processor time: ours %8.1f ms  reference %7.1f ms  ratio %5.1f  target <= 1000 ms: %s\n",
                    bestCpu * 1e3, bestReferenceCpu * 1e3, bestCpu / bestReferenceCpu,
                    bestCpu <= 1.0 ? "met" : "MISSED");
        caixing::bench::benchLine(business ? "check_business_ms" : "check_taobao_ms", best * 1e3,
                                  bestReference * 1e3, 1000);
        if (sink == 42) std::printf("\n");
    }
    fs::remove_all(root);
    return 0;
}
