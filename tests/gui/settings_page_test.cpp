// The settings page: what a load shows, what a save writes (in order), the
// messages, and which fields reach the copy run when.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>

#include "app/settings_page.h"
#include "gui_support.h"
#include "text/codepage.h"

namespace caixing::app {
namespace {
using gui_test::FakeDialogs;
using gui_test::MemoryProfileStore;

std::string g(const char* utf8) { return text::gbk(utf8); }

class SettingsPageTest : public ::testing::Test {
protected:
    void SetUp() override { gui_test::ensureApplication(); }
    MemoryProfileStore store;
    FakeDialogs dialogs;
};

TEST_F(SettingsPageTest, LoadTable) {
    struct Case {
        const char* name;
        std::vector<std::tuple<const char*, const char*, std::string>> file;
        bool download, taobaoOnly, taobaoOnlyEnabled;
        int comboIndex;
        int linkRadio;  // 1 keep, 2 remove, 3 replace, 0 none
        const char* link;
        bool business;
        int policy, kind;
    };
    const Case cases[] = {
        {"no file", {}, false, false, false, 2, 2, "", false, 3, 5},
        {"both boxes on", {{"DL_PIC", "download", g("真")}, {"DL_PIC", "taobao_only", g("真")}},
         true, true, true, 2, 2, "", false, 3, 5},
        {"download=1 reads as off", {{"DL_PIC", "download", "1"}, {"DL_PIC", "taobao_only", g("真")}},
         false, true, false, 2, 2, "", false, 3, 5},
        {"fall=1 keep", {{"DL_PIC", "fall", "1"}}, false, false, false, 0, 2, "", false, 1, 5},
        {"fall=7 keeps designed combo, policy unset", {{"DL_PIC", "fall", "7"}},
         false, false, false, -1, 2, "", false, 0, 5},
        {"qcl=1 keep links", {{"DL_PIC", "qcl", "1"}}, false, false, false, 2, 1, "", false, 3, 5},
        {"qcl=3 with link", {{"DL_PIC", "qcl", "3"}, {"DL_PIC", "qcllr", g("http://店/")}},
         false, false, false, 2, 3, "http://店/", false, 3, 5},
        {"qcl=5 sets no radio", {{"DL_PIC", "qcl", "5"}}, false, false, false, 2, 0, "", false, 3, 5},
        {"type=4 business", {{"SAVE", "type", "4"}}, false, false, false, 2, 2, "", true, 3, 4},
        {"type=x taobao", {{"SAVE", "type", "x"}}, false, false, false, 2, 2, "", false, 3, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryProfileStore file;
        for (const auto& [section, key, value] : c.file) file.values[{section, key}] = value;
        SettingsPage page;
        page.load(file);
        EXPECT_EQ(page.downloadBox()->isChecked(), c.download);
        EXPECT_EQ(page.taobaoOnlyBox()->isChecked(), c.taobaoOnly);
        EXPECT_EQ(page.taobaoOnlyBox()->isEnabled(), c.taobaoOnlyEnabled);
        EXPECT_EQ(page.failureCombo()->currentIndex(), c.comboIndex);
        int radio = page.keepLinksRadio()->isChecked() ? 1 : page.removeLinksRadio()->isChecked() ? 2
                  : page.replaceLinksRadio()->isChecked() ? 3 : 0;
        EXPECT_EQ(radio, c.linkRadio);
        EXPECT_EQ(page.linkBox()->text(), QString::fromUtf8(c.link));
        EXPECT_EQ(page.businessRadio()->isChecked(), c.business);
        EXPECT_EQ(page.taobaoRadio()->isChecked(), !c.business);
        EXPECT_EQ(page.settings().pictureFailurePolicy, c.policy);
        EXPECT_EQ(page.settings().outputKind, c.kind);
    }
}

TEST_F(SettingsPageTest, SaveFromDefaultsWritesKeysInOrder) {
    SettingsPage page;
    page.load(store);
    page.save();
    std::vector<std::string> expected = {"DL_PIC/download=" + g("假"), "DL_PIC/taobao_only=" + g("假"),
                                         "DL_PIC/fall=3", "DL_PIC/qcl=2", "SAVE/type=5"};
    EXPECT_EQ(store.writes, expected);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, QStringLiteral("提示"));
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("已经保存！"));
}

TEST_F(SettingsPageTest, SaveStopsAtEachValidationWithEarlierWritesKept) {
    struct Case {
        const char* name;
        std::vector<std::tuple<const char*, const char*, std::string>> file;
        bool chooseReplaceWithEmptyLink;
        std::vector<std::string> writes;
        const char* message;
        int kindAfter;
    };
    const Case cases[] = {
        {"empty failure policy", {{"DL_PIC", "fall", "9"}}, false,
         {"DL_PIC/download=" + g("假"), "DL_PIC/taobao_only=" + g("假")}, "请设置图片下载失败处理方式", 5},
        {"replace with empty link", {{"SAVE", "type", "4"}}, true,
         {"DL_PIC/download=" + g("假"), "DL_PIC/taobao_only=" + g("假"), "DL_PIC/fall=3", "DL_PIC/qcl=3"},
         "请填写待替换链接！", 4},
        {"qcl=5 leaves no radio: asks for the link", {{"DL_PIC", "qcl", "5"}}, false,
         {"DL_PIC/download=" + g("假"), "DL_PIC/taobao_only=" + g("假"), "DL_PIC/fall=3", "DL_PIC/qcl=3"},
         "请填写待替换链接！", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryProfileStore file;
        for (const auto& [section, key, value] : c.file) file.values[{section, key}] = value;
        FakeDialogs answers;
        SettingsPage page;
        page.load(file);
        file.writes.clear();
        if (c.chooseReplaceWithEmptyLink) {
            page.replaceLinksRadio()->setChecked(true);
            page.taobaoRadio()->setChecked(true);  // not saved: the kind stays 4
        }
        page.save();
        EXPECT_EQ(file.writes, c.writes);
        ASSERT_EQ(answers.messages.size(), 1u);
        EXPECT_EQ(answers.messages[0].text, QString::fromUtf8(c.message));
        EXPECT_EQ(page.settings().outputKind, c.kindAfter);
    }
}

TEST_F(SettingsPageTest, SaveWritesLinkAndCommitsPolicyAndKind) {
    SettingsPage page;
    page.load(store);
    page.downloadBox()->setChecked(true);
    page.failureCombo()->setCurrentIndex(1);
    page.replaceLinksRadio()->setChecked(true);
    page.linkBox()->setText(QStringLiteral("http://我的店/"));
    page.businessRadio()->setChecked(true);
    // Not saved yet: the policy and the kind do not reach the run.
    EXPECT_EQ(page.settings().pictureFailurePolicy, 3);
    EXPECT_EQ(page.settings().outputKind, 5);
    page.save();
    EXPECT_EQ(store.read("DL_PIC", "download"), g("真"));
    EXPECT_EQ(store.read("DL_PIC", "qcllr"), g("http://我的店/"));
    EXPECT_EQ(store.read("SAVE", "type"), "4");
    EXPECT_EQ(page.settings().pictureFailurePolicy, 2);
    EXPECT_EQ(page.settings().outputKind, 4);
}

TEST_F(SettingsPageTest, FailedWriteIsReportedInsteadOfSaved) {
    SettingsPage page;
    page.load(store);
    store.failingKeys = {"fall"};
    page.save();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, QStringLiteral("提示"));
    EXPECT_TRUE(dialogs.messages[0].text.startsWith(QStringLiteral("配置没有保存")));
    EXPECT_TRUE(dialogs.messages[0].text.contains(QStringLiteral("memory.ini")));
}

TEST_F(SettingsPageTest, LiveFieldsFollowTheControlsAtOnce) {
    SettingsPage page;
    page.load(store);
    QSignalSpy live(&page, &SettingsPage::liveChanged);
    page.downloadBox()->setChecked(true);
    page.keepLinksRadio()->setChecked(true);
    page.linkBox()->setText(QStringLiteral("x"));
    EXPECT_GE(live.count(), 3);
    PageSettings s = page.settings();
    EXPECT_TRUE(s.downloadDescriptionPictures);
    EXPECT_EQ(s.hyperlinkPolicy, 1);
    EXPECT_EQ(s.replacementLink, "x");
    // Ticking the first box later does not enable the second (only the load does).
    EXPECT_FALSE(page.taobaoOnlyBox()->isEnabled());
}

}  // namespace
}  // namespace caixing::app
