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
#include "text/codepage.h"

namespace caixing::app {
namespace {

const QStringList& failureItems() {
    static const QStringList items{QStringLiteral("保持不变"), QStringLiteral("删除图片"),
                                   QStringLiteral("重新下载 仍失败删除")};
    return items;
}

const std::string& yes() {
    static const std::string s = text::gbk("真");
    return s;
}
const std::string& no() {
    static const std::string s = text::gbk("假");
    return s;
}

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
    failure_->addItems(failureItems());
    failure_->setCurrentIndex(-1);
    keepLinks_ = new QRadioButton(QStringLiteral("不处理描述中的超链接"), this);
    removeLinks_ = new QRadioButton(QStringLiteral("自动去除描述中超链接"), this);
    replaceLinks_ = new QRadioButton(QStringLiteral("将描述中超链接替换为："), this);
    links_ = new QButtonGroup(this);
    for (QRadioButton* r : {keepLinks_, removeLinks_, replaceLinks_}) links_->addButton(r);
    link_ = new QLineEdit(this);
    link_->setObjectName("replacementLink");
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
    pg->addWidget(new QLabel(QStringLiteral("描述图片下载失败处理方式："), pictures), 1, 0);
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

    for (QCheckBox* c : {download_, taobaoOnly_}) connect(c, &QCheckBox::toggled, this, &SettingsPage::liveChanged);
    connect(links_, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool) { emit liveChanged(); });
    connect(link_, &QLineEdit::textChanged, this, &SettingsPage::liveChanged);
    connect(save_, &QPushButton::clicked, this, &SettingsPage::save);
}

PageSettings SettingsPage::settings() const {
    PageSettings s;
    s.downloadDescriptionPictures = download_->isChecked();
    s.taobaoSpaceOnly = taobaoOnly_->isChecked();
    s.pictureFailurePolicy = pictureFailurePolicy_;
    s.hyperlinkPolicy = keepLinks_->isChecked() ? 1 : removeLinks_->isChecked() ? 2 : 3;
    s.replacementLink = toGbk(link_->text());
    s.outputKind = outputKind_;
    return s;
}

void SettingsPage::load(ProfileStore& store) {
    store_ = &store;
    static const std::string dlPic = "DL_PIC";
    download_->setChecked(store.read(dlPic, "download") == yes());
    taobaoOnly_->setChecked(store.read(dlPic, "taobao_only") == yes());
    // Only the load ties the second box to the first.
    taobaoOnly_->setEnabled(download_->isChecked());

    const std::string stored = store.read(dlPic, "fall");
    const std::string fall = stored.empty() ? std::string(1, '3') : stored;
    if (fall == "1" || fall == "2" || fall == "3") {
        pictureFailurePolicy_ = fall[0] - '0';
        failure_->setCurrentIndex(pictureFailurePolicy_ - 1);
    }

    std::string qcl = store.read(dlPic, "qcl");
    if (qcl.empty() || qcl == "2")
        removeLinks_->setChecked(true);
    else if (qcl == "1")
        keepLinks_->setChecked(true);
    else if (qcl == "3")
        replaceLinks_->setChecked(true);

    link_->setText(fromGbk(store.read(dlPic, "qcllr")));

    bool business = store.read("SAVE", "type") == "4";
    business_->setChecked(business);
    taobao_->setChecked(!business);
    outputKind_ = business ? 4 : 5;
    emit liveChanged();
    emit committedChanged();
}

void SettingsPage::save() {
    if (!store_) return;
    ProfileStore& store = *store_;
    static const std::string dlPic = "DL_PIC";
    bool written = true;
    written &= store.write(dlPic, "download", download_->isChecked() ? yes() : no());
    written &= store.write(dlPic, "taobao_only", taobaoOnly_->isChecked() ? yes() : no());

    QString combo = failure_->currentText();
    if (combo.isEmpty()) {
        dialogs().message(this, QString(), QStringLiteral("请设置图片下载失败处理方式"));
        return;
    }
    int item = failureItems().indexOf(combo);
    if (item >= 0) {
        written &= store.write(dlPic, "fall", std::to_string(item + 1));
        pictureFailurePolicy_ = item + 1;
    }

    if (keepLinks_->isChecked()) {
        written &= store.write(dlPic, "qcl", "1");
    } else if (removeLinks_->isChecked()) {
        written &= store.write(dlPic, "qcl", "2");
    } else {
        written &= store.write(dlPic, "qcl", "3");
        if (link_->text().isEmpty()) {
            emit committedChanged();
            dialogs().message(this, QString(), QStringLiteral("请填写待替换链接！"));
            return;
        }
        written &= store.write(dlPic, "qcllr", toGbk(link_->text()));
    }

    bool business = business_->isChecked();
    written &= store.write("SAVE", "type", business ? "4" : "5");
    outputKind_ = business ? 4 : 5;
    emit committedChanged();
    if (written)
        dialogs().message(this, QStringLiteral("提示"), QStringLiteral("已经保存！"));
    else
        dialogs().message(this, QStringLiteral("提示"),
                          QStringLiteral("配置没有保存：无法写入文件 %1").arg(store.location()));
}

}  // namespace caixing::app
