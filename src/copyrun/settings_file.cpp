/*
 * Moves the settings between the INI file, the settings page state and CopySettings. loadSettings
 * reads each key, maps its stored code to the page's controls and passes the same value on to
 * CopySettings. saveSettings writes the page back key by key in a fixed order and returns early
 * when the failure policy or the replacement link is missing. It writes the [PRICE] and [EXTRA]
 * keys only where they differ from the file. priceRuleProblem checks the price numbers, and
 * priceRuleOf builds a rule only when that check finds no problem.
 */
#include "copyrun/settings_file.h"

#include "platform/output_location.h"
#include "platform/profile_file.h"
#include "platform/run_folders.h"
#include "text/bytes.h"
#include "text/codepage.h"

#include <array>

namespace caixing::copyrun {
namespace {

// Section names in the file. The picture and hyperlink keys share the first section.
constexpr std::string_view kPictures = "DL_PIC";
constexpr std::string_view kSave = "SAVE";
constexpr std::string_view kPrice = "PRICE";
constexpr std::string_view kExtra = "EXTRA";

// Booleans in the picture section are stored as these GBK words, not as "1"/"0". Loading compares
// against yes(), so any other text, an empty value included, reads as false.
const std::string& yes() {
    static const std::string text = text::gbk("真");
    return text;
}
const std::string& no() {
    static const std::string text = text::gbk("假");
    return text;
}

// Creates the folder that holds path (and its parents) when it does not exist.
void ensureFolderOf(const std::filesystem::path& path) {
    // A bare file name has no parent, and a parent that is the root needs no folder made, so both
    // cases are skipped.
    if (path.has_parent_path() && path.parent_path() != path.root_path()) platform::ensureFolder(path.parent_path());
}

}  // namespace

const std::string& failurePolicyItem(int index) {
    static const std::array<std::string, 3> items = {text::gbk("保持不变"), text::gbk("删除图片"),
                                                     text::gbk("重新下载 仍失败删除")};
    // at() throws std::out_of_range outside 0..2. Load calls this only after mapping to 0..2, and
    // the save loop only with 0..2.
    return items.at(static_cast<std::size_t>(index));
}

HyperlinkPolicy hyperlinkPolicyOf(SettingsPage::Radio radio) {
    switch (radio) {
        case SettingsPage::Keep:
            return HyperlinkPolicy::Keep;
        case SettingsPage::Remove:
            return HyperlinkPolicy::Remove;
        case SettingsPage::Replace:
            return HyperlinkPolicy::Replace;
        case SettingsPage::None:
            break;
    }
    return HyperlinkPolicy::Unset;
}

void loadSettings(const std::filesystem::path& iniPath, SettingsPage& page, CopySettings& settings) {
    // Every key comes from iniPath. An empty result takes the default branch in the steps below.
    auto read = [&](std::string_view section, std::string_view key) {
        return platform::readProfileString(section, key, iniPath);
    };

    page.download = read(kPictures, "download") == yes();
    settings.setDownloadDescriptionPictures(page.download);

    page.taobaoOnly = read(kPictures, "taobao_only") == yes();
    // The taobao-only box is usable only while downloading is on.
    page.taobaoOnlyEnabled = page.download;
    settings.setTaobaoSpaceOnly(page.taobaoOnly);

    const std::string fall = read(kPictures, "fall");
    int index = -1;
    // Stored numbers 1..3 map to combo indexes 0..2, and an empty value counts as "3". For
    // example, "1" gives index 0. Any other text leaves index at -1.
    if (fall.empty() || fall == "3")
        index = 2;
    else if (fall == "1")
        index = 0;
    else if (fall == "2")
        index = 1;
    // With an unknown code, the combo keeps its defaults and the settings' failure policy is not
    // touched.
    if (index >= 0) {
        page.comboIndex = index;
        page.comboText = failurePolicyItem(index);
        // The policy's value is the stored number: index 0 gives 1.
        settings.setPictureFailurePolicy(static_cast<PictureFailurePolicy>(index + 1));
    }

    const std::string qcl = read(kPictures, "qcl");
    // An empty value counts as "2" (Remove). An unknown code leaves hyperlink at its default None,
    // which becomes Unset in the next step.
    if (qcl.empty() || qcl == "2")
        page.hyperlink = SettingsPage::Remove;
    else if (qcl == "1")
        page.hyperlink = SettingsPage::Keep;
    else if (qcl == "3")
        page.hyperlink = SettingsPage::Replace;
    settings.setHyperlinkPolicy(hyperlinkPolicyOf(page.hyperlink));

    page.replacementLink = read(kPictures, "qcllr");
    settings.setReplacementLink(page.replacementLink);

    // Only "4" selects the business assistant; anything else, empty included, selects the taobao
    // assistant. Save writes "4" or "5".
    const bool business = read(kSave, "type") == "4";
    page.businessAssistant = business;
    page.taobaoAssistant = !business;
    settings.setOutputKind(business ? OutputKind::BusinessAssistant : OutputKind::TaobaoAssistant);

    // An absent or empty key takes the same default that SettingsPage declares, so old files
    // without [PRICE] load the page defaults.
    auto readOr = [&](std::string_view section, std::string_view key, std::string fallback) {
        std::string value = read(section, key);
        return value.empty() ? fallback : value;
    };
    page.priceRuleOn = read(kPrice, "on") == "1";
    page.priceFactor = readOr(kPrice, "factor", "1");
    page.priceAddend = readOr(kPrice, "addend", "0");
    page.priceFloor = readOr(kPrice, "floor", "0");
    page.priceRounding = text::readInt(read(kPrice, "rounding"));  // outside 0..3: the rule is off
    // If a number is invalid, priceRuleOf gives nothing and a default PriceRule{} is set. The
    // problem text is kept only while the rule is on, so an off rule with bad numbers reports
    // nothing.
    settings.setPriceRule(priceRuleOf(page).value_or(PriceRule{}));
    settings.setPriceRuleProblem(page.priceRuleOn ? priceRuleProblem(page) : std::string());
    page.skipDuplicates = read(kExtra, "skip_duplicates") == "1";
    settings.setSkipDuplicates(page.skipDuplicates);
    page.onlyNew = read(kExtra, "only_new") == "1";
    settings.setOnlyNew(page.onlyNew);
    page.checkAfterRun = read(kExtra, "check_after_run") == "1";
    settings.setCheckAfterRun(page.checkAfterRun);
    // This option defaults to on: only an explicit "0" turns it off.
    page.compressMainPictures = read(kExtra, "compress_main_pictures") != "0";
    settings.setCompressMainPictures(page.compressMainPictures);
}

// Checks run in the order factor, addend, floor, rounding, and only the first problem found is
// returned. Limits are compared in Decimal units, and the floor's upper limit is the addend's
// kMaxAddend.
std::string priceRuleProblem(const SettingsPage& page) {
    auto quoted = [](std::string_view name, const std::string& value) {
        return text::gbk(name) + text::gbk("“") + value + text::gbk("”");
    };
    const std::optional<Decimal> factor = parseDecimal(page.priceFactor);
    const std::optional<Decimal> addend = parseDecimal(page.priceAddend);
    const std::optional<Decimal> floor = parseDecimal(page.priceFloor);
    if (!factor) return quoted("倍数", page.priceFactor) + text::gbk("不是数字");
    if (factor->units <= 0 || factor->units > kMaxFactor.units)
        return quoted("倍数", page.priceFactor) + text::gbk("要大于 0，不超过 100");
    if (!addend) return quoted("加价", page.priceAddend) + text::gbk("不是数字");
    if (addend->units < -kMaxAddend.units || addend->units > kMaxAddend.units)
        return quoted("加价", page.priceAddend) + text::gbk("要在 -1000000 到 1000000 之间");
    if (!floor) return quoted("最低价", page.priceFloor) + text::gbk("不是数字");
    if (floor->units < 0 || floor->units > kMaxAddend.units)
        return quoted("最低价", page.priceFloor) + text::gbk("要在 0 到 1000000 之间");
    if (page.priceRounding < 0 || page.priceRounding > 3) return text::gbk("取整方式不明");
    return {};
}

std::optional<PriceRule> priceRuleOf(const SettingsPage& page) {
    // An empty problem means all three numbers parse and the rounding lies in 0..3. The
    // dereferences and the enum cast below depend on that.
    if (!priceRuleProblem(page).empty()) return std::nullopt;
    return PriceRule{page.priceRuleOn, *parseDecimal(page.priceFactor), *parseDecimal(page.priceAddend),
                     static_cast<PriceRounding>(page.priceRounding), *parseDecimal(page.priceFloor)};
}

SaveOutcome saveSettings(const std::filesystem::path& iniPath, const SettingsPage& page,
                         CopySettings& settings) {
    // The folder is made first so that the writes that follow have somewhere to go.
    ensureFolderOf(iniPath);
    bool allWritten = true;
    auto write = [&](std::string_view section, std::string_view key, std::string_view value) {
        // A failed write does not stop the save. Later keys are still tried, and the result
        // becomes WriteFailed at the end.
        if (!platform::writeProfileString(section, key, value, iniPath)) allWritten = false;
    };

    write(kPictures, "download", page.download ? yes() : no());
    write(kPictures, "taobao_only", page.taobaoOnly ? yes() : no());

    // By this point download and taobao_only are already in the file, and they stay there.
    if (page.comboText.empty()) return SaveOutcome::NeedFailurePolicy;
    // A comboText that matches no item writes no "fall" key and keeps the current policy, and
    // saving goes on. The item at index 1 writes "fall=2".
    for (int i = 0; i < 3; ++i) {
        if (page.comboText == failurePolicyItem(i)) {
            write(kPictures, "fall", text::dec(i + 1));
            settings.setPictureFailurePolicy(static_cast<PictureFailurePolicy>(i + 1));
            break;
        }
    }

    if (page.hyperlink == SettingsPage::Keep) {
        write(kPictures, "qcl", "1");
    } else if (page.hyperlink == SettingsPage::Remove) {
        write(kPictures, "qcl", "2");
    } else {
        write(kPictures, "qcl", "3");
        if (page.replacementLink.empty()) return SaveOutcome::NeedReplacementLink;
        // The link is written only for Replace, so under Keep or Remove an earlier qcllr stays in
        // the file.
        write(kPictures, "qcllr", page.replacementLink);
    }

    write(kSave, "type", page.businessAssistant ? "4" : "5");
    settings.setOutputKind(page.businessAssistant ? OutputKind::BusinessAssistant
                                                  : OutputKind::TaobaoAssistant);

    // Keys that the file lacks and whose value is the default stay unwritten.
    auto writeChanged = [&](std::string_view section, std::string_view key, const std::string& value,
                            std::string_view fallback) {
        // Example: a file with no factor key and a page factor of "1" writes nothing, while "1.5"
        // is written. Each fallback must match load's default; compress uses "1" because load
        // treats everything but "0" as on.
        const std::string stored = platform::readProfileString(section, key, iniPath);
        if (stored == value || (stored.empty() && value == fallback)) return;
        write(section, key, value);
    };
    writeChanged(kPrice, "on", page.priceRuleOn ? "1" : "0", "0");
    writeChanged(kPrice, "factor", page.priceFactor, "1");
    writeChanged(kPrice, "addend", page.priceAddend, "0");
    // The rounding is written as its decimal text even when it lies outside 0..3.
    writeChanged(kPrice, "rounding", text::dec(page.priceRounding), "0");
    writeChanged(kPrice, "floor", page.priceFloor, "0");
    writeChanged(kExtra, "skip_duplicates", page.skipDuplicates ? "1" : "0", "0");
    writeChanged(kExtra, "only_new", page.onlyNew ? "1" : "0", "0");
    writeChanged(kExtra, "check_after_run", page.checkAfterRun ? "1" : "0", "0");
    writeChanged(kExtra, "compress_main_pictures", page.compressMainPictures ? "1" : "0", "1");
    return allWritten ? SaveOutcome::Saved : SaveOutcome::WriteFailed;
}

std::string saveOutcomeMessage(SaveOutcome outcome) {
    switch (outcome) {
        case SaveOutcome::Saved:
            return text::gbk("已经保存！");
        case SaveOutcome::NeedFailurePolicy:
            return text::gbk("请设置图片下载失败处理方式");
        case SaveOutcome::NeedReplacementLink:
            return text::gbk("请填写待替换链接！");
        case SaveOutcome::WriteFailed:
            return text::gbk("配置文件写入失败，设置未能保存！");
    }
    // Reached only by a value outside the enum's cases.
    return {};
}

}  // namespace caixing::copyrun
