// The settings file (options.ini in the settings folder, platform/run_folders.h): loading it into the settings
// page and CopySettings at start-up, and saving the page when the user presses
// "保存配置". The file is a private-profile INI file in GBK; the page's texts are
// GBK as well.
#pragma once

#include "copyrun/copy_settings.h"

#include <optional>
#include <filesystem>
#include <string>

namespace caixing::copyrun {

// The state of the settings page's controls. The defaults are the page's designed
// state, which shows only when the file holds an unrecognised "fall" or "qcl".
struct SettingsPage {
    bool download = false;           // 选择框6 "下载描述图片"
    bool taobaoOnly = false;         // 选择框7 "只下载淘宝空间图片"
    bool taobaoOnlyEnabled = false;  // 选择框7 enabled (set by load only)
    int comboIndex = -1;             // 组合框1 selection: 0..2, -1 none
    std::string comboText;           // 组合框1 text
    enum Radio { None, Keep, Remove, Replace } hyperlink = None;  // 单选框5 / 4 / 3
    std::string replacementLink;                                  // 编辑框4
    bool businessAssistant = false;                               // 单选框1
    bool taobaoAssistant = true;                                  // 单选框2

    // Beyond the designed page, in sections of their own that older files lack
    // ([PRICE], [EXTRA]); a file without them loads these defaults.
    bool priceRuleOn = false;          // "启用价格规则"
    std::string priceFactor = "1";     // the numbers as typed (ASCII)
    std::string priceAddend = "0";
    std::string priceFloor = "0";
    int priceRounding = 0;             // PriceRounding 0..3 (anything else: invalid)
    bool skipDuplicates = false;       // "跳过重复宝贝"
    bool checkAfterRun = false;        // "生成后检查数据包"
    bool onlyNew = false;              // "只复制新宝贝"
    bool compressMainPictures = true;  // "压缩超过 3 MB 的主图"
};

// The price rule that the page's group stands for; nothing when one of its numbers
// is not a valid decimal or lies outside the limits (factor above 0 up to 100,
// addend -1,000,000..1,000,000, floor 0..1,000,000). Off when the group is off.
std::optional<PriceRule> priceRuleOf(const SettingsPage& page);
// Why priceRuleOf gives nothing (GBK, e.g. "倍数“1,3”不是数字"); empty when it
// gives a rule.
std::string priceRuleProblem(const SettingsPage& page);

// The three items of the failure-policy combo box (GBK), index 0..2 for the
// stored numbers 1..3.
const std::string& failurePolicyItem(int index);
// The hyperlink policy that a page radio state stands for (None -> Unset).
HyperlinkPolicy hyperlinkPolicyOf(SettingsPage::Radio radio);

// Fills page and settings from the file at iniPath (missing file, section or key:
// the defaults). Sets the live fields of settings to what the page then shows,
// and pictureFailurePolicy / outputKind as the file says. A price rule with an
// invalid number is loaded as off.
void loadSettings(const std::filesystem::path& iniPath, SettingsPage& page, CopySettings& settings);

enum class SaveOutcome {
    Saved,              // "已经保存！"
    NeedFailurePolicy,  // "请设置图片下载失败处理方式": stopped after download and taobao_only
    NeedReplacementLink,  // "请填写待替换链接！": stopped after qcl=3
    WriteFailed,          // every step ran, but a write to the file failed
};
// Writes the page to the file key by key, stopping early as the outcomes say (what
// was written before a stop stays). Creates the folder of iniPath when missing.
// Sets pictureFailurePolicy and outputKind of settings when it reaches their step.
// The [PRICE] and [EXTRA] keys come last and only where they differ from the file
// (a missing key reads as its default), so a file saved with these options at
// their defaults keeps the bytes it had.
SaveOutcome saveSettings(const std::filesystem::path& iniPath, const SettingsPage& page,
                         CopySettings& settings);

// The outcome's message (GBK), as the settings page shows it.
std::string saveOutcomeMessage(SaveOutcome outcome);

}  // namespace caixing::copyrun
