// Fault knobs of the simulated node's SDO server, object rules, store and
// restore, and error counters.
//
// Every knob off (zero) is the sound device. The control channel sets them
// by name ("knob NAME VALUE"); names and meanings are in the table in
// service_knobs.cpp, which is also what the tests README lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace simcn {

struct ServiceKnobs {
    // SDO
    uint32_t sdoAbortCode = 0;      // every abort carries this code instead
    uint32_t sdoNilAnswer = 0;      // NIL gets a command-layer abort 0x05040001
    uint32_t sdoNilAck = 0;         // 1: NIL acknowledged with the old number, 2: not at all,
                                    // 3: old number and an acknowledgement request (SCON 3),
                                    // 4: not at all, the connection dropped without a word
    uint32_t sdoUnknownAnswer = 0;  // an unknown command gets a normal empty response
    uint32_t sdoDuplicate = 0;      // every Nth SDO frame sent goes out twice
    uint32_t sdoIgnoreRead = 0;     // reads of this index get no command-layer answer
    uint32_t sdoIgnoreWrite = 0;    // writes to this index get no command-layer answer
    uint32_t sdoCloseWrite = 0;     // writes to this index close the connection instead
    uint32_t sdoPowerOffAfter = 0;  // the node switches itself off once it answered this index
    // Abort codes per cause (0: the right one).
    uint32_t sdoCodeNoObject = 0;   // instead of 0x06020000
    uint32_t sdoCodeNoSub = 0;      // instead of 0x06090011
    uint32_t sdoCodeReadOnly = 0;   // instead of 0x06010002 (ro and const)
    uint32_t sdoCodeWriteOnly = 0;  // instead of 0x06010001
    uint32_t sdoCodeTooHigh = 0;    // instead of 0x06090031
    uint32_t sdoCodeTooLow = 0;     // instead of 0x06090032
    uint32_t sdoCodeUnknown = 0;    // instead of 0x05040001
    // Object rules
    uint32_t odAcceptReadOnly = 0;  // writes to ro/const entries are taken
    uint32_t odDeviateIndex = 0;    // reads of this index return a changed value
    uint32_t odAcceptMissing = 0;   // missing objects read as four zero bytes, writes to them acknowledged
    uint32_t odReadWriteOnly = 0;   // wo entries readable
    uint32_t odRefuseRead = 0;      // reads of this index aborted with 0x08000000
    uint32_t odRefuseWrite = 0;     // writes to this index aborted with 0x08000000
    uint32_t odShortRead = 0;       // reads of this index return half the bytes
    uint32_t odNoLimits = 0;        // values beyond the limits are taken
    uint32_t odLimitsExclusive = 0; // a value on a limit is refused as beyond it
    // Store and restore
    uint32_t storeLoadAtOnce = 0;   // "load" puts the defaults in place at once
    uint32_t storeNotPersist = 0;   // "save" is acknowledged but stores nothing
    uint32_t storeResetKeeps = 0;   // resets reload nothing
    uint32_t storeResetConfReloads = 0;  // ResetConfiguration reloads like ResetCommunication
    uint32_t storeIgnoreLoad = 0;   // "load" is acknowledged but forgets nothing
    // Error counters
    uint32_t errNoFallBack = 0;        // the threshold does not send the node to PreOp1
    uint32_t errNoCountReset = 0;      // the threshold count is cleared neither at the threshold nor by resets
    uint32_t errResetCumulative = 0;   // NMT resets clear the cumulative counters
    uint32_t errNoHistory = 0;         // no history entry at the threshold
    uint32_t errHistoryProfile = 0;    // profile bits of the entry type (0: the right one)
    uint32_t errHistoryCode = 0;       // error code of the entry (0: the right one)
    uint32_t errNoDecrement = 0;       // good cycles do not lower the threshold count
    int32_t errThresholdOffset = 0;    // react at threshold + offset
    uint32_t errCountDisabled = 0;     // threshold 0 still counts and reacts
    uint32_t errHistoryDisabled = 0;   // threshold 0 still logs a history entry per loss
    uint32_t errEmptyHistoryCode = 0;  // abort code of a read of an empty history entry (0: 0x08000024)
};

// True when a knob that takes an object index (0: off) names this one.
inline bool knobNamesIndex(uint32_t knob, uint16_t index) { return knob != 0 && knob == index; }

// Sets the knob NAME from its text VALUE (decimal, or hex with "0x").
// Returns an error text, empty on success.
std::string setServiceKnob(ServiceKnobs& knobs, const std::string& name, const std::string& value);

// Every knob name with a one-line description, for help texts and the README.
std::vector<std::pair<std::string, std::string>> serviceKnobNames();

}  // namespace simcn
