// The settings page over the settings file: what a load shows, what a save
// writes, the messages, and which fields reach CopySettings when.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QPushButton>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

#include "app/keys.h"
#include "app/settings_page.h"
#include "copyrun/copy_settings.h"
#include "gui_support.h"
#include "support/files.h"
#include "text/codepage.h"

namespace caixing::app {
namespace {
using copyrun::HyperlinkPolicy;
using copyrun::OutputKind;
using copyrun::PictureFailurePolicy;
using gui_test::FakeDialogs;

class SettingsPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A QApplication has to exist before any SettingsPage widget is built, so this comes
        // first.
        gui_test::ensureApplication();
        // Only the path is built. Tests that never call writeIni start with neither the options
        // folder nor the file.
        ini = dir.path().toStdString() + "/options/options.ini";
    }
    // Writes the file (UTF-8 text here, GBK on disk).
    void writeIni(const std::string& utf8) {
        // The options folder is missing in a fresh temporary folder, so it is created first.
        // Creating it again when it already exists does no harm.
        std::filesystem::create_directories(dir.path().toStdString() + "/options");
        // Test text is written as UTF-8 in the source and converted with text::gbk, so the bytes
        // on disk are in the encoding the page reads.
        caixing::testing::writeFile(ini, text::gbk(utf8));
    }
    // Converts the file back from GBK so that whole-file expectations can be written as UTF-8
    // literals.
    std::string readIni() { return text::gbkToUtf8(caixing::testing::readFile(ini)); }
    // Binds to the fixture's shared settings member. Tests using this helper can then watch live
    // updates land in settings, while the table tests bind a fresh CopySettings for each case.
    void loadInto(SettingsPage& page) {
        page.bind(ini, settings);
        page.load();
    }

    // Each test gets its own empty temporary folder, so no test sees another test's settings file.
    QTemporaryDir dir;
    std::string ini;
    copyrun::CopySettings settings;
    // Its messages list records what the page reported. Tests clear it before any step whose
    // message count they check.
    FakeDialogs dialogs;
};

// Each case deletes the file and writes one only if the case gives text. It then loads into a new
// page and a fresh CopySettings, and checks both the controls and what load pushed into the
// settings.
TEST_F(SettingsPageTest, LoadShowsTheFileInTheControls) {
    struct Case {
        const char* name;
        const char* file;
        bool download, taobaoOnly, taobaoOnlyEnabled;
        int comboIndex;
        // Pointer to the accessor of the radio that should be checked. It is compared against each
        // of the three link radios, so null means all three must be unchecked.
        QRadioButton* (SettingsPage::*radio)() const;  // null: none checked
        const char* link;
        bool business;
        PictureFailurePolicy policy;
        OutputKind kind;
    };
    // With no file, the defaults show: combo index 2, the remove-links radio and policy
    // RetryThenDelete. A download value of 1 does not count as on. An out-of-range fall gives
    // combo index -1 and policy Unset. An unknown qcl checks no radio.
    const Case cases[] = {
        {"no file", nullptr, false, false, false, 2, &SettingsPage::removeLinksRadio, "", false,
         PictureFailurePolicy::RetryThenDelete, OutputKind::TaobaoAssistant},
        {"both boxes on", "[DL_PIC]\r\ndownload=真\r\ntaobao_only=真\r\n", true, true, true, 2,
         &SettingsPage::removeLinksRadio, "", false, PictureFailurePolicy::RetryThenDelete,
         OutputKind::TaobaoAssistant},
        {"download=1 reads as off", "[DL_PIC]\r\ndownload=1\r\n", false, false, false, 2,
         &SettingsPage::removeLinksRadio, "", false, PictureFailurePolicy::RetryThenDelete,
         OutputKind::TaobaoAssistant},
        {"fall=7 keeps the designed combo", "[DL_PIC]\r\nfall=7\r\n", false, false, false, -1,
         &SettingsPage::removeLinksRadio, "", false, PictureFailurePolicy::Unset, OutputKind::TaobaoAssistant},
        {"replace with link, business", "[DL_PIC]\r\nqcl=3\r\nqcllr=http://店/\r\n[SAVE]\r\ntype=4\r\n", false, false,
         false, 2, &SettingsPage::replaceLinksRadio, "http://店/", true, PictureFailurePolicy::RetryThenDelete,
         OutputKind::BusinessAssistant},
        {"qcl=5 checks no radio", "[DL_PIC]\r\nqcl=5\r\n", false, false, false, 2, nullptr, "", false,
         PictureFailurePolicy::RetryThenDelete, OutputKind::TaobaoAssistant},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Deleting first stops the previous case's file from leaking into a case that has no file.
        std::filesystem::remove(ini);
        if (c.file) writeIni(c.file);
        SettingsPage page;
        copyrun::CopySettings fresh;
        page.bind(ini, fresh);
        page.load();
        EXPECT_EQ(page.downloadBox()->isChecked(), c.download);
        EXPECT_EQ(page.taobaoOnlyBox()->isChecked(), c.taobaoOnly);
        // The second box is enabled only when the first box is checked at load, as only the "both
        // boxes on" case shows.
        EXPECT_EQ(page.taobaoOnlyBox()->isEnabled(), c.taobaoOnlyEnabled);
        EXPECT_EQ(page.failureCombo()->currentIndex(), c.comboIndex);
        // Calls each link-radio accessor through the member pointer. Only the one equal to c.radio
        // may be checked.
        for (auto radio : {&SettingsPage::keepLinksRadio, &SettingsPage::removeLinksRadio,
                           &SettingsPage::replaceLinksRadio})
            EXPECT_EQ((page.*radio)()->isChecked(), radio == c.radio);
        EXPECT_EQ(page.linkBox()->text(), QString::fromUtf8(c.link));
        EXPECT_EQ(page.businessRadio()->isChecked(), c.business);
        EXPECT_EQ(page.taobaoRadio()->isChecked(), !c.business);
        EXPECT_EQ(fresh.pictureFailurePolicy(), c.policy);
        EXPECT_EQ(fresh.outputKind(), c.kind);
        // The download box and the settings flag must agree after load, so load writes what it
        // shows into the bound settings.
        EXPECT_EQ(fresh.downloadDescriptionPictures(), c.download);
    }
}

