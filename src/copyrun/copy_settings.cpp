/*
 * Accessors for the CopySettings fields too large for an atomic. Each takes mutex_ for one read or
 * write and returns a copy, so a worker thread never sees a half-assigned string, rule or
 * location.
 */
#include "copyrun/copy_settings.h"

namespace caixing::copyrun {

std::string CopySettings::replacementLink() const {
    platform::MutexLock lock(mutex_);
    return replacementLink_;
}

void CopySettings::setReplacementLink(std::string_view link) {
    platform::MutexLock lock(mutex_);
    replacementLink_.assign(link);
}

std::string CopySettings::savePath() const {
    platform::MutexLock lock(mutex_);
    return location_.savePath;
}

void CopySettings::setSavePath(std::string_view path) {
    platform::MutexLock lock(mutex_);
    location_.savePath.assign(path);
}

void CopySettings::setSavePathAndDerive(std::string_view path) {
    // The location is derived before the lock is taken, so readers wait only for the assignment
    // and not for deriveOutputLocation.
    platform::OutputLocation derived = platform::deriveOutputLocation(path);
    platform::MutexLock lock(mutex_);
    location_ = std::move(derived);
}

std::string CopySettings::saveDirectory() const {
    platform::MutexLock lock(mutex_);
    return location_.saveDirectory;
}

std::string CopySettings::saveBaseName() const {
    platform::MutexLock lock(mutex_);
    return location_.saveBaseName;
}

platform::OutputLocation CopySettings::outputLocation() const {
    platform::MutexLock lock(mutex_);
    return location_;
}

PriceRule CopySettings::priceRule() const {
    platform::MutexLock lock(mutex_);
    return priceRule_;
}

void CopySettings::setPriceRule(const PriceRule& rule) {
    platform::MutexLock lock(mutex_);
    priceRule_ = rule;
    // Setting a rule clears any stored reason why an earlier rule was left off.
    priceRuleProblem_.clear();
}

std::string CopySettings::priceRuleProblem() const {
    platform::MutexLock lock(mutex_);
    return priceRuleProblem_;
}

void CopySettings::setPriceRuleProblem(std::string why) {
    platform::MutexLock lock(mutex_);
    priceRuleProblem_ = std::move(why);
}

}  // namespace caixing::copyrun
