// Conversions between the core's GBK texts and Qt's strings, used wherever a
// core text reaches a widget or a widget's text reaches the core.
#pragma once

#include <QString>
#include <filesystem>
#include <string>
#include <string_view>

namespace caixing::app {

QString fromGbk(std::string_view gbk);
std::string toGbk(const QString& text);
// A native path (one of the program's own, platform/run_folders.h) as Qt shows it,
// and back.
QString fromNativePath(const std::filesystem::path& path);
std::filesystem::path toNativePath(const QString& path);
// Makes the resources compiled into this library available (a static library's
// resources must be registered explicitly). Safe to call more than once.
void initResources();

}  // namespace caixing::app
