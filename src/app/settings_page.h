// Page "配置": the copy options, loaded from the settings file at start-up and
// written back by "保存配置" (copyrun's settings file rules). Every change of an
// option that the copy run reads live (pictures, Taobao-space-only, hyperlink
// policy and link) reaches CopySettings at once; the failure policy and the
// package kind reach it only through a load or a save.
#pragma once

#include <QWidget>
#include <filesystem>
#include <string>

#include "copyrun/settings_file.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace caixing::app {

class KeyGroup;

class SettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPage(QWidget* parent = nullptr);

    // The settings file and the record the page keeps up to date (must outlive it).
    void bind(std::filesystem::path iniPath, copyrun::CopySettings& settings);
    // Fills the controls and the record from the file.
    void load();
    // "保存配置": writes the page to the file, shows the outcome.
    void save();

    // The controls' state, and putting a state into the controls.
    copyrun::SettingsPage state() const;
    void apply(const copyrun::SettingsPage& state);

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
    // Group "价格规则" and the list and package options.
    QCheckBox* priceRuleBox() const { return priceOn_; }
    QLineEdit* priceFactorBox() const { return priceFactor_; }
    QLineEdit* priceAddendBox() const { return priceAddend_; }
    QComboBox* priceRoundingCombo() const { return priceRounding_; }
    QLineEdit* priceFloorBox() const { return priceFloor_; }
    QLabel* priceExample() const { return priceExample_; }
    QCheckBox* skipDuplicatesBox() const { return skipDuplicates_; }
    QCheckBox* checkAfterRunBox() const { return checkAfterRun_; }
    QCheckBox* onlyNewBox() const { return onlyNew_; }
    QCheckBox* compressMainPicturesBox() const { return compressMainPictures_; }
    // The group of the seller's own Open API keys (not part of "保存配置").
    KeyGroup* keys() const { return keys_; }

private:
    void pushLiveFields();
    // The example price under the rule, or a warning when a number is bad.
    void showPriceExample();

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
    QCheckBox* priceOn_;
    QLineEdit* priceFactor_;
    QLineEdit* priceAddend_;
    QComboBox* priceRounding_;
    QLineEdit* priceFloor_;
    QLabel* priceExample_;
    QCheckBox* skipDuplicates_;
    QCheckBox* checkAfterRun_;
    QCheckBox* onlyNew_;
    QCheckBox* compressMainPictures_;
    KeyGroup* keys_;
    std::filesystem::path iniPath_;
    copyrun::CopySettings* settings_ = nullptr;
};

}  // namespace caixing::app
