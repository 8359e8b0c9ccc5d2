/*
 * Builds the copy settings page inside a scroll area: picture options, hyperlink handling, package
 * kind, a price rule, list and package extras, and a KeyGroup. It keeps the page in step with a
 * copyrun::CopySettings and a settings file. state() reads every widget into a
 * copyrun::SettingsPage, and apply() writes one back. Most controls call pushLiveFields on each
 * change, which redraws the price example and copies the fields the run uses into the bound
 * settings at once. bind() must come before load() and save(); without it both return without
 * doing anything, and pushLiveFields only refreshes the example.
 */
#include "app/settings_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "app/dialogs.h"
#include "app/gbk_qt.h"
#include "app/keys.h"
#include "text/codepage.h"

namespace caixing::app {
namespace {

// A grey note label for the explanations beside the options; it plays no part in state().
QLabel* hint(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setStyleSheet(QStringLiteral("color: #7a8794;"));
    return l;
}

}  // namespace

SettingsPage::SettingsPage(QWidget* parent) : QWidget(parent) {
    // Designed state (shows only where the file holds an unrecognised value): no
    // failure policy chosen, no hyperlink option chosen, the Taobao package.
    download_ = new QCheckBox(QStringLiteral("下载描述图片"), this);
    taobaoOnly_ = new QCheckBox(QStringLiteral("只下载淘宝空间图片"), this);
    failure_ = new QComboBox(this);
    // The three items come from copyrun::failurePolicyItem in order, so the combo's index is what
    // state() reports as comboIndex. Index -1 shows no item until apply() sets one.
    for (int i = 0; i < 3; ++i) failure_->addItem(fromGbk(copyrun::failurePolicyItem(i)));
    failure_->setCurrentIndex(-1);
    // Wide enough for its longest item ("重新下载 仍失败删除"), whichever is shown.
    failure_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    failure_->setObjectName("failurePolicy");
    keepLinks_ = new QRadioButton(QStringLiteral("不处理描述中的超链接"), this);
    removeLinks_ = new QRadioButton(QStringLiteral("自动去除描述中超链接"), this);
    replaceLinks_ = new QRadioButton(QStringLiteral("将描述中超链接替换为："), this);
    // The group keeps the three link choices exclusive once one is checked. At start none is,
    // which state() reports as None.
    links_ = new QButtonGroup(this);
    links_->setExclusive(true);
    for (QRadioButton* r : {keepLinks_, removeLinks_, replaceLinks_}) links_->addButton(r);
    link_ = new QLineEdit(this);
    link_->setObjectName("replacementLink");
    link_->setAccessibleName(QStringLiteral("替换超链接"));
    business_ = new QRadioButton(QStringLiteral("生成阿里巴巴商机助理数据包"), this);
    taobao_ = new QRadioButton(QStringLiteral("生成淘宝助理5.X数据"), this);
    // business_ and taobao_ belong to no button group; only Qt's auto-exclusivity among radio
    // buttons sharing a parent ties them together.
    taobao_->setChecked(true);
    save_ = new QPushButton(QStringLiteral("保存配置"), this);
    save_->setObjectName("saveSettings");

    auto* pictures = new QGroupBox(QStringLiteral("宝贝图片选项"), this);
    auto* pg = new QGridLayout(pictures);
    pg->addWidget(download_, 0, 0);
    pg->addWidget(taobaoOnly_, 0, 1);
    pg->addWidget(hint(QStringLiteral("（只有“下载描述图片”选择时才有效）"), pictures), 0, 2);
    auto* failureLabel = new QLabel(QStringLiteral("描述图片下载失败处理方式："), pictures);
    failureLabel->setBuddy(failure_);
    pg->addWidget(failureLabel, 1, 0);
    pg->addWidget(failure_, 1, 1);
    pg->addWidget(hint(QStringLiteral("（建议选择带删除的选项）"), pictures), 1, 2);
    pg->setColumnStretch(2, 1);

    auto* hyperlinks = new QGroupBox(QStringLiteral("去除超链选项"), this);
    auto* hg = new QGridLayout(hyperlinks);
    hg->addWidget(keepLinks_, 0, 0);
    hg->addWidget(removeLinks_, 1, 0);
    hg->addWidget(replaceLinks_, 2, 0);
    hg->addWidget(link_, 2, 1);
    hg->setColumnStretch(1, 1);

    auto* output = new QGroupBox(QStringLiteral("生成选项"), this);
    auto* og = new QVBoxLayout(output);
    auto* kinds = new QHBoxLayout;
    kinds->addWidget(business_);
    kinds->addWidget(taobao_);
    kinds->addStretch();
    og->addLayout(kinds);
    auto* note = new QLabel(
        QStringLiteral("1.生成阿里巴巴商机助理数据包时，请不要勾选“下载描述图片”，商机助理不支持本地图片。\n"
                       "2.生成淘宝助理数据包后，由于阿里巴巴与淘宝的宝贝结构不同，导入后请补全宝贝属性、"
                       "销售属性和运费等信息。"),
        output);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: #b0502a;"));
    og->addWidget(note);

    // Price rule: off by default; the numbers take plain decimals only.
    priceOn_ = new QCheckBox(QStringLiteral("启用价格规则"), this);
    priceFactor_ = new QLineEdit(QStringLiteral("1"), this);
    priceAddend_ = new QLineEdit(QStringLiteral("0"), this);
    priceFloor_ = new QLineEdit(QStringLiteral("0"), this);
    priceFactor_->setObjectName("priceFactor");
    priceAddend_->setObjectName("priceAddend");
    priceFloor_->setObjectName("priceFloor");
    // The pattern allows up to seven whole digits and four decimals: "12.5" and "0.9999" are
    // accepted, while "1.23456" cannot be typed. The empty string matches too, so an empty field
    // gets past the validator and is left to priceRuleOf. The factor and the floor are unsigned;
    // only the addend may start with "-".
    const auto* unsignedNumber = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,7}(\\.\\d{0,4})?")), this);
    const auto* signedNumber = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?\\d{0,7}(\\.\\d{0,4})?")), this);
    priceFactor_->setValidator(unsignedNumber);
    priceFloor_->setValidator(unsignedNumber);
    priceAddend_->setValidator(signedNumber);
    for (QLineEdit* e : {priceFactor_, priceAddend_, priceFloor_}) e->setMaximumWidth(90);
    // Four roundings, indices 0 to 3, which is the range apply() accepts.
    priceRounding_ = new QComboBox(this);
    priceRounding_->addItems({QStringLiteral("四舍五入到分"), QStringLiteral("向上取整到元"),
                              QStringLiteral("向上取到 .9"), QStringLiteral("向上取到 .99")});
    priceExample_ = new QLabel(this);
    priceExample_->setObjectName("priceExample");
    auto* prices = new QGroupBox(QStringLiteral("价格规则"), this);
    auto* rg = new QGridLayout(prices);
    rg->addWidget(priceOn_, 0, 0, 1, 2);
    rg->addWidget(hint(QStringLiteral("（用于数据包中的全部价格：宝贝价格、价格区间、SKU 价格和零售价）"), prices), 0, 2, 1, 4);
    auto* factorLabel = new QLabel(QStringLiteral("新价格 = 价格 ×"), prices);
    auto* addendLabel = new QLabel(QStringLiteral("+"), prices);
    auto* floorLabel = new QLabel(QStringLiteral("最低价："), prices);
    auto* roundingLabel = new QLabel(QStringLiteral("取整方式："), prices);
    factorLabel->setBuddy(priceFactor_);
    addendLabel->setBuddy(priceAddend_);
    floorLabel->setBuddy(priceFloor_);
    roundingLabel->setBuddy(priceRounding_);
    priceFactor_->setAccessibleName(QStringLiteral("价格倍数"));
    priceAddend_->setAccessibleName(QStringLiteral("加价（元，可为负数）"));
    priceFloor_->setAccessibleName(QStringLiteral("最低价"));
    rg->addWidget(factorLabel, 1, 0);
    rg->addWidget(priceFactor_, 1, 1);
    rg->addWidget(addendLabel, 1, 2, Qt::AlignCenter);
    rg->addWidget(priceAddend_, 1, 3);
    rg->addWidget(floorLabel, 1, 4, Qt::AlignRight);
    rg->addWidget(priceFloor_, 1, 5);
    rg->addWidget(roundingLabel, 2, 0);
    rg->addWidget(priceRounding_, 2, 1, 1, 3);
    rg->addWidget(priceExample_, 2, 4, 1, 3);
    rg->setColumnStretch(6, 1);

