// The one lock of the SDO sequence and command layers.
//
// The command layer calls into the sequence layer (sending) and the sequence
// layer calls back into the command layer (frames, time-outs, connection
// changes) while each is in the middle of a state change. With a lock per
// layer the test thread (command then sequence) and the user event thread
// (sequence then command) would deadlock, so both layers share this one.
// It is recursive: completion callbacks start new transfers from inside it.
#pragma once

#include <mutex>

std::recursive_mutex& sdolock_mutex(void);

typedef std::lock_guard<std::recursive_mutex> tSdoLockGuard;
