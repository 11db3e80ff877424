// Control lines of the simulated node.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/simcn/control.h"
#include "tests/simcn/core_fixture.h"
#include "tests/simcn/service_knobs.h"

namespace simcn::test {
namespace {

using SimcnControl = CoreFixture;

// The lines run in order against one core, so each answer depends on earlier ones: power off makes
// state "00", a second power on changes nothing, and power.keep_on 1 makes the next power off
// leave the node at 1C.
TEST_F(SimcnControl, AnswersEachLine) {
    Control control(core);
    std::string serviceKnob;
    // The hook owns only sdo.thing and answers "unknown knob" for every other name, so "knob
    // nosuch 1" shows that error passed through with the "error " prefix.
    control.setServiceKnobHooks({[&](const std::string& n, const std::string& v) {
                                     if (n != "sdo.thing")
                                         return std::string("unknown knob");
                                     serviceKnob = v;
                                     return std::string();
                                 },
                                 [&] { serviceKnob = "cleared"; }});
    struct Case {
        std::string line;
        std::string answer;
    };
    // The later stats line expects queued=3 after the three accepted nmtreq lines; 2*1495 zeros
    // make 1495 bytes, one over the 1494-byte limit the answer names.
    const Case cases[] = {
        {"state", "ok 1C"},
        {"power off", "ok"},
        {"state", "ok 00"},
        {"power on", "ok"},
        {"power on", "ok"},
        {"state", "ok 1C"},
        {"knob power.keep_on 1", "ok"},
        {"power off", "ok"},
        {"state", "ok 1C"},  // still running: the switch does not cut the power
        {"knob power.keep_on default", "ok"},
        {"knob pres.rd 1", "ok"},
        {"knob ident.hostname my host", "ok"},
        {"knob pres.rd 7", "error not 0 or 1: 7"},
        {"knob nosuch 1", "error unknown knob"},
        {"knob sdo.thing 5", "ok"},
        {"knob pres.rd", "error unknown command (try help)"},
        {"knob clear", "ok"},
        {"od get 1006 00", "ok 409C0000"},
        {"od set 1006 00 204E0000", "ok"},
        {"od get 1006 00", "ok 204E0000"},
        {"od get 1012 00", "error 0x06020000"},
        {"od get 1000 42", "error 0x06090011"},
        {"od get 1003 01", "ok"},
        {"od get 10000 00", "error usage: od get IIII SS | od set IIII SS HEX"},
        {"od set 1006 00 4E2", "error value must be hex bytes"},
        {"od set 1006 00 0000000000", "error 0x06070012"},
        {"", "error unknown command (try help)"},
        {"power sideways", "error unknown command (try help)"},
        {"stats", "ok received=0 filtered=0 sent=0 pres=0 ident=0 status=0 async=0 nmt=0 queued=0 nmtreq=0 refused=0"},
        {"nmtreq 0x22 1", "ok"},
        {"nmtreq 0x42 255 02", "ok"},
        {"nmtreq 34 240 0000", "ok"},
        {"nmtreq 0x22", "error usage: nmtreq CMD TARGET [HEX]"},
        {"nmtreq 0x122 1", "error usage: nmtreq CMD TARGET [HEX]"},
        {"nmtreq 0x22 256", "error usage: nmtreq CMD TARGET [HEX]"},
        {"nmtreq 0x22 1 0G", "error usage: nmtreq CMD TARGET [HEX]"},
        {"nmtreq 0x22 1 02 03", "error usage: nmtreq CMD TARGET [HEX]"},
        {"nmtreq 0x22 1 " + std::string(2 * 1495, '0'), "error data longer than 1494 bytes"},
        {"stats", "ok received=0 filtered=0 sent=0 pres=0 ident=0 status=0 async=0 nmt=0 queued=3 nmtreq=0 refused=0"},
        {"power off", "ok"},
        {"nmtreq 0x22 1", "error node is off"},
    };
    // One quit flag is shared by all lines; no case before the explicit "quit" may set it.
    bool quit = false;
    for (const auto& c : cases)
        EXPECT_EQ(control.handle(c.line, now, quit), c.answer) << c.line;
    EXPECT_FALSE(quit);
    // "cleared" proves knob clear reached the service hook after sdo.thing was set to 5, and
    // presRd being false proves the core knobs were reset after pres.rd 1.
    EXPECT_EQ(serviceKnob, "cleared");
    EXPECT_FALSE(core.knobs().presRd);
    EXPECT_EQ(control.handle("quit", now, quit), "ok");
    EXPECT_TRUE(quit);
}

// Every core and service knob must appear as a table cell "| `name` |" and every command in
// backticks, so a knob or command added without documenting it fails here.
TEST(SimcnReadme, ListsEveryKnobAndCommand) {
    std::ifstream in(SIMCN_README);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    ASSERT_FALSE(text.empty());
    for (const auto& k : knobTable())
        EXPECT_NE(text.find(std::string("| `") + k.name + "` |"), std::string::npos) << k.name;
    for (const auto& [name, meaning] : serviceKnobNames())
        EXPECT_NE(text.find("| `" + name + "` |"), std::string::npos) << name;
    for (const char* command : {"`power off`", "`power on`", "`state`", "`stats`", "`knob NAME VALUE`",
                                "`knob clear`", "`od get IIII SS`", "`od set IIII SS HEX`", "`nmtreq CMD TARGET [HEX]`",
                                "`help`", "`quit`"})
        EXPECT_NE(text.find(command), std::string::npos) << command;
}

}  // namespace
}  // namespace simcn::test
