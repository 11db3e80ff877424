// The three kinds of exception, in the order the entry point tries them,
// each with its own log line at COM error level.
#include "gui/guardedapplication.h"

#include <exception>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/exception.hpp>

#include "foundation/logdebug.h"

namespace Quarvel
{

namespace
{
constexpr LogDebug::LogLevel COM_ERR = 0x1;
}

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv)
{
}

void GuardedApplication::LogCurrentException()
{
    try
    {
        throw;
    }
    catch (const std::exception& e)
    {
        LogDebug::Log(COM_ERR, "Unhandled Exception: %s", e.what());
    }
    catch (const boost::exception& e)
    {
        LogDebug::Log(COM_ERR, "Unhandled Exception:%s", boost::diagnostic_information(e, true).c_str());
    }
    catch (...)
    {
        LogDebug::Log(COM_ERR, "Unhandled and unknown Exception! (boost:%s)",
                      boost::current_exception_diagnostic_information(true).c_str());
    }
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event)
{
    try
    {
        return QApplication::notify(receiver, event);
    }
    catch (...)
    {
        LogCurrentException();
        exit(1);
        return false;
    }
}

} // namespace Quarvel
