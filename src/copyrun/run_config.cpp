/*
 * Builds the RunConfig a copy run keeps from its start by reading each value from CopySettings
 * once; the picture folder is taken from the same OutputLocation as the package path.
 */
#include "copyrun/run_config.h"

#include "platform/output_location.h"

namespace caixing::copyrun {

RunConfig takeRunConfig(const CopySettings& settings) {
    RunConfig config;
    config.kind = settings.outputKind();
    // The three location values together, so the package and its pictures agree.
    const platform::OutputLocation location = settings.outputLocation();
    config.savePath = location.savePath;
    // Plain text concatenation of directory and base name; parseRun derives the folder the same
    // way for journals that store no settings.
    config.pictureFolder = location.saveDirectory + location.saveBaseName;
    config.downloadDescriptionPictures = settings.downloadDescriptionPictures();
    config.taobaoSpaceOnly = settings.taobaoSpaceOnly();
    config.pictureFailurePolicy = settings.pictureFailurePolicy();
    config.hyperlinkPolicy = settings.hyperlinkPolicy();
    config.replacementLink = settings.replacementLink();
    config.priceRule = settings.priceRule();
    config.checkAfterRun = settings.checkAfterRun();
    config.compressMainPictures = settings.compressMainPictures();
    return config;
}

}  // namespace caixing::copyrun
