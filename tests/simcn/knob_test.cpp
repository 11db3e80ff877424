// Each fault knob changes exactly the behaviour it names.
//
// A probe brings a fresh node into a state, sets the knob, does one thing
// and notes what it saw. Every knob row lists the probes whose notes must
// differ from the sound node's; all others must stay the same.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "tests/simcn/core_fixture.h"

namespace simcn::test {
namespace {

using namespace frame;

// One observation: startState is the NMT state the fresh node is brought to before the knob is
// set, run performs the single action and returns its note, and name is the key that the rows'
// change sets refer to. seesFrames marks probes whose sound-node note comes from a frame the node
// sends, which framesSeen() collects for the "silent" row.
struct Probe {
    std::string name;
    uint8_t startState;
    std::function<std::string(CoreFixture&)> run;
    bool seesFrames;
};

// Lowercase hex with no prefix or padding, so 0x4D gives "4d", which is the form
// StoppedKnobsSpareTheFirstResponses compares against.
std::string hex(uint64_t v) {
    std::ostringstream s;
    s << std::hex << v;
    return s.str();
}

// The one answer to `request`, or "none".
std::function<std::string(CoreFixture&)> answerField(Frame request, size_t offset, size_t width) {
    // The note is "none" unless exactly one frame comes back, "size N" when width is 0, "short"
    // when the frame ends before the field, and otherwise the field's value in hex.
    return [=](CoreFixture& f) -> std::string {
        auto out = f.feed(request);
        if (out.size() != 1)
            return "none";
        // A width of 0 makes the probe note the frame length, so knobs such as ident.size and
        // pres.size show up here rather than in a field.
        if (width == 0)
            return "size " + std::to_string(out[0].size());
        // A frame too short for the field yields "short" instead of a read past its end, so a
        // shrunk frame still differs from the sound note.
        if (out[0].size() < offset + width)
            return "short";
        uint64_t v = 0;
        // Bytes 0x12 0x34 read as 0x1234, so flipping byte order (ident.ip_be) changes the note
        // even when the value is the same.
        for (size_t i = 0; i < width; ++i)
            v = (v << 8) | out[0][offset + i];  // byte order as on the wire
        return hex(v);
    };
}

// Any answer to the frame is ignored; the note is the node's state byte afterwards, so these
// probes see only state changes.
std::function<std::string(CoreFixture&)> stateAfter(Frame request) {
    return [=](CoreFixture& f) {
        f.feed(request);
        return hex(f.core.state());
    };
}

// Probe names must be unique, because differences() and the rows compare sets of names. The list
// is rebuilt on each call; differences() keeps one copy in a static.
std::vector<Probe> probes() {
    std::vector<Probe> p;
    // ident and status are SoA requests naming node 1, the node under test, as
    // IdentRequestsIgnoredByCountAfterEveryBoot shows by sending node 2's request as someone
    // else's; pq is a PReq to the node's own MAC.
    const Frame ident = soa(kReqIdent, 1), status = soa(kReqStatus, 1, true), pq = preq(kNodeMac);
    struct Field {
        const char* name;
        size_t offset, width;
    };
    const Field identFields[] = {
        {"ident.size", 0, 0},           {"ident.state", kOffIdentState, 1},
        {"ident.eplversion", kOffIdentEplVersion, 1}, {"ident.features", kOffIdentFeatures, 4},
        {"ident.mtu", kOffIdentMtu, 2}, {"ident.pollin", kOffIdentPollIn, 2},
        {"ident.pollout", kOffIdentPollOut, 2}, {"ident.responsetime", kOffIdentResponseTime, 4},
        {"ident.devicetype", kOffIdentDeviceType, 4}, {"ident.vendor", kOffIdentVendor, 4},
        {"ident.product", kOffIdentProduct, 4}, {"ident.revision", kOffIdentRevision, 4},
        {"ident.serial", kOffIdentSerial, 4}, {"ident.cfgdate", kOffIdentCfgDate, 4},
        {"ident.cfgtime", kOffIdentCfgTime, 4}, {"ident.ip", kOffIdentIp, 4},
        {"ident.subnet", kOffIdentSubnet, 4}, {"ident.gateway", kOffIdentGateway, 4},
        {"ident.hostname", kOffIdentHostName, 8},
    };
    // Every ident field probe asks from PRE_OP1, so a row for one ident knob must leave the other
    // fields' notes unchanged.
    for (const auto& fl : identFields)
        p.push_back({fl.name, nmt::kPreOp1, answerField(ident, fl.offset, fl.width), true});
    p.push_back({"status.size", nmt::kPreOp1, answerField(status, 0, 0), true});
    p.push_back({"status.state", nmt::kPreOp1, answerField(status, kOffStatusState, 1), true});
    p.push_back({"status.ec", nmt::kPreOp1, answerField(status, kOffFlags1, 1), true});
    // The same state byte is read from several start states, so knobs bound to STOPPED or PRE_OP2
    // change only the probe started there.
    p.push_back({"status.stopped", nmt::kStopped, answerField(status, kOffStatusState, 1), true});
    p.push_back({"status.in_5D", nmt::kPreOp2, answerField(status, kOffStatusState, 1), true});
    // START_NODE is fed from READY_TO_OP, then the status state is read, so lag and
    // stop-after-command knobs both reach this note.
    p.push_back({"status.after_cmd", nmt::kReadyToOp,
                 [=](CoreFixture& f) {
                     f.feed(nmtCommand(nmt::kCmdStartNode));
                     return answerField(status, kOffStatusState, 1)(f);
                 },
                 true});
    // STOP_NODE from OPERATIONAL; the STOPPED-only status knobs and the 0x22 command knobs both
    // touch this note.
    p.push_back({"status.after_22", nmt::kOperational,
                 [=](CoreFixture& f) {
                     f.feed(nmtCommand(nmt::kCmdStopNode));
                     return answerField(status, kOffStatusState, 1)(f);
                 },
                 true});
    // All PRes field probes start in READY_TO_OP and read one field of the answer to pq.
    const Field presFields[] = {
        {"pres.dest", kOffDest, 1},       {"pres.state", kOffPresState, 1}, {"pres.flags", kOffFlags1, 1},
        {"pres.src", kOffSrc, 1},
        {"pres.pdov", kOffPdoVersion, 1}, {"pres.size", kOffPayloadSize, 2},
    };
    for (const auto& fl : presFields)
        p.push_back({fl.name, nmt::kReadyToOp, answerField(pq, fl.offset, fl.width), true});
    // Only the PRes length is noted in PRE_OP2, which pres.size changes because the frame grows
    // with the payload.
    p.push_back({"pres.in_5D", nmt::kPreOp2, answerField(pq, 0, 0), true});
    // The flags byte in OPERATIONAL; pres.ms changes it here as well as in pres.flags.
    p.push_back({"pres.in_FD", nmt::kOperational, answerField(pq, kOffFlags1, 1), true});
    // The sound node is silent in these two: "silent" changes nothing there.
    p.push_back({"pres.in_4D", nmt::kStopped, answerField(pq, 0, 0), false});
    // A PReq to a foreign MAC gets no answer from the sound node; addr.no_mac_filter turns it into
    // one.
    p.push_back({"pres.foreign_mac", nmt::kOperational, answerField(preq(kForeignMac), 0, 0), false});
    // Two 60-byte frames are queued, then one SoA with an unspecified request invites the node;
    // the note is how many frames went out, which async.burst changes.
    p.push_back({"async.invite", nmt::kPreOp1,
                 [](CoreFixture& f) {
                     f.core.queueAsync(Frame(60, 1));
                     f.core.queueAsync(Frame(60, 2));
                     return std::to_string(f.feed(soa(kReqUnspecified, 1)).size());
                 },
                 true});
    // An SoA naming no node, fed to a node still in NOT_ACTIVE; the note is the state afterwards.
    p.push_back({"soa.notactive", nmt::kNotActive, stateAfter(soa(kReqNone, 0)), false});
    // The SoC moves the sound node from PRE_OP1 to PRE_OP2 at once, so every state-lag knob holds
    // the old state here.
    p.push_back({"soc.preop1", nmt::kPreOp1, stateAfter(soc()), false});
    struct Command {
        const char* name;
        uint8_t from;
        Frame frame;
    };
    // Each command is sent from a start state chosen per row; the addr.* rows vary node id,
    // destination MAC, message type or service id so that each address filter knob shows in
    // exactly one place.
    const Command commands[] = {
        {"cmd.21", nmt::kReadyToOp, nmtCommand(0x21)},
        {"cmd.22", nmt::kOperational, nmtCommand(0x22)},
        {"cmd.23", nmt::kStopped, nmtCommand(0x23)},
        {"cmd.24", nmt::kPreOp2, nmtCommand(0x24)},
        {"cmd.28", nmt::kOperational, nmtCommand(0x28)},
        {"cmd.29", nmt::kOperational, nmtCommand(0x29)},
        {"cmd.2A", nmt::kOperational, nmtCommand(0x2A)},
        {"cmd.2B", nmt::kOperational, nmtCommand(0x2B)},
        {"cmd.42_1", nmt::kOperational, nmtCommand(0x42, 1, kNodeList1)},
        {"cmd.42_255", nmt::kOperational, nmtCommand(0x42, 255, kNodeList1)},
        {"cmd.22_5D", nmt::kPreOp2, nmtCommand(0x22)},
        {"cmd.42_5D", nmt::kPreOp2, nmtCommand(0x42, 1, kNodeList1)},
        {"cmd.43_1", nmt::kStopped, nmtCommand(0x43, 1, kNodeList1)},
        {"addr.node255", nmt::kOperational, nmtCommand(0x22, 255)},
        {"addr.bcast_mac", nmt::kOperational, nmtCommand(0x22, 1, {}, kMacBroadcast)},
        {"addr.foreign_mac", nmt::kOperational, nmtCommand(0x22, 1, {}, kForeignMac)},
        {"addr.other_node", nmt::kOperational, nmtCommand(0x22, 239, {}, kMacBroadcast)},
        {"addr.type7f", nmt::kOperational, nmtCommand(0x22, 1, {}, kMacAsnd, 0x7F)},
        {"addr.svc9f", nmt::kOperational, nmtCommand(0x22, 1, {}, kMacAsnd, kAsnd, 0x9F)},
        {"addr.soa9f", nmt::kOperational, soa(0x9F, 1)},
    };
    // Command probes note a state, not a frame, so seesFrames is false and "silent" must leave
    // them alone.
    for (const auto& c : commands)
        p.push_back({c.name, c.from, stateAfter(c.frame), false});
    return p;
}

// Each Probed object holds one node; run() calls SetUp itself, so every call starts from a fresh
// node even when the object is reused by the tests below.
class Probed : public CoreHarness {
public:
    std::string run(const Probe& probe, const std::string& knob, const std::string& value) {
        SetUp();
        bringToFrom(probe.startState);
        // An empty knob name stands for the sound node. Any setter error fails the test, with the
        // knob named in the message.
        if (!knob.empty()) {
            std::string error = setKnob(core.knobs(), knob, value);
            EXPECT_EQ(error, "") << knob;
        }
        return probe.run(*this);
    }

private:
    // Nothing is fed for NOT_ACTIVE, so the check below requires SetUp to leave the node in that
    // state; any other start state must be reachable through bringTo.
    void bringToFrom(uint8_t state) {
        if (state != nmt::kNotActive)
            bringTo(state);
        EXPECT_EQ(core.state(), state);
    }
};

// Every probe is run twice per call, once on the sound node (cached) and once with the knob, and
// the result is the set of probe names whose notes differ.
std::set<std::string> differences(const std::string& knob, const std::string& value) {
    // Both statics are built on the first call and shared by every row, so the sound notes are
    // taken only once per test binary.
    static const std::vector<Probe> all = probes();
    static const std::vector<std::string> sound = [] {
        std::vector<std::string> notes;
        for (const auto& probe : all)
            notes.push_back(Probed().run(probe, "", ""));
        return notes;
    }();
    std::set<std::string> changed;
    // Each run uses a new Probed, so no knob or state carries over from one probe to the next.
    for (size_t i = 0; i < all.size(); ++i)
        if (Probed().run(all[i], knob, value) != sound[i])
            changed.insert(all[i].name);
    return changed;
}

// Every probe that notes a frame must change under "silent", since the silenced node answers
// nothing.
std::set<std::string> framesSeen() {
    std::set<std::string> out;
    for (const auto& p : probes())
        if (p.seesFrames)
            out.insert(p.name);
    return out;
}

TEST(SimcnKnobs, EachKnobChangesExactlyWhatItNames) {
    // The probes whose note is a state reached through a state change; the nmt.state_lag* and
    // nmt.state_delay_ms rows expect all of them to keep the old state.
    const std::set<std::string> stateChanges = {"cmd.21", "cmd.22", "cmd.23", "cmd.24", "cmd.42_1", "cmd.42_255",
                                                "cmd.22_5D", "cmd.42_5D", "cmd.43_1", "addr.node255",
                                                "addr.bcast_mac", "soc.preop1", "status.after_cmd", "status.after_22"};
    // All command probes that the sound node obeys; the addr.refuse_group_mac row expects every
    // one to change, so the default destination of nmtCommand must be a group MAC.
    const std::set<std::string> allCommands = {"cmd.21", "cmd.22", "cmd.23", "cmd.24", "cmd.28", "cmd.29",
                                               "cmd.2A", "cmd.2B", "cmd.42_1", "cmd.42_255", "cmd.22_5D",
                                               "cmd.42_5D", "cmd.43_1", "addr.node255", "addr.bcast_mac",
                                               "status.after_cmd", "status.after_22"};
    const std::set<std::string> allIdent = {
        "ident.size", "ident.state", "ident.eplversion", "ident.features", "ident.mtu", "ident.pollin",
        "ident.pollout", "ident.responsetime", "ident.devicetype", "ident.vendor", "ident.product", "ident.revision",
        "ident.serial", "ident.cfgdate", "ident.cfgtime", "ident.ip", "ident.subnet", "ident.gateway", "ident.hostname"};
    const std::set<std::string> allPres = {"pres.dest", "pres.state", "pres.flags", "pres.src", "pres.pdov", "pres.size",
                                           "pres.in_5D", "pres.in_FD"};
    struct Row {
        const char* knob;
        const char* value;
        std::set<std::string> changes;
    };
    // Each row is a knob, a value and the exact set of probes that must change; an empty set means
    // the knob alone leaves all probes as they are.
    const Row rows[] = {
        {"ident.state", "0x1C", {"ident.state"}},
        {"ident.eplversion", "0x15", {"ident.eplversion"}},
        {"ident.features", "0x21", {"ident.features"}},
        {"ident.mtu", "299", {"ident.mtu"}},
        {"ident.pollin", "35", {"ident.pollin"}},
        {"ident.pollout", "35", {"ident.pollout"}},
        {"ident.responsetime", "1", {"ident.responsetime"}},
        {"ident.devicetype", "0x12345", {"ident.devicetype"}},
        {"ident.vendor", "1", {"ident.vendor"}},
        {"ident.product", "1", {"ident.product"}},
        {"ident.revision", "1", {"ident.revision"}},
        {"ident.serial", "7", {"ident.serial"}},
        {"ident.cfgdate", "1", {"ident.cfgdate"}},
        {"ident.cfgtime", "1", {"ident.cfgtime"}},
        {"ident.ip", "0xC0A86402", {"ident.ip"}},
        {"ident.subnet", "0xFFFF0000", {"ident.subnet"}},
        {"ident.gateway", "0", {"ident.gateway"}},
        {"ident.hostname", "1-291", {"ident.hostname"}},
        {"ident.ip_be", "1", {"ident.ip", "ident.subnet", "ident.gateway"}},
        {"ident.size", "175", {"ident.size"}},
        {"ident.ignore_ms", "1000", allIdent},
        {"ident.ignore_count", "1", allIdent},
        {"ident.ignore_count", "never", allIdent},
        {"ident.from_reset", "1", {}},  // alone it holds back no knob
        {"status.size", "71", {"status.size"}},
        {"status.state", "0x5D", {"status.state", "status.stopped", "status.after_cmd", "status.after_22"}},
        {"status.ignore_stopped", "1", {"status.stopped", "status.after_22"}},
        {"status.ignore_in", "0x5D", {"status.in_5D"}},
        {"status.ignore_in", "0x1D,0x4D", {"status.size", "status.state", "status.ec", "status.stopped",
                                           "status.after_22"}},
        {"status.stopped_state", "0x5D", {"status.stopped", "status.after_22"}},
        {"status.stopped_after_ms", "1", {}},  // alone it holds back nothing
        {"status.stop_after_cmd", "1", {"status.after_cmd", "status.after_22"}},
        {"status.stop_after_cmd", "0x22", {"status.after_22"}},
        {"status.stop_after_cmd", "0x21,0x42", {"status.after_cmd"}},
        {"status.no_ec", "1", {"status.ec"}},
        {"status.fast", "1", {"status.ec"}},
        {"nmt.state_lag", "2", stateChanges},
        {"nmt.state_lag", "never", stateChanges},
        {"nmt.state_lag_soc", "1", stateChanges},
        {"nmt.state_delay_ms", "5", stateChanges},
        {"nmt.ignore", "0x21", {"cmd.21", "status.after_cmd"}},
        {"nmt.ignore", "0x22", {"cmd.22", "cmd.22_5D", "addr.node255", "addr.bcast_mac", "status.after_22"}},
        {"nmt.ignore", "0x42,0x43", {"cmd.42_1", "cmd.42_255", "cmd.42_5D", "cmd.43_1"}},
        {"nmt.ignore_in_preop2", "0x22,0x42", {"cmd.22_5D", "cmd.42_5D"}},
        {"nmt.ignore_in_preop2", "0x24", {"cmd.24"}},
        {"nmt.ext_only_broadcast", "1", {"cmd.42_1", "cmd.42_5D", "cmd.43_1"}},
        {"nmt.boot_delay_ms", "50", {"cmd.28", "cmd.29", "cmd.2A", "cmd.2B"}},
        {"nmt.boot_delay_only", "0x29", {}},  // acts with nmt.boot_delay_ms only
        {"pres.off", "1", allPres},
        {"pres.skip", "1", allPres},
        {"pres.rd", "1", {"pres.flags"}},
        {"pres.ms", "1", {"pres.flags", "pres.in_FD"}},
        {"pres.in_stopped", "1", {"pres.in_4D"}},
        {"pres.dest", "1", {"pres.dest"}},
        {"pres.pdoversion", "9", {"pres.pdov"}},
        {"pres.size", "300", {"pres.size", "pres.in_5D"}},  // the frame grows
        {"pres.state", "0xFD", {"pres.state"}},
        {"pres.src", "0", {"pres.src"}},
        {"pres.size_field", "1000", {"pres.size"}},
        {"async.burst", "1", {"async.invite"}},
        {"addr.no_mac_filter", "1", {"addr.foreign_mac", "pres.foreign_mac"}},
        {"addr.no_node_filter", "1", {"addr.other_node"}},
        {"addr.refuse_255", "1", {"addr.node255", "cmd.42_255"}},
        {"addr.refuse_group_mac", "1", allCommands},
        {"addr.refuse_bcast_mac", "1", {"addr.bcast_mac"}},
        {"addr.nmt_any_type", "1", {"addr.type7f"}},
        {"addr.nmt_any_service", "1", {"addr.svc9f"}},
        {"addr.soa_unknown_preop1", "1", {"addr.soa9f"}},
        {"silent", "1", framesSeen()},
        {"power.keep_on", "1", {}},  // acts on the control line "power off" only
        {"die.count", "2", {}},       // acts with die.after only
        {"die.delay_ms", "100", {}},  // acts with die.after only
        {"die.from", "0x24", {}},     // acts with die.after only
        {"die.after", "0x2B", {}},
        {"link.restart_after", "0x2B", {}},  // acts on the port, not on frames
        {"link.down_ms", "50", {}},
    };
    std::set<std::string> covered;
    for (const auto& r : rows) {
        // The trace names the knob and value, because the same knob can appear in several rows.
        SCOPED_TRACE(std::string(r.knob) + " " + r.value);
        // Coverage is by knob name, so a knob counts once it has one row, whatever its value.
        covered.insert(r.knob);
        EXPECT_EQ(differences(r.knob, r.value), r.changes);
    }
    // Every entry of knobTable() needs a row, so adding a knob fails this test until a row for it
    // is added here.
    for (const auto& k : knobTable())
        EXPECT_TRUE(covered.count(k.name)) << "no row for knob " << k.name;
}

TEST(SimcnKnobs, StoppedKnobsSpareTheFirstResponses) {
    // True StatusResponses in STOPPED for a while, then the STOPPED knob acts.
    for (const char* knob : {"status.ignore_stopped 1", "status.stopped_state 0x5D"}) {
        SCOPED_TRACE(knob);
        Probed f;
        // The no-op probe only brings the node to OPERATIONAL and sets status.stopped_after_ms to
        // 5 ms; the knob under test follows.
        f.run(Probe{"", nmt::kOperational, [](CoreFixture&) { return ""; }, false}, "status.stopped_after_ms", "5");
        // The loop string holds "name value"; it is split at the first space.
        const std::string name = std::string(knob).substr(0, std::string(knob).find(' '));
        ASSERT_EQ(setKnob(f.core.knobs(), name, std::string(knob).substr(name.size() + 1)), "");
        f.feed(nmtCommand(nmt::kCmdStopNode));
        std::vector<std::string> seen;
        // Two StatusRequests 5 ms apart: the first, before the window ends, shows the true STOPPED
        // byte 4d; the second shows the knob's effect (no answer, or 5d).
        for (int i = 0; i < 2; ++i) {
            auto out = f.feed(soa(kReqStatus, 1));
            seen.push_back(out.empty() ? "none" : hex(out[0][kOffStatusState]));
            f.now += 5000;
        }
        EXPECT_EQ(seen[0], "4d");
        EXPECT_EQ(seen[1], name == "status.ignore_stopped" ? "none" : "5d");
    }
}

TEST(SimcnKnobs, StateLagCountsStatusResponses) {
    // PRE_OP2 shows up in the third StatusResponse after the SoC.
    Probed f;
    // state_lag 2 from PRE_OP1; the SoC below starts the change to PRE_OP2.
    f.run(Probe{"", nmt::kPreOp1, [](CoreFixture&) { return ""; }, false}, "nmt.state_lag", "2");
    f.feed(soc());
    std::vector<uint8_t> seen;
    for (int i = 0; i < 4; ++i)
        seen.push_back(f.feed(soa(kReqStatus, 1)).at(0)[kOffStatusState]);
    EXPECT_EQ(seen, (std::vector<uint8_t>{0x1D, 0x1D, 0x5D, 0x5D}));
}

// The tester judges a state command by the StatusResponses it counts from
// the fifth SoC after the command on. With the SoC lag at five, a node with
// nmt.state_lag K first shows the new state in counted response K + 1,
// however often the MN asks before that.
TEST(SimcnKnobs, StateLagsGiveTheCountedResponseThatChanges) {
    // socs feeds nmt.state_lag_soc, lag feeds nmt.state_lag, and requestsPerCycle is the number of
    // StatusRequests after each SoC.
    struct Row {
        const char* socs;
        const char* lag;
        int requestsPerCycle;
        int counted;  // counted response that first shows STOPPED; 0: before counting began
    };
    // Trace of socs 5 lag 1: counting begins with the fifth SoC, the change waits those five SoCs,
    // and one response still shows the old state, so counted response 2 is first. For socs 0 lag 7
    // with two requests a cycle, the four uncounted cycles give eight responses, the eighth
    // already shows STOPPED, and found is 0.
    const Row rows[] = {
        {"0", "0", 1, 0}, {"5", "0", 1, 1}, {"5", "1", 1, 2}, {"5", "4", 1, 5},
        {"5", "5", 1, 6}, {"5", "2", 3, 3}, {"0", "7", 2, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string("socs ") + r.socs + " lag " + r.lag + " requests " +
                     std::to_string(r.requestsPerCycle));
        Probed f;
        f.run(Probe{"", nmt::kOperational, [](CoreFixture&) { return ""; }, false}, "nmt.state_lag_soc", r.socs);
        ASSERT_EQ(setKnob(f.core.knobs(), "nmt.state_lag", r.lag), "");
        f.feed(nmtCommand(nmt::kCmdStopNode));
        int socs = 0, counted = 0, found = -1;
        // Twenty cycles bound the search; if STOPPED never appears, found stays -1 and the check
        // below fails.
        for (int cycle = 0; cycle < 20 && found < 0; ++cycle) {
            f.feed(soc());
            ++socs;
            for (int i = 0; i < r.requestsPerCycle && found < 0; ++i) {
                auto out = f.feed(soa(kReqStatus, 1));
                ASSERT_EQ(out.size(), 1u);
                // socs > 4 starts counting at the fifth SoC after the command, as the tester does.
                if (socs > 4)
                    ++counted;
                if (out[0][kOffStatusState] == nmt::kStopped)
                    found = counted;
            }
        }
        // Without the SoC lag the responses before counting began use up the lag.
        EXPECT_EQ(found, r.counted);
    }
}

TEST(SimcnKnobs, RepeatedCommandRestartsTheLag) {
    Probed f;
    // The node is in READY_TO_OP with a three-SoC wait before any state change.
    f.run(Probe{"", nmt::kReadyToOp, [](CoreFixture&) { return ""; }, false}, "nmt.state_lag_soc", "3");
    f.feed(nmtCommand(nmt::kCmdStartNode));  // the MN's own, then the one the tester counts from
    f.feed(soc());
    f.feed(soc());
    // Without a restart the change would land on the next SoC, the third overall; the checks
    // require three fresh SoCs after this repeat.
    f.feed(nmtCommand(nmt::kCmdStartNode));
    f.feed(soc());
    f.feed(soc());
    EXPECT_EQ(f.core.state(), nmt::kReadyToOp);
    f.feed(soc());
    EXPECT_EQ(f.core.state(), nmt::kOperational);
}

TEST(SimcnKnobs, IdentRequestsIgnoredByCountAfterEveryBoot) {
    Probed f;
    // The first two IdentRequests for node 1 after each boot go unanswered.
    f.run(Probe{"", nmt::kPreOp1, [](CoreFixture&) { return ""; }, false}, "ident.ignore_count", "2");
    for (int boot = 0; boot < 2; ++boot) {
        EXPECT_TRUE(f.feed(soa(kReqIdent, 1)).empty());
        // Only requests naming this node use up the count: of the three sent, the first and third
        // are ignored and the fourth is answered.
        EXPECT_TRUE(f.feed(soa(kReqIdent, 2)).empty()) << "another node's request is not ours to count";
        EXPECT_TRUE(f.feed(soa(kReqIdent, 1)).empty());
        ASSERT_EQ(f.feed(soa(kReqIdent, 1)).size(), 1u);
        EXPECT_EQ(f.feed(soa(kReqIdent, 1)).size(), 1u);
        // ResetNode followed by an SoA starts a new boot, and the second pass shows the count
        // starting again.
        f.feed(nmtCommand(nmt::kCmdResetNode));
        f.feed(soa(kReqNone, 0));
    }
    // "never" makes every IdentRequest go unanswered; 50 requests stand in for any number.
    ASSERT_EQ(setKnob(f.core.knobs(), "ident.ignore_count", "never"), "");
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(f.feed(soa(kReqIdent, 1)).empty());
}

TEST(SimcnKnobs, StatusSilenceAfterACommandLastsUntilTheNextReset) {
    Probed f;
    // Only the extended command 0x42 starts the silence.
    f.run(Probe{"", nmt::kOperational, [](CoreFixture&) { return ""; }, false}, "status.stop_after_cmd", "0x42");
    f.feed(nmtCommand(0x42, 1, kNodeList1));
    EXPECT_EQ(f.core.state(), nmt::kStopped);
    EXPECT_TRUE(f.feed(soa(kReqStatus, 1)).empty());
    // A further state command does not end the silence; only the reset below does.
    f.feed(nmtCommand(nmt::kCmdEnterPreOp2));
    EXPECT_TRUE(f.feed(soa(kReqStatus, 1)).empty());
    f.feed(nmtCommand(nmt::kCmdResetNode));
    f.feed(soa(kReqNone, 0));
    EXPECT_EQ(f.feed(soa(kReqStatus, 1)).size(), 1u);
}

// The boot delay limited to one reset: ResetCommunication (plain or
// extended) is delayed, ResetNode and power on are not.
TEST(SimcnKnobs, BootDelayOnlyAfterTheNamedResets) {
    struct Row {
        Frame command;
        bool silent;
    };
    const Row rows[] = {{nmtCommand(nmt::kCmdResetNode), false},
                        {nmtCommand(nmt::kCmdResetCommunication), true},
                        {nmtCommand(0x49, 1, kNodeList1), true}};
    for (const Row& r : rows) {
        // The trace shows the command byte, because the rows differ only in their command.
        SCOPED_TRACE(static_cast<int>(r.command.at(kOffNmtCommand)));
        Probed f;
        f.run(Probe{"", nmt::kPreOp1, [](CoreFixture&) { return ""; }, false}, "nmt.boot_delay_ms", "50");
        EXPECT_EQ(setKnob(f.core.knobs(), "nmt.boot_delay_only", "0x29"), "");
        f.feed(r.command);
        f.feed(soa(kReqNone, 0));
        // No time passes between the reset and the IdentRequest, so a delayed reset is still
        // silent here.
        EXPECT_EQ(f.feed(soa(kReqIdent, 1)).empty(), r.silent);
    }
}

TEST(SimcnKnobs, TimedKnobsEndOnTime) {
    Probed f;
    f.run(Probe{"", nmt::kOperational, [](CoreFixture&) { return ""; }, false}, "nmt.boot_delay_ms", "50");
    f.feed(nmtCommand(nmt::kCmdResetNode));
    EXPECT_TRUE(f.feed(soa(kReqIdent, 1)).empty()) << "silent while resetting";
    std::vector<Frame> out;
    // While the boot delay runs, poll asks to be woken later than now.
    EXPECT_GT(f.core.poll(f.now, out), f.now);
    // f.now advances by ms * 1000 throughout, so 50000 is the 50 ms delay.
    f.now += 50000;
    f.core.poll(f.now, out);
    EXPECT_EQ(f.core.state(), nmt::kNotActive);

    // The boot delay is still set, so the clock must first pass it before the 10 ms ident window
    // can be seen.
    setKnob(f.core.knobs(), "ident.ignore_ms", "10");
    f.feed(nmtCommand(nmt::kCmdResetNode));
    f.now += 50000;
    f.core.poll(f.now, out);
    EXPECT_TRUE(f.feed(soa(kReqIdent, 1)).empty());
    f.now += 10000;
    EXPECT_EQ(f.feed(soa(kReqIdent, 1)).size(), 1u);

    // The state change that the SoC starts takes effect only once 5 ms have passed and poll runs.
    setKnob(f.core.knobs(), "nmt.state_delay_ms", "5");
    f.feed(soc());
    EXPECT_EQ(f.core.state(), nmt::kPreOp1);
    f.now += 5000;
    // After the delayed change the test expects poll to return UINT64_MAX.
    EXPECT_EQ(f.core.poll(f.now, out), UINT64_MAX);
    EXPECT_EQ(f.core.state(), nmt::kPreOp2);
}

TEST(SimcnKnobs, ValuesAreCheckedAndDefaultPutsOneBack) {
    Knobs k;
    EXPECT_EQ(setKnob(k, "pres.rd", "1"), "");
    EXPECT_EQ(setKnob(k, "ident.vendor", "0x10"), "");
    // "default" resets only the knob named; ident.vendor keeps 0x10.
    EXPECT_EQ(setKnob(k, "pres.rd", "default"), "");
    EXPECT_FALSE(k.presRd);
    EXPECT_EQ(k.identVendor, 0x10u);
    EXPECT_EQ(setKnob(k, "nosuch", "1"), "unknown knob");
    static const std::string longName(33, 'a');
    // Each value breaks one parser rule: a flag of 2, "0x" with no digits, a trailing letter, more
    // than 32 bits, a bad list item, a byte above 255, a negative count other than never, a
    // 33-character host name, an empty item after a comma, a state above a byte, and "yes" for a
    // flag.
    for (auto [name, value] : {std::pair{"pres.rd", "2"}, {"ident.vendor", "0x"}, {"ident.vendor", "12a"},
                               {"ident.vendor", "0x100000000"}, {"nmt.ignore", "0x21,x"}, {"nmt.ignore", "256"},
                               {"nmt.state_lag", "-2"}, {"ident.hostname", longName.c_str()},
                               {"status.stop_after_cmd", "2,"}, {"status.ignore_in", "0x1D,0x100"},
                               {"ident.ignore_count", "-3"}, {"power.keep_on", "yes"}})
        EXPECT_NE(setKnob(k, name, value), "") << name << " " << value;
}

}  // namespace
}  // namespace simcn::test

