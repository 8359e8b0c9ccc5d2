#include "copyrun/settings_file.h"

#include "platform/output_location.h"
#include "platform/profile_file.h"
#include "platform/run_folders.h"
#include "text/bytes.h"
#include "text/codepage.h"

#include <array>

namespace caixing::copyrun {
namespace {

constexpr std::string_view kPictures = "DL_PIC";
constexpr std::string_view kSave = "SAVE";

const std::string& yes() {
    static const std::string text = text::gbk("真");
    return text;
}
const std::string& no() {
    static const std::string text = text::gbk("假");
    return text;
}

// Creates the folder that holds path (and its parents) when it does not exist.
void ensureFolderOf(const std::string& path) {
    const std::size_t sep = path.rfind(platform::kPathSeparator);
    if (sep == std::string::npos || sep == 0) return;
    platform::ensureFolder(path.substr(0, sep));
}

}  // namespace

const std::string& failurePolicyItem(int index) {
    static const std::array<std::string, 3> items = {text::gbk("保持不变"), text::gbk("删除图片"),
                                                     text::gbk("重新下载 仍失败删除")};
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

void loadSettings(const std::string& iniPath, SettingsPage& page, CopySettings& settings) {
    auto read = [&](std::string_view section, std::string_view key) {
        return platform::readProfileString(section, key, iniPath);
    };

    page.download = read(kPictures, "download") == yes();
    settings.setDownloadDescriptionPictures(page.download);

    page.taobaoOnly = read(kPictures, "taobao_only") == yes();
    page.taobaoOnlyEnabled = page.download;
    settings.setTaobaoSpaceOnly(page.taobaoOnly);

    const std::string fall = read(kPictures, "fall");
    int index = -1;
    if (fall.empty() || fall == "3")
        index = 2;
    else if (fall == "1")
        index = 0;
    else if (fall == "2")
        index = 1;
    if (index >= 0) {
        page.comboIndex = index;
        page.comboText = failurePolicyItem(index);
        settings.setPictureFailurePolicy(static_cast<PictureFailurePolicy>(index + 1));
    }

    const std::string qcl = read(kPictures, "qcl");
    if (qcl.empty() || qcl == "2")
        page.hyperlink = SettingsPage::Remove;
    else if (qcl == "1")
        page.hyperlink = SettingsPage::Keep;
    else if (qcl == "3")
        page.hyperlink = SettingsPage::Replace;
    settings.setHyperlinkPolicy(hyperlinkPolicyOf(page.hyperlink));

    page.replacementLink = read(kPictures, "qcllr");
    settings.setReplacementLink(page.replacementLink);

    const bool business = read(kSave, "type") == "4";
    page.businessAssistant = business;
    page.taobaoAssistant = !business;
    settings.setOutputKind(business ? OutputKind::BusinessAssistant : OutputKind::TaobaoAssistant);
}

SaveOutcome saveSettings(const std::string& iniPath, const SettingsPage& page,
                         CopySettings& settings) {
    ensureFolderOf(iniPath);
    bool allWritten = true;
    auto write = [&](std::string_view section, std::string_view key, std::string_view value) {
        if (!platform::writeProfileString(section, key, value, iniPath)) allWritten = false;
    };

    write(kPictures, "download", page.download ? yes() : no());
    write(kPictures, "taobao_only", page.taobaoOnly ? yes() : no());

    if (page.comboText.empty()) return SaveOutcome::NeedFailurePolicy;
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
        write(kPictures, "qcllr", page.replacementLink);
    }

    write(kSave, "type", page.businessAssistant ? "4" : "5");
    settings.setOutputKind(page.businessAssistant ? OutputKind::BusinessAssistant
                                                  : OutputKind::TaobaoAssistant);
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
    return {};
}

}  // namespace caixing::copyrun
