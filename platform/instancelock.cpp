/*
 * Builds a per-user lock-file path and takes a non-blocking exclusive flock on it.
 * TakeInstanceLock hands back the open descriptor, which the caller keeps until
 * ReleaseInstanceLock closes it.
 */
#include "platform/instancelock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Quarvel
{
namespace Platform
{

std::string InstanceLockPath(const std::string& name)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative value is ignored, so the lock never lands in the working directory.
    if (runtime && runtime[0] == '/')
    {
        return std::string(runtime) + "/" + name + ".lock";
    }
    // The effective uid in the name keeps users apart in the shared /tmp.
    return "/tmp/" + name + "-" + std::to_string(geteuid()) + ".lock";
}

InstanceLock TakeInstanceLock(const std::string& name)
{
    const std::string path = InstanceLockPath(name);
    // No following of links: in /tmp another user could plant one.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
    {
        return {LockOutcome::Unavailable, -1};
    }
    int rc;
    do
    {
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
    {
        // errno is read before close, because close may overwrite it.
        const bool held = errno == EWOULDBLOCK;
        close(fd);
        return {held ? LockOutcome::Held : LockOutcome::Unavailable, -1};
    }
    return {LockOutcome::Taken, fd};
}

void ReleaseInstanceLock(int fd)
{
    if (fd >= 0)
    {
        close(fd);
    }
}

} // namespace Platform
} // namespace Quarvel
