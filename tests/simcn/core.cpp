// Frame-level core of the simulated controlled node: see core.h.
#include "tests/simcn/core.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace simcn {

using namespace frame;

namespace {

// Upper bound of a PRes payload; pres() clamps both the dictionary size and the pres.size knob to
// it.
constexpr uint16_t kMaxPresPayload = 1490;

bool sameMac(const uint8_t* a, const Mac& b) { return std::equal(b.begin(), b.end(), a); }

// Any other group address is filtered out unless noMacFilter is set.
bool isGroupMacForUs(const uint8_t* mac) {
    if (sameMac(mac, kMacBroadcast))
        return true;
    // 01:11:1E:00:00:01 to 04: SoC, PRes, SoA, ASnd.
    return mac[0] == 0x01 && mac[1] == 0x11 && mac[2] == 0x1E && mac[3] == 0 && mac[4] == 0 && mac[5] >= 1 &&
           mac[5] <= 4;
}

// Where a state command may be obeyed, and what it leads to. Unused
// places in `from` hold 0, which is no state the node answers in.
struct StateCommand {
    uint8_t command;
    uint8_t target;
    uint8_t from[3];
};
// For example kCmdStopNode is obeyed in kPreOp2, kReadyToOp or kOperational and leads to kStopped,
// while kCmdStartNode is obeyed only in kReadyToOp.
constexpr StateCommand kStateCommands[] = {
    {nmt::kCmdStartNode, nmt::kOperational, {nmt::kReadyToOp, 0, 0}},
    {nmt::kCmdStopNode, nmt::kStopped, {nmt::kPreOp2, nmt::kReadyToOp, nmt::kOperational}},
    {nmt::kCmdEnterPreOp2, nmt::kPreOp2, {nmt::kStopped, nmt::kReadyToOp, nmt::kOperational}},
    {nmt::kCmdEnableReadyToOp, nmt::kReadyToOp, {nmt::kPreOp2, 0, 0}},
};

struct ResetCommand {
    uint8_t command;
    NmtReset kind;
};
// Maps each reset command to its NmtReset kind, both to obey resets and to match the command ids
// listed in nmt.boot_delay_only.
constexpr ResetCommand kResetCommands[] = {
    {nmt::kCmdResetNode, NmtReset::ResetNode},
    {nmt::kCmdResetCommunication, NmtReset::ResetCommunication},
    {nmt::kCmdResetConfiguration, NmtReset::ResetConfiguration},
    {nmt::kCmdSwReset, NmtReset::SwReset},
};

bool contains(const std::vector<uint8_t>& list, uint8_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// An extended command is its plain command plus nmt::kExtendedOffset and carries a node bitmap;
// onNmtCommand checks our bit, then subtracts the offset.
bool isExtended(uint8_t cmd) { return (cmd >= 0x41 && cmd <= 0x44) || (cmd >= 0x48 && cmd <= 0x4B); }

// Little-endian writes the low byte first, so 0xC0A86401 becomes 01 64 A8 C0; big-endian writes C0
// A8 64 01.
void putIp(Frame& f, size_t off, uint32_t value, bool littleEndian) {
    for (int i = 0; i < 4; ++i) {
        int shift = littleEndian ? 8 * i : 8 * (3 - i);
        f[off + i] = static_cast<uint8_t>(value >> shift);
    }
}

}  // namespace

Core::Core(ObjectDictionary& od, const Config& config) : od_(od), config_(config) {}

// The hook runs only when the node was powered, so a repeated power off does not call it again;
// both queues and any pending change are dropped.
void Core::powerOff() {
    if (powered_ && hooks_.powerOff)
        hooks_.powerOff();
    powered_ = false;
    booting_ = false;
    state_ = nmt::kOff;
    queue_.clear();
    nmtRequests_.clear();
    pending_.reset();
}

// Clears the die.after count and any scheduled death, so a node that died comes back whole, then
// resets as PowerOn, which zeroes resetNodes_.
void Core::powerOn(uint64_t nowUs) {
    powered_ = true;
    dieSeen_ = 0;
    dieCounting_ = false;
    dieAtUs_ = 0;
    reset(NmtReset::PowerOn, nowUs);
}

// An off node ignores resets. resetNodes_ counts ResetNode commands since power on, which
// ident.from_reset compares against.
void Core::reset(NmtReset kind, uint64_t nowUs) {
    if (!powered_)
        return;
    if (kind == NmtReset::PowerOn)
        resetNodes_ = 0;
    else if (kind == NmtReset::ResetNode)
        ++resetNodes_;
    queue_.clear();
    nmtRequests_.clear();
    pending_.reset();
    er_ = false;
    statusSilenced_ = false;
    identIgnored_ = 0;
    // The hook runs after the core's queues and flags are cleared, whatever kind of reset it is.
    if (hooks_.reset)
        hooks_.reset(kind);
    // nmt.boot_delay_only names the resets by their plain command ids.
    const bool delayed =
        knobs_.bootDelayMs != 0 &&
        (knobs_.bootDelayOnly.empty() ||
         std::any_of(std::begin(kResetCommands), std::end(kResetCommands), [&](const ResetCommand& r) {
             return r.kind == kind && contains(knobs_.bootDelayOnly, r.command);
         }));
    // PowerOn matches no entry of kResetCommands, so a non-empty boot_delay_only list never delays
    // power on.
    if (delayed) {
        booting_ = true;
        // With bootDelayMs 500 at nowUs 1000000, bootDoneUs_ is 1500000; poll or the next frame
        // ends the boot once that time is reached.
        bootDoneUs_ = nowUs + static_cast<uint64_t>(knobs_.bootDelayMs) * 1000;
        setState(nmt::kResetting);
    } else {
        booting_ = false;
        // ident.ignore_ms counts from this moment.
        upSinceUs_ = nowUs;
        setState(nmt::kNotActive);
    }
}

// Drops any pending change and falls back to kPreOp1, except while off, booting, or already in
// kNotActive or kPreOp1.
void Core::cycleError() {
    if (powered_ && !booting_ && state_ != nmt::kNotActive && state_ != nmt::kPreOp1) {
        pending_.reset();
        setState(nmt::kPreOp1);
    }
}

void Core::queueAsync(Frame frame) {
    if (frame.size() < kMinWireSize)
        frame.resize(kMinWireSize, 0);
    queue_.push_back(std::move(frame));
}

// Data beyond kNmtReqMaxData is cut off; requests wait in their own queue so flags2 and the
// unspecified invite can put them before other async frames.
void Core::queueNmtRequest(uint8_t command, uint8_t target, const std::vector<uint8_t>& data) {
    size_t n = std::min(data.size(), kNmtReqMaxData);
    Frame f = make(kMacAsnd, config_.mac, kAsnd, kNodeMn, config_.node, kOffNmtReqData + n);
    f[kOffAsndService] = kSvcNmtRequest;
    f[kOffNmtReqCommand] = command;
    f[kOffNmtReqTarget] = target;
    std::copy_n(data.begin(), n, f.begin() + kOffNmtReqData);
    nmtRequests_.push_back(std::move(f));
}

// Repeating the current state fires no hook and keeps the stopped timer; a real change mirrors the
// state into 0x1F8C/0 and restarts the timer that status.stopped_after counts from.
void Core::setState(uint8_t state) {
    if (state == state_)
        return;
    state_ = state;
    stoppedSinceUs_ = 0;
    od_.setNumber(0x1F8C, 0, state);
    if (hooks_.stateChange)
        hooks_.stateChange(state);
}

bool Core::addressedToUs(const uint8_t* frame) const {
    return knobs_.noMacFilter || sameMac(frame + kOffDestMac, config_.mac) || isGroupMacForUs(frame + kOffDestMac);
}

// Frames are dropped while off, shorter than the header or of another EtherType before anything
// else, so they neither count nor trigger a scheduled death.
void Core::process(const uint8_t* frame, size_t size, uint64_t nowUs, std::vector<Frame>& out) {
    if (!powered_ || size < kHeaderSize || frame[kOffEtherType] != (kEtherType >> 8) ||
        frame[kOffEtherType + 1] != (kEtherType & 0xFF))
        return;
    if (dieIfDue(nowUs))
        return;
    // This frame may end the boot through poll; a frame that arrives while still booting is
    // ignored.
    if (booting_) {
        poll(nowUs, out);
        if (booting_)
            return;
    }
    if (!addressedToUs(frame)) {
        ++stats_.filtered;
        return;
    }
    // Only frames addressed to us are counted; a pending change whose time has come takes effect
    // before the frame is handled, and noteDying may schedule a death for later.
    ++stats_.received;
    applyPending(nowUs);
    noteDying(frame, size, nowUs);

    uint8_t type = frame[kOffType];
    switch (type) {
    case kSoc:
        onSoc(nowUs);
        return;
    case kPreq:
        onPreq(frame, size, nowUs, out);
        return;
    case kSoa:
        onSoa(frame, size, nowUs, out);
        return;
    case kAsnd:
        if (size <= kOffAsndService)
            return;
        // With nmtAnyService any ASnd but SDO is taken as an NMT command; SDO goes to the hook
        // only for our node id, and its answers wait in the async queue for an unspecified invite.
        if (frame[kOffAsndService] == kSvcNmtCommand || (knobs_.nmtAnyService && frame[kOffAsndService] != kSvcSdo)) {
            onNmtCommand(frame, size, nowUs);
        } else if (frame[kOffAsndService] == kSvcSdo && hooks_.sdo && frame[kOffDest] == config_.node) {
            for (auto& f : hooks_.sdo(frame, size, nowUs))
                queueAsync(std::move(f));
        }
        return;
    case kPres:
        return;
    default:
        if (knobs_.nmtAnyType)
            onNmtCommand(frame, size, nowUs);
        return;
    }
}

// A hook answering true marks a cycle error, which sends the node back to kPreOp1.
void Core::cycleFrame(uint8_t type, uint64_t nowUs) {
    if (hooks_.cycleFrame && hooks_.cycleFrame(type, state_, nowUs))
        cycleError();
}

// The SoC part of a pending change counts down first, so state.lag_socs 2 needs two SoCs.
void Core::onSoc(uint64_t nowUs) {
    if (pending_ && pending_->socLeft > 0) {
        --pending_->socLeft;
        applyPending(nowUs);
    }
    uint8_t before = state_;
    cycleFrame(kSoc, nowUs);
    if (state_ != before)
        return;  // fell back on this SoC: the next one moves on
    // kPreOp1 asks for kPreOp2 through requestState, so the lag knobs apply to this step too;
    // nothing new is asked while a change is pending.
    if (state_ == nmt::kNotActive)
        setState(nmt::kPreOp1);
    else if (state_ == nmt::kPreOp1 && !pending_)
        requestState(nmt::kPreOp2, nowUs);
}

void Core::onPreq(const uint8_t* frame, size_t size, uint64_t nowUs, std::vector<Frame>& out) {
    (void)size;
    if (frame[kOffDest] != config_.node)
        return;
    // Answer first, then count: the PRes goes out even in a cycle whose
    // SoC was lost, and the counters cost it no time.
    bool answering = state_ == nmt::kPreOp2 || state_ == nmt::kReadyToOp || state_ == nmt::kOperational ||
                     (state_ == nmt::kStopped && knobs_.presInStopped);
    // presSkip swallows that many PRes, once the node is answering, and is used up by them.
    if (answering && !knobs_.presOff) {
        if (knobs_.presSkip > 0) {
            --knobs_.presSkip;
        } else {
            ++stats_.pres;
            emit(out, pres());
        }
    }
    cycleFrame(kPreq, nowUs);
}

void Core::onSoa(const uint8_t* frame, size_t size, uint64_t nowUs, std::vector<Frame>& out) {
    if (size < kSoaMinSize)
        return;
    // The hook sees every SoA, whatever its target, and any SoA also moves kNotActive to kPreOp1.
    cycleFrame(kSoa, nowUs);
    if (state_ == nmt::kNotActive)
        setState(nmt::kPreOp1);
    if (frame[kOffSoaTarget] != config_.node)
        return;
    switch (frame[kOffSoaService]) {
    case kReqNone:
        return;
    case kReqIdent:
        // Until ident.from_reset is reached, the ident knobs stay off and the plain IdentResponse
        // goes out at once.
        if (!identKnobsActive()) {
            ++stats_.identResponses;
            emit(out, identResponse());
            return;
        }
        if (knobs_.identIgnoreMs != 0 && nowUs < upSinceUs_ + static_cast<uint64_t>(knobs_.identIgnoreMs) * 1000)
            return;
        // A negative ident.ignore_count leaves every request unanswered; a count of 2 answers the
        // third, and every reset restarts the count.
        if (knobs_.identIgnoreCount < 0 || identIgnored_ < static_cast<uint32_t>(knobs_.identIgnoreCount)) {
            ++identIgnored_;
            return;
        }
        ++stats_.identResponses;
        emit(out, identResponse());
        return;
    case kReqStatus: {
        // The ER bit of each StatusRequest is kept for the EC bit of the response, unless noEc or
        // statusFast is set.
        er_ = (frame[kOffSoaFlags1] & kFlagEr) != 0;
        // The stopped timer starts at the first StatusRequest seen in kStopped; with
        // stopped_after_ms 300, the stopped knobs are due 300 ms later.
        if (state_ == nmt::kStopped && stoppedSinceUs_ == 0)
            stoppedSinceUs_ = nowUs;
        stoppedKnobsDue_ = nowUs >= stoppedSinceUs_ + static_cast<uint64_t>(knobs_.statusStoppedAfterMs) * 1000;
        // A node silenced by a command stays silent until a reset clears statusSilenced_.
        if (statusSilenced_ || (knobs_.statusIgnoreStopped && stoppedKnobsAct()) ||
            contains(knobs_.statusIgnoreIn, state_))
            return;
        applyPending(nowUs);
        ++stats_.statusResponses;
        emit(out, statusResponse());
        // Once the SoCs are counted, each response counts down statusLeft: with state.lag 2 two
        // responses still report the old state, and the change lands at the next applyPending
        // whose due time has passed.
        if (pending_ && pending_->socLeft == 0 && pending_->statusLeft > 0)
            --pending_->statusLeft;
        return;
    }
    case kReqNmtRequest:
        sendQueued(nmtRequests_, stats_.nmtRequests, out);
        return;
    case kReqUnspecified:
        // The highest priority first: NMT requests before the rest.
        if (!nmtRequests_.empty()) {
            sendQueued(nmtRequests_, stats_.nmtRequests, out);
            // Without async_burst an invite carries one frame, and NMT requests then leave the
            // other async frames waiting.
            if (!knobs_.asyncBurst)
                return;
        }
        sendQueued(queue_, stats_.asyncSent, out);
        return;
    default:
        // With soaUnknownPreOp1, an unknown requested service counts as a cycle error.
        if (knobs_.soaUnknownPreOp1)
            cycleError();
        return;
    }
}

void Core::onNmtCommand(const uint8_t* frame, size_t size, uint64_t nowUs) {
    if (size <= kOffNmtCommand)
        return;
    const uint8_t* destMac = frame + kOffDestMac;
    // refuseGroupMac drops the broadcast and ASnd MACs, refuseBroadcastMac only the broadcast;
    // node 255 is refused with refuseNode255, and noNodeFilter takes any node id.
    if (knobs_.refuseGroupMac && (sameMac(destMac, kMacBroadcast) || sameMac(destMac, kMacAsnd)))
        return;
    if (knobs_.refuseBroadcastMac && sameMac(destMac, kMacBroadcast))
        return;
    uint8_t dest = frame[kOffDest];
    bool forUs = dest == config_.node || (dest == kNodeBroadcast && !knobs_.refuseNode255) || knobs_.noNodeFilter;
    if (!forUs)
        return;
    uint8_t cmd = frame[kOffNmtCommand];
    // The invalid-service command is only counted as refused.
    if (cmd == nmt::kCmdInvalidService) {
        ++stats_.refused;
        return;
    }
    // The ignore lists match the command as received, before any extended form is decoded.
    if (contains(knobs_.ignoreCommands, cmd) || (state_ == nmt::kPreOp2 && contains(knobs_.ignoreInPreOp2, cmd)))
        return;
    const uint8_t received = cmd;
    if (isExtended(cmd)) {
        // Node list: one bit per node id from byte 20 on.
        size_t byte = kOffNmtData + config_.node / 8;
        if (size <= byte || (frame[byte] & (1u << (config_.node % 8))) == 0)
            return;
        if (knobs_.extOnlyBroadcast && dest != kNodeBroadcast)
            return;
        // From here an extended command is obeyed as its plain form, while received keeps the
        // extended id for the link-restart and status-stop lists.
        cmd = static_cast<uint8_t>(cmd - nmt::kExtendedOffset);
    }
    for (const auto& r : kResetCommands) {
        if (r.command == cmd) {
            ++stats_.nmtCommands;
            reset(r.kind, nowUs);
            if (contains(knobs_.linkRestartAfter, received))
                linkRestart_ = knobs_.linkDownMs;
            return;
        }
    }
    for (const auto& c : kStateCommands) {
        if (c.command != cmd)
            continue;
        // A command repeated while its change is still pending starts the
        // wait afresh: the lag knobs count from the last command sent.
        bool repeated = pending_ && pending_->target == c.target;
        // Legality is checked against the pending target if there is one, so StopNode still
        // pending lets EnterPreOp2 through as if already in kStopped; requestState then replaces
        // the pending change.
        uint8_t now = pending_ ? pending_->target : state_;
        if (!repeated && std::find(std::begin(c.from), std::end(c.from), now) == std::end(c.from))
            return;
        ++stats_.nmtCommands;
        requestState(c.target, nowUs);
        if (knobs_.statusStopAfterCommand || contains(knobs_.statusStopAfter, received))
            statusSilenced_ = true;
        return;
    }
}

// Swapping hands out a requested link restart once and leaves linkRestart_ empty.
std::optional<uint32_t> Core::takeLinkRestart() {
    std::optional<uint32_t> asked;
    asked.swap(linkRestart_);
    return asked;
}

// A negative state.lag means the node never follows; otherwise any pending change is replaced, and
// state.delay 100 at nowUs 2000000 gives dueUs 2100000. Applying at once lets zero lag and delay
// change the state immediately.
void Core::requestState(uint8_t target, uint64_t nowUs) {
    if (knobs_.stateLag < 0)
        return;
    pending_ = Pending{target, knobs_.stateLagSocs, knobs_.stateLag,
                       nowUs + static_cast<uint64_t>(knobs_.stateDelayMs) * 1000};
    applyPending(nowUs);
}

// All three must hold: SoCs counted, responses counted and the due time reached.
void Core::applyPending(uint64_t nowUs) {
    if (pending_ && pending_->socLeft == 0 && pending_->statusLeft <= 0 && nowUs >= pending_->dueUs) {
        setState(pending_->target);
        pending_.reset();
    }
}

// Kind 0 means the frame does not count for die.after; NMT commands count by their own command id.
uint16_t Core::dieKindOf(const uint8_t* frame, size_t size) const {
    switch (frame[kOffType]) {
    case kSoc:
        return kDieSoc;
    case kPreq:
        return kDiePreq;
    case kSoa:
        if (size > kOffSoaTarget && frame[kOffSoaTarget] == config_.node)
            return frame[kOffSoaService] == kReqIdent    ? kDieIdentRequest
                   : frame[kOffSoaService] == kReqStatus ? kDieStatusRequest
                                                                : 0;
        return 0;
    case kAsnd:
        if (size > kOffNmtCommand && frame[kOffAsndService] == kSvcNmtCommand)
            return frame[kOffNmtCommand];
        if (size > kOffAsndService && frame[kOffAsndService] == kSvcSdo && frame[kOffDest] == config_.node)
            return kDieSdo;
        return 0;
    default:
        return 0;
    }
}

// Nothing is counted without die.after or once a death is scheduled; a die.count of 0 acts as 1,
// and with die.from each frame of that kind starts the count again.
void Core::noteDying(const uint8_t* frame, size_t size, uint64_t nowUs) {
    if (knobs_.dieAfter == 0 || dieAtUs_ != 0)
        return;
    const uint16_t kind = dieKindOf(frame, size);
    if (kind == 0)
        return;
    // die.from: the count starts afresh with every frame of its kind.
    if (knobs_.dieFrom != 0 && kind == knobs_.dieFrom) {
        dieSeen_ = 0;
        dieCounting_ = true;
    }
    if (kind != knobs_.dieAfter || (knobs_.dieFrom != 0 && !dieCounting_) ||
        ++dieSeen_ != std::max<uint32_t>(knobs_.dieCount, 1))
        return;
    // At least a microsecond later: the frame is answered first.
    dieAtUs_ = nowUs + std::max<uint64_t>(1, static_cast<uint64_t>(knobs_.dieDelayMs) * 1000);
}

// dieAtUs_ is cleared before powering off so the death happens once.
bool Core::dieIfDue(uint64_t nowUs) {
    if (dieAtUs_ == 0 || nowUs < dieAtUs_)
        return false;
    dieAtUs_ = 0;
    std::fprintf(stderr, "simcn: power off (die.after)\n");
    powerOff();
    return true;
}

// Returns the next time the core needs a poll, or the largest uint64_t when nothing waits; a
// pending change adds its due time only after its SoCs and responses are counted.
uint64_t Core::poll(uint64_t nowUs, std::vector<Frame>& out) {
    (void)out;
    uint64_t next = std::numeric_limits<uint64_t>::max();
    if (!powered_ || dieIfDue(nowUs))
        return next;
    if (dieAtUs_ != 0)
        next = dieAtUs_;
    if (booting_) {
        if (nowUs < bootDoneUs_)
            return bootDoneUs_;
        booting_ = false;
        upSinceUs_ = nowUs;
        setState(nmt::kNotActive);
    }
    applyPending(nowUs);
    if (pending_ && pending_->socLeft == 0 && pending_->statusLeft <= 0)
        next = std::min(next, pending_->dueUs);
    if (hooks_.poll)
        for (auto& f : hooks_.poll(nowUs))
            queueAsync(std::move(f));
    return next;
}

// Two NMT requests give PR kPrNmtRequest with RS 2; RS is capped at kRsMask, and no waiting frame
// makes the whole byte 0.
uint8_t Core::flags2() const {
    // PR names the highest priority waiting, RS how many frames wait at it.
    bool nmt = !nmtRequests_.empty();
    size_t n = std::min<size_t>(nmt ? nmtRequests_.size() : queue_.size(), kRsMask);
    uint8_t pr = nmt ? kPrNmtRequest : config_.priority;
    return n == 0 ? 0 : static_cast<uint8_t>((pr << kPrShift) | n);
}

bool Core::identKnobsActive() const {
    return knobs_.identFromReset == 0 || resetNodes_ >= knobs_.identFromReset;
}

Frame Core::identResponse() const {
    Frame f = make(kMacAsnd, config_.mac, kAsnd, kNodeBroadcast, config_.node, kIdentSize);
    static const Knobs kPlain{};
    // While the ident knobs are off, a default Knobs makes every field come from the dictionary or
    // the state.
    const Knobs& k = identKnobsActive() ? knobs_ : kPlain;
    auto pick = [](const std::optional<uint32_t>& knob, uint64_t value) {
        return knob ? *knob : static_cast<uint32_t>(value);
    };
    f[kOffAsndService] = kSvcIdentResponse;
    f[kOffFlags2] = flags2();
    f[kOffIdentState] = static_cast<uint8_t>(pick(k.identState, state_));
    f[kOffIdentEplVersion] = static_cast<uint8_t>(pick(k.identEplVersion, od_.number(0x1F83, 0)));
    put32(f, kOffIdentFeatures, pick(k.identFeatures, od_.number(0x1F82, 0)));
    put16(f, kOffIdentMtu, static_cast<uint16_t>(pick(k.identMtu, od_.number(0x1F98, 8))));
    put16(f, kOffIdentPollIn, static_cast<uint16_t>(pick(k.identPollIn, od_.number(0x1F98, 4))));
    put16(f, kOffIdentPollOut, static_cast<uint16_t>(pick(k.identPollOut, od_.number(0x1F98, 5))));
    put32(f, kOffIdentResponseTime, pick(k.identResponseTime, od_.number(0x1F98, 3)));
    put32(f, kOffIdentDeviceType, pick(k.identDeviceType, od_.number(0x1000, 0)));
    put32(f, kOffIdentVendor, pick(k.identVendor, od_.number(0x1018, 1)));
    put32(f, kOffIdentProduct, pick(k.identProduct, od_.number(0x1018, 2)));
    put32(f, kOffIdentRevision, pick(k.identRevision, od_.number(0x1018, 3)));
    put32(f, kOffIdentSerial, pick(k.identSerial, od_.number(0x1018, 4)));
    put32(f, kOffIdentCfgDate, pick(k.identCfgDate, od_.number(0x1020, 1)));
    put32(f, kOffIdentCfgTime, pick(k.identCfgTime, od_.number(0x1020, 2)));
    // Addresses as u32 little-endian like every other field: 192.168.100.1
    // goes out as 01 64 A8 C0, which is what the tester and tshark's
    // dissector read back as 192.168.100.1.
    putIp(f, kOffIdentIp, pick(k.identIp, od_.number(0x1E40, 2)), !k.identIpBigEndian);
    putIp(f, kOffIdentSubnet, pick(k.identSubnet, od_.number(0x1E40, 3)), !k.identIpBigEndian);
    putIp(f, kOffIdentGateway, pick(k.identGateway, od_.number(0x1E40, 5)), !k.identIpBigEndian);
    std::string host = k.identHostName ? *k.identHostName : od_.text(0x1F9A, 0);
    // The host name is cut to kIdentHostNameSize bytes.
    std::copy_n(host.begin(), std::min(host.size(), kIdentHostNameSize), f.begin() + kOffIdentHostName);
    // ident.size truncates or pads the response, but never below the minimum wire size.
    if (k.identSize != 0)
        f.resize(std::max<size_t>(k.identSize, kMinWireSize), 0);
    return f;
}

Frame Core::statusResponse() const {
    Frame f = make(kMacAsnd, config_.mac, kAsnd, kNodeBroadcast, config_.node, kStatusSize);
    f[kOffAsndService] = kSvcStatusResponse;
    f[kOffFlags1] = er_ && !knobs_.noEc && !knobs_.statusFast ? kFlagEc : 0;
    f[kOffFlags2] = flags2();
    // status.state overrides everything; status.stopped_state applies only once the stopped knobs
    // act.
    uint32_t reported = state_;
    if (knobs_.statusState)
        reported = *knobs_.statusState;
    else if (stoppedKnobsAct() && knobs_.statusStoppedState)
        reported = *knobs_.statusStoppedState;
    f[kOffStatusState] = static_cast<uint8_t>(reported);
    f[kOffStatusErrorField] = static_cast<uint8_t>(od_.number(0x1001, 0));
    if (knobs_.statusSize != 0)
        f.resize(std::max<size_t>(knobs_.statusSize, kMinWireSize), 0);
    return f;
}

Frame Core::pres() const {
    const Knobs& k = knobs_;
    // The size comes from pres.size or 0x1F98/5, and pres.size_field can put a different size in
    // the header.
    uint32_t size = k.presSize ? *k.presSize
                               : std::min<uint32_t>(static_cast<uint32_t>(od_.number(0x1F98, 5)), kMaxPresPayload);
    size = std::min<uint32_t>(size, kMaxPresPayload);  // a frame is at most 1514 bytes
    Frame f = make(kMacPres, config_.mac, kPres, static_cast<uint8_t>(k.presDest ? *k.presDest : kNodeBroadcast),
                   static_cast<uint8_t>(k.presSource ? *k.presSource : config_.node), kOffPayload + size);
    f[kOffPresState] = static_cast<uint8_t>(k.presState ? *k.presState : state_);
    uint8_t flags1 = 0;
    // RD is set in kOperational or whenever pres.rd asks for it.
    if (state_ == nmt::kOperational || k.presRd)
        flags1 |= kFlagRd;
    if (k.presMs)
        flags1 |= kFlagMs;
    f[kOffFlags1] = flags1;
    f[kOffFlags2] = flags2();
    f[kOffPdoVersion] = static_cast<uint8_t>(k.presPdoVersion ? *k.presPdoVersion : od_.number(0x1800, 2));
    put16(f, kOffPayloadSize, static_cast<uint16_t>(k.presSizeField ? *k.presSizeField : size));
    return f;
}

// The counter counts each frame taken from the queue, even when silent then drops it in emit.
void Core::sendQueued(std::deque<Frame>& queue, uint64_t& counter, std::vector<Frame>& out) {
    while (!queue.empty()) {
        Frame f = std::move(queue.front());
        queue.pop_front();
        ++counter;
        emit(out, std::move(f));
        if (!knobs_.asyncBurst)
            break;
    }
}

// silent drops every outgoing frame without counting it as sent; short frames are padded to the
// minimum wire size.
void Core::emit(std::vector<Frame>& out, Frame frame) {
    if (knobs_.silent)
        return;
    if (frame.size() < kMinWireSize)
        frame.resize(kMinWireSize, 0);
    ++stats_.sent;
    out.push_back(std::move(frame));
}

}  // namespace simcn
