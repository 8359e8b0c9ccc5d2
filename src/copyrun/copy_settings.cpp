#include "copyrun/copy_settings.h"

namespace caixing::copyrun {

std::string CopySettings::replacementLink() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return replacementLink_;
}

void CopySettings::setReplacementLink(std::string_view link) {
    std::lock_guard<std::mutex> lock(mutex_);
    replacementLink_.assign(link);
}

std::string CopySettings::savePath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return location_.savePath;
}

void CopySettings::setSavePath(std::string_view path) {
    std::lock_guard<std::mutex> lock(mutex_);
    location_.savePath.assign(path);
}

void CopySettings::setSavePathAndDerive(std::string_view path) {
    platform::OutputLocation derived = platform::deriveOutputLocation(path);
    std::lock_guard<std::mutex> lock(mutex_);
    location_ = std::move(derived);
}

std::string CopySettings::saveDirectory() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return location_.saveDirectory;
}

std::string CopySettings::saveBaseName() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return location_.saveBaseName;
}

platform::OutputLocation CopySettings::outputLocation() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return location_;
}

PriceRule CopySettings::priceRule() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return priceRule_;
}

void CopySettings::setPriceRule(const PriceRule& rule) {
    std::lock_guard<std::mutex> lock(mutex_);
    priceRule_ = rule;
}

}  // namespace caixing::copyrun
