// quarvel-mnrun: runs the MN stack through its API on one interface.
//
//   quarvel-mnrun --interface NAME (--cdc FILE | --mn-xdd FILE --cn-xdd FILE)
//                 [--cycle-ms N] [--timeout S] [--hold S] --until GOAL
//                 [--nmt CMD | --read INDEX/SUB | --write INDEX/SUB=HEXBYTES]...
//
// GOAL: mn-preop1 (the MN alone), cn-preop2 or cn-operational (node 1
// booted to that state). After the boot, in the order given and any number
// of times (they need a cn- goal):
//   --nmt CMD      an NMT command id to node 1: a plain one (0x20 to 0x3F,
//                  e.g. 0x22) or an extended one (0x41 to 0x44, 0x48 to
//                  0x4B) with a node list naming node 1 alone; prints the
//                  state the device reports ("nmt 0x22 node 1 state 0x014D
//                  NmtCsStopped");
//   --read INDEX/SUB   (e.g. 1018/01: object 0x1018 sub-index 1; both
//                  hexadecimal as the field writes them, "0x" allowed) SDO
//                  read of node 1; prints the bytes in hex ("read 0x1000/00
//                  91 01 0F 00") or the abort code and its text ("read
//                  0x6000/01 abort 0x06020000 ...");
//   --write INDEX/SUB=HEXBYTES   (e.g. 1006/00=40420F00) SDO write of
//                  those bytes in wire order; prints "write 0x1006/00 done"
//                  or the abort.
// An aborted transfer does not stop the run but makes the exit code 1.
//
// --mn-xdd/--cn-xdd build the concise configuration from the MN's and the
// device's descriptions (with the cycle of --cycle-ms) as the tester does,
// write its text form to "mnodb.txt" in the working folder and boot node 1
// from it; the configuration manager then downloads the node's values.
//
// Creates the stack as the test engine does (node 240, the engine's
// initialisation record, a callback that holds the MN wherever the engine
// holds it), hands over the concise configuration, resets the MN and prints
// one line per NMT state change, node event, boot event and error. Without
// the configuration manager's entries (0x1F22/1) in the configuration the
// node's configuration is confirmed by hand, as the engine does. Exits 0
// when the goal is reached and every command got its answer, 1 when not in
// time or the stack fails, 2 on bad options or unreadable input files. --hold keeps the MN running
// that many seconds after the last step (to watch it on the wire) before
// the stack is destroyed. The stack's own diagnostic lines are printed with
// their severity ("stack WRN StatusResponse of node 1 ignored: ..."); a
// warning or error event that repeats is printed once a second at most, with
// the count of the others ("... repeated N times").
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/network.h"
#include "stack/common/debugstr.h"
#include "stack/user/api.h"
#include "stack/user/apiservices.h"
#include "stack/user/ctrlumodules.h"
#include "stack/user/sdocom.h"
#include "engine/stackanswers.h"
#include "engine/stackinit.h"
#include "foundation/logdebug.h"
#include "foundation/logrepeat.h"

namespace
{

using Clock = std::chrono::steady_clock;

enum class Goal
{
    MnPreOp1,
    CnPreOp2,
    CnOperational,
};

struct GoalName
{
    const char* name;
    Goal goal;
};

const GoalName goalNames_l[] = {
    {"mn-preop1", Goal::MnPreOp1},
    {"cn-preop2", Goal::CnPreOp2},
    {"cn-operational", Goal::CnOperational},
};

// One step after the boot, in the order given.
struct Action
{
    enum Kind
    {
        Nmt,
        Read,
        Write,
    } kind;
    std::uint8_t command = 0;
    std::uint16_t index = 0;
    std::uint8_t subIndex = 0;
    std::vector<std::uint8_t> data;
};

struct Options
{
    std::string interfaceName;
    std::string cdcFile;
    std::string mnXdd;
    std::string cnXdd;
    unsigned cycleMs = 40;
    unsigned timeoutS = 10;
    unsigned holdS = 0;
    std::string until;
    Goal goal = Goal::MnPreOp1;
    std::vector<Action> actions;
};

// What the run waits for, set from the user event thread.
struct Progress
{
    std::mutex lock;
    std::condition_variable changed;
    std::uint16_t nmtState = 0;
    bool failed = false;
    bool fCfm = false;                  // the configuration manager configures node 1
    std::vector<std::uint32_t> node1Events;
    std::uint16_t node1State = 0;       // last state node 1 reported
    std::vector<std::uint16_t> node1States;     // every state node 1 reported
    std::vector<std::uint32_t> boots;
    std::vector<tSdoComFinished> sdoDone;

