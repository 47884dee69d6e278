// Entry point: prepares Qt WebEngine, creates the windows in order and runs the loop.
#include "browser/webenginesetup.h"

#include <QApplication>

int main(int argc, char** argv)
{
    qu::prepareWebEngine();
    QApplication app(argc, argv);
    return 0;
}
