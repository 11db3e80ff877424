// Frame-level core of the simulated controlled node.
//
// Takes every received frame with the time it arrived and returns the
// frames to send, so tests drive it without a network and with a clock of
// their own. It keeps the node's NMT state machine (DS301 CN: reset states,
// NOT_ACTIVE, PRE_OP1, PRE_OP2, READY_TO_OP, OPERATIONAL, STOPPED), answers
// IdentRequests, StatusRequests (mirroring ER into EC) and PReqs, announces
// queued asynchronous frames through PR/RS and sends one per invitation.
// NMT requests wait in a queue of their own at priority 7: while one waits,
// PR/RS announce only those, and both invitations (NMTRequest and
// unspecified) send them first.
// The node filters addresses itself: a veth hands us frames for other hosts
// too. Fault knobs (knobs.h) bend single behaviours.
//
// Services plug in through CoreHooks: the SDO server gets every SDO ASnd
// addressed to us and returns frames to queue; the reset hook applies the
// value semantics of each reset (resets.h has the plain one); the cycle hook
// sees every SoC, PReq and SoA for loss counters. Times are microseconds of
// a monotonic clock.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "tests/simcn/frames.h"
#include "tests/simcn/knobs.h"
#include "tests/simcn/od.h"

namespace simcn {

namespace nmt {
constexpr uint8_t kOff = 0x00;
constexpr uint8_t kResetting = 0x79;  // inside the reset states: silent
constexpr uint8_t kNotActive = 0x1C;
constexpr uint8_t kPreOp1 = 0x1D;
constexpr uint8_t kStopped = 0x4D;
constexpr uint8_t kPreOp2 = 0x5D;
constexpr uint8_t kReadyToOp = 0x6D;
constexpr uint8_t kOperational = 0xFD;

constexpr uint8_t kCmdStartNode = 0x21;
constexpr uint8_t kCmdStopNode = 0x22;
constexpr uint8_t kCmdEnterPreOp2 = 0x23;
constexpr uint8_t kCmdEnableReadyToOp = 0x24;
constexpr uint8_t kCmdResetNode = 0x28;
constexpr uint8_t kCmdResetCommunication = 0x29;
constexpr uint8_t kCmdResetConfiguration = 0x2A;
constexpr uint8_t kCmdSwReset = 0x2B;
constexpr uint8_t kCmdInvalidService = 0xFF;  // the MN refused our NMT request
constexpr uint8_t kExtendedOffset = 0x20;  // 0x41..0x4B: plain command + 0x20, with node list
}  // namespace nmt

// Named apart from the services' own reset kinds, which main maps onto.
enum class NmtReset { PowerOn, SwReset, ResetNode, ResetCommunication, ResetConfiguration };

struct CoreHooks {
    // An SDO ASnd addressed to us, whole frame as received; returns complete
    // frames to queue for sending.
    std::function<std::vector<Frame>(const uint8_t* frame, size_t size, uint64_t nowUs)> sdo;
    // Timed work of the services; returns complete frames to queue.
    std::function<std::vector<Frame>(uint64_t nowUs)> poll;
    // On every reset and power on, before the node comes up again.
    std::function<void(NmtReset)> reset;
    // Every SoC, PReq (to us) and SoA taken, with the state the node is in,
    // for the loss counters; true sends the node back to PRE_OP1.
    std::function<bool(uint8_t messageType, uint8_t state, uint64_t nowUs)> cycleFrame;
    // After every change of the NMT state.
    std::function<void(uint8_t state)> stateChange;
    // On power off: volatile state of the services is lost.
    std::function<void()> powerOff;
};

struct CoreStats {
    uint64_t received = 0;  // frames that passed the address filter
    uint64_t filtered = 0;  // frames dropped by the address filter
    uint64_t sent = 0;
    uint64_t pres = 0;
    uint64_t identResponses = 0;
    uint64_t statusResponses = 0;
    uint64_t asyncSent = 0;  // queued frames sent on an invitation
    uint64_t nmtCommands = 0;  // NMT commands obeyed
    uint64_t nmtRequests = 0;  // NMT requests sent on an invitation
    uint64_t refused = 0;      // NMTInvalidService answers to us
};

class Core {
public:
    struct Config {
        Mac mac{};
        uint8_t node = 1;
        uint8_t priority = 3;  // PR announced for queued frames
    };

    Core(ObjectDictionary& od, const Config& config);

    void setHooks(CoreHooks hooks) { hooks_ = std::move(hooks); }
    Knobs& knobs() { return knobs_; }
    ObjectDictionary& od() { return od_; }

