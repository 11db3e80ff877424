// Entry point of the window tests: one QApplication for all of them.
//
// Without a platform named in QT_QPA_PLATFORM the tests draw off screen:
// grabbing a widget still renders it with the raster engine, so colours are
// judged from real pixels, and no X server is needed. The same binary also
// runs under Xvfb with QT_QPA_PLATFORM=xcb (a separate test case).
//
// No test may wait forever. A modal box that nobody answers is failed and
// closed (ModalAnswerer, ModalSafetyNet); a test that still runs after its
// deadline ends the whole binary (TestWatchdog), naming the test and, where
// gdb is installed, showing every thread's stack.
#include <QApplication>

#include <gtest/gtest.h>

#include "gui/notificationpost.h"
#include "modalanswerer.h"
#include "testwatchdog.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    guitest::TestWatchdog::Install();
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    Quarvel::RegisterNotificationTypes();
    guitest::ModalSafetyNet safetyNet;
    const int result = RUN_ALL_TESTS();
    guitest::TestWatchdog::ProgramEnded();
    return result;
}