namespace simcn::test {
namespace {

// die.after: the node takes the N-th frame of the kind named (counted from
// power on, or from the latest frame of die.from's kind), answers it if an
// answer is due at once, and from die.delay_ms later answers nothing at all,
// whatever it is asked; other kinds of frame do not count.
TEST(SimcnKnobs, DiesAfterTheNamedFrame) {
    // count is the N for die.count, before holds frames fed while the node still lives, last is
    // the frame it dies after, and lastAnswered says whether that frame gets an answer.
    struct Row {
        const char* kind;
        const char* count;
        const char* from;           // die.from ("0": none)
        std::vector<Frame> before;  // frames taken while it still lives
        Frame last;                 // the frame it dies after
        bool lastAnswered;
    };
    const Frame enable = nmtCommand(nmt::kCmdEnableReadyToOp);
    // Example row: the first IdentRequest counts as 1, the StatusRequest is another kind and does
    // not count, and the second IdentRequest is the second of its kind, so the node dies after
    // answering it.
    const Row rows[] = {
        {"ident", "2", "0", {soa(kReqIdent, 1), soa(kReqStatus, 1)}, soa(kReqIdent, 1), true},
        {"status", "1", "0", {soa(kReqIdent, 1)}, soa(kReqStatus, 1), true},
        {"0x21", "1", "0", {enable, soa(kReqStatus, 1)}, nmtCommand(nmt::kCmdStartNode), false},
        {"0x2A", "1", "0", {nmtCommand(nmt::kCmdStartNode)}, nmtCommand(nmt::kCmdResetConfiguration), false},
        {"preq", "1", "0", {soa(kReqStatus, 1)}, preq(kNodeMac), true},
        {"soc", "2", "0", {soc(), soa(kReqStatus, 1)}, soc(), false},
        // Counted from a command: PReqs before it do not count.
        {"preq", "1", "0x24", {preq(kNodeMac), preq(kNodeMac), enable}, preq(kNodeMac), true},
        // ... from its latest one: a repeat starts the count afresh.
        {"preq", "2", "0x24", {enable, preq(kNodeMac), enable, preq(kNodeMac)}, preq(kNodeMac), true},
        {"status", "1", "preq", {soa(kReqStatus, 1), preq(kNodeMac)}, soa(kReqStatus, 1), true},
    };
    for (const Row& r : rows) {
        // Each row runs twice: dying once the frame is answered, and dying 50 ms later.
        for (const uint32_t delayMs : {0u, 50u}) {
            SCOPED_TRACE(std::string(r.kind) + " " + r.count + " from " + r.from + " after " +
                         std::to_string(delayMs) + " ms");
            CoreHarness f;
            f.SetUp();
            f.bringTo(nmt::kPreOp2);
            EXPECT_EQ(setKnob(f.core.knobs(), "die.after", r.kind), "");
            EXPECT_EQ(setKnob(f.core.knobs(), "die.count", r.count), "");
            // "0" in a row means die.from is left at its default.
            if (std::string(r.from) != "0") {
                EXPECT_EQ(setKnob(f.core.knobs(), "die.from", r.from), "");
            }
            EXPECT_EQ(setKnob(f.core.knobs(), "die.delay_ms", std::to_string(delayMs)), "");
            for (const Frame& frame : r.before)
                f.feed(frame);
            EXPECT_TRUE(f.core.powered());
            // NMT commands get no answer, so the command rows expect an empty result even though
            // the command is taken.
            EXPECT_EQ(!f.feed(r.last).empty(), r.lastAnswered);
            if (delayMs != 0) {
                // Within the delay the node still answers normally.
                EXPECT_EQ(f.feed(soa(kReqStatus, 1)).size(), 1u) << "answers until its time comes";
                f.now += delayMs * 1000;
            }
            EXPECT_TRUE(f.feed(soa(kReqStatus, 1)).empty());
            EXPECT_TRUE(f.feed(soa(kReqIdent, 1)).empty());
            EXPECT_FALSE(f.core.powered());
        }
    }
    // Both kind knobs share one parser, so they reject the same values with the same message.
    Knobs knobs;
    for (const char* name : {"die.after", "die.from"}) {
        EXPECT_EQ(setKnob(knobs, name, "soon"), "not an NMT command id or ident|status|preq|sdo|soc: soon");
        EXPECT_EQ(setKnob(knobs, name, "0x100"), "not an NMT command id or ident|status|preq|sdo|soc: 0x100");
    }
}

// link.restart_after: every reset command named (as sent) asks the program
// once for its port down for link.down_ms; the node takes the reset as
// ever, and nothing else asks.
TEST(SimcnKnobs, RestartsItsPortAfterTheNamedResets) {
    struct Row {
        const char* after;
        const char* downMs;
        Frame command;
        // asked is the down time that takeLinkRestart should report, or nullopt when nothing
        // should be asked.
        std::optional<uint32_t> asked;
    };
    // Ids match as sent: 0x4A matches the extended ResetConfiguration, while 0x2A does not.
    // "default" gives 1000 ms and "never" gives kLinkDownForGood.
    const Row rows[] = {
        {"0x2B", "default", nmtCommand(nmt::kCmdSwReset), 1000u},
        {"0x28,0x2B", "1500", nmtCommand(nmt::kCmdResetNode), 1500u},
        {"0x29", "never", nmtCommand(nmt::kCmdResetCommunication), kLinkDownForGood},
        {"0x4A", "200", nmtCommand(nmt::kCmdResetConfiguration + nmt::kExtendedOffset, 1, kNodeList1), 200u},
        {"0x2A", "200", nmtCommand(nmt::kCmdResetConfiguration + nmt::kExtendedOffset, 1, kNodeList1), std::nullopt},
        {"0x2B", "200", nmtCommand(nmt::kCmdResetNode), std::nullopt},
        {"0x2B", "200", nmtCommand(nmt::kCmdStopNode), std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.after) + " / " + r.downMs);
        CoreHarness f;
        f.SetUp();
        f.bringTo(nmt::kOperational);
        EXPECT_EQ(setKnob(f.core.knobs(), "link.restart_after", r.after), "");
        EXPECT_EQ(setKnob(f.core.knobs(), "link.down_ms", r.downMs), "");
        // Nothing is pending before the command.
        EXPECT_FALSE(f.core.takeLinkRestart().has_value());
        f.feed(r.command);
        EXPECT_EQ(f.core.takeLinkRestart(), r.asked);
        // takeLinkRestart consumes the request, so a second call right after is empty.
        EXPECT_FALSE(f.core.takeLinkRestart().has_value()) << "asked once per command";
        if (r.asked)
            EXPECT_EQ(f.core.state(), nmt::kNotActive) << "the reset is taken as ever";
    }
    Knobs knobs;
    // A down time of 0 is rejected, and a bad list item is quoted in the error.
    EXPECT_EQ(setKnob(knobs, "link.down_ms", "0"), "not a time in ms (at least 1) or never: 0");
    EXPECT_EQ(setKnob(knobs, "link.restart_after", "0x2B,soon"), "not a byte value: 'soon'");
}

}  // namespace
}  // namespace simcn::test
