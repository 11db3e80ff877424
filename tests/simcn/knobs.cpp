// Fault knobs: see knobs.h.
#include "tests/simcn/knobs.h"

#include <functional>

namespace simcn {

namespace {

using Setter = std::function<std::string(Knobs&, const std::string&)>;

using Resetter = std::function<void(Knobs&)>;

// info is what knobTable() reports, set parses a value and returns "" or an error, and reset puts
// the knob's fields back for the value "default".
struct KnobDef {
    KnobInfo info;
    Setter set;
    Resetter reset;
};

// The default is copied from a value-initialized Knobs, so it is whatever the member initializers
// of Knobs give.
template <typename T>
Resetter resetOf(T Knobs::*field) {
    return [field](Knobs& k) { k.*field = Knobs{}.*field; };
}

// Accepts 0 to 0xFFFFFFFF; assigning makes the optional hold a value, so the knob overrides the
// node's own value until "default" empties it again.
template <typename T>
Setter optionalNumber(std::optional<T> Knobs::*field) {
    return [field](Knobs& k, const std::string& v) -> std::string {
        uint64_t n = 0;
        if (!parseKnobNumber(v, n) || n > 0xFFFFFFFFULL)
            return "not a 32-bit number: " + v;
        k.*field = static_cast<T>(n);
        return "";
    };
}

// For a signed field, "-1" or "never" store -1; any other value must parse as 0 to 0x7FFFFFFF. An
// unsigned field therefore rejects "never", and "-3" fails because parseKnobNumber wants a leading
// digit.
template <typename T>
Setter number(T Knobs::*field) {
    return [field](Knobs& k, const std::string& v) -> std::string {
        if constexpr (std::is_signed_v<T>) {
            if (v == "-1" || v == "never") {
                k.*field = -1;
                return "";
            }
        }
        uint64_t n = 0;
        if (!parseKnobNumber(v, n) || n > 0x7FFFFFFFULL)
            return "not a number: " + v;
        k.*field = static_cast<T>(n);
        return "";
    };
}

// The words are matched exactly and case-sensitively; anything else, such as "2" or "yes", is
// refused and leaves the field unchanged.
Setter flag(bool Knobs::*field) {
    return [field](Knobs& k, const std::string& v) -> std::string {
        if (v == "1" || v == "on" || v == "true")
            k.*field = true;
        else if (v == "0" || v == "off" || v == "false")
            k.*field = false;
        else
            return "not 0 or 1: " + v;
        return "";
    };
}

// Up to 32 characters, the empty name included; 33 is refused.
Setter hostName() {
    return [](Knobs& k, const std::string& v) -> std::string {
        if (v.size() > 32)
            return "host name longer than 32 characters";
        k.identHostName = v;
        return "";
    };
}

// A comma-separated list of byte values (command ids, state bytes).
std::string parseByteList(const std::string& v, std::vector<uint8_t>& out) {
    // Items are collected in a local and copied to out only when all of them pass, so a bad list
    // leaves the knob as it was.
    std::vector<uint8_t> ids;
    size_t from = 0;
    while (true) {
        // An empty item, from an empty value, a leading or trailing comma or ",,", fails because
        // parseKnobNumber rejects empty text; "2," fails on its second item.
        size_t comma = v.find(',', from);
        // Example "0x21,0x42": the first pass takes "0x21" up to the comma, the second takes
        // "0x42" to the end, and the result is {0x21, 0x42}.
        std::string item = v.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        uint64_t n = 0;
        if (!parseKnobNumber(item, n) || n > 0xFF)
            return "not a byte value: '" + item + "'";
        ids.push_back(static_cast<uint8_t>(n));
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }
    out = ids;
    return "";
}

Setter byteList(std::vector<uint8_t> Knobs::*field) {
    // Errors from the parse go straight back to setKnob's caller.
    return [field](Knobs& k, const std::string& v) { return parseByteList(v, k.*field); };
}

// 0|1 as a flag (1: after any state command), or the command ids after
// which the node goes silent. Ids start at 0x21, so the forms cannot mix up.
Setter stopAfterCommand() {
    // Only the exact strings "0" and "1" take the flag form; "0x01" goes through the list path.
    return [](Knobs& k, const std::string& v) -> std::string {
        if (v == "0" || v == "1") {
            // Each form clears the other, so only one is ever active.
            k.statusStopAfterCommand = v == "1";
            k.statusStopAfter.clear();
            return "";
        }
        std::vector<uint8_t> ids;
        if (std::string error = parseByteList(v, ids); !error.empty())
            return error;
        k.statusStopAfterCommand = false;
        k.statusStopAfter = ids;
        return "";
    };
}

// die.after, die.from: an NMT command id, or a frame kind by name.
Setter dieKind(uint16_t Knobs::*field) {
    return [field](Knobs& k, const std::string& v) -> std::string {
        // The names map to the kDie* constants; any text that is not one of them must be a command
        // id.
        static const std::pair<const char*, uint16_t> kinds[] = {
            {"ident", kDieIdentRequest}, {"status", kDieStatusRequest}, {"preq", kDiePreq}, {"sdo", kDieSdo},
            {"soc", kDieSoc}};
        for (const auto& kind : kinds)
            if (v == kind.first) {
                k.*field = kind.second;
                return "";
            }
        uint64_t n = 0;
        // 0 is refused along with values above a byte, so ids run from 1 to 0xFF.
        if (!parseKnobNumber(v, n) || n == 0 || n > 0xFF)
            return "not an NMT command id or ident|status|preq|sdo|soc: " + v;
        k.*field = static_cast<uint16_t>(n);
        return "";
    };
}

// link.down_ms: milliseconds, or never.
Setter linkDown() {
    return [](Knobs& k, const std::string& v) -> std::string {
        if (v == "never") {
            // "never" stores kLinkDownForGood, a value that no number can reach because numbers
            // must stay below it.
            k.linkDownMs = kLinkDownForGood;
            return "";
        }
        uint64_t n = 0;
        // 0 is refused, so a restart always keeps the port down for at least 1 ms.
        if (!parseKnobNumber(v, n) || n == 0 || n >= kLinkDownForGood)
            return "not a time in ms (at least 1) or never: " + v;
        k.linkDownMs = static_cast<uint32_t>(n);
        return "";
    };
}

const std::vector<KnobDef>& defs() {
    // Names must be unique, because setKnob uses the first match; the order of this table is the
    // order knobTable() lists.
    static const std::vector<KnobDef> table = {
        {{"ident.state", "N", "IdentResponse NMT state byte"}, optionalNumber(&Knobs::identState), resetOf(&Knobs::identState)},
        {{"ident.eplversion", "N", "IdentResponse EPL version byte"}, optionalNumber(&Knobs::identEplVersion), resetOf(&Knobs::identEplVersion)},
        {{"ident.features", "N", "IdentResponse feature flags"}, optionalNumber(&Knobs::identFeatures), resetOf(&Knobs::identFeatures)},
        {{"ident.mtu", "N", "IdentResponse asynchronous MTU"}, optionalNumber(&Knobs::identMtu), resetOf(&Knobs::identMtu)},
        {{"ident.pollin", "N", "IdentResponse PReq payload size"}, optionalNumber(&Knobs::identPollIn), resetOf(&Knobs::identPollIn)},
        {{"ident.pollout", "N", "IdentResponse PRes payload size"}, optionalNumber(&Knobs::identPollOut), resetOf(&Knobs::identPollOut)},
        {{"ident.responsetime", "N", "IdentResponse response time"}, optionalNumber(&Knobs::identResponseTime), resetOf(&Knobs::identResponseTime)},
        {{"ident.devicetype", "N", "IdentResponse device type"}, optionalNumber(&Knobs::identDeviceType), resetOf(&Knobs::identDeviceType)},
        {{"ident.vendor", "N", "IdentResponse vendor id"}, optionalNumber(&Knobs::identVendor), resetOf(&Knobs::identVendor)},
        {{"ident.product", "N", "IdentResponse product code"}, optionalNumber(&Knobs::identProduct), resetOf(&Knobs::identProduct)},
        {{"ident.revision", "N", "IdentResponse revision number"}, optionalNumber(&Knobs::identRevision), resetOf(&Knobs::identRevision)},
        {{"ident.serial", "N", "IdentResponse serial number"}, optionalNumber(&Knobs::identSerial), resetOf(&Knobs::identSerial)},
        {{"ident.cfgdate", "N", "IdentResponse verify-configuration date"}, optionalNumber(&Knobs::identCfgDate), resetOf(&Knobs::identCfgDate)},
        {{"ident.cfgtime", "N", "IdentResponse verify-configuration time"}, optionalNumber(&Knobs::identCfgTime), resetOf(&Knobs::identCfgTime)},
        {{"ident.ip", "N", "IdentResponse IP address (0xC0A86401 = 192.168.100.1)"},
         optionalNumber(&Knobs::identIp), resetOf(&Knobs::identIp)},
        {{"ident.subnet", "N", "IdentResponse subnet mask"}, optionalNumber(&Knobs::identSubnet), resetOf(&Knobs::identSubnet)},
        {{"ident.gateway", "N", "IdentResponse default gateway"}, optionalNumber(&Knobs::identGateway), resetOf(&Knobs::identGateway)},
        {{"ident.hostname", "TEXT", "IdentResponse host name"}, hostName(), resetOf(&Knobs::identHostName)},
        {{"ident.ip_be", "0|1", "IP address, mask and gateway most significant byte first (C0 A8 64 01)"},
         flag(&Knobs::identIpBigEndian), resetOf(&Knobs::identIpBigEndian)},
        {{"ident.size", "N", "IdentResponse frame length (0: 176)"}, number(&Knobs::identSize), resetOf(&Knobs::identSize)},
        {{"ident.ignore_ms", "MS", "IdentRequests unanswered for MS after every boot"},
         number(&Knobs::identIgnoreMs), resetOf(&Knobs::identIgnoreMs)},
        {{"ident.ignore_count", "N|never", "the first N IdentRequests after every boot go unanswered; never: all"},
         number(&Knobs::identIgnoreCount), resetOf(&Knobs::identIgnoreCount)},
        {{"ident.from_reset", "N", "the ident.* knobs act only from the N-th NMTResetNode after power-on (0: always)"},
         number(&Knobs::identFromReset), resetOf(&Knobs::identFromReset)},
        {{"status.size", "N", "StatusResponse frame length (0: 72)"}, number(&Knobs::statusSize), resetOf(&Knobs::statusSize)},
        {{"status.state", "N", "StatusResponse NMT state byte"}, optionalNumber(&Knobs::statusState), resetOf(&Knobs::statusState)},
        {{"status.ignore_stopped", "0|1", "no StatusResponse while STOPPED"}, flag(&Knobs::statusIgnoreStopped), resetOf(&Knobs::statusIgnoreStopped)},
        {{"status.ignore_in", "STATE[,STATE...]", "no StatusResponse while in one of these NMT states (e.g. 0x5D)"},
         byteList(&Knobs::statusIgnoreIn), resetOf(&Knobs::statusIgnoreIn)},
        {{"status.stopped_state", "N", "StatusResponse NMT state byte while STOPPED"},
         optionalNumber(&Knobs::statusStoppedState), resetOf(&Knobs::statusStoppedState)},
        {{"status.stopped_after_ms", "MS", "status.ignore_stopped and status.stopped_state act only MS after the first StatusRequest in STOPPED"},
         number(&Knobs::statusStoppedAfterMs), resetOf(&Knobs::statusStoppedAfterMs)},
        {{"status.stop_after_cmd", "0|1|ID[,ID...]",
          "no StatusResponse once a state command (1: any, else one of these ids) was obeyed, until the next reset"},
         stopAfterCommand(),
         [](Knobs& k) {
             // One knob drives two fields, so its reset clears both instead of using resetOf.
             k.statusStopAfterCommand = false;
             k.statusStopAfter.clear();
         }},
        {{"status.no_ec", "0|1", "EC never set (the MN keeps polling)"}, flag(&Knobs::noEc), resetOf(&Knobs::noEc)},
        {{"status.fast", "0|1",
          "EC never set, and after each StatusResponse the next SoA is waited for busily (up to 1 ms): the fastest StatusRequest loop"},
         flag(&Knobs::statusFast), resetOf(&Knobs::statusFast)},
        {{"nmt.state_lag", "K|never", "K StatusResponses still show the old state after a change; never: no change"},
         number(&Knobs::stateLag), resetOf(&Knobs::stateLag)},
        {{"nmt.state_lag_soc", "K", "a state change waits K SoCs before nmt.state_lag starts counting StatusResponses"},
         number(&Knobs::stateLagSocs), resetOf(&Knobs::stateLagSocs)},
        {{"nmt.state_delay_ms", "MS", "state changes take effect MS later"}, number(&Knobs::stateDelayMs), resetOf(&Knobs::stateDelayMs)},
        {{"nmt.ignore", "ID[,ID...]", "NMT command ids that are ignored (e.g. 0x21,0x42)"}, byteList(&Knobs::ignoreCommands), resetOf(&Knobs::ignoreCommands)},
        {{"nmt.ignore_in_preop2", "ID[,ID...]", "NMT command ids that are ignored while in PRE_OPERATIONAL_2 only (e.g. 0x22,0x42)"},
         byteList(&Knobs::ignoreInPreOp2), resetOf(&Knobs::ignoreInPreOp2)},
        {{"nmt.ext_only_broadcast", "0|1", "extended commands only obeyed with destination 255"},
         flag(&Knobs::extOnlyBroadcast), resetOf(&Knobs::extOnlyBroadcast)},
        {{"nmt.boot_delay_ms", "MS", "time spent silent in the reset states after every reset and power on"},
         number(&Knobs::bootDelayMs), resetOf(&Knobs::bootDelayMs)},
        {{"nmt.boot_delay_only", "ID[,ID...]", "nmt.boot_delay_ms only after these resets (0x28..0x2B; an extended reset counts as its plain one)"},
         byteList(&Knobs::bootDelayOnly), resetOf(&Knobs::bootDelayOnly)},
        {{"pres.off", "0|1", "no PRes at all"}, flag(&Knobs::presOff), resetOf(&Knobs::presOff)},
        {{"pres.skip", "N", "the next N PReqs go unanswered"}, number(&Knobs::presSkip), resetOf(&Knobs::presSkip)},
        {{"pres.rd", "0|1", "RD set in every PRes"}, flag(&Knobs::presRd), resetOf(&Knobs::presRd)},
        {{"pres.ms", "0|1", "MS set in every PRes"}, flag(&Knobs::presMs), resetOf(&Knobs::presMs)},
        {{"pres.in_stopped", "0|1", "PReqs answered while STOPPED"}, flag(&Knobs::presInStopped), resetOf(&Knobs::presInStopped)},
        {{"pres.dest", "N", "PRes destination node"}, optionalNumber(&Knobs::presDest), resetOf(&Knobs::presDest)},
        {{"pres.pdoversion", "N", "PRes PDO version"}, optionalNumber(&Knobs::presPdoVersion), resetOf(&Knobs::presPdoVersion)},
        {{"pres.size", "N", "PRes payload size (the frame grows with it)"}, optionalNumber(&Knobs::presSize), resetOf(&Knobs::presSize)},
        {{"pres.src", "N", "PRes source node"}, optionalNumber(&Knobs::presSource), resetOf(&Knobs::presSource)},
        {{"pres.size_field", "N", "PRes payload size field only; the frame keeps its length"},
         optionalNumber(&Knobs::presSizeField), resetOf(&Knobs::presSizeField)},
        {{"async.burst", "0|1", "every queued frame goes out on one invitation"}, flag(&Knobs::asyncBurst),
         resetOf(&Knobs::asyncBurst)},
        {{"pres.state", "N", "PRes NMT state byte"}, optionalNumber(&Knobs::presState), resetOf(&Knobs::presState)},
        {{"addr.no_mac_filter", "0|1", "frames to any destination MAC are taken"}, flag(&Knobs::noMacFilter), resetOf(&Knobs::noMacFilter)},
        {{"addr.no_node_filter", "0|1", "NMT commands to any node id are taken"}, flag(&Knobs::noNodeFilter), resetOf(&Knobs::noNodeFilter)},
        {{"addr.refuse_255", "0|1", "NMT commands to node 255 are ignored"}, flag(&Knobs::refuseNode255), resetOf(&Knobs::refuseNode255)},
        {{"addr.refuse_group_mac", "0|1", "NMT commands to the broadcast or ASnd multicast MAC are ignored"},
         flag(&Knobs::refuseGroupMac), resetOf(&Knobs::refuseGroupMac)},
        {{"addr.refuse_bcast_mac", "0|1", "NMT commands to the broadcast MAC FF:FF:FF:FF:FF:FF are ignored"},
         flag(&Knobs::refuseBroadcastMac), resetOf(&Knobs::refuseBroadcastMac)},
        {{"addr.nmt_any_type", "0|1", "a frame of any message type with NMT command layout is obeyed"},
         flag(&Knobs::nmtAnyType), resetOf(&Knobs::nmtAnyType)},
        {{"addr.nmt_any_service", "0|1", "an ASnd of any service but SDO with NMT command layout is obeyed"},
         flag(&Knobs::nmtAnyService), resetOf(&Knobs::nmtAnyService)},
        {{"addr.soa_unknown_preop1", "0|1", "an SoA with an unknown service aimed at us sends us to PRE_OP1"},
         flag(&Knobs::soaUnknownPreOp1), resetOf(&Knobs::soaUnknownPreOp1)},
        {{"die.after", "ID|ident|status|preq|sdo|soc",
          "the node switches itself off (answers nothing more) after the MN sent it this frame: an NMT command id, an "
          "IdentRequest, a StatusRequest, a PReq, an SDO frame or an SoC (see die.count, die.delay_ms)"},
         dieKind(&Knobs::dieAfter), resetOf(&Knobs::dieAfter)},
        {{"die.count", "N", "die.after acts on the N-th such frame since power on, or since die.from (default 1)"},
         number(&Knobs::dieCount), resetOf(&Knobs::dieCount)},
        {{"die.from", "ID|ident|status|preq|sdo|soc",
          "die.count counts from the latest frame of this kind the MN sent the node (as die.after names it), none "
          "before the first: e.g. die.after=preq die.from=0x24 dies once it answered the first PReq after "
          "NMTEnableReadyToOperate"},
         dieKind(&Knobs::dieFrom), resetOf(&Knobs::dieFrom)},
        {{"die.delay_ms", "MS", "die.after switches the node off MS after that frame (0: once it has answered it)"},
         number(&Knobs::dieDelayMs), resetOf(&Knobs::dieDelayMs)},
        {{"link.restart_after", "ID[,ID...]",
          "the node's port goes down right after it took one of these reset commands (0x28..0x2B, extended ones as "
          "sent, 0x48..0x4B), every time, and up again link.down_ms later: a direct cable loses its carrier meanwhile"},
         byteList(&Knobs::linkRestartAfter), resetOf(&Knobs::linkRestartAfter)},
        {{"link.down_ms", "MS|never", "how long link.restart_after keeps the port down (default 1000); never: for good"},
         linkDown(), resetOf(&Knobs::linkDownMs)},
        {{"silent", "0|1", "nothing is sent at all"}, flag(&Knobs::silent), resetOf(&Knobs::silent)},
        {{"power.keep_on", "0|1", "\"power off\" answers ok and the node keeps running and answering"},
         flag(&Knobs::powerKeepOn), resetOf(&Knobs::powerKeepOn)},
    };
    return table;
}

}  // namespace

// Accepts unsigned decimal or 0x/0X hex and nothing else. value may already be overwritten when
// false is returned, so callers must check the result first.
bool parseKnobNumber(const std::string& text, uint64_t& value) {
    if (text.empty())
        return false;
    try {
        size_t used = 0;
        // stoull would skip leading spaces and accept a sign, so the hex branch also requires a
        // hex digit right after the prefix, which rejects "0x 1" and "0x-1".
        if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) {
            if (text.size() == 2)
                return false;
            value = std::stoull(text.substr(2), &used, 16);
            // used must cover all the digits, so "0x1G" fails because only one digit was used.
            return used == text.size() - 2 && std::isxdigit(static_cast<unsigned char>(text[2]));
        }
        // The leading-digit check turns away "-2", "+2" and " 2", which stoull would otherwise
        // take.
        if (!std::isdigit(static_cast<unsigned char>(text[0])))
            return false;
        value = std::stoull(text, &used, 10);
        // "12a" stops after two characters, so used is 2, not 3, and it fails.
        return used == text.size();
    } catch (const std::exception&) {
        return false;
    }
}

// Runs a linear search over defs(). "default" never reaches a setter, so no knob can take the
// literal text "default" as a value. A name with no entry gives "unknown knob".
std::string setKnob(Knobs& knobs, const std::string& name, const std::string& value) {
    for (const auto& d : defs()) {
        if (name != d.info.name)
            continue;
        if (value == "default") {
            d.reset(knobs);
            return "";
        }
        return d.set(knobs, value);
    }
    return "unknown knob";
}

const std::vector<KnobInfo>& knobTable() {
    // The infos are copied once from defs(), in the same order; the test uses this list to require
    // a row for every knob.
    static const std::vector<KnobInfo> infos = [] {
        std::vector<KnobInfo> out;
        for (const auto& d : defs())
            out.push_back(d.info);
        return out;
    }();
    return infos;
}

}  // namespace simcn
