// What "更改" does with the data package file the user picked.
#pragma once

#include <string>
#include <string_view>

#include "platform/output_location.h"

namespace caixing::collect {

struct SavePathChoice {
    std::string boxText;               // the new text of the save-path box
    platform::OutputLocation location; // derived from boxText before any emptying
    bool showFileNameMessage = false;  // show checkFileNameMessage() titled "提示"
};

// The picked path goes into the box; ".csv" is appended when it holds no "."
// anywhere. The output location is derived from that text; when its base name
// is empty (the file name starts with ".", or has no "." below a folder name
// that has one) the message is due and the box is emptied.
SavePathChoice chooseSavePath(std::string_view pickedPath);

// "请检查文件名是否正确！" (GBK).
const std::string& checkFileNameMessage();

}  // namespace caixing::collect
