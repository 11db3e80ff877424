// Moving an engine notification onto the receiver's own thread.
//
// A notification slot first calls PostToOwnThread with its own name: off the
// receiver's thread the call is queued (Qt's invocation by name, a queued
// connection, the text copied as a registered "std::string") and the slot
// returns; on its thread the slot goes on and acts at once. Queued calls are
// carried out in the order they were posted.
#pragma once

#include <string>

#include <QMetaType>

class QObject;

Q_DECLARE_METATYPE(std::string)

namespace Quarvel
{

// Registers "std::string" for queued calls; safe to call more than once.
void RegisterNotificationTypes();

// True when the call was queued (the caller returns), false when the caller
// already runs on the receiver's thread and acts itself.
bool PostToOwnThread(QObject* receiver, const char* slotName, const std::string& text);

} // namespace Quarvel