    skipDuplicates_ = new QCheckBox(QStringLiteral("跳过重复宝贝"), this);
    skipDuplicates_->setToolTip(QStringLiteral("添加到列表时，不再添加列表中已有的宝贝（按宝贝 ID）"));
    onlyNew_ = new QCheckBox(QStringLiteral("只复制新宝贝"), this);
    onlyNew_->setToolTip(QStringLiteral("添加到列表时，不再添加复制记录中已有的宝贝（以前复制过的）"));
    checkAfterRun_ = new QCheckBox(QStringLiteral("生成后检查数据包"), this);
    checkAfterRun_->setToolTip(QStringLiteral("数据包写好后检查文件和图片，结果记入操作记录"));
    compressMainPictures_ = new QCheckBox(QStringLiteral("压缩超过 3 MB 的主图"), this);
    compressMainPictures_->setToolTip(
        QStringLiteral("超过 3 MB 的主图重新保存为 3 MB 以内的 JPEG（图片空间不收更大的图片）"));
    // Compression is the only extra that starts checked.
    compressMainPictures_->setChecked(true);
    auto* extras = new QGroupBox(QStringLiteral("列表与数据包"), this);
    auto* eg = new QHBoxLayout(extras);
    eg->addWidget(skipDuplicates_);
    eg->addWidget(onlyNew_);
    eg->addWidget(checkAfterRun_);
    eg->addWidget(compressMainPictures_);
    eg->addStretch();

