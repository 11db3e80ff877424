// The store, restore and reset tests on the wire: quarvel-testrun against
// the simulated device with its power switch and store file, the capture
// taken on the device's end. The MN must write "save" to 0x1010 and "load"
// to 0x1011 at the sub-index of each test, send the reset commands in each
// family's own order, and print the power-cycle requests word for word.

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "support/nettest.h"
#include "support/wirerun.h"
#include "tests/testrun/runchecks.h"

namespace
{

// Number of WriteByIndex requests of the MN to index/subIndex carrying the
// four bytes `hex` ("73:61:76:65").
int Writes(const std::string& capture, int index, int subIndex, const char* hex)
{
    char filter[200];
    std::snprintf(filter, sizeof(filter),
                  "epl.src == 240 && epl.asnd.sdo.cmd.command.id == 1 && epl.asnd.sdo.cmd.response == 0 && "
                  "epl.asnd.sdo.cmd.data.index == 0x%04X && epl.asnd.sdo.cmd.data.subindex == %d && "
                  "frame contains %s",
                  index, subIndex, hex);
    return testsupport::tsharkCount(capture, filter);
}

TEST(StoreRestoreWire, SignaturesResetsAndRequests)
{
    QUARVEL_REQUIRE_ROOT();
    testsupport::TestNet net("st");
    ASSERT_TRUE(net.ok()) << net.error();
    testsupport::SimDevice sim(net, SIMCN_XDD, testsupport::DeviceOptions::WithSwitch());
    ASSERT_TRUE(sim.Up()) << sim.Log();
    testsupport::Capture cap(net.cnIf(), net.dir() + "/cn.pcapng", net.name());
    ASSERT_TRUE(cap.ok()) << cap.error();
    // Power cycle (sub-index 1), ResetConfiguration twice (1), ResetCommunication
    // twice (2), then the reset tests' ResetCommunication, ResetConfiguration and
    // ResetConfigurationEx.
    const char* tests = "Testcase_3_2_9_T6_1,Testcase_3_2_9_T7_3,Testcase_3_2_9_T7_8,Testcase_3_2_9_T9_3,"
                        "Testcase_3_2_9_T9_4,Testcase_3_2_9_T10_4";
    std::string out;
    testsupport::RunTester(net, SIMCN_XDD,
                           {"--workdir", net.dir() + "/work", "--control", sim.Socket(), "--skip-config",
                            "--power-down-ms", "3000", "--timeout", "240", "--tests", tests},
                           &out);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    cap.stop();

    const char* off = "confirm Please Power off the DUT now and conform\n";
    const char* on = "confirm Please Power on the DUT now and confirm\n";
    testrun::ExpectInOrder(out,
                           {"start Testcase_3_2_9_T6_1\n", off, on, off, on, "Testcase_3_2_9_T6_1 PASSED COMPLETED -\n",
                            "Testcase_3_2_9_T7_3 PASSED COMPLETED -\n", "Testcase_3_2_9_T7_8 PASSED COMPLETED -\n",
                            "Testcase_3_2_9_T9_3 PASSED COMPLETED -\n", "Testcase_3_2_9_T9_4 PASSED COMPLETED -\n",
                            "Testcase_3_2_9_T10_4 PASSED COMPLETED -\n", "run RUN_DONE\n"});

    const char* save = "73:61:76:65";
    const char* load = "6c:6f:61:64";
    // T6_1 and T7_3 store and restore all parameters, T7_8 the communication
    // parameters; the reset tests' preparation restores all parameters too.
    EXPECT_EQ(Writes(cap.file(), 0x1010, 1, save), 2);
    EXPECT_EQ(Writes(cap.file(), 0x1010, 2, save), 1);
    EXPECT_GE(Writes(cap.file(), 0x1011, 1, load), 2);
    EXPECT_EQ(Writes(cap.file(), 0x1011, 2, load), 1);

    // The MN's NMT commands to the device, in order.
    std::string commands;
    for (const auto& row :
         testsupport::tsharkFields(cap.file(), "epl.src == 240 && epl.asnd.svid == 4 && epl.asnd.nmtcommand.cid",
                                   {"epl.asnd.nmtcommand.cid"}))
        if (!row.empty())
            commands += row[0] + " ";
    testrun::ExpectInOrder(commands, {"0x28 ", "0x28 ", // T6_1: NMTResetNode into the switched-off device
                                      "0x2a ", "0x2a ", // T7_3
                                      "0x29 ", "0x29 ", // T7_8
                                      "0x29 ", "0x2a ", // T9_3, T9_4
                                      "0x4a "});        // T10_4
}

} // namespace

namespace
{

// A switch that does not cut the power: the test fails with F7 as before,
// and its log says the device still answered after the power-off was
// confirmed.
TEST(StoreRestoreWire, PowerOffThatDidNotHappenIsNamed)
{
    QUARVEL_REQUIRE_ROOT();
    testsupport::TestNet net("sk");
    ASSERT_TRUE(net.ok()) << net.error();
    testsupport::SimDevice sim(net, SIMCN_XDD, testsupport::DeviceOptions::WithSwitch({"power.keep_on=1"}));
    ASSERT_TRUE(sim.Up()) << sim.Log();
    const std::string workdir = net.dir() + "/work";
    std::string out;
    testsupport::RunTester(net, SIMCN_XDD,
                           {"--workdir", workdir, "--control", sim.Socket(), "--power-down-ms", "3000", "--timeout",
                            "120", "--tests", "Testcase_3_2_9_T4_1"},
                           &out);
    testrun::ExpectInOrder(out, {"confirm Please Power off the DUT now and conform\n",
                                 "Testcase_3_2_9_T4_1 FAILED COMPLETED E3_2_9_T4_1_F7\n"});
    const std::string log = testrun::ReadFile(workdir + "/TestLogging.txt");
    testrun::ExpectInOrder(log, {"[FATAL] CN state-change error.",
                                 "[WARN ] the device was still answering ",
                                 " s after the power-off was confirmed: was it switched off?\n",
                                 "End of Testcase 'Testcase_3_2_9_T4_1'"});
}

} // namespace
