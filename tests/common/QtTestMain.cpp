#include "Bundle.h"
#include "VeskApp.h"

#include <QApplication>
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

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
    const int result = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
    // Leaks are looked for while the application still holds what waits on
    // its event loop: a coroutine that sleeps for the whole run, or an
    // exchange still under way when the last test ends, is reached through
    // its timer or socket notifier then, not lost. After the application
    // has gone, nothing would point at them any more.
    __lsan_do_leak_check();
#endif
    return result;
}
