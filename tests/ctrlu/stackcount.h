// What a running stack holds in the process: threads, file descriptors,
// circular buffers and named locks/semaphores. A stopped stack holds none.
#pragma once

#include <dirent.h>

#include <cstddef>
#include <ostream>

#include "platform/namedsync.h"
#include "stack/kernel/circbuf.h"

namespace ctrlutest
{

// Tests compare one Holdings value taken before a stack run with one taken after. operator<<
// prints both when they differ.
struct Holdings
{
    std::size_t threads = 0;
    std::size_t fds = 0;
    std::size_t rings = 0;
    std::size_t namedSync = 0;

    bool operator==(const Holdings& o) const
    {
        return threads == o.threads && fds == o.fds && rings == o.rings && namedSync == o.namedSync;
    }
};

inline std::ostream& operator<<(std::ostream& os, const Holdings& h)
{
    return os << "{threads " << h.threads << ", fds " << h.fds << ", rings " << h.rings << ", named "
              << h.namedSync << "}";
}

inline std::size_t countEntries(const char* dir)
{
    std::size_t n = 0;
    // A directory that cannot be opened counts as zero entries. Names starting with '.' are
    // skipped, so "." and ".." never count.
    if (DIR* d = opendir(dir))
    {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        closedir(d);
    }
    return n;
}

inline Holdings holdings()
{
    Holdings h;
    h.threads = countEntries("/proc/self/task");
    h.fds = countEntries("/proc/self/fd") - 1;   // the directory being read
    // A ring counts when connecting to its id succeeds. The connection is dropped at once, so
    // counting leaves nothing held.
    for (unsigned id = 0; id < kCircBufIdCount; ++id)
    {
        tCircBufInstance* pRing = nullptr;
        if (circbuf_connect(static_cast<std::uint8_t>(id), &pRing) == kCircBufOk)
        {
            ++h.rings;
            circbuf_disconnect(pRing);
        }
    }
    h.namedSync = Quarvel::Platform::NamedSyncObjectCount();
    return h;
}

} // namespace ctrlutest
