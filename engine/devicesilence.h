// Whether the device still answers, from what the driver saw of the MN's
// requests to it and of its frames, and how to say so to the user.
//
// The hard decision: a device counts as silent when a request of the MN has
// waited at least a span of time with not one frame back since. A device
// answers within the cycle it was asked in; the MN, in PRE_OPERATIONAL_1,
// asks again only after an answer, so one unanswered request is all it may
// ever send. A moment without requests (the MN restarting) never makes a
// device silent: only a request does.
#pragma once

#include <cstdint>
#include <string>

#include "stack/os/edrvraw.h"

namespace Quarvel
{

// The span: a second, or five cycles where a cycle is longer.
std::int64_t SilenceSpanNs(std::uint32_t cycleTimeMs);
bool DeviceSilent(const tEdrvNodeSilence& silence, std::int64_t nowNs, std::int64_t spanNs);
// What the first unanswered request asked for: "StatusResponse",
// "IdentResponse", "PRes"; "answer" when not known.
std::string AwaitedAnswer(const tEdrvNodeSilence& silence);
// The same for a wait since `sinceNs`: the first request of the wait, or
// the latest one when the silence began before it (the MN may have
// changed what it asks, e.g. after a restart of the stack).
std::string AwaitedAnswer(const tEdrvNodeSilence& silence, std::int64_t sinceNs);
// A steady-clock time as the local wall-clock time "hh:mm:ss", or with
// `withMs` "hh:mm:ss.mmm".
std::string WallClockText(std::int64_t steadyNs, bool withMs = false);
// "NMTSwReset", "NMTResetNodeEx", ... for a reset command's id; "NMT
// command 0xNN" for another.
std::string ResetCommandName(std::uint8_t command);
// The MN's last NMT command to the device before its silence began (a reset
// or a state command, by wire time), named as ResetCommandName does and
// "NMTStartNode", "NMTStopNodeEx", ... for the state commands; empty when
// none was sent before it.
std::string CommandBeforeSilence(const tEdrvNodeSilence& silence);
// "no StatusResponse since hh:mm:ss" for a silent device.
std::string SilenceText(const tEdrvNodeSilence& silence);

} // namespace Quarvel
