// Named mutexes and semaphores inside one process.
//
// The stack's layers find their shared locks and wake-up signals by name, as
// they would across processes. Here both layers live in one process, so a
// registry maps each name to one object: opening a name again gives the same
// object, and the object is destroyed when the last handle is closed. A full
// stack shut-down therefore leaves nothing behind, and the next start gets
// fresh objects (counts back at zero).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Quarvel::Platform
{

class NamedMutex;
class NamedSemaphore;

// Creates or opens the recursive mutex of that name; never null.
NamedMutex* OpenNamedMutex(const std::string& name);
// Drops one handle; the last one destroys the mutex (it must be unlocked).
void CloseNamedMutex(NamedMutex* pMutex);
// Blocks without limit; the owning thread may lock again.
void LockNamedMutex(NamedMutex* pMutex);
void UnlockNamedMutex(NamedMutex* pMutex);

// Creates or opens the counting semaphore of that name; never null. The
// counts apply only when the name is created; an open keeps the existing ones.
NamedSemaphore* OpenNamedSemaphore(const std::string& name, std::uint32_t initialCount,
                                   std::uint32_t maxCount);
void CloseNamedSemaphore(NamedSemaphore* pSemaphore);
// Adds one to the count; false (count unchanged) when it is at its maximum.
bool ReleaseNamedSemaphore(NamedSemaphore* pSemaphore);
// Takes one from the count, waiting up to timeoutMs; false on time-out.
bool WaitNamedSemaphore(NamedSemaphore* pSemaphore, std::uint32_t timeoutMs);

// Number of names currently open (both kinds); for tests of the clean-up.
std::size_t NamedSyncObjectCount();

} // namespace Quarvel::Platform
