#include "Bundle.h"
#include "VeskApp.h"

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
    // As the program does at start: PellVesk's colour tints the shared widgets.
    VeskApp(VeskApp::pell).tintWidgets();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