    bool seenNode1(std::uint32_t event) const
    {
        for (std::uint32_t e : node1Events)
            if (e == event)
                return true;
        return false;
    }
    bool seenNode1State(std::uint16_t state) const
    {
        for (std::uint16_t s : node1States)
            if (s == state)
                return true;
        return false;
    }
    bool seenBoot(std::uint32_t event) const
    {
        for (std::uint32_t e : boots)
            if (e == event)
                return true;
        return false;
    }
};

Progress progress_l;

void printLine(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// A device can make the stack repeat a warning with every frame it sends.
Quarvel::LogRepeatFilter& repeatedEventLines()
{
    static Quarvel::LogRepeatFilter filter(printLine);
    return filter;
}

void onStackLine(std::uint32_t level, const char* pText)
{
    if (pText != nullptr)
        printLine("stack " + LogDebug::GetSeverityName(level) + " " + pText);
}

void usage()
{
    std::fprintf(stderr, "usage: quarvel-mnrun --interface NAME (--cdc FILE | --mn-xdd FILE --cn-xdd FILE)\n"
                         "       [--cycle-ms N] [--timeout S] [--hold S] --until mn-preop1|cn-preop2|cn-operational\n"
                         "       [--nmt CMD | --read INDEX/SUB | --write INDEX/SUB=HEXBYTES]...\n"
                         "INDEX and SUB are hexadecimal, \"0x\" optional: --read 1018/01 reads 0x1018 sub-index 1.\n");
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

// A number in C notation (0x.. hex, else decimal) up to max.
bool parseNumber(const std::string& text, unsigned long max, unsigned long* pValue)
{
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ')
        return false;
    char* end = nullptr;
    errno = 0;
    unsigned long value = std::strtoul(text.c_str(), &end, text.rfind("0x", 0) == 0 ? 16 : 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || value > max)
        return false;
    *pValue = value;
    return true;
}

// Hexadecimal digits only, "0x" optional (as object indices are written
// everywhere in this field), up to max.
bool parseHex(std::string text, unsigned long max, unsigned long* pValue)
{
    if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0)
        text.erase(0, 2);
    if (text.empty() || text.size() > 8 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    const unsigned long value = std::stoul(text, nullptr, 16);
    if (value > max)
        return false;
    *pValue = value;
    return true;
}

// "1018/01" or "0x1018/0x01": index 1..0xFFFF, sub-index 0..0xFF, both hex.
bool parseObject(const std::string& text, Action* pAction)
{
    const std::size_t slash = text.find('/');
    unsigned long index = 0, subIndex = 0;
    if (slash == std::string::npos || !parseHex(text.substr(0, slash), 0xFFFF, &index) || index == 0 ||
        !parseHex(text.substr(slash + 1), 0xFF, &subIndex))
        return false;
    pAction->index = static_cast<std::uint16_t>(index);
    pAction->subIndex = static_cast<std::uint8_t>(subIndex);
    return true;
}

// "1006/00=40420F00": one byte per two hex digits, at least one byte.
bool parseWrite(const std::string& text, Action* pAction)
{
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || !parseObject(text.substr(0, equals), pAction))
        return false;
    const std::string hex = text.substr(equals + 1);
    if (hex.empty() || hex.size() % 2 != 0 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        pAction->data.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return true;
}

// The extended NMT commands, sent with a node list.
bool isExtended(std::uint8_t command)
{
    return (command >= 0x41 && command <= 0x44) || (command >= 0x48 && command <= 0x4B);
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
        else if (name == "--mn-xdd")
            pOptions->mnXdd = value;
        else if (name == "--cn-xdd")
            pOptions->cnXdd = value;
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
        else if (name == "--nmt")
        {
            unsigned long command = 0;
            if (!parseNumber(value, 0xFF, &command) ||
                ((command < 0x20 || command > 0x3F) && !isExtended(static_cast<std::uint8_t>(command))))
                return false;
            Action action{};
            action.kind = Action::Nmt;
            action.command = static_cast<std::uint8_t>(command);
            pOptions->actions.push_back(action);
        }
        else if (name == "--read")
        {
            Action action{};
            action.kind = Action::Read;
            if (!parseObject(value, &action))
                return false;
            pOptions->actions.push_back(action);
        }
        else if (name == "--write")
        {
            Action action{};
            action.kind = Action::Write;
            if (!parseWrite(value, &action))
                return false;
            pOptions->actions.push_back(action);
        }
        else
            return false;
    }
    bool known = false;
    for (const GoalName& g : goalNames_l)
        if (pOptions->until == g.name)
        {
            pOptions->goal = g.goal;
            known = true;
        }
    // One source of the configuration: a file or the two descriptions.
    const bool fXdd = !pOptions->mnXdd.empty() || !pOptions->cnXdd.empty();
    if (fXdd == !pOptions->cdcFile.empty() || (fXdd && (pOptions->mnXdd.empty() || pOptions->cnXdd.empty())))
        return false;
    if (!known || pOptions->interfaceName.empty())
        return false;
    return pOptions->actions.empty() || pOptions->goal != Goal::MnPreOp1;
}

// Whether the concise configuration holds index/subIndex (count, then
// entries of index u16, sub-index u8, size u32 and data, little endian).
bool cdcHolds(const std::vector<std::uint8_t>& cdc, std::uint16_t index, std::uint8_t subIndex)
{
    auto u32 = [&cdc](std::size_t at) {
        return static_cast<std::uint32_t>(cdc[at] | cdc[at + 1] << 8 | cdc[at + 2] << 16 |
                                          static_cast<std::uint32_t>(cdc[at + 3]) << 24);
    };
    if (cdc.size() < 4)
        return false;
    std::uint32_t count = u32(0);
    std::size_t at = 4;
    for (std::uint32_t i = 0; i < count && at + 7 <= cdc.size(); ++i)
    {
        std::uint16_t entryIndex = static_cast<std::uint16_t>(cdc[at] | cdc[at + 1] << 8);
        std::uint8_t entrySub = cdc[at + 2];
        std::uint32_t size = u32(at + 3);
        if (entryIndex == index && entrySub == subIndex)
            return true;
        if (size > cdc.size() - at - 7)
            return false;
        at += 7 + size;
    }
    return false;
}

void setFailed()
{
    {
        std::lock_guard<std::mutex> guard(progress_l.lock);
        progress_l.failed = true;
    }
    progress_l.changed.notify_all();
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
            return Quarvel::StateChangeAnswer(c.nmtEvent);
        }
        case kPlkApiEventNode:
        {
            const tPlkApiEventNode& n = pArg->nodeEvent;
            std::printf("node %u event %u %s state 0x%04X error 0x%04X\n", n.nodeId, n.nodeEvent,
                        debugstr_getNmtNodeEventTypeStr(n.nodeEvent), n.nmtState, n.errorCode);
            std::fflush(stdout);
            bool fCfm = false;
            if (n.nodeId == 1)
            {
                std::lock_guard<std::mutex> guard(progress_l.lock);
                progress_l.node1Events.push_back(n.nodeEvent);
                if (n.nodeEvent == kNmtNodeEventNmtState)
                {
                    progress_l.node1State = static_cast<std::uint16_t>(n.nmtState);
                    progress_l.node1States.push_back(progress_l.node1State);
                }
                fCfm = progress_l.fCfm;
            }
            progress_l.changed.notify_all();
            // With its entries in the configuration the configuration
            // manager downloads; an error is never answered by a reset.
            return Quarvel::NodeEventAnswer(n.nodeEvent, !fCfm);
        }
        case kPlkApiEventBoot:
            std::printf("boot event %u %s state 0x%04X error 0x%04X\n", pArg->boot.bootEvent,
                        debugstr_getNmtBootEventTypeStr(pArg->boot.bootEvent), pArg->boot.nmtState,
                        pArg->boot.errorCode);
            std::fflush(stdout);
            {
                std::lock_guard<std::mutex> guard(progress_l.lock);
                progress_l.boots.push_back(pArg->boot.bootEvent);
            }
            progress_l.changed.notify_all();
            return pArg->boot.bootEvent == kNmtBootEventBootStep1Finished ? kErrorOk : kErrorReject;
        case kPlkApiEventSdo:
        {
            {
                std::lock_guard<std::mutex> guard(progress_l.lock);
                progress_l.sdoDone.push_back(pArg->sdoInfo);
            }
            progress_l.changed.notify_all();
            return kErrorOk;
        }
        case kPlkApiEventCfmResult:
            std::printf("configuration node %u result 0x%02X %s\n", pArg->cfmResult.nodeId, pArg->cfmResult.nodeCommand,
                        debugstr_getNmtNodeCommandTypeStr(pArg->cfmResult.nodeCommand));
            std::fflush(stdout);
            return kErrorOk;
        case kPlkApiEventCriticalError:
        case kPlkApiEventWarning:
        {
            const tEventError& e = pArg->internalError;
            char line[256];
            std::snprintf(line, sizeof(line), "%s source %u %s error 0x%X %s",
                          eventType == kPlkApiEventCriticalError ? "critical error" : "warning", e.eventSource,
                          debugstr_getEventSourceStr(e.eventSource), e.errorCode, debugstr_getRetValStr(e.errorCode));
            char kind[48];
            std::snprintf(kind, sizeof(kind), "%X/%X/%X", static_cast<unsigned>(eventType),
                          static_cast<unsigned>(e.errorCode), static_cast<unsigned>(e.eventSource));
            repeatedEventLines().Log(kind, line);
            if (eventType == kPlkApiEventCriticalError)
                setFailed();
            return kErrorOk;
        }
        default:
            return kErrorOk;
    }
}

