// Fault knobs of the simulated node's link, NMT and identification.
//
// Every knob at its default is the sound device; each one turns on exactly
// one misbehaviour, so a test can show that the tester reports it. The
// control channel sets them by name ("knob NAME VALUE"); the table in
// knobs.cpp holds the names, meanings and value forms, and is what the
// README lists. Values: decimal or "0x" hexadecimal; "default" puts one
// knob back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace simcn {

struct Knobs {
    // IdentResponse field overrides.
    std::optional<uint32_t> identState, identEplVersion, identFeatures, identMtu, identPollIn, identPollOut,
        identResponseTime, identDeviceType, identVendor, identProduct, identRevision, identSerial, identCfgDate,
        identCfgTime, identIp, identSubnet, identGateway;
    std::optional<std::string> identHostName;
    bool identIpBigEndian = false;  // IP, mask, gateway most significant byte first
    uint32_t identSize = 0;            // frame length instead of 176
    uint32_t identIgnoreMs = 0;        // IdentRequests unanswered this long after each boot
    int32_t identIgnoreCount = 0;      // IdentRequests unanswered after each boot; -1 all of them
    uint32_t identFromReset = 0;       // the ident.* knobs act only from this NMTResetNode on (0: always)

    // StatusResponse.
    uint32_t statusSize = 0;  // frame length instead of 72
    std::optional<uint32_t> statusState;
    bool statusIgnoreStopped = false;  // no StatusResponse while STOPPED
    std::vector<uint8_t> statusIgnoreIn;  // no StatusResponse while in one of these states
    std::optional<uint32_t> statusStoppedState;  // state byte sent while STOPPED
    uint32_t statusStoppedAfterMs = 0;  // the two above act this long after the first StatusRequest in STOPPED
    bool statusStopAfterCommand = false;  // no StatusResponse after the first state command
    std::vector<uint8_t> statusStopAfter;  // ... or only after one of these commands
    bool noEc = false;                 // EC never set
    bool statusFast = false;           // EC never set, the next SoA waited for busily

    // State changes.
    int32_t stateLag = 0;          // StatusResponses still showing the old state; -1 never changes
    uint32_t stateLagSocs = 0;     // SoCs before the StatusResponses of stateLag start to count
    uint32_t stateDelayMs = 0;     // state changes take effect this much later
    std::vector<uint8_t> ignoreCommands;  // NMT command ids ignored
    std::vector<uint8_t> ignoreInPreOp2;  // NMT command ids ignored while in PRE_OPERATIONAL_2
    bool extOnlyBroadcast = false;  // extended commands only with destination 255
    uint32_t bootDelayMs = 0;      // time spent in the reset states (silent)
    std::vector<uint8_t> bootDelayOnly;  // ... only after these resets (plain ids); empty: all

    // PRes.
    bool presOff = false;
    uint32_t presSkip = 0;  // the next N PReqs go unanswered
    bool presRd = false;
    bool presMs = false;
    bool presInStopped = false;
    std::optional<uint32_t> presDest, presPdoVersion, presSize, presState, presSource;
    std::optional<uint32_t> presSizeField;  // size field only, the frame keeps its length

    // Asynchronous sending.
    bool asyncBurst = false;  // every queued frame goes out on one invitation

    // Addressing.
    bool noMacFilter = false;     // frames to any MAC are taken
    bool noNodeFilter = false;    // NMT commands to any node id are taken
    bool refuseNode255 = false;   // NMT commands to node 255 are ignored
    bool refuseGroupMac = false;  // frames to the broadcast or ASnd multicast MAC are ignored
    bool refuseBroadcastMac = false;  // frames to the broadcast MAC are ignored
    bool nmtAnyType = false;      // NMT command data is taken from any message type
    bool nmtAnyService = false;   // NMT command data is taken from any ASnd service but SDO
    bool soaUnknownPreOp1 = false;  // an SoA with an unknown service aimed at us sends us to PRE_OP1

    // Dying: the node switches itself off (stops answering everything) MS
    // after it took the N-th frame of one kind the MN sent it.
    uint16_t dieAfter = 0;      // kDie* or an NMT command id; 0: never
    uint32_t dieCount = 1;      // the N-th such frame since power on, or since dieFrom
    uint16_t dieFrom = 0;       // kDie* or an NMT command id: counts from its latest such frame; 0: power on
    uint32_t dieDelayMs = 0;

    // The node's port restarts (goes down, then up) right after it took one
    // of these reset commands (ids as sent: extended ones as 0x48..0x4B),
    // every time: the carrier of a direct cable goes with it.
    std::vector<uint8_t> linkRestartAfter;
    uint32_t linkDownMs = 1000;  // how long the port stays down; kLinkDownForGood: it never comes back

    bool silent = false;  // nothing is sent at all
    bool powerKeepOn = false;  // "power off" leaves the node running
};

// Frame kinds of die.after besides the NMT command ids (all below 0x100).
constexpr uint16_t kDieIdentRequest = 0x101;
constexpr uint16_t kDieStatusRequest = 0x102;
constexpr uint16_t kDiePreq = 0x103;
constexpr uint16_t kDieSdo = 0x104;
constexpr uint16_t kDieSoc = 0x105;
// link.down_ms never.
constexpr uint32_t kLinkDownForGood = UINT32_MAX;

// Sets the knob NAME from VALUE. Returns an error text, empty on success;
// an unknown name gives "unknown knob".
std::string setKnob(Knobs& knobs, const std::string& name, const std::string& value);

// Every knob: name, value form and meaning, for the help text and README.
struct KnobInfo {
    const char* name;
    const char* value;
    const char* meaning;
};
const std::vector<KnobInfo>& knobTable();

// A number in decimal or "0x" hexadecimal; false when it is not one.
bool parseKnobNumber(const std::string& text, uint64_t& value);

}  // namespace simcn