// With no file, a save writes defaults in two CRLF-terminated sections and reports exactly one
// message.
TEST_F(SettingsPageTest, SaveFromDefaultsWritesTheFileAndSaysSo) {
    SettingsPage page;
    loadInto(page);
    page.saveButton()->click();
    // The loaded combo index 2 and the remove-links radio come out as fall=3 and qcl=2. Both check
    // boxes are written even though off.
    EXPECT_EQ(readIni(), "[DL_PIC]\r\ndownload=假\r\ntaobao_only=假\r\nfall=3\r\nqcl=2\r\n[SAVE]\r\ntype=5\r\n");
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, QStringLiteral("提示"));
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("已经保存！"));
}

// Each case makes its own FakeDialogs. The message is expected in answers, the later of the two
// alive here, not in the fixture's dialogs.
TEST_F(SettingsPageTest, SaveMessagesAndWhatReachesTheRun) {
    struct Case {
        const char* name;
        const char* file;
        void (*edit)(SettingsPage&);
        const char* title;
        const char* message;
        OutputKind kindAfter;
    };
    const Case cases[] = {
        {"no failure policy chosen", "[DL_PIC]\r\nfall=9\r\n", [](SettingsPage&) {}, "", "请设置图片下载失败处理方式",
         OutputKind::TaobaoAssistant},
        {"replace with an empty link: the kind is not saved", "[SAVE]\r\ntype=4\r\n",
         [](SettingsPage& p) {
             // Replace with an empty link box makes the save fail. The switch to the other kind
             // made alongside is then dropped, so the kind stays business from type=4.
             p.replaceLinksRadio()->setChecked(true);
             p.taobaoRadio()->setChecked(true);
         },
         "", "请填写待替换链接！", OutputKind::BusinessAssistant},
        {"business kind saved", nullptr,
         [](SettingsPage& p) {
             // Index 1 is a valid policy, so this case saves and the business kind reaches the
             // settings.
             p.failureCombo()->setCurrentIndex(1);
             p.businessRadio()->setChecked(true);
         },
         "提示", "已经保存！", OutputKind::BusinessAssistant},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(ini);
        if (c.file) writeIni(c.file);
        FakeDialogs answers;
        SettingsPage page;
        copyrun::CopySettings fresh;
        page.bind(ini, fresh);
        page.load();
        c.edit(page);
        // An unsaved change of the kind does not reach the run.
        OutputKind before = fresh.outputKind();
        EXPECT_EQ(before, c.file && std::string(c.file).find("type=4") != std::string::npos
                              ? OutputKind::BusinessAssistant
                              : OutputKind::TaobaoAssistant);
        page.save();
        ASSERT_EQ(answers.messages.size(), 1u);
        EXPECT_EQ(answers.messages[0].title, QString::fromUtf8(c.title));
        EXPECT_EQ(answers.messages[0].text, QString::fromUtf8(c.message));
        // A successful save passes the chosen kind on; a refused save leaves the loaded kind in
        // place.
        EXPECT_EQ(fresh.outputKind(), c.kindAfter);
    }
}

