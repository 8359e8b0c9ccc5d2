// The login window: a 596 x 471 dialog with a web view on the program's browser
// profile that opens the marketplace's login page, and a three-line note under
// it. What the user logs in with stays in the profile's cookies, which the
// cookie bridge carries to the web engine; nothing is read back from the window.
#pragma once

#include <string>

#include <QDialog>

class QLabel;
class QWebEngineView;

namespace caixing::browser {

class LoginBrowserWindow : public QDialog {
public:
    // Navigates to loginPageUrl (GBK) and lets pending events be processed.
    explicit LoginBrowserWindow(const std::string& loginPageUrl, QWidget* parent = nullptr);

    QWebEngineView* view() const { return view_; }
    QLabel* note() const { return note_; }

private:
    QWebEngineView* view_;
    QLabel* note_;
};

// 按钮3: opens the login window modally on the address of the site settings and
// returns when the user closed it.
void openLoginWindow(QWidget* parent);

}  // namespace caixing::browser
