// A device that never sets EC and answers every StatusRequest as fast as it
// can (`status.fast`): about a minute of tests that take the MN from
// PRE_OPERATIONAL_1, where the MN asks the device for its status again and
// again, to PRE_OPERATIONAL_2, READY_TO_OPERATE and OPERATIONAL, to STOPPED
// and back by NMT commands and resets. The MN must lose no event on the way
// ("Error during posting the event"), refuse no request for a full queue,
// see the device in no wrong state and reach every state the tests ask for:
// every test passes and the run ends normally.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/nettest.h"
#include "support/wirerun.h"

namespace
{

const char* const kTests[] = {
    "Testcase_3_2_1_T1",   "Testcase_3_2_1_T2",   "Testcase_3_2_3_T2",   "Testcase_3_2_4_T3",
    "Testcase_3_2_5_T1",   "Testcase_3_2_7_T2_2", "Testcase_3_2_7_T3_3", "Testcase_3_2_7_T5_2",
};

// Every debug log of the run, one after the other.
std::string debugLogs(const std::string& workdir)
{
    std::ostringstream text;
    for (const auto& entry : std::filesystem::directory_iterator(workdir))
        if (entry.path().filename().string().rfind("debug_", 0) == 0)
            text << std::ifstream(entry.path()).rdbuf();
    return text.str();
}

TEST(StatusFlood, TheMnLosesNoEventWhileTheDeviceAnswersAsFastAsItCan)
{
    QUARVEL_REQUIRE_ROOT();
    testsupport::TestNet net("sfl");
    ASSERT_TRUE(net.ok()) << net.error();
    testsupport::DeviceOptions device;
    device.knobs = {"status.fast=1"};
    testsupport::SimDevice sim(net, SIMCN_XDD, device);

    std::string tests;
    for (const char* id : kTests)
        tests += (tests.empty() ? "" : ",") + std::string(id);
    const std::string workdir = net.dir() + "/work";
    std::string out;
    EXPECT_EQ(testsupport::RunTester(net, SIMCN_XDD, {"--workdir", workdir, "--timeout", "400", "--tests", tests},
                                     &out),
              0)
        << out;
    EXPECT_NE(out.find("run RUN_DONE"), std::string::npos) << out;
    const auto verdicts = testsupport::TesterVerdicts(out);
    for (const char* id : kTests)
    {
        const auto it = verdicts.find(id);
        EXPECT_TRUE(it != verdicts.end() && it->second == "PASSED") << id << "\n" << out;
    }

    const std::string log = debugLogs(workdir);
    ASSERT_FALSE(log.empty());
    for (const char* text : {"Error during posting the event", "Transmit buffer for asynchronous frames is full",
                             "E_NMT_WRONG_STATE", "TransitStateWithEvent"})
    {
        const std::size_t at = log.find(text);
        EXPECT_EQ(at, std::string::npos) << "debug log: " << log.substr(at == std::string::npos ? 0 : at, 300);
    }
}

} // namespace
