// The single-instance lock: an exclusive flock on a per-user lock file.
//
// A lock file rather than a socket or a semaphore, because the kernel drops a
// flock when its holder dies, however it dies, and a file in the user's
// runtime folder is scoped per user (an abstract socket would be scoped per
// network namespace, and the test network runs the program inside one).
// The file is opened close-on-exec, so a child the program starts does not
// keep the lock alive after the program has ended.
#pragma once

#include <string>

namespace Quarvel
{
namespace Platform
{

enum class LockOutcome
{
    Taken,        // this process holds the lock now
    Held,         // another holder has it
    Unavailable   // the lock file could not be opened or locked
};

struct InstanceLock
{
    LockOutcome outcome;
    int fd;  // open while Taken, else -1
};

// $XDG_RUNTIME_DIR/<name>.lock, else /tmp/<name>-<uid>.lock.
std::string InstanceLockPath(const std::string& name);

// Tries the lock once, without waiting.
InstanceLock TakeInstanceLock(const std::string& name);

// Gives the lock up (closing the file releases it).
void ReleaseInstanceLock(int fd);

} // namespace Platform
} // namespace Quarvel
