// quarvel-mnrun: runs the MN stack through its API on one interface.
//
//   quarvel-mnrun --interface NAME --cdc FILE [--cycle-ms N] [--timeout S]
//                 [--hold S] --until mn-preop1
//
// Creates the stack as the test engine does (node 240, the engine's
// initialisation record, a callback that holds the MN wherever the engine
// holds it), hands over the concise configuration, resets the MN and prints
// one line per NMT state change, node event, boot event and error. Exits 0
// when the goal is reached, 1 when it is not reached in time or the stack
// fails, 2 on bad options. --hold keeps the MN running that many seconds
// after the goal (to watch it on the wire) before the stack is destroyed.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "stack/kernel/debugstr.h"
#include "stack/user/api.h"
#include "stack/user/ctrluseams.h"
#include "tests/mnrun/engineanswers.h"
#include "tests/mnrun/enginerecord.h"

namespace
{

struct Options
{
    std::string interfaceName;
    std::string cdcFile;
    unsigned cycleMs = 40;
    unsigned timeoutS = 10;
    unsigned holdS = 0;
    std::string until;
};

// What the run waits for, set from the user event thread.
struct Progress
{
    std::mutex lock;
    std::condition_variable changed;
    std::uint16_t nmtState = 0;
    bool failed = false;
};

Progress progress_l;

void usage()
{
    std::fprintf(stderr, "usage: quarvel-mnrun --interface NAME --cdc FILE [--cycle-ms N] [--timeout S] "
                         "[--hold S] --until mn-preop1\n");
}

bool parseUnsigned(const char* text, unsigned* pValue)
{
    char* end = nullptr;
    unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || value == 0 || value > 100000)
        return false;
    *pValue = static_cast<unsigned>(value);
    return true;
}

bool parseOptions(int argc, char** argv, Options* pOptions)
{
    for (int i = 1; i < argc; ++i)
    {
        std::string name = argv[i];
        if (i + 1 >= argc)
            return false;
        const char* value = argv[++i];
        if (name == "--interface")
            pOptions->interfaceName = value;
        else if (name == "--cdc")
            pOptions->cdcFile = value;
        else if (name == "--cycle-ms")
        {
            if (!parseUnsigned(value, &pOptions->cycleMs))
                return false;
        }
        else if (name == "--timeout")
        {
            if (!parseUnsigned(value, &pOptions->timeoutS))
                return false;
        }
        else if (name == "--hold")
        {
            if (!parseUnsigned(value, &pOptions->holdS))
                return false;
        }
        else if (name == "--until")
            pOptions->until = value;
        else
            return false;
    }
    return !pOptions->interfaceName.empty() && !pOptions->cdcFile.empty() && pOptions->until == "mn-preop1";
}

tPlkError onEvent(tPlkApiEventType eventType, const tPlkApiEventArg* pArg, void*)
{
    switch (eventType)
    {
        case kPlkApiEventNmtStateChange:
        {
            const tEventNmtStateChange& c = pArg->nmtStateChange;
            std::printf("state 0x%04X %s old 0x%04X event 0x%02X %s\n", c.newNmtState,
                        debugstr_getNmtStateStr(c.newNmtState), c.oldNmtState, c.nmtEvent,
                        debugstr_getNmtEventStr(c.nmtEvent));
            std::fflush(stdout);
            {
                std::lock_guard<std::mutex> guard(progress_l.lock);
                progress_l.nmtState = c.newNmtState;
            }
            progress_l.changed.notify_all();
            return mnrun::stateChangeAnswer(c.nmtEvent);
        }
        case kPlkApiEventNode:
        {
            const tPlkApiEventNode& n = pArg->nodeEvent;
            std::printf("node %u event %u %s state 0x%04X error 0x%04X\n", n.nodeId, n.nodeEvent,
                        debugstr_getNmtNodeEventTypeStr(n.nodeEvent), n.nmtState, n.errorCode);
            std::fflush(stdout);
            return mnrun::nodeEventAnswer(n.nodeEvent);
        }
        case kPlkApiEventBoot:
            std::printf("boot event %u %s state 0x%04X error 0x%04X\n", pArg->boot.bootEvent,
                        debugstr_getNmtBootEventTypeStr(pArg->boot.bootEvent), pArg->boot.nmtState,
                        pArg->boot.errorCode);
            std::fflush(stdout);
            return pArg->boot.bootEvent == kNmtBootEventBootStep1Finished ? kErrorOk : kErrorReject;
        case kPlkApiEventCriticalError:
        case kPlkApiEventWarning:
        {
            const tEventError& e = pArg->internalError;
            std::printf("%s source %u %s error 0x%X %s\n",
                        eventType == kPlkApiEventCriticalError ? "critical error" : "warning", e.eventSource,
                        debugstr_getEventSourceStr(e.eventSource), e.errorCode, debugstr_getRetValStr(e.errorCode));
            std::fflush(stdout);
            if (eventType == kPlkApiEventCriticalError)
            {
                {
                    std::lock_guard<std::mutex> guard(progress_l.lock);
                    progress_l.failed = true;
                }
                progress_l.changed.notify_all();
            }
            return kErrorOk;
        }
        default:
            return kErrorOk;
    }
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, &options))
    {
        usage();
        return 2;
    }
    std::ifstream cdcFile(options.cdcFile, std::ios::binary);
    if (!cdcFile)
    {
        std::fprintf(stderr, "cannot read the configuration file %s\n", options.cdcFile.c_str());
        return 2;
    }
    const std::vector<std::uint8_t> cdc{std::istreambuf_iterator<char>(cdcFile), std::istreambuf_iterator<char>()};

    tStackInitParam rec = mnrun::engineRecord(options.interfaceName.c_str(), options.cycleMs * 1000, onEvent);
    tPlkError ret = plk_initialize();
    if (ret != kErrorOk)
    {
        std::printf("error 0x%X %s: stack not initialised\n", ret, debugstr_getRetValStr(ret));
        return 1;
    }
    ret = plk_create(&rec);
    if (ret != kErrorOk)
    {
        std::printf("error 0x%X %s: stack not created on %s\n", ret, debugstr_getRetValStr(ret),
                    options.interfaceName.c_str());
        plk_exit();
        return 1;
    }
    ret = plk_setCdcBuffer(cdc.data(), static_cast<std::uint32_t>(cdc.size()));
    if (ret == kErrorOk)
        ret = plk_execNmtCommand(kNmtEventSwReset);

    bool reached = false;
    if (ret == kErrorOk)
    {
        std::unique_lock<std::mutex> guard(progress_l.lock);
        reached = progress_l.changed.wait_for(guard, std::chrono::seconds(options.timeoutS), [] {
            return progress_l.failed || progress_l.nmtState == kNmtMsPreOperational1;
        }) && !progress_l.failed;
    }
    else
    {
        std::printf("error 0x%X %s: MN not reset\n", ret, debugstr_getRetValStr(ret));
    }
    if (ret == kErrorOk && !reached)
        std::printf("error: %s not reached within %u s\n", options.until.c_str(), options.timeoutS);
    if (reached)
    {
        std::printf("reached %s\n", options.until.c_str());
        std::fflush(stdout);
        std::unique_lock<std::mutex> guard(progress_l.lock);
        progress_l.changed.wait_for(guard, std::chrono::seconds(options.holdS), [] { return progress_l.failed; });
        reached = !progress_l.failed;
    }
    plk_destroy();
    plk_exit();
    return reached ? 0 : 1;
}
