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
#include <QVBoxLayout>

#include "app/dialogs.h"
#include "app/gbk_qt.h"

namespace caixing::app {
namespace {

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
    for (int i = 0; i < 3; ++i) failure_->addItem(fromGbk(copyrun::failurePolicyItem(i)));
    failure_->setCurrentIndex(-1);
    keepLinks_ = new QRadioButton(QStringLiteral("不处理描述中的超链接"), this);
    removeLinks_ = new QRadioButton(QStringLiteral("自动去除描述中超链接"), this);
    replaceLinks_ = new QRadioButton(QStringLiteral("将描述中超链接替换为："), this);
    links_ = new QButtonGroup(this);
    links_->setExclusive(true);
    for (QRadioButton* r : {keepLinks_, removeLinks_, replaceLinks_}) links_->addButton(r);
    link_ = new QLineEdit(this);
    link_->setObjectName("replacementLink");
    link_->setAccessibleName(QStringLiteral("替换超链接"));
    business_ = new QRadioButton(QStringLiteral("生成阿里巴巴商机助理数据包"), this);
    taobao_ = new QRadioButton(QStringLiteral("生成淘宝助理5.X数据"), this);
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

    auto* outer = new QGroupBox(QStringLiteral("宝贝采集设置"), this);
    auto* ol = new QVBoxLayout(outer);
    ol->addWidget(pictures);
    ol->addWidget(hyperlinks);
    ol->addWidget(output);
    auto* saveRow = new QHBoxLayout;
    saveRow->addStretch();
    saveRow->addWidget(save_);
    ol->addLayout(saveRow);
    ol->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(outer);

    for (QCheckBox* c : {download_, taobaoOnly_}) connect(c, &QCheckBox::toggled, this, &SettingsPage::pushLiveFields);
    connect(links_, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool) { pushLiveFields(); });
    connect(link_, &QLineEdit::textChanged, this, &SettingsPage::pushLiveFields);
    connect(save_, &QPushButton::clicked, this, &SettingsPage::save);
}

void SettingsPage::bind(std::string iniPath, copyrun::CopySettings& settings) {
    iniPath_ = std::move(iniPath);
    settings_ = &settings;
}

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
    return s;
}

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
    links_->setExclusive(true);
    link_->setText(fromGbk(s.replacementLink));
    business_->setChecked(s.businessAssistant);
    taobao_->setChecked(s.taobaoAssistant);
}

void SettingsPage::pushLiveFields() {
    if (!settings_) return;
    copyrun::SettingsPage s = state();
    settings_->setDownloadDescriptionPictures(s.download);
    settings_->setTaobaoSpaceOnly(s.taobaoOnly);
    settings_->setHyperlinkPolicy(copyrun::hyperlinkPolicyOf(s.hyperlink));
    settings_->setReplacementLink(s.replacementLink);
}

void SettingsPage::load() {
    if (!settings_) return;
    copyrun::SettingsPage s;
    copyrun::loadSettings(iniPath_, s, *settings_);
    apply(s);
    pushLiveFields();
}

void SettingsPage::save() {
    if (!settings_) return;
    copyrun::SaveOutcome outcome = copyrun::saveSettings(iniPath_, state(), *settings_);
    QString text = fromGbk(copyrun::saveOutcomeMessage(outcome));
    bool titled = outcome == copyrun::SaveOutcome::Saved || outcome == copyrun::SaveOutcome::WriteFailed;
    dialogs().message(this, titled ? QStringLiteral("提示") : QString(), text);
}

}  // namespace caixing::app
