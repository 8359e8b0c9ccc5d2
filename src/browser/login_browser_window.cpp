/*
 * Builds the modal login dialog: a web view on a page from newPage() fills the top 384 pixels, and
 * the note label sits below it. The dialog then loads the login address. openLoginWindow() takes
 * that address from the site settings and blocks in exec() until the user closes the dialog.
 */
#include "browser/login_browser_window.h"

#include <QCoreApplication>
#include <QLabel>
#include <QUrl>
#include <QWebEngineView>

#include "browser/browser_profile.h"
#include "browser/cookie_bridge.h"
#include "platform/site_settings.h"
#include "text/codepage.h"

namespace caixing::browser {

LoginBrowserWindow::LoginBrowserWindow(const std::string& loginPageUrl, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("浏览器（在店铺采集不能列出宝贝的情况下，登陆一下即可列出）"));
    setFixedSize(596, 471);

    view_ = new QWebEngineView(this);
    view_->setPage(newPage(view_));
    view_->setGeometry(0, 0, 596, 384);
    view_->setAccessibleName(QStringLiteral("登录页面"));

    note_ = new QLabel(this);
    note_->setText(QStringLiteral("1.请勿担心安全问题，本页面是阿里官网网页！\n"
                                  "2.如果担心安全问题，建议使用小号或子账号登陆。\n"
                                  "3.登陆成功后，关闭该窗口即可！"));
    note_->setGeometry(12, 392, 572, 72);
    note_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    // The login of a web request made meanwhile reaches the view before it loads.
    cookieBridge().syncToBrowser();
    // The address arrives as GBK bytes, so it is converted to UTF-8 before QString and QUrl take
    // it.
    view_->load(QUrl(QString::fromStdString(text::gbkToUtf8(loginPageUrl))));
    // Runs the events queued so far once, before the caller goes on to show the dialog.
    QCoreApplication::processEvents();
}

void openLoginWindow(QWidget* parent) {
    LoginBrowserWindow window(platform::siteSettings().loginPageUrl, parent);
    window.exec();
}

}  // namespace caixing::browser