// Waits until pred holds, the stack failed or the deadline passed; prints
// what was not reached.
template <typename Pred>
bool waitFor(Clock::time_point deadline, const char* what, Pred pred)
{
    std::unique_lock<std::mutex> guard(progress_l.lock);
    bool ok = progress_l.changed.wait_until(guard, deadline, [&] { return progress_l.failed || pred(progress_l); }) &&
              !progress_l.failed;
    if (!ok && !progress_l.failed)
        std::printf("error: %s not reached in time\n", what);
    return ok;
}

bool execMn(tNmtEvent event)
{
    tPlkError ret = plk_execNmtCommand(event);
    if (ret != kErrorOk)
        std::printf("error 0x%X %s: MN event 0x%02X refused\n", ret, debugstr_getRetValStr(ret),
                    static_cast<unsigned>(event));
    return ret == kErrorOk;
}

// The MN takes node 1 from its identification to the goal, as the engine
// does it.
bool bootNode1(Goal goal, Clock::time_point deadline)
{
    bool fCfm = false;
    {
        std::lock_guard<std::mutex> guard(progress_l.lock);
        fCfm = progress_l.fCfm;
    }
    if (!fCfm)
    {
        if (!waitFor(deadline, "node 1 configuration check", [](Progress& p) { return p.seenNode1(kNmtNodeEventCheckConf); }))
            return false;
        tPlkError ret = plk_triggerMnStateChange(1, kNmtNodeCommandConfOk);
        if (ret != kErrorOk)
        {
            std::printf("error 0x%X %s: node 1 not confirmed\n", ret, debugstr_getRetValStr(ret));
            return false;
        }
    }
    if (!waitFor(deadline, "boot step 1", [](Progress& p) { return p.seenBoot(kNmtBootEventBootStep1Finished); }) ||
        !execMn(kNmtEventTimerMsPreOp2) ||
        !waitFor(deadline, "pre-operational 2", [](Progress& p) {
            return p.nmtState == kNmtMsPreOperational2 && p.seenBoot(kNmtBootEventBootStep2Finished) &&
                   p.seenNode1State(kNmtCsPreOperational2);
        }))
        return false;
    if (goal == Goal::CnPreOp2)
        return true;
    return execMn(kNmtEventEnterReadyToOperate) &&
           waitFor(deadline, "ready to operate",
                   [](Progress& p) { return p.nmtState == kNmtMsReadyToOperate && p.seenBoot(kNmtBootEventCheckComFinish); }) &&
           execMn(kNmtEventEnterMsOperational) &&
           waitFor(deadline, "operational", [](Progress& p) {
               return p.nmtState == kNmtMsOperational && p.node1State == kNmtCsOperational;
           });
}

