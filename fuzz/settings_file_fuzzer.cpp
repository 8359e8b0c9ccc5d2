// Any bytes as the settings file: loading fills the page and the settings
// without crashing; saving the page writes every key so that it reads back as
// written, and writing one key leaves every other key of the file as it read.
#include "copyrun/copy_settings.h"
#include "copyrun/settings_file.h"
#include "platform/profile_file.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace {

const std::string& scratchFile() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/caixing-settings-fuzz-" + std::to_string(getpid()) +
               ".ini";
    }();
    static const bool removedAtExit = [] { return std::atexit([] { std::remove(path.c_str()); }) == 0; }();
    (void)removedAtExit;
    return path;
}

void put(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A value that reads back as written: no line end, no blanks at its ends, not
// wrapped in a pair of quotes, within the length limit.
bool readsBack(std::string_view v) {
    if (v.size() > caixing::platform::kProfileValueLimit) return false;
    if (v.find_first_of("\r\n") != std::string_view::npos) return false;
    if (!v.empty() && (v.front() == ' ' || v.front() == '\t' || v.back() == ' ' || v.back() == '\t')) return false;
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace caixing;
    // Settings files are small; every read and write goes through the file.
    if (size > 8192) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string& path = scratchFile();
    put(path, bytes);

    copyrun::SettingsPage page;
    copyrun::CopySettings settings;
    copyrun::loadSettings(path, page, settings);

    const char* const keys[][2] = {{"DL_PIC", "download"}, {"DL_PIC", "taobao_only"}, {"DL_PIC", "fall"},
                                   {"DL_PIC", "qcl"},      {"DL_PIC", "qcllr"},       {"SAVE", "type"},
                                   {"SITE", "configBaseUrl"}};
    std::string before[std::size(keys)];
    for (std::size_t k = 0; k < std::size(keys); ++k)
        before[k] = platform::readProfileString(keys[k][0], keys[k][1], path);

    // One key written with a value taken from the file's last line.
    const std::size_t cut = bytes.rfind('\n');
    const std::string_view value = cut == std::string_view::npos ? bytes : bytes.substr(cut + 1);
    const std::size_t which = size % std::size(keys);
    if (readsBack(value) && platform::writeProfileString(keys[which][0], keys[which][1], value, path)) {
        if (platform::readProfileString(keys[which][0], keys[which][1], path) != value) std::abort();
        for (std::size_t k = 0; k < std::size(keys); ++k)
            if (k != which && platform::readProfileString(keys[k][0], keys[k][1], path) != before[k]) std::abort();
    }

    // The page as loaded, saved and loaded again, is the same page.
    put(path, bytes);
    copyrun::loadSettings(path, page, settings);
    if (copyrun::saveSettings(path, page, settings) == copyrun::SaveOutcome::Saved && readsBack(page.replacementLink)) {
        copyrun::SettingsPage again;
        copyrun::CopySettings settingsAgain;
        copyrun::loadSettings(path, again, settingsAgain);
        // A page with no hyperlink option selected is saved as "replace".
        const auto hyperlink = page.hyperlink == copyrun::SettingsPage::None ? copyrun::SettingsPage::Replace
                                                                             : page.hyperlink;
        if (again.download != page.download || again.taobaoOnly != page.taobaoOnly ||
            again.comboIndex != page.comboIndex || again.hyperlink != hyperlink ||
            again.businessAssistant != page.businessAssistant ||
            (page.hyperlink == copyrun::SettingsPage::Replace && again.replacementLink != page.replacementLink))
            std::abort();
    }
    return 0;
}
