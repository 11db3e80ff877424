// Control commands: see control.h.
#include "tests/simcn/control.h"

#include <cstdio>
#include <sstream>

#include "tests/simcn/knobs.h"

namespace simcn {

namespace {

// Formats only the low byte of v as two upper-case hex digits, so hex2(0x11C) gives "1C"; used for
// the state answer and for each byte of an od get value.
std::string hex2(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", v & 0xFF);
    return buf;
}

// Reads two hex digits per byte, so "204E0000" gives 20 4E 00 00; odd length or any non-hex
// character fails, and an empty text succeeds with no bytes.
bool parseHexBytes(const std::string& text, std::vector<uint8_t>& out) {
    if (text.size() % 2 != 0)
        return false;
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        if (!std::isxdigit(static_cast<unsigned char>(text[i])) || !std::isxdigit(static_cast<unsigned char>(text[i + 1])))
            return false;
        out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return true;
}

// Accepts one to maxDigits bare hex digits with no prefix or sign, so "10000" fails as a
// four-digit index; checking every character first means std::stoul only ever sees plain hex.
bool parseHexNumber(const std::string& text, size_t maxDigits, unsigned& value) {
    if (text.empty() || text.size() > maxDigits)
        return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    value = static_cast<unsigned>(std::stoul(text, nullptr, 16));
    return true;
}

// The help answer starts with "ok" like every other successful answer.
constexpr const char* kHelp =
    "ok commands: power off|on, state, stats, knob NAME VALUE, knob clear, od get IIII SS, "
    "od set IIII SS HEX, nmtreq CMD TARGET [HEX], help, quit";

}  // namespace

// Takes the command and two words, keeping the remainder with its leading blank; each branch
// checks how many words it wants, so "power sideways" or "state x" fall through to the
// unknown-command answer.
std::string Control::handle(const std::string& line, uint64_t nowUs, bool& quit) {
    std::istringstream in(line);
    std::string cmd, arg1, arg2, rest;
    in >> cmd >> arg1 >> arg2;
    std::getline(in, rest);
    // With power.keep_on set, the answer is still "ok" but the node keeps running in its state.
    if (cmd == "power" && arg1 == "off" && arg2.empty()) {
        if (!core_.knobs().powerKeepOn)  // the fault: a switch that does not cut the power
            core_.powerOff();
        return "ok";
    }
    // Power on for a running node does nothing, so it cannot be used as a reset; only an off node
    // goes through powerOn and its reset.
    if (cmd == "power" && arg1 == "on" && arg2.empty()) {
        if (!core_.powered())
            core_.powerOn(nowUs);
        return "ok";
    }
    if (cmd == "state" && arg1.empty())
        return "ok " + hex2(core_.state());
    if (cmd == "stats" && arg1.empty()) {
        const CoreStats& s = core_.stats();
        std::ostringstream out;
        out << "ok received=" << s.received << " filtered=" << s.filtered << " sent=" << s.sent << " pres=" << s.pres
            << " ident=" << s.identResponses << " status=" << s.statusResponses << " async=" << s.asyncSent
            << " nmt=" << s.nmtCommands << " queued=" << core_.queued() << " nmtreq=" << s.nmtRequests
            << " refused=" << s.refused;
        return out.str();
    }
    if (cmd == "knob" && arg1 == "clear" && arg2.empty()) {
        // Every core knob goes back to its Knobs default first, then the service knobs are cleared
        // through the hook when one is set.
        core_.knobs() = Knobs{};
        if (serviceKnobs_.clear)
            serviceKnobs_.clear();
        return "ok";
    }
    // Both a name and a value are required: "knob pres.rd" with no value ends as an unknown
    // command.
    if (cmd == "knob" && !arg1.empty() && !arg2.empty()) {
        // A host name may hold blanks: the value is the rest of the line.
        std::string value = arg2 + rest;
        return knob(arg1, value);
    }
    // od and nmtreq get everything after their first word rebuilt as one string and split it into
    // their own fields.
    if (cmd == "od" && (arg1 == "get" || arg1 == "set"))
        return od(arg1, arg2 + rest);
    if (cmd == "nmtreq")
        return nmtRequest(arg1, arg2 + rest);
    if (cmd == "help")
        return kHelp;
    if (cmd == "quit" && arg1.empty()) {
        quit = true;
        return "ok";
    }
    return "error unknown command (try help)";
}

// Core knobs are tried first; only the answer "unknown knob" hands the name to the service hook,
// so a core knob with a bad value such as "not 0 or 1: 7" is answered at once.
std::string Control::knob(const std::string& name, const std::string& value) {
    std::string error = setKnob(core_.knobs(), name, value);
    if (error == "unknown knob" && serviceKnobs_.set)
        error = serviceKnobs_.set(name, value);  // theirs names the knob in its error
    return error.empty() ? "ok" : "error " + error;
}

// By the test lines, CMD and TARGET take both 0x22 and 34; each must fit a byte, the optional data
// must be hex bytes, and a fourth word is a usage error.
std::string Control::nmtRequest(const std::string& commandText, const std::string& args) {
    std::istringstream in(args);
    std::string targetText, dataText, extra;
    in >> targetText >> dataText >> extra;
    uint64_t command = 0, target = 0;
    std::vector<uint8_t> data;
    if (!parseKnobNumber(commandText, command) || command > 0xFF || !parseKnobNumber(targetText, target) ||
        target > 0xFF || !extra.empty() || (!dataText.empty() && !parseHexBytes(dataText, data)))
        return "error usage: nmtreq CMD TARGET [HEX]";
    // Oversized data gets an error here instead of being cut to kNmtReqMaxData by queueNmtRequest.
    if (data.size() > frame::kNmtReqMaxData)
        return "error data longer than " + std::to_string(frame::kNmtReqMaxData) + " bytes";
    // An off node takes no requests; powerOff also empties the request queue.
    if (!core_.powered())
        return "error node is off";
    core_.queueNmtRequest(static_cast<uint8_t>(command), static_cast<uint8_t>(target), data);
    return "ok";
}

// Index is up to four bare hex digits and subindex up to two; a dictionary abort code goes back as
// eight hex digits, such as "error 0x06020000".
std::string Control::od(const std::string& op, const std::string& args) {
    std::istringstream in(args);
    std::string indexText, subText, valueText, extra;
    in >> indexText >> subText >> valueText >> extra;
    unsigned index = 0, sub = 0;
    if (!parseHexNumber(indexText, 4, index) || !parseHexNumber(subText, 2, sub) || !extra.empty())
        return "error usage: od get IIII SS | od set IIII SS HEX";
    if (op == "get") {
        if (!valueText.empty())
            return "error usage: od get IIII SS";
        std::vector<uint8_t> value;
        uint32_t abort = core_.od().get(static_cast<uint16_t>(index), static_cast<uint8_t>(sub), value);
        if (abort != 0) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "error 0x%08X", abort);
            return buf;
        }
        std::string hex;
        for (uint8_t b : value)
            hex += hex2(b);
        // An entry holding no bytes answers a bare "ok", as for 1003 01 in the tests.
        return hex.empty() ? "ok" : "ok " + hex;
    }
    std::vector<uint8_t> value;
    // Three digits such as "4E2" are refused before the dictionary sees them; an empty value
    // reaches set as zero bytes.
    if (!parseHexBytes(valueText, value))
        return "error value must be hex bytes";
    // Length checks are the dictionary's: five bytes to 1006 00 come back as abort 0x06070012 in
    // the tests.
    uint32_t abort = core_.od().set(static_cast<uint16_t>(index), static_cast<uint8_t>(sub), value.data(), value.size());
    if (abort != 0) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "error 0x%08X", abort);
        return buf;
    }
    return "ok";
}

}  // namespace simcn