// Sends an NMT command to node 1 through the MN's request object (an
// extended one with a node list of node 1 alone) and prints the state the
// device reports next. A command that keeps the state
// gets no new report within two seconds: the MN's view of the node is
// printed then.
bool sendNmt(std::uint8_t command, Clock::time_point deadline)
{
    std::size_t before = 0;
    {
        std::lock_guard<std::mutex> guard(progress_l.lock);
        before = progress_l.node1States.size();
    }
    const std::uint8_t node = 1, go = 1;
    tPlkError ret = kErrorOk;
    if (isExtended(command))
    {
        std::uint8_t nodeList[32] = {};
        nodeList[node / 8] = static_cast<std::uint8_t>(1U << (node % 8));
        ret = plk_writeLocalObject(0x1F9F, 4, nodeList, sizeof(nodeList));
    }
    if (ret == kErrorOk)
        ret = plk_writeLocalObject(0x1F9F, 2, &command, 1);
    if (ret == kErrorOk)
        ret = plk_writeLocalObject(0x1F9F, 3, &node, 1);
    if (ret == kErrorOk)
        ret = plk_writeLocalObject(0x1F9F, 1, &go, 1);
    if (ret != kErrorOk)
    {
        std::printf("error 0x%X %s: NMT command 0x%02X not sent\n", ret, debugstr_getRetValStr(ret), command);
        return false;
    }
    std::uint16_t state = 0;
    {
        std::unique_lock<std::mutex> guard(progress_l.lock);
        const Clock::time_point until = std::min(deadline, Clock::now() + std::chrono::seconds(2));
        bool changed = progress_l.changed.wait_until(guard, until, [before] {
            return progress_l.failed || progress_l.node1States.size() != before;
        });
        if (progress_l.failed)
            return false;
        if (changed)
            state = progress_l.node1State;
    }
    if (state == 0)
    {
        std::uint8_t low = 0;
        unsigned int size = 1;
        ret = plk_readLocalObject(0x1F8E, 1, &low, &size);
        if (ret != kErrorOk)
        {
            std::printf("error 0x%X %s: state of node 1 not read\n", ret, debugstr_getRetValStr(ret));
            return false;
        }
        state = static_cast<std::uint16_t>(0x0100 | low);
    }
    std::printf("nmt 0x%02X node 1 state 0x%04X %s\n", command, state, debugstr_getNmtStateStr(state));
    std::fflush(stdout);
    return true;
}

