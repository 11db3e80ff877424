/*
 * Turns the driver's per-node silence record into two things: whether the device counts as silent,
 * and the names and times shown to the user. SilenceSpanNs gives the span that DeviceSilent
 * compares the oldest unanswered request's age against. AwaitedAnswer, CommandBeforeSilence and
 * WallClockText name what was awaited, the MN's last NMT command and when it happened, and
 * SilenceText joins them. No function keeps state; each reads only the record it is given.
 */
#include "engine/devicesilence.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "stack/common/frame.h"

namespace Quarvel
{

std::int64_t SilenceSpanNs(std::uint32_t cycleTimeMs)
{
    // Example: a 100 ms cycle gives 500 ms, which is raised to the 1000 ms floor. A 300 ms cycle
    // gives 1500 ms, or 1 500 000 000 ns.
    const std::int64_t ms = std::max<std::int64_t>(1000, 5 * static_cast<std::int64_t>(cycleTimeMs));
    return ms * 1000000;
}

bool DeviceSilent(const tEdrvNodeSilence& silence, std::int64_t nowNs, std::int64_t spanNs)
{
    // A zero stamp means no request is waiting, so the device is never silent then.
    return silence.firstUnansweredNs != 0 && nowNs - silence.firstUnansweredNs >= spanNs;
}

namespace
{

std::string AnswerTo(std::uint8_t type, std::uint8_t service)
{
    // Only a PReq and the two SoA services named here have a specific answer. Any other type or
    // service falls back to the generic word.
    if (type == kMsgTypePreq)
        return "PRes";
    if (type == kMsgTypeSoa)
    {
        if (service == kSoaServiceIdentRequest)
            return "IdentResponse";
        if (service == kSoaServiceStatusRequest)
            return "StatusResponse";
    }
    return "answer";
}

} // namespace

std::string AwaitedAnswer(const tEdrvNodeSilence& silence)
{
    return AnswerTo(silence.firstUnansweredType, silence.firstUnansweredService);
}

std::string AwaitedAnswer(const tEdrvNodeSilence& silence, std::int64_t sinceNs)
{
    // The latest request is named only when the silence began before the wait and a request was
    // asked within it.
    if (silence.firstUnansweredNs < sinceNs && silence.lastAskedNs >= sinceNs)
        return AnswerTo(silence.lastAskedType, silence.lastAskedService);
    return AwaitedAnswer(silence);
}

std::string WallClockText(std::int64_t steadyNs, bool withMs)
{
    using namespace std::chrono;
    // Converts by age: the steady-clock distance back to the stamp is subtracted from the current
    // wall time.
    const std::int64_t ago = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() - steadyNs;
    const auto wall = system_clock::now() - duration_cast<system_clock::duration>(nanoseconds(ago));
    const std::time_t when = system_clock::to_time_t(wall);
    std::tm local{};
    localtime_r(&when, &local);
    char text[16];
    std::strftime(text, sizeof(text), "%H:%M:%S", &local);
    if (!withMs)
        return text;
    const auto ms = duration_cast<milliseconds>(wall.time_since_epoch()).count() % 1000;
    char full[24];
    std::snprintf(full, sizeof(full), "%s.%03d", text, static_cast<int>(ms));
    return full;
}

std::string ResetCommandName(std::uint8_t command)
{
    static const char* const kPlain[] = {"NMTResetNode", "NMTResetCommunication", "NMTResetConfiguration",
                                         "NMTSwReset"};
    // Extended ids 0x48 to 0x4B map onto 0x28 to 0x2B by subtracting 0x20. For example, 0x4A
    // becomes 0x2A, which is kPlain[2], giving "NMTResetConfigurationEx".
    const bool extended = command >= 0x48 && command <= 0x4B;
    const std::uint8_t plain = extended ? static_cast<std::uint8_t>(command - 0x20) : command;
    if (plain >= 0x28 && plain <= 0x2B)
        return std::string(kPlain[plain - 0x28]) + (extended ? "Ex" : "");
    char text[24];
    std::snprintf(text, sizeof(text), "NMT command 0x%02X", static_cast<unsigned>(command));
    return text;
}

std::string CommandBeforeSilence(const tEdrvNodeSilence& silence)
{
    const std::int64_t began = silence.firstUnansweredNs;
    // Only commands stamped at or before the silence began count. When both count, the state
    // command wins only if strictly newer, so equal stamps name the reset.
    const bool reset = silence.lastResetNs != 0 && silence.lastResetNs <= began;
    const bool state = silence.lastStateCommandNs != 0 && silence.lastStateCommandNs <= began;
    if (state && (!reset || silence.lastStateCommandNs > silence.lastResetNs))
    {
        static const char* const kState[] = {"NMTStartNode", "NMTStopNode", "NMTEnterPreOperational2",
                                             "NMTEnableReadyToOperate"};
        const std::uint8_t command = silence.lastStateCommand;
        const bool extended = command >= 0x41 && command <= 0x44;
        const std::uint8_t plain = extended ? static_cast<std::uint8_t>(command - 0x20) : command;
        if (plain >= 0x21 && plain <= 0x24)
            return std::string(kState[plain - 0x21]) + (extended ? "Ex" : "");
        return ResetCommandName(command);
    }
    return reset ? ResetCommandName(silence.lastResetCommand) : std::string();
}

std::string SilenceText(const tEdrvNodeSilence& silence)
{
    return "no " + AwaitedAnswer(silence) + " since " + WallClockText(silence.firstUnansweredNs);
}

} // namespace Quarvel
