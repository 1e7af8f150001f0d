#include "Bundle.h"

#include <QApplication>
#include <gtest/gtest.h>

// Widget and coroutine tests need an application object and an event loop.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The build tree mirrors an install folder; test programs sit outside its bin/.
    Bundle::setMainFolderForTesting(QStringLiteral(PV_BINARY_DIR_COMMON));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
