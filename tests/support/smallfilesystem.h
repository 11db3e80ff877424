// A file system that really fills up, for one scope: a tmpfs of a few pages
// mounted on a fresh folder, unmounted and removed afterwards.
//
//   testsupport::SmallFileSystem disk(64 * 1024);
//   QUARVEL_REQUIRE_SMALL_FILE_SYSTEM(disk);   // skip, or fail when $CI is set
//   disk.LeaveFree(4096);                      // a filler takes the rest
//   disk.Path()
//
// Mounting needs root (CAP_SYS_ADMIN). Without it the test is skipped with
// the reason; when CI is set it fails instead.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace testsupport
{

class SmallFileSystem
{
public:
    explicit SmallFileSystem(std::size_t bytes)
    {
        char pattern[] = "/tmp/quarvel-smallfs-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
        {
            m_error = std::string("cannot make a mount point: ") + std::strerror(errno);
            return;
        }
        m_path = pattern;
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("quarvel-smallfs", m_path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        {
            m_error = std::string("cannot mount a tmpfs (needs root): ") + std::strerror(errno);
            return;
        }
        m_mounted = true;
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(m_path.c_str(), MNT_DETACH);
        if (!m_path.empty())
            ::rmdir(m_path.c_str());
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool Ok() const { return m_mounted; }
    const std::string& Error() const { return m_error; }
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

    // Bytes a file may still take.
    std::size_t Free() const
    {
        struct statvfs status;
        if (::statvfs(m_path.c_str(), &status) != 0)
            return 0;
        return static_cast<std::size_t>(status.f_bavail) * status.f_frsize;
    }

    // A file named "filler" takes all but `bytes` (whole pages); true when
    // exactly that much is left.
    bool LeaveFree(std::size_t bytes)
    {
        const std::size_t free = Free();
        if (free < bytes)
            return false;
        std::ofstream(*this / "filler", std::ios::binary | std::ios::app) << std::string(free - bytes, 'f');
        return Free() == bytes;
    }
    void RemoveFiller() { ::unlink((*this / "filler").c_str()); }

private:
    std::string m_path;
    std::string m_error;
    bool m_mounted = false;
};

#define QUARVEL_REQUIRE_SMALL_FILE_SYSTEM(disk)                                                     \
    do                                                                                              \
    {                                                                                               \
        if (!(disk).Ok())                                                                           \
        {                                                                                           \
            if (std::getenv("CI") != nullptr)                                                       \
                FAIL() << (disk).Error() << "; CI is set, so this test must run";                   \
            GTEST_SKIP() << (disk).Error() << "; run as root, or set CI to make this a failure";    \
        }                                                                                           \
    } while (0)

} // namespace testsupport
