// Re-posting a notification slot to its object's thread. The text travels as
// a copy inside the queued call, so the raising thread may drop it at once.
#include "gui/notificationpost.h"

#include <QMetaObject>
#include <QMetaType>
#include <QObject>
#include <QThread>

namespace Quarvel
{

void RegisterNotificationTypes()
{
    static const int id = qRegisterMetaType<std::string>("std::string");
    (void)id;
}

bool PostToOwnThread(QObject* receiver, const char* slotName, const std::string& text)
{
    if (receiver->thread() == QThread::currentThread())
        return false;
    RegisterNotificationTypes();
    QMetaObject::invokeMethod(receiver, slotName, Qt::QueuedConnection, Q_ARG(std::string, text));
    return true;
}

} // namespace Quarvel