    auto* outer = new QGroupBox(QStringLiteral("宝贝采集设置"), this);
    auto* ol = new QVBoxLayout(outer);
    ol->addWidget(pictures);
    ol->addWidget(hyperlinks);
    ol->addWidget(output);
    ol->addWidget(prices);
    ol->addWidget(extras);
    auto* saveRow = new QHBoxLayout;
    saveRow->addStretch();
    saveRow->addWidget(save_);
    ol->addLayout(saveRow);
    ol->addStretch();
    keys_ = new KeyGroup(this);
    // The options are taller than the window's designed size: they scroll.
    auto* content = new QWidget(this);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->addWidget(outer);
    contentLayout->addWidget(keys_);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    // The failure combo and the two package kinds are not connected here, and pushLiveFields does
    // not copy them.
    for (QCheckBox* c : {download_, taobaoOnly_}) connect(c, &QCheckBox::toggled, this, &SettingsPage::pushLiveFields);
    // buttonToggled also fires for the button being unchecked, so a change of option may push more
    // than once; each push reads the widgets afresh.
    connect(links_, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool) { pushLiveFields(); });
    connect(link_, &QLineEdit::textChanged, this, &SettingsPage::pushLiveFields);
    for (QCheckBox* c : {priceOn_, skipDuplicates_, onlyNew_, checkAfterRun_, compressMainPictures_})
        connect(c, &QCheckBox::toggled, this, &SettingsPage::pushLiveFields);
    for (QLineEdit* e : {priceFactor_, priceAddend_, priceFloor_})
        connect(e, &QLineEdit::textChanged, this, &SettingsPage::pushLiveFields);
    connect(priceRounding_, &QComboBox::currentIndexChanged, this, &SettingsPage::pushLiveFields);
    // The example is drawn once here, before bind(), from the default numbers 1, 0 and 0.
    showPriceExample();
    connect(save_, &QPushButton::clicked, this, &SettingsPage::save);
}

