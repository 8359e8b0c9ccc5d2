// caixing: the Qt program. Builds the window, runs the start-up sequence and then
// the event loop.
#include <QApplication>

#include "app/program.h"
#include "browser/environment.h"

int main(int argc, char** argv) {
    // The embedded browser's process set-up must precede the application object.
    caixing::browser::prepareEnvironment();
    QApplication application(argc, argv);
    return caixing::app::runProgram(application);
}
