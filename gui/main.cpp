// Entry point of the tester.
//
// Start-up order matters: the single-instance lock comes before anything that
// could write a file or a message, so a second start ends silently; the debug
// log opens only when a log option was given, so a plain start leaves no file.
// Qt's own options are not taken: the command line is read before the
// application object exists, so the display comes from the environment.
#include "foundation/logdebug.h"
#include "foundation/oswrapper.h"
#include "foundation/version.h"
#include "gui/guardedapplication.h"
#include "gui/mainwindow.h"
#include "gui/notificationpost.h"

#include <QApplication>

#include <boost/filesystem/path.hpp>
#include <boost/locale/generator.hpp>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <locale>
#include <memory>
#include <string>
#include <unistd.h>

namespace
{

constexpr LogDebug::LogLevel COM_MSG = 0x3;
const char* const debugFilterAll = "0x03333333";

// Reads "-l <hex>" and "-d"; the last one wins. False on anything else.
bool ParseOptions(int argc, char** argv, std::string& filter, bool& given)
{
    opterr = 0; // our own message only
    int option;
    while ((option = getopt(argc, argv, "l:d")) != -1)
    {
        switch (option)
        {
        case 'l':
            filter = optarg;
            break;
        case 'd':
            filter = debugFilterAll;
            break;
        default:
            return false;
        }
        given = true;
    }
    return true;
}

// The user's locale for the whole process. Boost.Filesystem builds its own
// default from the environment first and throws when LANG names a locale that
// is not installed; the program must still start then.
void SetUserLocale()
{
    std::locale::global(boost::locale::generator()(""));
    try
    {
        boost::filesystem::path::imbue(std::locale());
    }
    catch (const std::runtime_error&)
    {
    }
}

int Run(int argc, char** argv)
{
    auto os = std::make_unique<Quarvel::OSWrapper>();

    SetUserLocale();

    if (!os->TrySingleInstanceLock())
    {
        return 1;
    }

    std::string filter;
    bool given = false;
    if (!ParseOptions(argc, argv, filter, given))
    {
        std::cerr << "unknown option" << std::endl;
        return 1;
    }
    if (given)
    {
        LogDebug::Init(false, os->GetAppDataPath());
        LogDebug::SetFilter(filter);
    }
    LogDebug::Log(COM_MSG, "Build: %s %s", __DATE__, __TIME__);

    Quarvel::RegisterNotificationTypes();
    qRegisterMetaType<Quarvel::TestObject*>("Quarvel::TestObject");

    auto app = std::make_unique<Quarvel::GuardedApplication>(argc, argv);
    const QString version = QString::fromUtf8(Quarvel::QUARVEL_VERSION);
    QApplication::setApplicationVersion(version);
    QApplication::setAttribute(Qt::AA_DisableWindowContextHelpButton);
    QApplication::setApplicationName(QStringLiteral("Quarvel V") + version);

    auto window = std::make_unique<MainWindow>(os.get(), nullptr);
    window->show();
    const int result = QApplication::exec();

    // The window waits for the engine's workers, so the wrapper and the debug
    // log outlive every one of them. A worker it could not wait for still
    // uses them: the process ends at once, nothing destroyed under it. That
    // is a report being written only when the user chose to close without
    // it (the window waits for it otherwise); its earlier files stay whole.
    window.reset();
    if (MainWindow::WorkersLeftBehind())
    {
        // Each line of the debug log is flushed as it is written.
        LogDebug::Log(COM_MSG, "A worker of the engine or the POWERLINK stack did not end by the window's close; the program ends "
                                "without it");
        std::fflush(nullptr);
        std::_Exit(result);
    }
    os.reset();
    LogDebug::Exit();
    app.reset();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    try
    {
        return Run(argc, argv);
    }
    catch (...)
    {
        Quarvel::GuardedApplication::LogCurrentException();
    }
    LogDebug::Exit();
    return 1;
}
