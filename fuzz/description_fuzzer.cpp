// A description from a reply, cleaned and run through both picture passes with
// the network stubbed: no crash, the clean-up's promises hold (one line, no
// ASCII comma, every quote doubled), files go only into the item's picture
// folder, and on small texts the picture patterns find what the engine alone
// finds. The first byte picks the options and which downloads come back empty.
#include "copyrun/run_config.h"
#include "copyrun/description.h"
#include "copyrun/pictures.h"
#include "pattern/pattern_matcher.h"
#include "pattern/search_plan.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace caixing;

void checkCleaned(const std::string& d) {
    if (d.find(',') != std::string::npos || d.find('\n') != std::string::npos) std::abort();
    for (std::size_t i = 0; i < d.size();) {
        if (d[i] != '"') {
            ++i;
            continue;
        }
        std::size_t run = 0;
        while (i < d.size() && d[i] == '"') ++i, ++run;
        if (run % 2 != 0) std::abort();
    }
}

std::vector<std::string> groups(std::string_view pattern, const std::string& text) {
    pattern::PatternMatcher m;
    m.create(pattern);
    std::vector<std::string> out;
    for (int i = 1; i <= m.execute(text); ++i) out.push_back(m.matchText(i) + "|" + m.subMatchText(i, 1));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t options = data[0];
    const std::string_view details(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string description = copyrun::cleanDescriptionText(details);
    checkCleaned(description);

    if (description.size() <= 2048) {
        for (std::string_view p : {copyrun::kTagPicturePattern, copyrun::kBackgroundPicturePattern}) {
            const auto planned = groups(p, description);
            pattern::detail::setPlansEnabled(false);
            const auto alone = groups(p, description);
            pattern::detail::setPlansEnabled(true);
            if (planned != alone) std::abort();
        }
    }

    copyrun::RunConfig config;
    config.taobaoSpaceOnly = (options & 1) != 0;
    const copyrun::PictureFailurePolicy policies[] = {copyrun::PictureFailurePolicy::Keep,
                                                      copyrun::PictureFailurePolicy::Delete,
                                                      copyrun::PictureFailurePolicy::RetryThenDelete};
    config.pictureFailurePolicy = policies[(options >> 1) % 3];
    const std::string folder = "/pictures/items";
    copyrun::PictureStep step;
    step.threadNumber = 1;
    step.row = 1;
    step.total = 1;
    step.config = &config;
    config.pictureFolder = folder;
    step.log = [](std::string_view) { return true; };
    int fetches = 0;
    step.fetch = [&](const std::string& address, copyrun::PictureUse) -> std::optional<copyrun::Fetched> {
        // Every other download, or every one when the options say so, is empty.
        ++fetches;
        const bool empty = (options & 0x80) != 0 || (address.size() + fetches) % 2 == 0;
        return std::optional<std::string>(empty ? std::string() : std::string("\xFF\xD8\xFF\xE0jpeg", 8));
    };
    step.write = [&](const std::string& path, const copyrun::Fetched&) {
        if (path.compare(0, folder.size() + 1, folder + "/") != 0) std::abort();
        return copyrun::PictureSaved::Written;
    };
    step.createFolder = [&](const std::string& path) {
        if (path.compare(0, folder.size(), folder) != 0) std::abort();
    };
    pattern::PatternMatcher first, second;
    // No hook reports a stop and no stop flag is set: the passes must run to their end.
    if (!copyrun::downloadDescriptionPictures(description, "t", step, first, second)) std::abort();
    return 0;
}
