// Test stand-ins for what the SDO layers use around them: a fake DLL user
// CAL that keeps every frame sent and hands received frames to the ASnd
// handler, fake user timers on a manual clock, and a small peer.
//
// Single-threaded tests drive everything by hand: pump() moves frames
// between the stack and the peer until both are quiet, advance() moves the
// clock and fires the timers that became due.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "stack/common/dlldefs.h"
#include "stack/user/dllucal.h"
#include "stack/user/timeru.h"

namespace sdotest
{

using Frame = std::vector<std::uint8_t>;

constexpr std::uint8_t kPeerNode = 1;
constexpr std::uint8_t kMnNode = 240;

// Sequence and command layer bytes of a frame.
inline std::uint8_t rsnByte(const Frame& f) { return f.at(18); }
inline std::uint8_t ssnByte(const Frame& f) { return f.at(19); }
inline std::uint8_t cmdFlags(const Frame& f) { return f.size() > 24 ? f[24] : 0; }
inline std::uint8_t cmdId(const Frame& f) { return f.size() > 25 ? f[25] : 0; }
inline std::uint16_t cmdSegmSize(const Frame& f)
{
    return f.size() > 27 ? static_cast<std::uint16_t>(f[26] | (f[27] << 8)) : 0;
}
inline std::uint32_t le32(const Frame& f, std::size_t at)
{
    return f[at] | (f[at + 1] << 8) | (f[at + 2] << 16) | (std::uint32_t(f[at + 3]) << 24);
}

class Env
{
public:
    static Env& get();
    void reset();

    // Fake DLL user CAL.
    tDlluCbAsnd handler = nullptr;
    std::uint8_t filter = 0;
    unsigned txFullCount = 0;           // the next sends answer "queue full"
    std::vector<Frame> takeSent();      // frames sent since the last call (padded, source 240)
    std::size_t sentCount();
    tPlkError send(const tFrameInfo* pFrameInfo);
    // Hands a whole frame to the stack's receive path.
    void receive(const Frame& frame);
    // A complete SDO frame from node `src` to the MN: sequence bytes and command data.
    static Frame sdoFrame(std::uint8_t src, std::uint8_t rsn, std::uint8_t ssn,
                          const std::vector<std::uint8_t>& cmd = {}, bool fPad = true);

    // Fake timers.
    std::uint32_t nowMs = 0;
    struct Timer
    {
        tTimerArg arg;
        std::uint32_t due;
        bool fActive;
    };
    std::map<tTimerHdl, Timer> timers;
    tTimerHdl nextHandle = 0;
    // Moves the clock by ms, firing each timer that becomes due on the way.
    void advance(std::uint32_t ms);
    std::size_t activeTimers() const;

    std::recursive_mutex mutex;

private:
    std::vector<Frame> sent_;
};

} // namespace sdotest
