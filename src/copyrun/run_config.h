// RunConfig: the settings a copy run works with, taken once when it starts. The
// settings page may change CopySettings at any time; a run never reads them again
// after its start, so a package, its pictures and the end of the run all follow
// the settings the run began with. The run's journal stores the value, so a
// resumed run goes on with it too.
#pragma once

#include <string>

#include "copyrun/copy_settings.h"
#include "copyrun/price_rule.h"

namespace caixing::copyrun {

struct RunConfig {
    OutputKind kind = OutputKind::Unset;
    std::string savePath;       // the package file (GBK)
    std::string pictureFolder;  // saveDirectory + saveBaseName at the start (GBK)
    bool downloadDescriptionPictures = false;
    bool taobaoSpaceOnly = false;
    PictureFailurePolicy pictureFailurePolicy = PictureFailurePolicy::Unset;
    HyperlinkPolicy hyperlinkPolicy = HyperlinkPolicy::Unset;
    std::string replacementLink;  // GBK
    PriceRule priceRule;
    bool checkAfterRun = false;
    bool compressMainPictures = true;  // re-encode main pictures over 3 MB
    friend bool operator==(const RunConfig&, const RunConfig&) = default;
};

// The settings as they are now, as one value.
RunConfig takeRunConfig(const CopySettings& settings);

}  // namespace caixing::copyrun
