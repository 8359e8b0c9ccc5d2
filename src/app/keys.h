// The seller's own Open API keys in the window: the dialog that takes one pair
// (the secret is typed hidden and never shown again), and the group on the page
// "配置" that says whether keys are stored (the appkey masked) and opens the
// dialog or removes them. The keys live in the key file (copyrun/credentials.h,
// mode 0600); a start-up with stored keys uses them instead of the
// configuration server. Dialogs run through dialogs(), so tests answer them.
#pragma once

#include <QDialog>
#include <QGroupBox>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <filesystem>
#include <string>
#include <thread>

#include "copyrun/credentials.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace caixing::app {

class KeyDialog : public QDialog {
    Q_OBJECT
public:
    explicit KeyDialog(QWidget* parent = nullptr);
    QLineEdit* appkeyBox() const { return appkey_; }
    QLineEdit* appsecretBox() const { return appsecret_; }
    QLabel* problem() const { return problem_; }
    // The pair typed in (GBK == ASCII for valid keys).
    copyrun::ApiCredential entered() const;
    // Accepts only a pair of valid key texts; otherwise says what is wrong.
    void accept() override;

private:
    QLineEdit* appkey_;
    QLineEdit* appsecret_;
    QLabel* problem_;
};

// What the group shows for the keys in a key file.
QString keyStatusText(const copyrun::CredentialPool& keys);

// What "测试密钥" tests: these keys, on this gateway, with this offer (the
// list's first row; empty: the gateway's time method).
struct KeyTestRequest {
    copyrun::CredentialPool keys;
    std::string gatewayHost;
    std::string offerId;
};

class KeyGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit KeyGroup(QWidget* parent = nullptr);
    // Abandons a test still going and waits for it.
    ~KeyGroup() override;
    // The key file the group reads and writes; shows its state.
    void bind(std::filesystem::path keyFile);
    void refresh();
    // "填写密钥…": asks for a pair and stores it in place of any stored keys.
    void enter();
    // "删除密钥": removes the key file.
    void remove();
    // Where "测试密钥" takes its keys, gateway and offer from; the button is
    // enabled once there is one.
    void setTestSource(std::function<KeyTestRequest()> source);
    // "测试密钥": one call per key off the window thread; the button stays
    // disabled meanwhile; the result shows in a message "测试密钥", one line a key.
    void test();
    bool testing() const { return testing_; }

    QLabel* status() const { return status_; }
    QPushButton* enterButton() const { return enter_; }
    QPushButton* removeButton() const { return remove_; }
    QPushButton* testButton() const { return test_; }

private:
    void tested(const QString& text);

    QLabel* status_;
    QPushButton* enter_;
    QPushButton* remove_;
    QPushButton* test_;
    std::filesystem::path keyFile_;
    std::function<KeyTestRequest()> testSource_;
    bool testing_ = false;
    std::shared_ptr<std::atomic<bool>> abandon_ = std::make_shared<std::atomic<bool>>(false);
    std::thread tester_;
};

}  // namespace caixing::app
