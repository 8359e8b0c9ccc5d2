/*
 * Converts between QString and GBK bytes through the text codepage helpers, and between QString
 * and paths in the platform's native form. It also registers the app's Qt resources once.
 */
#include "app/gbk_qt.h"

#include <QFile>
#include <QtGlobal>

#include "text/codepage.h"

// Kept outside the namespace because Q_INIT_RESOURCE cannot be used inside one.
static void registerAppResources() { Q_INIT_RESOURCE(app); }

namespace caixing::app {

QString fromGbk(std::string_view gbk) {
    std::u16string u = text::gbkToUtf16(gbk);
    return QString::fromUtf16(u.data(), static_cast<qsizetype>(u.size()));
}

std::string toGbk(const QString& text) {
    return text::utf16ToGbk(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                                static_cast<std::size_t>(text.size())));
}

QString fromNativePath(const std::filesystem::path& path) {
#ifdef _WIN32
    return QString::fromStdWString(path.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

std::filesystem::path toNativePath(const QString& path) {
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

void initResources() {
    // The function-local static runs registration only on the first call, even with several
    // threads. Later calls do nothing.
    static const bool done = [] {
        registerAppResources();
        return true;
    }();
    (void)done;
}

}  // namespace caixing::app
