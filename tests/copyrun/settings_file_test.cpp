/*
 * Tests how the settings file, stored in GBK, is read into a SettingsPage, which holds the
 * dialog's state, and a CopySettings, which holds the fields a run uses, and how a save writes the
 * page back. The fixture gives each test an empty options folder inside a temporary folder and a
 * path to options.ini within it; writeIni lays down a file from UTF-8 text and read fetches one
 * stored value. A load fills both objects. A save writes its keys in a fixed order and updates the
 * run fields. It can stop early with an outcome that names what is missing, or report that the
 * write failed.
 */
#include "copyrun/settings_file.h"

#include "platform/paths.h"
#include "platform/profile_file.h"
#include "support/files.h"
#include "support/temp_folder.h"
#include "text/codepage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace caixing::copyrun {
namespace {

using text::gbk;

class SettingsFile : public ::testing::Test {
protected:
    // Only the folder is made; no ini exists until a test writes or saves one, so a test may also
    // remove the file or the folder.
    void SetUp() override {
        std::filesystem::create_directories(dir_ / "options");
        ini_ = (dir_ / "options" / "options.ini").string();
    }

    // Tests write UTF-8 but the file holds GBK, so the text is converted before writing.
    void writeIni(const std::string& utf8) { caixing::testing::writeFile(ini_, gbk(utf8)); }
    // A key the file lacks reads as an empty string, which the tests use to show that a key was
    // not written.
    std::string read(const char* section, const char* key) const {
        return platform::readProfileString(section, key, ini_);
    }
    void load() { loadSettings(ini_, page_, settings_); }

