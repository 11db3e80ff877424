// Second process for the single-instance lock tests.
//   try          exit 0 when the lock was taken, 3 when it is held elsewhere
//   hold         take the lock, print "held", then wait to be killed
//   hold-spawn   take the lock, start "sleep 30" as a child, print its pid, end
#include "foundation/oswrapper.h"

#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        return 2;
    }
    Quarvel::OSWrapper os;
    const bool taken = os.TrySingleInstanceLock();
    if (std::strcmp(argv[1], "try") == 0)
    {
        return taken ? 0 : 3;
    }
    if (!taken)
    {
        return 3;
    }
    if (std::strcmp(argv[1], "hold") == 0)
    {
        std::printf("held\n");
        std::fflush(stdout);
        for (;;)
        {
            pause();
        }
    }
    if (std::strcmp(argv[1], "hold-spawn") == 0)
    {
        char sleepName[] = "sleep";
        char seconds[] = "30";
        char* args[] = {sleepName, seconds, nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "sleep", nullptr, nullptr, args, environ) != 0)
        {
            return 4;
        }
        std::printf("%d\n", static_cast<int>(pid));
        return 0;
    }
    return 2;
}
