// A documentation aid, off unless the environment asks for it: with
// CAIXING_SCREENSHOT=<file.png> and CAIXING_SCREENSHOT_SHOP=<shop address>, the
// program, once started, collects that shop in shop mode, starts the copy run,
// and when the completion window has shown for a second saves a picture of the
// main window to the file and ends (exit code 0 when saved, 1 otherwise); with
// CAIXING_SCREENSHOT_DURING_RUN set as well, it does so during the run instead,
// once the status bar shows a third of the items done and the time left.
// With CAIXING_SCREENSHOT_SAVE_DIALOG=<file.png> instead, it presses "更改" on
// the collection page and saves a picture of the save dialog as it shows (in
// the desktop's language), then ends the same way.
#pragma once

#include <functional>

namespace caixing::app {

class Program;

// Arms the hook the variables ask for, if any; endNow ends the program.
void armScreenshotHook(Program& program, std::function<void(int)> endNow);

}  // namespace caixing::app
