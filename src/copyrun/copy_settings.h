// The copy options and the output location that the copy workers consult.
//
// One instance per process. The settings page sets the live fields on every change
// (saved or not) and workers read them at any time from any thread: each read
// returns one whole value, and no lock spans several fields. pictureFailurePolicy
// and outputKind change only when the settings file is loaded or saved.
#pragma once

#include "copyrun/price_rule.h"
#include "platform/mutex.h"
#include "platform/output_location.h"

#include <atomic>
#include <string>
#include <string_view>

namespace caixing::copyrun {

// The numbers are those the settings file stores; Unset (0) is the value before
// the settings are loaded, or after a load that did not recognise the stored text.
enum class PictureFailurePolicy { Unset = 0, Keep = 1, Delete = 2, RetryThenDelete = 3 };
enum class HyperlinkPolicy { Unset = 0, Keep = 1, Remove = 2, Replace = 3 };
enum class OutputKind { Unset = 0, BusinessAssistant = 4, TaobaoAssistant = 5 };

class CopySettings {
public:
    CopySettings() = default;
    CopySettings(const CopySettings&) = delete;
    CopySettings& operator=(const CopySettings&) = delete;

    // Live fields.
    bool downloadDescriptionPictures() const { return downloadDescriptionPictures_.load(); }
    void setDownloadDescriptionPictures(bool on) { downloadDescriptionPictures_.store(on); }
    bool taobaoSpaceOnly() const { return taobaoSpaceOnly_.load(); }
    void setTaobaoSpaceOnly(bool on) { taobaoSpaceOnly_.store(on); }
    HyperlinkPolicy hyperlinkPolicy() const { return hyperlinkPolicy_.load(); }
    void setHyperlinkPolicy(HyperlinkPolicy policy) { hyperlinkPolicy_.store(policy); }
    std::string replacementLink() const;
    void setReplacementLink(std::string_view link);

    // The output location. setSavePath changes savePath alone (text typed into the
    // path box); setSavePathAndDerive also recomputes saveDirectory and
    // saveBaseName (start-up and a picked file).
    std::string savePath() const;
    void setSavePath(std::string_view path);
    void setSavePathAndDerive(std::string_view path);
    std::string saveDirectory() const;
    std::string saveBaseName() const;
    // The three values read together.
    platform::OutputLocation outputLocation() const;

    // Set by the settings file's load and save only.
    PictureFailurePolicy pictureFailurePolicy() const { return pictureFailurePolicy_.load(); }
    void setPictureFailurePolicy(PictureFailurePolicy policy) {
        pictureFailurePolicy_.store(policy);
    }
    OutputKind outputKind() const { return outputKind_.load(); }
    void setOutputKind(OutputKind kind) { outputKind_.store(kind); }

    // Options beyond the designed page, all off by default and live like the
    // fields above: the price rule (a run takes it once, at its start), skipping
    // offers already in the list when adding, and checking the package after a run.
    PriceRule priceRule() const;
    void setPriceRule(const PriceRule& rule);
    // Why the settings file's rule was left off (GBK); empty when it was read.
    std::string priceRuleProblem() const;
    void setPriceRuleProblem(std::string why);
    bool skipDuplicates() const { return skipDuplicates_.load(); }
    void setSkipDuplicates(bool on) { skipDuplicates_.store(on); }
    bool checkAfterRun() const { return checkAfterRun_.load(); }
    void setCheckAfterRun(bool on) { checkAfterRun_.store(on); }
    // "只复制新宝贝": offers in the copy history are left out when adding.
    bool onlyNew() const { return onlyNew_.load(); }
    void setOnlyNew(bool on) { onlyNew_.store(on); }
    // A main picture over 3 MB is re-encoded as a JPEG under 3 MB; on by default.
    bool compressMainPictures() const { return compressMainPictures_.load(); }
    void setCompressMainPictures(bool on) { compressMainPictures_.store(on); }

private:
    std::atomic<bool> downloadDescriptionPictures_{false};
    std::atomic<bool> taobaoSpaceOnly_{false};
    std::atomic<HyperlinkPolicy> hyperlinkPolicy_{HyperlinkPolicy::Unset};
    std::atomic<PictureFailurePolicy> pictureFailurePolicy_{PictureFailurePolicy::Unset};
    std::atomic<OutputKind> outputKind_{OutputKind::Unset};
    std::atomic<bool> skipDuplicates_{false};
    std::atomic<bool> checkAfterRun_{false};
    std::atomic<bool> onlyNew_{false};
    std::atomic<bool> compressMainPictures_{true};

    mutable platform::Mutex mutex_;
    std::string replacementLink_ GUARDED_BY(mutex_);
    platform::OutputLocation location_ GUARDED_BY(mutex_);
    PriceRule priceRule_ GUARDED_BY(mutex_);
    std::string priceRuleProblem_ GUARDED_BY(mutex_);
};

}  // namespace caixing::copyrun
