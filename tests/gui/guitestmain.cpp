// Entry point of the window tests: one QApplication for all of them.
//
// Without a platform named in QT_QPA_PLATFORM the tests draw off screen:
// grabbing a widget still renders it with the raster engine, so colours are
// judged from real pixels, and no X server is needed. The same binary also
// runs under Xvfb with QT_QPA_PLATFORM=xcb (a separate test case).
#include <QApplication>

#include <gtest/gtest.h>

#include "gui/notificationpost.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    Quarvel::RegisterNotificationTypes();
    return RUN_ALL_TESTS();
}
