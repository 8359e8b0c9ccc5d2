#include "app/keys.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/dialogs.h"
#include "app/gbk_qt.h"

namespace caixing::app {

KeyDialog::KeyDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("填写 Open API 密钥"));
    appkey_ = new QLineEdit(this);
    appkey_->setObjectName("appkey");
    appsecret_ = new QLineEdit(this);
    appsecret_->setObjectName("appsecret");
    appsecret_->setEchoMode(QLineEdit::Password);
    problem_ = new QLabel(this);
    problem_->setStyleSheet(QStringLiteral("color: #b0502a;"));
    auto* note = new QLabel(QStringLiteral("填写阿里巴巴开放平台发给您的 App Key 和 App Secret。\n"
                                           "密钥只保存在本机（仅本用户可读），下次启动时使用。"),
                            this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("App Key："), appkey_);
    form->addRow(QStringLiteral("App Secret："), appsecret_);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("保存"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &KeyDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &KeyDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(note);
    layout->addLayout(form);
    layout->addWidget(problem_);
    layout->addWidget(buttons);
    setMinimumWidth(420);
}

copyrun::ApiCredential KeyDialog::entered() const {
    return {toGbk(appkey_->text().trimmed()), toGbk(appsecret_->text().trimmed())};
}

void KeyDialog::accept() {
    const copyrun::ApiCredential keys = entered();
    if (!copyrun::isValidKeyText(keys.appkey) || !copyrun::isValidKeyText(keys.appsecret)) {
        problem_->setText(QStringLiteral("App Key 和 App Secret 都要填写，只能含字母、数字和 - _ . 等符号。"));
        return;
    }
    QDialog::accept();
}

QString keyStatusText(const copyrun::CredentialPool& keys) {
    if (keys.empty()) return QStringLiteral("未填写：启动时从配置服务器读取密钥。");
    if (keys.size() == 1)
        return QStringLiteral("已保存自己的密钥（App Key %1），启动时使用。").arg(fromGbk(copyrun::maskedKey(keys[0].appkey)));
    return QStringLiteral("已保存 %1 组自己的密钥，启动时使用。").arg(keys.size());
}

KeyGroup::KeyGroup(QWidget* parent) : QGroupBox(QStringLiteral("Open API 密钥"), parent) {
    status_ = new QLabel(this);
    status_->setObjectName("keyStatus");
    enter_ = new QPushButton(QStringLiteral("填写密钥…"), this);
    enter_->setObjectName("enterKeys");
    remove_ = new QPushButton(QStringLiteral("删除密钥"), this);
    remove_->setObjectName("removeKeys");
    auto* row = new QHBoxLayout(this);
    row->addWidget(status_, 1);
    row->addWidget(enter_);
    row->addWidget(remove_);
    connect(enter_, &QPushButton::clicked, this, &KeyGroup::enter);
    connect(remove_, &QPushButton::clicked, this, &KeyGroup::remove);
    refresh();
}

void KeyGroup::bind(std::string keyFile) {
    keyFile_ = std::move(keyFile);
    refresh();
}

void KeyGroup::refresh() {
    const copyrun::CredentialPool keys = keyFile_.empty() ? copyrun::CredentialPool{} : copyrun::loadKeyFile(keyFile_);
    status_->setText(keyStatusText(keys));
    remove_->setEnabled(!keys.empty());
    enter_->setEnabled(!keyFile_.empty());
}

void KeyGroup::enter() {
    if (keyFile_.empty()) return;
    const std::optional<copyrun::ApiCredential> keys = dialogs().enterKeys(this);
    if (!keys) return;
    if (!copyrun::saveKeyFile(keyFile_, {*keys}))
        dialogs().message(this, QStringLiteral("提示"),
                          QStringLiteral("密钥没有保存：无法写入 %1").arg(fromGbk(keyFile_)));
    else
        dialogs().message(this, QStringLiteral("提示"), QStringLiteral("密钥已保存，下次启动时使用。"));
    refresh();
}

void KeyGroup::remove() {
    if (!copyrun::removeKeyFile(keyFile_))
        dialogs().message(this, QStringLiteral("提示"),
                          QStringLiteral("密钥没有删除：无法删除 %1").arg(fromGbk(keyFile_)));
    refresh();
}

}  // namespace caixing::app
