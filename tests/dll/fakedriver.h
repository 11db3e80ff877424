// In-process stand-in for the Ethernet driver, the high-resolution timers and
// the kernel event queue, so that the data link layer runs deterministically
// without root, network or timing noise.
//
// - Driver: sent frames are recorded with the manual clock's time; a frame
//   counts as sent at once (its completion runs inside the send, its wire
//   time the send's) unless loop-backs are held, then it waits for
//   releaseLoopbacks() (its wire time still the send's). A received frame
//   came on the wire when it is handed over, or at the time it is given.
//   The capture's position (edrv_getWireSeenNs) is the wire time of the
//   last frame taken up: received, or a loop-back seen on the wire.
// - Timers: a manual clock; advance() fires due timers in deadline order,
//   stall() holds them back as a stalled machine would.
// - Events: posted events are queued; kernel events of the DLL's two sinks
//   are dispatched by pump(), every event is also kept for inspection.
// The real cyclic transmission runs on top of these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stack/common/dlldefs.h"
#include "stack/common/eventdefs.h"
#include "stack/os/edrv.h"

namespace FakeDriver
{

constexpr std::uint8_t kOwnMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0xF0};

struct SentFrame
{
    std::vector<std::uint8_t> bytes;
    std::int64_t timeNs;
    std::uint32_t bufferNumber;

    std::uint8_t msgType() const { return bytes.size() > 14 ? bytes[14] : 0; }
    std::uint8_t at(std::size_t offset) const { return offset < bytes.size() ? bytes[offset] : 0; }
};

struct PostedEvent
{
    tEventType type;
    tEventSink sink;
    std::vector<std::uint8_t> arg;
};

struct ErrorEvent
{
    tEventSource source;
    tPlkError error;
    std::vector<std::uint8_t> arg = {};
    std::int64_t timeNs = 0;  // the manual clock's time when it was posted
};

// A fault told through edrv_reportFault.
struct Fault
{
    tEdrvFaultKind kind;
    std::string text;
};

void reset();

// Manual clock.
std::int64_t now();
void advance(std::int64_t ns);        // fires due timers, pumping events after each
// The machine stalls: the clock moves on and no timer fires; the next
// advance() fires the overdue ones late, at the time it starts.
void stall(std::int64_t ns);
int activeTimers();

// Driver.
std::vector<SentFrame>& sent();
void holdLoopbacks(bool fHold);
void releaseLoopbacks();              // completes held frames in send order
void setRxWaiting(bool fWaiting);     // what edrv_rxWaiting reports: frames not yet read
void setLoopbacksUnseen(bool fUnseen); // completions without a wire time (suppressed, or the watchdog's)
void receive(const std::vector<std::uint8_t>& frame);
void receive(const std::uint8_t* pFrame, std::uint32_t size);
// A frame read late: it came on the wire at `wireNs`.
void receive(const std::vector<std::uint8_t>& frame, std::int64_t wireNs);
// The capture took up a frame that came on the wire at `wireNs` and has not
// handed it on yet: its position is there, and frames wait.
void takeUp(std::int64_t wireNs);
std::vector<Fault>& faults();

// Events.
void pump();
std::vector<PostedEvent>& posted();   // every posted event, in order
std::vector<ErrorEvent>& errors();    // every error event
std::vector<PostedEvent> postedTo(tEventSink sink, tEventType type);

} // namespace FakeDriver
