// Qt's own dialogs speak the user's language, and the save dialog of "更改"
// opens in the folder of the current save path with its file name filled in.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>

#include "app/dialogs.h"
#include "app/translations.h"
#include "gui_support.h"

namespace caixing::app {
namespace {

// Takes the catalogs a test installed out again.
struct CatalogsInstalled {
    ~CatalogsInstalled() {
        for (QTranslator* t : qApp->findChildren<QTranslator*>(Qt::FindDirectChildrenOnly)) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
    }
};

QString buttonText(QDialogButtonBox::StandardButton which) {
    QDialogButtonBox box(which);
    return box.button(which)->text();
}

TEST(QtTranslationsTest, CatalogsOfTheLocaleTranslateQtsOwnTexts) {
    gui_test::ensureApplication();
    struct Case {
        QLocale locale;
        int catalogs;
        const char* cancel;
    };
    const Case cases[] = {
        {QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China), 2, "取消"},
        {QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan), 1, "取消"},
        // No catalog of this language: Qt's own English stays.
        {QLocale(QLocale::Swahili, QLocale::Kenya), 0, "Cancel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        CatalogsInstalled installed;
        EXPECT_EQ(installQtTranslations(*qApp, c.locale), c.catalogs);
        EXPECT_EQ(buttonText(QDialogButtonBox::Cancel).toStdString(), c.cancel);
    }
}

// Run by CTest a second time with LANG=zh_CN.UTF-8: the user's locale decides.
TEST(QtTranslationsTest, TheDesktopLocaleDecides) {
    gui_test::ensureApplication();
    if (!QLocale::system().name().startsWith(QLatin1String("zh_CN")))
        GTEST_SKIP() << "runs under LANG=zh_CN.UTF-8 (its own CTest entry)";
    CatalogsInstalled installed;
    EXPECT_EQ(installQtTranslations(*qApp), 2);
    EXPECT_EQ(buttonText(QDialogButtonBox::Ok).toStdString(), "确定");
}

TEST(QtDialogsTest, SaveDialogStartsInTheFolderOfThePathWithItsName) {
    gui_test::ensureApplication();
    QTemporaryDir dir;
    const QString start = dir.filePath(QStringLiteral("aliT1388534400.csv"));
    struct Case {
        QString startPath;
        QString folder;    // shown by the dialog
        QString fileName;  // filled in
    };
    const Case cases[] = {
        {start, dir.path(), QStringLiteral("aliT1388534400.csv")},
        // A folder that does not exist: the name is still filled in.
        {dir.filePath(QStringLiteral("gone/pack.csv")), QString(), QStringLiteral("pack.csv")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startPath.toStdString());
        QString folder, name;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            folder = dialog->directory().absolutePath();
            name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
            static_cast<QDialog*>(dialog)->accept();
        });
        const QString chosen = QtDialogs().saveFileName(nullptr, QStringLiteral("逗号分隔符文件(*.csv)"),
                                                        QStringLiteral("csv"), c.startPath);
        EXPECT_EQ(name, c.fileName);
        if (!c.folder.isEmpty()) {
            EXPECT_EQ(folder, c.folder);
            EXPECT_EQ(chosen, c.startPath);
        }
    }
}

}  // namespace
}  // namespace caixing::app