TEST_F(SettingsPageTest, MissingOptionsFolderIsCreatedAndAnUnwritableFileIsReported) {
    SettingsPage page;
    loadInto(page);
    // The first save must create the missing options folder as well as the file.
    page.save();
    EXPECT_TRUE(std::filesystem::exists(ini));

    // A folder where the file should be: nothing can be written there.
    std::filesystem::remove(ini);
    // A directory at the file's path makes the write fail. The page still shows one message with
    // the usual title, but not the saved text.
    std::filesystem::create_directory(ini);
    dialogs.messages.clear();
    page.save();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, QStringLiteral("提示"));
    EXPECT_NE(dialogs.messages[0].text, QStringLiteral("已经保存！"));
}

// Uses the fixture's shared settings: these controls change CopySettings the moment they change,
// with no save.
TEST_F(SettingsPageTest, LiveFieldsReachCopySettingsAtOnce) {
    SettingsPage page;
    loadInto(page);
    page.downloadBox()->setChecked(true);
    EXPECT_TRUE(settings.downloadDescriptionPictures());
    page.keepLinksRadio()->setChecked(true);
    EXPECT_EQ(settings.hyperlinkPolicy(), HyperlinkPolicy::Keep);
    page.replaceLinksRadio()->setChecked(true);
    page.linkBox()->setText(QStringLiteral("http://新/"));
    EXPECT_EQ(settings.hyperlinkPolicy(), HyperlinkPolicy::Replace);
    // The replacement link is stored as GBK bytes, hence the comparison against text::gbk.
    EXPECT_EQ(settings.replacementLink(), text::gbk("http://新/"));
    // Only the load ties the second box to the first.
    EXPECT_FALSE(page.taobaoOnlyBox()->isEnabled());
    // The failure policy waits for a save.
    page.failureCombo()->setCurrentIndex(0);
    // Index 0 was picked, but the policy keeps its loaded RetryThenDelete until a save.
    EXPECT_EQ(settings.pictureFailurePolicy(), PictureFailurePolicy::RetryThenDelete);
}

