// Page "配置": the copy options, loaded from the settings file at start-up and
// written back by "保存配置". The page reports every change of the options that
// the copy run reads live (pictures, Taobao-space-only, hyperlink policy and
// link) at once through liveChanged(); the failure policy and the package kind
// reach the run only through a load or a save (committedChanged()).
#pragma once

#include <QWidget>
#include <string>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace caixing::app {

// The settings file as the page sees it: a missing file, section or key reads as
// empty text; write() returns false when the value could not be written.
class ProfileStore {
public:
    virtual ~ProfileStore() = default;
    virtual std::string read(const std::string& section, const std::string& key) = 0;
    virtual bool write(const std::string& section, const std::string& key, const std::string& value) = 0;
    // Where the settings live, for messages (shown to the user).
    virtual QString location() const = 0;
};

// Stored numbers: failure policy 1 Keep, 2 Delete, 3 RetryThenDelete; hyperlink
// policy 1 Keep, 2 Remove, 3 Replace; output kind 4 Business, 5 Taobao. 0 = not
// set (the failure policy and output kind before the load, or after a load of an
// unrecognised failure policy).
struct PageSettings {
    bool downloadDescriptionPictures = false;
    bool taobaoSpaceOnly = false;
    int pictureFailurePolicy = 0;
    int hyperlinkPolicy = 3;  // no option selected works like Replace
    std::string replacementLink;  // GBK
    int outputKind = 0;
};

class SettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPage(QWidget* parent = nullptr);

    // Fills the controls and the committed fields from store (kept for save()).
    void load(ProfileStore& store);
    // "保存配置": writes the page to the store in its fixed order, shows the result.
    void save();

    // The live options as the controls show them, with the committed fields.
    PageSettings settings() const;

    QCheckBox* downloadBox() const { return download_; }
    QCheckBox* taobaoOnlyBox() const { return taobaoOnly_; }
    QComboBox* failureCombo() const { return failure_; }
    QRadioButton* keepLinksRadio() const { return keepLinks_; }
    QRadioButton* removeLinksRadio() const { return removeLinks_; }
    QRadioButton* replaceLinksRadio() const { return replaceLinks_; }
    QLineEdit* linkBox() const { return link_; }
    QRadioButton* businessRadio() const { return business_; }
    QRadioButton* taobaoRadio() const { return taobao_; }
    QPushButton* saveButton() const { return save_; }

signals:
    void liveChanged();
    void committedChanged();

private:
    QCheckBox* download_;
    QCheckBox* taobaoOnly_;
    QComboBox* failure_;
    QButtonGroup* links_;
    QRadioButton* keepLinks_;
    QRadioButton* removeLinks_;
    QRadioButton* replaceLinks_;
    QLineEdit* link_;
    QRadioButton* business_;
    QRadioButton* taobao_;
    QPushButton* save_;
    ProfileStore* store_ = nullptr;
    int pictureFailurePolicy_ = 0;
    int outputKind_ = 0;
};

}  // namespace caixing::app
