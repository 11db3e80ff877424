// Loss-of-frame error counters (0x1C0B SoC, 0x1C0C SoA, 0x1C0D PReq) and the
// error history 0x1003 of the simulated node.
//
// Losses are found from the order of the cycle frames, not from a timer:
// PReq or SoA with no SoC since the last SoA means a lost SoC; a SoC (or a
// second PReq) with no SoA since the PReq means a lost SoA; a SoA with no
// PReq since the SoC means a lost PReq (ReadyToOperate and Operational only).
// A timer would turn scheduling jitter into losses the MN never caused.
// Per loss the cumulative counter (sub 1) goes up by one and, with a non-zero
// threshold (sub 3), the threshold counter (sub 2) by eight; each frame of that
// kind that arrives takes one off again. At the threshold the node writes a
// history entry, clears the threshold counter and falls back to PreOp1.
#pragma once

#include <cstdint>

#include "tests/simcn/object_access.h"
#include "tests/simcn/service_knobs.h"

namespace simcn {

enum class CycleFrame { Soc, Preq, Soa };

class ErrorHistory {
public:
    explicit ErrorHistory(ObjectAccess& objects) : objects_(objects) {}

    // Newest entry at sub-index 1; the oldest falls off when all are used.
    void add(uint16_t type, uint16_t code);
    void clear();
    uint8_t count();
    uint8_t capacity();

private:
    ObjectAccess& objects_;
};

class ErrorCounters {
public:
    ErrorCounters(ObjectAccess& objects, ErrorHistory& history, const ServiceKnobs& knobs)
        : objects_(objects), history_(history), knobs_(knobs)
    {
    }

    // One cycle frame seen by the node (PReq: only those to this node), with
    // the NMT state the node is in. True: a threshold was reached and the
    // node must fall back to PreOp1.
    bool onFrame(CycleFrame frame, uint8_t nmtState);

    // The cycle is followed afresh from the next SoC (after a reset, on
    // leaving the cyclic states, after a fall-back).
    void restart();

private:
    enum class Position { Unsynced, AfterSoc, AfterPreq, AfterSoa };
    enum class Loss { Soc, Soa, Preq };

    bool loss(Loss kind);
    void good(Loss kind);

    ObjectAccess& objects_;
    ErrorHistory& history_;
    const ServiceKnobs& knobs_;
    Position position_ = Position::Unsynced;
    bool counting_ = false;
};

constexpr uint8_t kNmtPreOperational2 = 0x5D;
constexpr uint8_t kNmtReadyToOperate = 0x6D;
constexpr uint8_t kNmtOperational = 0xFD;
constexpr uint8_t kNmtStopped = 0x4D;

}  // namespace simcn
