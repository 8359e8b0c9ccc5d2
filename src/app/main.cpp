// caixing: the Qt program. Builds the window, runs the start-up sequence and then
// the event loop.
#include <QApplication>

#include "app/program.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    return caixing::app::runProgram(application);
}
