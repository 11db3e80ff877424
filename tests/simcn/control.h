// Control commands of the simulated node, one text line in, one line out.
//
//   power off | power on | state | stats | knob NAME VALUE | knob clear |
//   od get IIII SS | od set IIII SS HEX | nmtreq CMD TARGET [HEX] | help | quit
//
// Answers start with "ok" or "error". The transport (a Unix stream socket)
// lives in the program; this part only understands lines, so tests can
// drive it directly.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tests/simcn/core.h"

namespace simcn {

class Control {
public:
    // Knobs of the services behind the hooks (SDO, store, counters): set
    // one (answer "unknown knob" when it is not theirs) and clear all.
    struct ServiceKnobHooks {
        std::function<std::string(const std::string& name, const std::string& value)> set;
        std::function<void()> clear;
    };

    explicit Control(Core& core) : core_(core) {}
    void setServiceKnobHooks(ServiceKnobHooks hooks) { serviceKnobs_ = std::move(hooks); }

    // Handles one line; sets `quit` when the program should end.
    std::string handle(const std::string& line, uint64_t nowUs, bool& quit);

private:
    std::string knob(const std::string& name, const std::string& value);
    std::string od(const std::string& op, const std::string& args);
    std::string nmtRequest(const std::string& commandText, const std::string& args);

    Core& core_;
    ServiceKnobHooks serviceKnobs_;
};

}  // namespace simcn