// Only stores the path and a pointer; nothing is read until load(). The settings object must
// outlive this page, since every later change writes into it.
void SettingsPage::bind(std::filesystem::path iniPath, copyrun::CopySettings& settings) {
    iniPath_ = std::move(iniPath);
    settings_ = &settings;
}

// Reads the widgets as they stand, including whether taobaoOnly_ is enabled, and reports a
// hyperlink state of None when no link option is checked. The failure combo's text goes to GBK
// along with its index. The price numbers go as typed text, to be parsed by copyrun.
copyrun::SettingsPage SettingsPage::state() const {
    copyrun::SettingsPage s;
    s.download = download_->isChecked();
    s.taobaoOnly = taobaoOnly_->isChecked();
    s.taobaoOnlyEnabled = taobaoOnly_->isEnabled();
    s.comboIndex = failure_->currentIndex();
    s.comboText = toGbk(failure_->currentText());
    s.hyperlink = keepLinks_->isChecked()      ? copyrun::SettingsPage::Keep
                  : removeLinks_->isChecked()  ? copyrun::SettingsPage::Remove
                  : replaceLinks_->isChecked() ? copyrun::SettingsPage::Replace
                                               : copyrun::SettingsPage::None;
    s.replacementLink = toGbk(link_->text());
    s.businessAssistant = business_->isChecked();
    s.taobaoAssistant = taobao_->isChecked();
    s.priceRuleOn = priceOn_->isChecked();
    s.priceFactor = priceFactor_->text().toStdString();
    s.priceAddend = priceAddend_->text().toStdString();
    s.priceFloor = priceFloor_->text().toStdString();
    s.priceRounding = priceRounding_->currentIndex();
    s.skipDuplicates = skipDuplicates_->isChecked();
    s.checkAfterRun = checkAfterRun_->isChecked();
    s.onlyNew = onlyNew_->isChecked();
    s.compressMainPictures = compressMainPictures_->isChecked();
    return s;
}

// Each setChecked or setText here can emit its signal and run pushLiveFields on a half-applied
// page. load() therefore pushes once more afterwards, so the settings end up matching the whole
// page.
void SettingsPage::apply(const copyrun::SettingsPage& s) {
    download_->setChecked(s.download);
    taobaoOnly_->setChecked(s.taobaoOnly);
    taobaoOnly_->setEnabled(s.taobaoOnlyEnabled);
    failure_->setCurrentIndex(s.comboIndex);
    // No hyperlink option at all is a state of its own: lift exclusivity to get there.
    links_->setExclusive(false);
    keepLinks_->setChecked(s.hyperlink == copyrun::SettingsPage::Keep);
    removeLinks_->setChecked(s.hyperlink == copyrun::SettingsPage::Remove);
    replaceLinks_->setChecked(s.hyperlink == copyrun::SettingsPage::Replace);
    // Exclusivity comes back only after all three are set, so a file naming no option leaves all
    // three unchecked.
    links_->setExclusive(true);
    link_->setText(fromGbk(s.replacementLink));
    business_->setChecked(s.businessAssistant);
    taobao_->setChecked(s.taobaoAssistant);
    priceOn_->setChecked(s.priceRuleOn);
    priceFactor_->setText(QString::fromStdString(s.priceFactor));
    priceAddend_->setText(QString::fromStdString(s.priceAddend));
    priceFloor_->setText(QString::fromStdString(s.priceFloor));
    // A rounding outside 0 to 3, such as 7 from a hand-edited file, shows no item (-1), and
    // state() then reports -1 back.
    priceRounding_->setCurrentIndex(s.priceRounding >= 0 && s.priceRounding <= 3 ? s.priceRounding : -1);
    skipDuplicates_->setChecked(s.skipDuplicates);
    checkAfterRun_->setChecked(s.checkAfterRun);
    onlyNew_->setChecked(s.onlyNew);
    compressMainPictures_->setChecked(s.compressMainPictures);
    showPriceExample();
}

