/*
 * Turns the path the user picked into the save-path box text and its derived output location, and
 * flags a name that yields no base name.
 */
#include "collect/save_path.h"

#include "text/codepage.h"

namespace caixing::collect {

SavePathChoice chooseSavePath(std::string_view pickedPath) {
    SavePathChoice choice;
    choice.boxText = std::string(pickedPath);
    // A '.' anywhere, even in a folder name, stops ".csv" from being added.
    if (choice.boxText.find('.') == std::string::npos) choice.boxText += ".csv";
    choice.location = platform::deriveOutputLocation(choice.boxText);
    if (choice.location.saveBaseName.empty()) {
        choice.showFileNameMessage = true;
        choice.boxText.clear();
    }
    return choice;
}

const std::string& checkFileNameMessage() {
    static const std::string message = text::gbk("请检查文件名是否正确！");
    return message;
}

}  // namespace caixing::collect
