/*
 * Provides the dialog that takes one appkey and appsecret pair, and the settings group that
 * reports, stores, removes and tests the keys in a key file. The group reads no file until bind
 * gives it a path; refresh reloads the file every time it runs. A test runs on its own
 * std::thread, which checks each key in turn, builds the result text in GBK, and posts it to the
 * window thread with a queued call; tested then restores the button. A shared atomic flag lets the
 * destructor stop a running test before joining it.
 */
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
#include "copyrun/key_test.h"
#include "text/codepage.h"

namespace caixing::app {

KeyDialog::KeyDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("填写 Open API 密钥"));
    appkey_ = new QLineEdit(this);
    appkey_->setObjectName("appkey");
    appsecret_ = new QLineEdit(this);
    appsecret_->setObjectName("appsecret");
    // Password echo keeps the secret hidden while it is typed.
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
    // Surrounding spaces are trimmed before conversion, so they are neither validated nor stored.
    return {toGbk(appkey_->text().trimmed()), toGbk(appsecret_->text().trimmed())};
}

void KeyDialog::accept() {
    const copyrun::ApiCredential keys = entered();
    // Returning without calling QDialog::accept keeps the dialog open with the typed values, so
    // the user can correct them after reading the problem text.
    if (!copyrun::isValidKeyText(keys.appkey) || !copyrun::isValidKeyText(keys.appsecret)) {
        problem_->setText(QStringLiteral("App Key 和 App Secret 都要填写，只能含字母、数字和 - _ . 等符号。"));
        return;
    }
    QDialog::accept();
}

QString keyStatusText(const copyrun::CredentialPool& keys) {
    // An empty pool, a single key whose appkey is shown masked, or a count of key pairs.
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
    test_ = new QPushButton(QStringLiteral("测试密钥"), this);
    test_->setObjectName("testKeys");
    test_->setToolTip(QStringLiteral("每个密钥向开放平台发一次签名请求（用列表的第一个宝贝），看它能否读取宝贝"));
    test_->setEnabled(false);
    auto* row = new QHBoxLayout(this);
    row->addWidget(status_, 1);
    row->addWidget(test_);
    row->addWidget(enter_);
    row->addWidget(remove_);
    connect(enter_, &QPushButton::clicked, this, &KeyGroup::enter);
    connect(remove_, &QPushButton::clicked, this, &KeyGroup::remove);
    connect(test_, &QPushButton::clicked, this, &KeyGroup::test);
    refresh();
}

KeyGroup::~KeyGroup() {
    // The flag is set before joining, so the test loop and testKey can stop early instead of the
    // destructor waiting for every key.
    abandon_->store(true);
    if (tester_.joinable()) tester_.join();
}

void KeyGroup::setTestSource(std::function<KeyTestRequest()> source) {
    testSource_ = std::move(source);
    // The button is enabled only when a source is set and no test is running.
    test_->setEnabled(static_cast<bool>(testSource_) && !testing_);
}

void KeyGroup::test() {
    if (!testSource_ || testing_) return;
    KeyTestRequest request = testSource_();
    // Without keys, no thread is started and only a message is shown.
    if (request.keys.empty()) {
        dialogs().message(this, QStringLiteral("测试密钥"), QStringLiteral("没有可以测试的密钥：请先填写密钥。"));
        return;
    }
    // The previous thread has already posted its result but may still be finishing; it is joined
    // because assigning to a joinable std::thread terminates the program.
    if (tester_.joinable()) tester_.join();
    testing_ = true;
    test_->setEnabled(false);
    test_->setText(QStringLiteral("正在测试…"));
    // The request is moved into the thread and the flag is shared by pointer, so both outlive the
    // group; this serves only as the context of the queued call.
    tester_ = std::thread([this, request = std::move(request), abandon = abandon_] {
        std::string text = request.offerId.empty()
                               ? text::gbk("用开放平台的时间接口测试：")
                               : text::gbk("用列表第一个宝贝（") + request.offerId + text::gbk("）测试：");
        int working = 0;
        // Abandoning stops the loop between keys and is also passed to testKey for the key in
        // progress.
        for (std::size_t i = 0; i < request.keys.size() && !abandon->load(); ++i) {
            const copyrun::KeyTestResult r =
                copyrun::testKey(request.keys[i], request.gatewayHost, request.offerId, abandon);
            if (r.outcome == copyrun::KeyTestResult::Outcome::Works) ++working;
            text += "\n" + copyrun::keyTestLine(static_cast<int>(i + 1), request.keys[i], r);
        }
        // The last line counts the working keys, e.g. two of three gives "能用的密钥：2/3".
        text += "\n" + (working > 0 ? text::gbk("能用的密钥：") + std::to_string(working) + "/" +
                                           std::to_string(request.keys.size())
                                     : text::gbk("没有能用的密钥。"));
        const QString shown = fromGbk(text);
        // The result is queued to the window thread, because tested changes widgets; nothing is
        // posted once the test has been abandoned.
        if (!abandon->load()) QMetaObject::invokeMethod(this, [this, shown] { tested(shown); }, Qt::QueuedConnection);
    });
}

void KeyGroup::tested(const QString& text) {
    testing_ = false;
    test_->setText(QStringLiteral("测试密钥"));
    // The button is enabled again only if a source is still set.
    test_->setEnabled(static_cast<bool>(testSource_));
    dialogs().message(this, QStringLiteral("测试密钥"), text);
}

void KeyGroup::bind(std::filesystem::path keyFile) {
    keyFile_ = std::move(keyFile);
    refresh();
}

void KeyGroup::refresh() {
    // Before bind, the empty path gives an empty pool, so the group reports no keys and disables
    // both entering and removing.
    const copyrun::CredentialPool keys = keyFile_.empty() ? copyrun::CredentialPool{} : copyrun::loadKeyFile(keyFile_);
    status_->setText(keyStatusText(keys));
    remove_->setEnabled(!keys.empty());
    enter_->setEnabled(!keyFile_.empty());
}

void KeyGroup::enter() {
    if (keyFile_.empty()) return;
    const std::optional<copyrun::ApiCredential> keys = dialogs().enterKeys(this);
    if (!keys) return;
    // The new pair is saved as a pool of one, which replaces any keys stored before.
    if (!copyrun::saveKeyFile(keyFile_, {*keys}))
        dialogs().message(this, QStringLiteral("提示"),
                          QStringLiteral("密钥没有保存：无法写入 %1").arg(fromNativePath(keyFile_)));
    else
        dialogs().message(this, QStringLiteral("提示"), QStringLiteral("密钥已保存，下次启动时使用。"));
    // Refreshes after success or failure, so the status shows what the file really holds.
    refresh();
}

void KeyGroup::remove() {
    // A failure to remove is reported with the file's path; the status is refreshed in either
    // case.
    if (!copyrun::removeKeyFile(keyFile_))
        dialogs().message(this, QStringLiteral("提示"),
                          QStringLiteral("密钥没有删除：无法删除 %1").arg(fromNativePath(keyFile_)));
    refresh();
}

}  // namespace caixing::app
