// gtest main for window and browser tests: Qt WebEngine prepared as the program does
// it, then a QApplication (offscreen unless QT_QPA_PLATFORM says otherwise), in a
// temporary folder.
#include "browser/webenginesetup.h"
#include "testenv.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qu::test::enterTestEnvironment();
    qu::prepareWebEngine();
    QApplication app(argc, argv);
    const int rc = RUN_ALL_TESTS();
    return rc;
}