// Group "价格规则" and the list and package options: live like the other fields,
// the example follows the numbers, a bad number turns the rule off, and a save
// keeps them in their own sections.
TEST_F(SettingsPageTest, PriceRuleAndExtraOptions) {
    // A file with no PRICE or EXTRA section, so those controls show their own defaults.
    writeIni("[DL_PIC]\r\nfall=3\r\nqcl=2\r\n[SAVE]\r\ntype=5\r\n");
    SettingsPage page;
    loadInto(page);
    EXPECT_FALSE(page.priceRuleBox()->isChecked());
    // The factor box stays disabled while the rule box is unchecked.
    EXPECT_FALSE(page.priceFactorBox()->isEnabled());
    EXPECT_FALSE(page.skipDuplicatesBox()->isChecked());
    EXPECT_FALSE(page.checkAfterRunBox()->isChecked());
    EXPECT_TRUE(page.compressMainPicturesBox()->isChecked());  // on when the file says nothing
    // With the rule off, the example shows the price unchanged.
    EXPECT_EQ(page.priceExample()->text(), QStringLiteral("例：9.90 → 9.90"));

    page.priceRuleBox()->setChecked(true);
    page.priceFactorBox()->setText(QStringLiteral("1.3"));
    EXPECT_TRUE(settings.priceRule().enabled);
    // 9.90 × 1.3 = 12.87; rounding index 0 keeps that value as is.
    EXPECT_EQ(copyrun::applyPriceRule(settings.priceRule(), "9.90"), "12.87");
    EXPECT_EQ(page.priceExample()->text(), QStringLiteral("例：9.90 → 12.87"));
    page.priceRoundingCombo()->setCurrentIndex(2);
    // Rounding index 2 turns 12.87 into 12.90, and the example follows at once.
    EXPECT_EQ(page.priceExample()->text(), QStringLiteral("例：9.90 → 12.90"));
    // The box takes no letters; an empty number is not valid and turns the rule off.
    page.priceFactorBox()->clear();
    // Typing "x2" leaves "2", because the box rejects the letter.
    QTest::keyClicks(page.priceFactorBox(), QStringLiteral("x2"));
    EXPECT_EQ(page.priceFactorBox()->text(), QStringLiteral("2"));
    page.priceFactorBox()->clear();
    // An empty factor is not a number. The rule is switched off immediately, and the example shows
    // why, quoting the empty text.
    EXPECT_FALSE(settings.priceRule().enabled);
    EXPECT_EQ(page.priceExample()->text(), QStringLiteral("数字不正确，价格规则不生效：倍数“”不是数字"));
    // A rule the run could not use is not saved.
    page.priceFactorBox()->setText(QStringLiteral("0"));
    const std::string before = readIni();
    dialogs.messages.clear();
    page.save();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("价格规则不能保存：倍数“0”要大于 0，不超过 100"));
    // The refused save leaves the file byte for byte as it was.
    EXPECT_EQ(readIni(), before);
    dialogs.messages.clear();
    // A valid factor is restored before the save that must succeed.
    page.priceFactorBox()->setText(QStringLiteral("1.3"));

    page.skipDuplicatesBox()->setChecked(true);
    page.checkAfterRunBox()->setChecked(true);
    EXPECT_TRUE(settings.skipDuplicates());
    EXPECT_TRUE(settings.checkAfterRun());
    page.save();
    const std::string saved = readIni();
    // The rule goes to its own PRICE section, with on, factor and rounding in this order.
    EXPECT_NE(saved.find("[PRICE]\r\non=1\r\nfactor=1.3\r\nrounding=2\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("[EXTRA]\r\nskip_duplicates=1\r\ncheck_after_run=1\r\n"), std::string::npos) << saved;
    // Compression is on by default, and an unchanged default is not written.
    EXPECT_EQ(saved.find("compress_main_pictures"), std::string::npos) << saved;  // the default stays unwritten
    page.compressMainPicturesBox()->setChecked(false);
    EXPECT_FALSE(settings.compressMainPictures());
    page.save();
    // Once switched off, the option is written as 0.
    EXPECT_NE(readIni().find("compress_main_pictures=0\r\n"), std::string::npos) << readIni();

    // A second page and fresh settings read the file back. The saved rule, rounding index 2 giving
    // 12.90, and compression off all survive the round trip.
    copyrun::CopySettings reloaded;
    SettingsPage again;
    again.bind(ini, reloaded);
    again.load();
    EXPECT_TRUE(again.priceRuleBox()->isChecked());
    EXPECT_EQ(again.priceRoundingCombo()->currentIndex(), 2);
    EXPECT_EQ(copyrun::applyPriceRule(reloaded.priceRule(), "9.90"), "12.90");
    EXPECT_FALSE(again.compressMainPicturesBox()->isChecked());
    EXPECT_FALSE(reloaded.compressMainPictures());
}

}  // namespace
}  // namespace caixing::app