// One SDO read or write of node 1 (over ASnd). While the configuration
// manager holds the channel the transfer is tried again.
bool transfer(const Action& action, Clock::time_point deadline)
{
    const bool fRead = action.kind == Action::Read;
    char object[16];
    std::snprintf(object, sizeof(object), "0x%04X/%02X", action.index, action.subIndex);
    std::vector<std::uint8_t> buffer(fRead ? 65536 : 0);
    tSdoComConHdl hdl = 0;
    std::size_t before = 0;
    tPlkError ret = kErrorOk;
    for (;;)
    {
        {
            std::lock_guard<std::mutex> guard(progress_l.lock);
            before = progress_l.sdoDone.size();
        }
        unsigned int size = static_cast<unsigned int>(buffer.size());
        ret = fRead ? plk_readObject(&hdl, 1, action.index, action.subIndex, buffer.data(), &size, 2, nullptr)
                    : plk_writeObject(&hdl, 1, action.index, action.subIndex, action.data.data(),
                                      static_cast<unsigned int>(action.data.size()), 2, nullptr);
        if (ret != kErrorSdoChannelInUse || Clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (ret != kErrorTaskDeferred)
    {
        std::printf("error 0x%X %s: %s %s not started\n", ret, debugstr_getRetValStr(ret), fRead ? "read" : "write",
                    object);
        return false;
    }
    tSdoComFinished done{};
    {
        std::unique_lock<std::mutex> guard(progress_l.lock);
        auto finished = [&] {
            for (std::size_t i = before; i < progress_l.sdoDone.size(); ++i)
                if (progress_l.sdoDone[i].sdoComConHdl == hdl)
                {
                    done = progress_l.sdoDone[i];
                    return true;
                }
            return false;
        };
        if (!progress_l.changed.wait_until(guard, deadline, [&] { return progress_l.failed || finished(); }) ||
            progress_l.failed)
        {
            guard.unlock();
            std::printf("error: %s %s not finished in time\n", fRead ? "read" : "write", object);
            plk_abortSdo(hdl, 0x05040000);      // SDO protocol timed out
            plk_freeSdoChannel(hdl);
            return false;
        }
    }
    plk_freeSdoChannel(hdl);
    const bool ok = done.sdoComConState == kSdoComTransferFinished && done.abortCode == 0;
    std::string line = std::string(fRead ? "read " : "write ") + object;
    if (!ok)
    {
        char text[160];
        std::snprintf(text, sizeof(text), " abort 0x%08X %s (%s)", done.abortCode,
                      debugstr_getAbortCodeStr(done.abortCode), debugstr_getSdoComConStateStr(done.sdoComConState));
        line += text;
    }
    else if (fRead)
    {
        const std::size_t count = std::min<std::size_t>(done.transferredBytes, buffer.size());
        for (std::size_t i = 0; i < count; ++i)
        {
            char hex[4];
            std::snprintf(hex, sizeof(hex), " %02X", buffer[i]);
            line += hex;
        }
    }
    else
    {
        line += " done";
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return ok;
}

// The configuration file as it is; 2 when it cannot be read.
int readCdc(const std::string& fileName, std::vector<std::uint8_t>* pCdc)
{
    std::ifstream cdcFile(fileName, std::ios::binary);
    if (!cdcFile)
    {
        std::fprintf(stderr, "cannot read the configuration file %s\n", fileName.c_str());
        return 2;
    }
    pCdc->assign(std::istreambuf_iterator<char>(cdcFile), std::istreambuf_iterator<char>());
    return 0;
}

// The configuration built from the two descriptions, its text in
// "mnodb.txt"; 2 when a description cannot be read, 1 when the build fails.
int buildConfiguration(const Options& options, std::vector<std::uint8_t>* pCdc)
{
    Quarvel::Network network;
    if (!network.SetMNDescription(options.mnXdd))
    {
        std::fprintf(stderr, "cannot read the MN description %s\n", options.mnXdd.c_str());
        return 2;
    }
    if (!network.SetCNDescription(options.cnXdd))
    {
        std::fprintf(stderr, "cannot read the device description %s\n", options.cnXdd.c_str());
        return 2;
    }
    network.SetNetworkCycleTime(options.cycleMs);
    std::string message;
    const std::uint8_t code = network.GenerateConciseDeviceConfiguration(message);
    if (code != 0)
    {
        std::printf("error: configuration not built (%u): %s\n", code, message.c_str());
        return 1;
    }
    std::ofstream text("mnodb.txt", std::ios::binary | std::ios::trunc);
    text << network.GetConfigurationText();
    text.close();
    if (!text)
    {
        std::printf("error: mnodb.txt not written\n");
        return 1;
    }
    *pCdc = network.GetConciseDeviceConfiguration();
    std::printf("configuration built: %zu bytes, text in mnodb.txt\n", pCdc->size());
    std::fflush(stdout);
    return 0;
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
    // The stack's loader takes no copy: the buffer lives until the end.
    std::vector<std::uint8_t> cdc;
    const int loaded = options.cdcFile.empty() ? buildConfiguration(options, &cdc) : readCdc(options.cdcFile, &cdc);
    if (loaded != 0)
        return loaded;
    progress_l.fCfm = cdcHolds(cdc, 0x1F22, 1);

    tStackInitParam rec =
        Quarvel::EngineStackRecord(options.interfaceName.c_str(), options.cycleMs * 1000, onEvent);
    plk_setLogHook(onStackLine);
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

    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(options.timeoutS);
    bool reached = false;
    if (ret == kErrorOk)
    {
        reached = waitFor(deadline, "pre-operational 1",
                          [](Progress& p) { return p.nmtState == kNmtMsPreOperational1; });
        if (reached && options.goal != Goal::MnPreOp1)
            reached = bootNode1(options.goal, deadline);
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
        for (const Action& action : options.actions)
        {
            const Clock::time_point stepDeadline = Clock::now() + std::chrono::seconds(options.timeoutS);
            if (action.kind == Action::Nmt)
                reached = sendNmt(action.command, stepDeadline) && reached;
            else
                reached = transfer(action, stepDeadline) && reached;
        }
        std::unique_lock<std::mutex> guard(progress_l.lock);
        progress_l.changed.wait_for(guard, std::chrono::seconds(options.holdS), [] { return progress_l.failed; });
        reached = reached && !progress_l.failed;
    }
    plk_destroy();
    plk_exit();
    plk_setLogHook(nullptr);
    repeatedEventLines().Flush();
    return reached ? 0 : 1;
}