    // One received frame; frames to send at once are appended to `out`.
    void process(const uint8_t* frame, size_t size, uint64_t nowUs, std::vector<Frame>& out);
    // Timed work; returns the next time poll wants to run (UINT64_MAX: none).
    uint64_t poll(uint64_t nowUs, std::vector<Frame>& out);

    void powerOff();
    void powerOn(uint64_t nowUs);
    void reset(NmtReset kind, uint64_t nowUs);
    // A DLL threshold was reached: back to PRE_OP1.
    void cycleError();

    bool powered() const { return powered_; }
    uint8_t state() const { return state_; }
    // Frames waiting for an invitation, NMT requests included.
    size_t queued() const { return queue_.size() + nmtRequests_.size(); }
    void queueAsync(Frame frame);
    // Asks the MN for NMT command `command` for node `target` (240: the MN,
    // 255: all); `data` (at most kNmtReqMaxData bytes) follows from byte 20.
    void queueNmtRequest(uint8_t command, uint8_t target, const std::vector<uint8_t>& data);
    const CoreStats& stats() const { return stats_; }
    // link.restart_after: the time the port is to go down for (ms;
    // kLinkDownForGood: for good), once per command that asked for it; the
    // program around the core takes the port down and up.
    std::optional<uint32_t> takeLinkRestart();

private:
    struct Pending {
        uint8_t target = 0;
        uint32_t socLeft = 0;
        int32_t statusLeft = 0;
        uint64_t dueUs = 0;
    };

    bool addressedToUs(const uint8_t* frame) const;
    void cycleFrame(uint8_t type, uint64_t nowUs);
    void onSoc(uint64_t nowUs);
    void onPreq(const uint8_t* frame, size_t size, uint64_t nowUs, std::vector<Frame>& out);
    void onSoa(const uint8_t* frame, size_t size, uint64_t nowUs, std::vector<Frame>& out);
    void onNmtCommand(const uint8_t* frame, size_t size, uint64_t nowUs);
    void requestState(uint8_t target, uint64_t nowUs);
    void applyPending(uint64_t nowUs);
    void setState(uint8_t state);
    uint8_t flags2() const;
    Frame identResponse() const;
    // The ident.* knobs are in force (see ident.from_reset).
    bool identKnobsActive() const;
    bool stoppedKnobsAct() const { return state_ == nmt::kStopped && stoppedKnobsDue_; }
    Frame statusResponse() const;
    Frame pres() const;
    void emit(std::vector<Frame>& out, Frame frame);
    // The frame's kind as die.after and die.from name it (0: none of them).
    uint16_t dieKindOf(const uint8_t* frame, size_t size) const;
    // die.after: counts the frame if it is of the kind named, and sets when
    // the node switches itself off.
    void noteDying(const uint8_t* frame, size_t size, uint64_t nowUs);
    // Switches the node off when die.after's time has come; true if it did.
    bool dieIfDue(uint64_t nowUs);
    void sendQueued(std::deque<Frame>& queue, uint64_t& counter, std::vector<Frame>& out);

    ObjectDictionary& od_;
    Config config_;
    Knobs knobs_;
    CoreHooks hooks_;
    CoreStats stats_;

    bool powered_ = false;
    uint32_t dieSeen_ = 0;   // frames of die.after's kind since power on, or since die.from's
    bool dieCounting_ = false;  // a frame of die.from's kind was taken since power on
    uint64_t dieAtUs_ = 0;   // when the node switches itself off (0: not due)
    std::optional<uint32_t> linkRestart_;  // link.restart_after: a restart asked, not yet taken
    uint8_t state_ = nmt::kOff;
    uint64_t bootDoneUs_ = 0;    // when the reset states end
    uint64_t upSinceUs_ = 0;     // when the node last reached NOT_ACTIVE
    bool booting_ = false;
    bool er_ = false;            // ER of the last StatusRequest
    bool statusSilenced_ = false;
    uint32_t resetNodes_ = 0;    // NMTResetNode commands since power-on
    uint64_t stoppedSinceUs_ = 0;  // first StatusRequest in STOPPED; 0: none yet
    bool stoppedKnobsDue_ = false;
    uint32_t identIgnored_ = 0;  // IdentRequests left unanswered since the last boot
    uint32_t presSkipped_ = 0;
    std::optional<Pending> pending_;
    std::deque<Frame> queue_;
    std::deque<Frame> nmtRequests_;
};

}  // namespace simcn
