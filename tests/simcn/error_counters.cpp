/*
 * Keeps loss-of-frame counters and the error history in the object dictionary, reading and writing
 * them only through ObjectAccess get and set. The one state outside it is the cycle position and
 * the counting flag. ErrorCounters::onFrame tracks the cycle from the order of SoC, PReq and SoA
 * frames. It calls loss for each frame kind that was skipped and good for the frame that arrived.
 * loss raises the counters and, at the threshold, adds an ErrorHistory entry and reports a
 * fall-back, after which onFrame itself calls restart. ErrorHistory shifts entries up from sub 1,
 * keeps the count at sub 0 and takes its capacity from the highest history sub-index present.
 */
#include "tests/simcn/error_counters.h"

#include <algorithm>
#include <vector>

#include "tests/simcn/frames.h"

namespace simcn {
namespace {

constexpr uint16_t kHistory = 0x1003;
// Type at byte 0, code at byte 2, the remaining 16 bytes zero.
constexpr size_t kEntrySize = 20;
constexpr uint16_t kModeHistoryOnly = 0x1000;
constexpr uint16_t kProfileCommunication = 0x002;
constexpr uint8_t kCumulative = 1;
constexpr uint8_t kThresholdCount = 2;
constexpr uint8_t kThreshold = 3;
// Each loss adds 8 while each good frame takes 1 off, so one loss is worked off only by eight good
// frames of that kind.
constexpr uint32_t kLossIncrement = 8;

// Loss lists Soa before Preq, unlike CycleFrame, so kLossObjects follows the Loss order.
struct LossObject {
    uint16_t index;
    uint16_t historyCode;
};
// Indexed by the Loss enumerators: SoC, SoA, PReq.
constexpr LossObject kLossObjects[] = {
    {0x1C0B, 0x8245},
    {0x1C0C, 0x8244},
    {0x1C0D, 0x8242},
};

// Short values are zero-padded before decoding, so a 1-byte entry holding 5 reads as 5; on failure
// out is left unchanged.
bool getU32(ObjectAccess& objects, uint16_t index, uint8_t sub, uint32_t& out)
{
    std::vector<uint8_t> v;
    if (objects.get(index, sub, v) != abort_code::kNone) {
        return false;
    }
    v.resize(4, 0);
    out = frame::get32(v.data(), 0);
    return true;
}

// The result of set is dropped, so a missing or refused entry is silently not updated.
void setU32(ObjectAccess& objects, uint16_t index, uint8_t sub, uint32_t value)
{
    Frame bytes(4);
    frame::put32(bytes, 0, value);
    objects.set(index, sub, bytes.data(), bytes.size());
}

bool isCyclicState(uint8_t state)
{
    return state == kNmtPreOperational2 || state == kNmtReadyToOperate || state == kNmtOperational ||
           state == kNmtStopped;
}

}  // namespace

// Capacity is the largest history sub-index present, not the number of entries: subs 1, 2 and 5
// give 5.
uint8_t ErrorHistory::capacity()
{
    uint8_t slots = 0;
    for (const ObjectKey& key : objects_.entries()) {
        if (key.index == kHistory && key.sub >= 1) {
            slots = std::max(slots, key.sub);
        }
    }
    return slots;
}

uint8_t ErrorHistory::count()
{
    std::vector<uint8_t> v;
    if (objects_.get(kHistory, 0, v) != abort_code::kNone || v.empty()) {
        return 0;
    }
    // A stored count above capacity is clamped: count 9 with 4 slots gives 4.
    return std::min(v[0], capacity());
}

void ErrorHistory::clear()
{
    // Only the count is zeroed; old entries stay in their slots and are hidden by
    // DeviceObjects::read, which checks the count.
    const uint8_t zero = 0;
    objects_.set(kHistory, 0, &zero, 1);
}

void ErrorHistory::add(uint16_t type, uint16_t code)
{
    const uint8_t slots = capacity();
    if (slots == 0) {
        return;
    }
    const uint8_t used = count();
    // Copies from the highest used slot downward so nothing is overwritten before it is copied.
    // Starting at slots - 1 drops the last entry when full: with slots 3 and used 3, sub 2 moves
    // to 3 and sub 1 moves to 2.
    for (uint8_t sub = std::min<uint8_t>(used, slots - 1); sub >= 1; --sub) {
        std::vector<uint8_t> older;
        if (objects_.get(kHistory, sub, older) == abort_code::kNone) {
            objects_.set(kHistory, static_cast<uint8_t>(sub + 1), older.data(), older.size());
        }
    }
    // Entry type, error code, time stamp and additional information (no network time here: 0).
    Frame entry(kEntrySize, 0);
    frame::put16(entry, 0, type);
    frame::put16(entry, 2, code);
    objects_.set(kHistory, 1, entry.data(), entry.size());
    // Count grows by one up to capacity: used 3 with slots 3 stays 3.
    const uint8_t now = std::min<uint8_t>(used + 1, slots);
    objects_.set(kHistory, 0, &now, 1);
}

void ErrorCounters::restart()
{
    // Only the position resets; the counters keep their values and counting_ is refreshed by the
    // next frame.
    position_ = Position::Unsynced;
}

bool ErrorCounters::onFrame(CycleFrame frame, uint8_t nmtState)
{
    // Set from each frame's state before any loss or good call, since both read it.
    counting_ = isCyclicState(nmtState);
    // Until a SoC is seen no loss is counted, but good still runs for every frame.
    const bool synced = position_ != Position::Unsynced;
    const bool preqExpected = nmtState == kNmtReadyToOperate || nmtState == kNmtOperational;
    bool fallBack = false;
    switch (frame) {
    case CycleFrame::Soc:
        // SoC after SoC or PReq with no SoA in between means the SoA was lost; e.g. SoC, PReq, SoC
        // counts one SoA loss.
        if (synced && (position_ == Position::AfterSoc || position_ == Position::AfterPreq)) {
            fallBack |= loss(Loss::Soa);
        }
        good(Loss::Soc);
        position_ = Position::AfterSoc;
        break;
    case CycleFrame::Preq:
        if (synced) {
            // PReq after SoA means no SoC opened this cycle; a second PReq means both SoC and SoA
            // were missed.
            if (position_ == Position::AfterSoa) {
                fallBack |= loss(Loss::Soc);
            } else if (position_ == Position::AfterPreq) {
                fallBack |= loss(Loss::Soc);
                fallBack |= loss(Loss::Soa);
            }
            position_ = Position::AfterPreq;
        }
        good(Loss::Preq);
        break;
    case CycleFrame::Soa:
        if (synced) {
            if (position_ == Position::AfterSoa) {
                fallBack |= loss(Loss::Soc);
            } else if (position_ == Position::AfterSoc && preqExpected) {
                fallBack |= loss(Loss::Preq);
            }
            position_ = Position::AfterSoa;
        }
        good(Loss::Soa);
        break;
    }
    // All losses found from one frame are counted before the single restart.
    if (fallBack) {
        restart();
    }
    return fallBack;
}

void ErrorCounters::good(Loss kind)
{
    // Decrements stop at zero; errNoDecrement keeps good frames from lowering the counter at all.
    if (!counting_ || knobs_.errNoDecrement != 0) {
        return;
    }
    const uint16_t index = kLossObjects[static_cast<int>(kind)].index;
    uint32_t count = 0;
    if (getU32(objects_, index, kThresholdCount, count) && count > 0) {
        setU32(objects_, index, kThresholdCount, count - 1);
    }
}

bool ErrorCounters::loss(Loss kind)
{
    if (!counting_) {
        return false;
    }
    const LossObject& object = kLossObjects[static_cast<int>(kind)];
    uint32_t cumulative = 0;
    // Without a cumulative counter the whole loss is skipped, threshold and history included.
    if (!getU32(objects_, object.index, kCumulative, cumulative)) {
        return false;  // the device has no counter for this loss
    }
    // Saturates at UINT32_MAX instead of wrapping.
    if (cumulative != UINT32_MAX) {
        setU32(objects_, object.index, kCumulative, cumulative + 1);
    }
    uint32_t threshold = 0;
    // A missing threshold stays 0 and takes the disabled branch below.
    getU32(objects_, object.index, kThreshold, threshold);
    // The profile knob keeps only its low 12 bits before the OR with kModeHistoryOnly: a knob of
    // 0xF123 gives type 0x1123.
    const uint16_t profile = static_cast<uint16_t>(
        knobs_.errHistoryProfile != 0 ? knobs_.errHistoryProfile & 0x0FFF : kProfileCommunication);
    const uint16_t code =
        static_cast<uint16_t>(knobs_.errHistoryCode != 0 ? knobs_.errHistoryCode : object.historyCode);

    // Threshold 0 skips the threshold counter unless errCountDisabled forces counting; in the skip
    // case a history entry is written only with errHistoryDisabled.
    if (threshold == 0 && knobs_.errCountDisabled == 0) {
        if (knobs_.errHistoryDisabled != 0) {
            history_.add(kModeHistoryOnly | profile, code);
        }
        return false;
    }
    uint32_t count = 0;
    getU32(objects_, object.index, kThresholdCount, count);
    // Adds 8 with saturation: 0xFFFFFFFA becomes UINT32_MAX rather than wrapping.
    count = count > UINT32_MAX - kLossIncrement ? UINT32_MAX : count + kLossIncrement;
    // The offset knob may be negative, and clamping at 0 lets any count reach the limit. Example:
    // with threshold 15, the first loss stores 8; a second loss gives 16, which reaches the limit.
    const int64_t limit = std::max<int64_t>(0, static_cast<int64_t>(threshold) + knobs_.errThresholdOffset);
    if (static_cast<int64_t>(count) < limit) {
        setU32(objects_, object.index, kThresholdCount, count);
        return false;
    }
    if (knobs_.errNoHistory == 0) {
        history_.add(kModeHistoryOnly | profile, code);
    }
    // With errNoCountReset the counter keeps its value, so each later loss reaches the limit
    // again.
    setU32(objects_, object.index, kThresholdCount, knobs_.errNoCountReset != 0 ? count : 0);
    // With errNoFallBack the loss is still counted and recorded, but the caller is told not to
    // fall back.
    return knobs_.errNoFallBack == 0;
}

}  // namespace simcn
