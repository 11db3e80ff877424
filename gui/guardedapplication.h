// The program's application object: an exception that escapes an event
// handler or slot is caught where Qt hands the event over, logged as the
// entry point logs one, and ends the event loop with exit code 1.
//
// Caught here rather than around the event loop, because on Linux the events
// are dispatched from the C frames of the desktop's main loop, through which
// an exception cannot be carried out to main: it would end the process
// without a word.
#pragma once

#include <QApplication>

namespace Quarvel
{

class GuardedApplication : public QApplication
{
public:
    GuardedApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The entry point's log lines for an exception caught by a handler of
    // its own; call inside that handler.
    static void LogCurrentException();
};

} // namespace Quarvel