    // Declared before dir_, which is initialised from it; this member order makes the temporary
    // folder exist before its path is taken.
    caixing::testing::TempFolder folder_;
    const std::filesystem::path dir_ = folder_.path();
    std::string ini_;
    SettingsPage page_;
    CopySettings settings_;
};

// Combo index 2 is the retry-then-delete item, and taobaoOnlyEnabled stays false because download
// is off.
TEST_F(SettingsFile, NoFileGivesTheDefaults) {
    std::filesystem::remove(ini_);
    load();
    EXPECT_FALSE(page_.download);
    EXPECT_FALSE(page_.taobaoOnly);
    EXPECT_FALSE(page_.taobaoOnlyEnabled);
    EXPECT_EQ(page_.comboIndex, 2);
    EXPECT_EQ(page_.comboText, gbk("重新下载 仍失败删除"));
    EXPECT_EQ(page_.hyperlink, SettingsPage::Remove);
    EXPECT_EQ(page_.replacementLink, "");
    EXPECT_FALSE(page_.businessAssistant);
    EXPECT_TRUE(page_.taobaoAssistant);
    EXPECT_FALSE(settings_.downloadDescriptionPictures());
    EXPECT_EQ(settings_.pictureFailurePolicy(), PictureFailurePolicy::RetryThenDelete);
    EXPECT_EQ(settings_.hyperlinkPolicy(), HyperlinkPolicy::Remove);
    EXPECT_EQ(settings_.outputKind(), OutputKind::TaobaoAssistant);
}

// Only 真 turns download on; "1" leaves it off. fall 1, 2 and 3 select combo items 0, 1 and 2
// (Keep, Delete, RetryThenDelete), and qcl 1, 2 and 3 select Keep, Remove and Replace. type 4
// alone picks the business assistant; 5, "4x" or a missing type give the Taobao assistant.
TEST_F(SettingsFile, LoadTable) {
    struct Case {
        const char* file;
        bool download, taobaoOnly;
        int comboIndex;
        PictureFailurePolicy policy;
        SettingsPage::Radio hyperlink;
        const char* link;
        OutputKind kind;
    } cases[] = {
        {"[DL_PIC]\r\ndownload=真\r\ntaobao_only=真\r\nfall=1\r\nqcl=1\r\n[SAVE]\r\ntype=4\r\n",
         true, true, 0, PictureFailurePolicy::Keep, SettingsPage::Keep, "",
         OutputKind::BusinessAssistant},
        {"[DL_PIC]\r\ndownload=1\r\ntaobao_only=真\r\nfall=2\r\nqcl=3\r\nqcllr=http://l/?a=链\r\n"
         "[SAVE]\r\ntype=5\r\n",
         false, true, 1, PictureFailurePolicy::Delete, SettingsPage::Replace, "http://l/?a=链",
         OutputKind::TaobaoAssistant},
        // Unrecognised fall and qcl leave the designed state (no selection, no radio).
        {"[DL_PIC]\r\nfall=7\r\nqcl=5\r\n[SAVE]\r\ntype=4x\r\n", false, false, -1,
         PictureFailurePolicy::Unset, SettingsPage::None, "", OutputKind::TaobaoAssistant},
        {"[DL_PIC]\r\nfall=3\r\nqcl=2\r\n", false, false, 2, PictureFailurePolicy::RetryThenDelete,
         SettingsPage::Remove, "", OutputKind::TaobaoAssistant},
    };
    for (const auto& c : cases) {
        writeIni(c.file);
        // The page is reset and the settings are fresh for each case, so no case sees what an
        // earlier one loaded.
        page_ = SettingsPage{};
        CopySettings fresh;
        loadSettings(ini_, page_, fresh);
        SCOPED_TRACE(c.file);
        EXPECT_EQ(page_.download, c.download);
        EXPECT_EQ(fresh.downloadDescriptionPictures(), c.download);
        EXPECT_EQ(page_.taobaoOnly, c.taobaoOnly);
        EXPECT_EQ(fresh.taobaoSpaceOnly(), c.taobaoOnly);
        // The Taobao-only box is enabled exactly when download is on.
        EXPECT_EQ(page_.taobaoOnlyEnabled, c.download);
        EXPECT_EQ(page_.comboIndex, c.comboIndex);
        EXPECT_EQ(fresh.pictureFailurePolicy(), c.policy);
        EXPECT_EQ(page_.hyperlink, c.hyperlink);
        EXPECT_EQ(fresh.hyperlinkPolicy(), hyperlinkPolicyOf(c.hyperlink));
        EXPECT_EQ(page_.replacementLink, gbk(c.link));
        EXPECT_EQ(fresh.replacementLink(), gbk(c.link));
        EXPECT_EQ(fresh.outputKind(), c.kind);
        EXPECT_EQ(page_.businessAssistant, c.kind == OutputKind::BusinessAssistant);
        EXPECT_EQ(page_.taobaoAssistant, c.kind != OutputKind::BusinessAssistant);
    }
}

TEST_F(SettingsFile, SaveFromTheDefaultPage) {
    // Removing the whole folder shows that a save creates it again.
    std::filesystem::remove_all(dir_ / "options");  // the folder is created when missing
    load();
    EXPECT_EQ(saveSettings(ini_, page_, settings_), SaveOutcome::Saved);
    EXPECT_EQ(read("DL_PIC", "download"), gbk("假"));
    EXPECT_EQ(read("DL_PIC", "taobao_only"), gbk("假"));
    EXPECT_EQ(read("DL_PIC", "fall"), "3");
    EXPECT_EQ(read("DL_PIC", "qcl"), "2");
    EXPECT_EQ(read("DL_PIC", "qcllr"), "");
    EXPECT_EQ(read("SAVE", "type"), "5");
    // Written in this order: DL_PIC download, taobao_only, fall, qcl; then SAVE type.
    std::string bytes;
    ASSERT_TRUE(platform::readFile(ini_, bytes));
    // Each key's first occurrence must not come before the previous key's, so the file keeps the
    // listed order.
    std::size_t last = 0;
    for (const char* key :
         {"[DL_PIC]", "download=", "taobao_only=", "fall=", "qcl=", "[SAVE]", "type="}) {
        const std::size_t at = bytes.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GE(at, last) << key;
        last = at;
    }
}

TEST_F(SettingsFile, SaveWritesThePageAndSetsTheRunFields) {
    // 删除图片 maps to fall 2 and Delete, Replace maps to qcl 3 with its link in qcllr, and
    // businessAssistant maps to type 4.
    page_.download = true;
    page_.comboText = gbk("删除图片");
    page_.hyperlink = SettingsPage::Replace;
    page_.replacementLink = gbk("http://店/");
    page_.businessAssistant = true;
    page_.taobaoAssistant = false;
    EXPECT_EQ(saveSettings(ini_, page_, settings_), SaveOutcome::Saved);
    EXPECT_EQ(read("DL_PIC", "download"), gbk("真"));
    EXPECT_EQ(read("DL_PIC", "fall"), "2");
    EXPECT_EQ(read("DL_PIC", "qcl"), "3");
    EXPECT_EQ(read("DL_PIC", "qcllr"), gbk("http://店/"));
    EXPECT_EQ(read("SAVE", "type"), "4");
    EXPECT_EQ(settings_.pictureFailurePolicy(), PictureFailurePolicy::Delete);
    EXPECT_EQ(settings_.outputKind(), OutputKind::BusinessAssistant);

    // A combo text that is none of the items writes no "fall" and keeps the field.
    page_.comboText = "typed";
    // The stored fall keeps the 2 from the previous save, and the run field stays Delete.
    EXPECT_EQ(saveSettings(ini_, page_, settings_), SaveOutcome::Saved);
    EXPECT_EQ(read("DL_PIC", "fall"), "2");
    EXPECT_EQ(settings_.pictureFailurePolicy(), PictureFailurePolicy::Delete);
}

// The price rule and the list and package options live in sections that older
// files lack: such a file loads them off and a save leaves its bytes as they were.
TEST_F(SettingsFile, NewOptionsLoadOffFromAnOlderFileAndStayOutOfItUntilChanged) {
    // The older file lacks the PRICE and EXTRA sections, so writing the same values back must
    // leave its bytes identical.
    writeIni("[DL_PIC]\r\ndownload=假\r\ntaobao_only=假\r\nfall=3\r\nqcl=2\r\n[SAVE]\r\ntype=5\r\n");
    std::string before;
    ASSERT_TRUE(platform::readFile(ini_, before));
    load();
    EXPECT_FALSE(settings_.priceRule().enabled);
    EXPECT_FALSE(settings_.skipDuplicates());
    EXPECT_FALSE(settings_.checkAfterRun());
    EXPECT_FALSE(settings_.onlyNew());
    EXPECT_EQ(saveSettings(ini_, page_, settings_), SaveOutcome::Saved);
    std::string after;
    ASSERT_TRUE(platform::readFile(ini_, after));
    EXPECT_EQ(after, before);

    page_.priceRuleOn = true;
    page_.priceFactor = "1.3";
    page_.priceAddend = "-0.5";
    // Rounding index 2 is read back below as Point9.
    page_.priceRounding = 2;
    page_.skipDuplicates = true;
    page_.onlyNew = true;
    EXPECT_EQ(saveSettings(ini_, page_, settings_), SaveOutcome::Saved);
    // Only changed options are written; floor and check_after_run stay absent because they still
    // hold their defaults.
    EXPECT_EQ(read("PRICE", "on"), "1");
    EXPECT_EQ(read("PRICE", "factor"), "1.3");
    EXPECT_EQ(read("PRICE", "addend"), "-0.5");
    EXPECT_EQ(read("PRICE", "rounding"), "2");
    EXPECT_EQ(read("PRICE", "floor"), "") << "still the default: not written";
    EXPECT_EQ(read("EXTRA", "skip_duplicates"), "1");
    EXPECT_EQ(read("EXTRA", "check_after_run"), "");
    EXPECT_EQ(read("EXTRA", "only_new"), "1");

    // A fresh page and fresh settings show that the stored values alone give the rule: factor 1.3,
    // addend -0.5, Point9 and floor 0.
    SettingsPage reloaded;
    CopySettings live;
    loadSettings(ini_, reloaded, live);
    EXPECT_EQ(live.priceRule(), (PriceRule{true, *parseDecimal("1.3"), *parseDecimal("-0.5"),
                                           PriceRounding::Point9, Decimal{0}}));
    EXPECT_TRUE(live.skipDuplicates());
    EXPECT_TRUE(live.onlyNew());

    // Turned off again: the stored "1" becomes "0".
    page_.priceRuleOn = false;
    EXPECT_EQ(saveSettings(ini_, page_, settings_), SaveOutcome::Saved);
    EXPECT_EQ(read("PRICE", "on"), "0");
}

TEST_F(SettingsFile, APriceRuleWithABadNumberLoadsOff) {
    const struct {
        const char* line;
        const char* why;
    } cases[] = {
        {"factor=abc", "倍数“abc”不是数字"},
        {"factor=1,3", "倍数“1,3”不是数字"},
        {"factor=0", "倍数“0”要大于 0，不超过 100"},
        {"factor=101", "倍数“101”要大于 0，不超过 100"},
        {"addend=1,5", "加价“1,5”不是数字"},
        {"floor=-1", "最低价“-1”要在 0 到 1000000 之间"},
        {"rounding=9", "取整方式不明"},
    };
    // Each bad line turns the rule off and leaves a GBK problem text. Commas are refused as
    // decimal marks, and the factor must be above 0 and at most 100. The floor must lie between 0
    // and 1000000, and rounding must be a known index.
    for (const auto& c : cases) {
        writeIni(std::string("[PRICE]\r\non=1\r\n") + c.line + "\r\n");
        load();
        EXPECT_FALSE(settings_.priceRule().enabled) << c.line;
        EXPECT_EQ(text::gbkToUtf8(settings_.priceRuleProblem()), c.why) << c.line;
    }
    // A rule that is off says nothing about its numbers.
    writeIni("[PRICE]\r\non=0\r\nfactor=1,3\r\n");
    // With on=0 the bad factor is not checked, so no problem is reported.
    load();
    EXPECT_EQ(settings_.priceRuleProblem(), "");
    // With factor 2 and floor 9.9, the price 1.00 becomes 2.00 and is then raised to the floor,
    // giving 9.90.
    writeIni("[PRICE]\r\non=1\r\nfactor=2\r\nfloor=9.9\r\n");
    load();
    EXPECT_EQ(settings_.priceRuleProblem(), "");
    EXPECT_EQ(applyPriceRule(settings_.priceRule(), "1.00"), "9.90");
}

TEST_F(SettingsFile, SaveStopsEarly) {
    // No failure policy chosen: only download and taobao_only are written.
    page_.download = true;
    page_.taobaoOnly = true;
    EXPECT_EQ(saveSettings(ini_, page_, settings_), SaveOutcome::NeedFailurePolicy);
    EXPECT_EQ(read("DL_PIC", "download"), gbk("真"));
    EXPECT_EQ(read("DL_PIC", "taobao_only"), gbk("真"));
    EXPECT_EQ(read("DL_PIC", "fall"), "");
    EXPECT_EQ(read("DL_PIC", "qcl"), "");

    // qcl=5 at load leaves no radio checked: the save asks for the replacement link
    // after writing qcl=3, and writes no type.
    writeIni("[DL_PIC]\r\nfall=1\r\nqcl=5\r\n");
    page_ = SettingsPage{};
    load();
    // With hyperlink None after qcl=5, the save writes qcl=3 and then stops for the missing link
    // before type. outputKind therefore keeps its loaded value even though businessAssistant is
    // set.
    ASSERT_EQ(page_.hyperlink, SettingsPage::None);
    page_.businessAssistant = true;
    EXPECT_EQ(saveSettings(ini_, page_, settings_), SaveOutcome::NeedReplacementLink);
    EXPECT_EQ(read("DL_PIC", "fall"), "1");
    EXPECT_EQ(read("DL_PIC", "qcl"), "3");
    EXPECT_EQ(read("SAVE", "type"), "");
    EXPECT_EQ(settings_.outputKind(), OutputKind::TaobaoAssistant);  // unchanged
}

TEST_F(SettingsFile, FailedWriteIsReported) {
    // The settings folder cannot be created where a file of that name stands.
    std::ofstream(dir_ / "blocker") << "x";
    // The path runs through a plain file named blocker, so the folder for options.ini cannot be
    // created.
    const std::string ini = (dir_ / "blocker" / "options.ini").string();
    page_.comboText = gbk("保持不变");
    page_.hyperlink = SettingsPage::Keep;
    // WriteFailed still updates the run fields: the Keep combo text sets
    // PictureFailurePolicy::Keep.
    EXPECT_EQ(saveSettings(ini, page_, settings_), SaveOutcome::WriteFailed);
    // The in-memory fields are updated all the same.
    EXPECT_EQ(settings_.pictureFailurePolicy(), PictureFailurePolicy::Keep);
    EXPECT_EQ(settings_.outputKind(), OutputKind::TaobaoAssistant);
    // saveOutcomeMessage maps each outcome to its GBK message.
    EXPECT_EQ(saveOutcomeMessage(SaveOutcome::Saved), gbk("已经保存！"));
    EXPECT_EQ(saveOutcomeMessage(SaveOutcome::NeedReplacementLink), gbk("请填写待替换链接！"));
}

}  // namespace
}  // namespace caixing::copyrun
