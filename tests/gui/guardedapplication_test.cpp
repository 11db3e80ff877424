// An exception that escapes an event handler ends the event loop with exit
// code 1 and the entry point's log line, whatever was thrown. A program of
// its own: the guarded application is this process's only application.
#include <filesystem>
#include <stdexcept>

#include <QEvent>
#include <QTimer>

#include <boost/exception/exception.hpp>
#include <gtest/gtest.h>

#include "foundation/logdebug.h"
#include "gui/guardedapplication.h"
#include "tests/foundation/temp_folder.h"

namespace
{

// On each User event it calls the callable the current case set, then hands the event on to
// QObject.
struct Thrower : QObject
{
    std::function<void()> toThrow;
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::User)
            toThrow();
        return QObject::event(event);
    }
};

// A boost::exception that does not derive from std::exception and carries no message.
struct BoostOnly : boost::exception
{
};

TEST(GuardedApplication, EscapingExceptionEndsTheLoopWithOneAndIsLogged)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    testsupport::TempFolder folder;
    ASSERT_TRUE(LogDebug::Init(false, folder.Path()));
    LogDebug::SetFilter("0x1");
    int argc = 1;
    char name[] = "guardedapplication_test";
    char* argv[] = {name, nullptr};
    Quarvel::GuardedApplication app(argc, argv);

    // Each case pairs what to throw with the log text it must produce; the three cases differ in
    // whether the thrown value is a std::exception, a boost::exception or neither.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[] { throw std::runtime_error("boom"); }, "[COM]  [ERR] Unhandled Exception: boom"},
        {[] { throw BoostOnly(); }, "[COM]  [ERR] Unhandled Exception:"},
        {[] { throw 42; }, "[COM]  [ERR] Unhandled and unknown Exception! (boost:"},
    };
    Thrower thrower;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.second);
        thrower.toThrow = c.first;
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        // If the exception did not end the loop, this timer would end it with 0 and the check
        // would fail.
        QTimer::singleShot(5000, [] { QCoreApplication::exit(0); });
        EXPECT_EQ(QCoreApplication::exec(), 1);
    }
    // Logging is ended before the folder's files are read.
    LogDebug::Exit();

    std::string log;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        log += testsupport::ReadText(entry.path().string());
    // at carries on from the previous find, so the lines must appear in the same order as the
    // cases.
    std::size_t at = 0;
    for (const auto& c : cases)
    {
        at = log.find(c.second, at);
        ASSERT_NE(at, std::string::npos) << c.second << " missing in order in:\n" << log;
    }
}

} // namespace
