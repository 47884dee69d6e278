// gtest main for tests without a display: a QCoreApplication in a temporary folder.
#include "testenv.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qu::test::enterTestEnvironment();
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