namespace caixing::app {
namespace {

// Loads the program's style sheet from resources and puts the previous sheet back afterwards, so
// later tests keep their look.
TEST(SettingsPageLook, TheFailurePolicyBoxShowsItsLongestItemWhole) {
    gui_test::ensureApplication();
    // With the program's style sheet, which draws the box's frame itself.
    QFile style(QStringLiteral(":/style.qss"));
    ASSERT_TRUE(style.open(QIODevice::ReadOnly));
    const QString before = qApp->styleSheet();
    qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
    {
        SettingsPage page;
        page.resize(480, 466);  // narrower than the page wants: the box keeps its width
        page.show();
        QComboBox* box = page.failureCombo();
        // Index 2 is the item whose full width is checked.
        box->setCurrentIndex(2);
        QApplication::processEvents();
        EXPECT_EQ(box->currentText(), QStringLiteral("重新下载 仍失败删除"));
        // Where the drop-down button starts, as the style lays the box out.
        const auto arrowLeft = [](QComboBox* b) {
            // Fills a combo-box style option the way the box paints itself, so the style reports
            // the same arrow rectangle it draws.
            QStyleOptionComboBox option;
            option.initFrom(b);
            option.currentText = b->currentText();
            option.frame = true;
            option.subControls = QStyle::SC_All;
            return b->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, b).left();
        };
        // The right end of the text as painted: the last column left of the
        // button that holds a dark (text) pixel.
        const auto textRight = [&](QComboBox* b) {
            // Scans every column left of the arrow. A pixel with gray below 96 counts as text; -1
            // means no dark pixel was found.
            const QImage image = b->grab().toImage();
            int right = -1;
            for (int x = 0; x < arrowLeft(b) && x < image.width(); ++x)
                for (int y = 0; y < image.height(); ++y)
                    if (qGray(image.pixel(x, y)) < 96) right = x;
            return right;
        };
        // Painted in a box wide enough for anything, the text ends where it
        // ends; in the box as laid out, it must end before the button starts.
        const int shownWidth = box->width();
        // 200 extra pixels give room for the whole text to paint, so its right end becomes the
        // reference.
        box->setFixedWidth(shownWidth + 200);
        QApplication::processEvents();
        const int wholeTextRight = textRight(box);
        // Back at the laid-out width. The text is left-aligned, so the reference end must fall
        // before this width's arrow.
        box->setFixedWidth(shownWidth);
        QApplication::processEvents();
        // Guards against a grab with no dark pixels, which would make the next check pass for
        // nothing.
        ASSERT_GT(wholeTextRight, 0);
        EXPECT_LT(wholeTextRight, arrowLeft(box)) << "box " << shownWidth << " px";
    }
    qApp->setStyleSheet(before);
}

TEST(KeyGroupTest, EntersStoresMasksAndRemovesKeys) {
    gui_test::ensureApplication();
    gui_test::FakeDialogs dialogs;
    QTemporaryDir dir;
    const std::string file = dir.path().toStdString() + "/options/keys.xml";
    KeyGroup group;
    group.bind(file);
    // The remove button is disabled while no key is stored.
    EXPECT_FALSE(group.removeButton()->isEnabled());
    // The queued answer the enter dialog returns when the button is clicked.
    dialogs.keyAnswers = {copyrun::ApiCredential{"3815027", "Kq7Zm2Xw9P"}};
    group.enterButton()->click();
    EXPECT_EQ(copyrun::loadKeyFile(file).size(), 1u);
    // The status masks the appkey, showing only its first two and last two characters around ***.
    EXPECT_TRUE(group.status()->text().contains(QStringLiteral("38***27")));
    EXPECT_FALSE(group.status()->text().contains(QStringLiteral("3815027")));
    EXPECT_TRUE(group.removeButton()->isEnabled());
    group.removeButton()->click();
    EXPECT_TRUE(copyrun::loadKeyFile(file).empty());
    // After removal the status equals the text built for an empty key list.
    EXPECT_EQ(group.status()->text(), keyStatusText({}));

    // The dialog takes only a pair of valid key texts.
    KeyDialog dialog;
    // A key with an inner space and a one-letter secret are rejected; the dialog does not accept
    // and shows a problem text.
    dialog.appkeyBox()->setText(QStringLiteral("38 15"));
    dialog.appsecretBox()->setText(QStringLiteral("x"));
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.problem()->text().isEmpty());
    EXPECT_EQ(dialog.appsecretBox()->echoMode(), QLineEdit::Password);
    // Spaces around the key are trimmed, so this is accepted and entered() holds the trimmed key.
    dialog.appkeyBox()->setText(QStringLiteral(" 3815027 "));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.entered().appkey, "3815027");
}

}  // namespace
}  // namespace caixing::app