// priceRuleOf gives no rule when a number cannot be used. The label then names the problem in red,
// and the example is skipped.
void SettingsPage::showPriceExample() {
    const std::optional<copyrun::PriceRule> rule = copyrun::priceRuleOf(state());
    // The numbers and the rounding can be edited only while the rule's box is checked; their
    // values are kept while they are disabled.
    for (QWidget* w : std::initializer_list<QWidget*>{priceFactor_, priceAddend_, priceFloor_, priceRounding_})
        w->setEnabled(priceOn_->isChecked());
    if (!rule) {
        priceExample_->setText(QStringLiteral("数字不正确，价格规则不生效：") + fromGbk(copyrun::priceRuleProblem(state())));
        priceExample_->setStyleSheet(QStringLiteral("color: #c0392b;"));
        return;
    }
    priceExample_->setStyleSheet(QStringLiteral("color: #7a8794;"));
    // The example always applies the rule, even while the box is unchecked, so its effect can be
    // seen before it is turned on. Only this copy is switched on, not the bound settings.
    copyrun::PriceRule shown = *rule;
    shown.enabled = true;
    priceExample_->setText(QStringLiteral("例：9.90 → %1").arg(QString::fromStdString(copyrun::applyPriceRule(shown, "9.90"))));
}

// The example is refreshed first, even while the page is unbound.
void SettingsPage::pushLiveFields() {
    showPriceExample();
    if (!settings_) return;
    copyrun::SettingsPage s = state();
    settings_->setDownloadDescriptionPictures(s.download);
    settings_->setTaobaoSpaceOnly(s.taobaoOnly);
    settings_->setHyperlinkPolicy(copyrun::hyperlinkPolicyOf(s.hyperlink));
    settings_->setReplacementLink(s.replacementLink);
    // A rule with a bad number is off until the numbers are mended.
    settings_->setPriceRule(copyrun::priceRuleOf(s).value_or(copyrun::PriceRule{}));
    settings_->setSkipDuplicates(s.skipDuplicates);
    settings_->setCheckAfterRun(s.checkAfterRun);
    settings_->setOnlyNew(s.onlyNew);
    settings_->setCompressMainPictures(s.compressMainPictures);
}

void SettingsPage::load() {
    if (!settings_) return;
    copyrun::SettingsPage s;
    // loadSettings fills both the page state and the live settings from the file, and the page
    // then shows that state.
    copyrun::loadSettings(iniPath_, s, *settings_);
    apply(s);
    pushLiveFields();
}

void SettingsPage::save() {
    if (!settings_) return;
    // A rule the run could not use is not saved: the file would turn it off.
    if (const copyrun::SettingsPage s = state(); s.priceRuleOn) {
        // Only a rule that is on is checked: with the box unchecked, numbers that do not parse are
        // saved as they stand.
        if (const std::string why = copyrun::priceRuleProblem(s); !why.empty()) {
            dialogs().message(this, QStringLiteral("提示"), fromGbk(text::gbk("价格规则不能保存：") + why));
            return;
        }
    }
    // saveSettings gets a fresh state(), which holds the same values that were just checked.
    copyrun::SaveOutcome outcome = copyrun::saveSettings(iniPath_, state(), *settings_);
    QString text = fromGbk(copyrun::saveOutcomeMessage(outcome));
    // Saved and WriteFailed get the title "提示"; every other outcome shows its message without a
    // title.
    bool titled = outcome == copyrun::SaveOutcome::Saved || outcome == copyrun::SaveOutcome::WriteFailed;
    dialogs().message(this, titled ? QStringLiteral("提示") : QString(), text);
}

}  // namespace caixing::app
