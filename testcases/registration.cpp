// The test list in run order. Each row is one registered test case with its
// prerequisites; a test case whose class is not written yet is registered as
// a placeholder carrying the real test's result class and flags, and its row
// turns into the real class when that test is built.
#include "testcases/registration.h"

#include <memory>
#include <vector>

#include "engine/testcasemanagement.h"
#include "result/resulttypes.h"
#include "testcases/cycleframelosstest.h"
#include "testcases/identresponsetest.h"
#include "testcases/invalidframetest.h"
#include "testcases/odlimittest.h"
#include "testcases/odreadtest.h"
#include "testcases/odwritetest.h"
#include "testcases/placeholder.h"
#include "testcases/resetvaluestest.h"
#include "testcases/sdoaccesstest.h"
#include "testcases/sdoniltest.h"
#include "testcases/sdoservertest.h"
#include "testcases/sdounknowncommandtest.h"
#include "testcases/storerestoretest.h"

namespace Quarvel
{

namespace
{

using Ids = std::vector<std::string>;

} // namespace

void RegisterTestCases(TestCaseManagement& management)
{
    const Ids none;
    const Ids a = {kPrerequisiteIdentResponse};
    const Ids ab = {kPrerequisiteIdentResponse, kPrerequisiteSdoAsnd};
    const auto add = [&](const std::string& id, const Ids& prerequisites, std::uint32_t resultType,
                         bool external = false, bool userInteraction = false) {
        management.AddTestCase(
            std::make_unique<PlaceholderTestCase>(id, prerequisites, resultType, external, userInteraction));
    };

    // Boot-up: IdentResponse, state change, PRes frames and NMT commands.
    management.AddTestCase(std::make_unique<TC3_2_1T1>(none));
    add("Testcase_3_2_1_T2", a, RESULT_TYPE_DEFAULT);
    add("Testcase_3_2_2_T1", a, RESULT_TYPE_POLL_RESPONSE);
    add("Testcase_3_2_3_T1", a, RESULT_TYPE_POLL_RESPONSE);
    add("Testcase_3_2_3_T2", a, RESULT_TYPE_NMT_COMMAND);
    add("Testcase_3_2_4_T1", a, RESULT_TYPE_POLL_RESPONSE);
    add("Testcase_3_2_4_T3", a, RESULT_TYPE_NMT_COMMAND);
    add("Testcase_3_2_5_T1", a, RESULT_TYPE_POLL_RESPONSE);
    add("Testcase_3_2_5_T2", a, RESULT_TYPE_NMT_COMMAND);

    // SDO.
    management.AddTestCase(std::make_unique<TC3_2_6T1>(none));
    management.AddTestCase(std::make_unique<TC3_2_6T2_1>(a));
    management.AddTestCase(std::make_unique<TC3_2_6T3_1>(ab));
    management.AddTestCase(std::make_unique<TC3_2_6T4_1>(ab));
    management.AddTestCase(std::make_unique<TC3_2_6T5_1>(ab));
    management.AddTestCase(std::make_unique<TC3_2_6T6_1>(ab));
    management.AddTestCase(std::make_unique<TC3_2_6T8_1>(ab));
    management.AddTestCase(std::make_unique<TC3_2_6T9_1>(ab));
    management.AddTestCase(std::make_unique<TC3_2_6T10_1>(ab));
    management.AddTestCase(std::make_unique<TC3_2_6T2_2>(a));
    management.AddTestCase(std::make_unique<TC3_2_6T2_3>(a));

    // NMT state commands.
    for (const char* id : {"Testcase_3_2_7_T2_1", "Testcase_3_2_7_T2_2", "Testcase_3_2_7_T3_1", "Testcase_3_2_7_T3_2",
                           "Testcase_3_2_7_T3_3", "Testcase_3_2_7_T4", "Testcase_3_2_7_T5_1", "Testcase_3_2_7_T5_2"})
        add(id, none, RESULT_TYPE_NMT_COMMAND);

    // Object dictionary: read, write, limits.
    management.AddTestCase(std::make_unique<TC3_2_9T1>(none));
    management.AddTestCase(std::make_unique<TC3_2_9T2>(none));
    for (int variant = 1; variant <= 4; ++variant)
        management.AddTestCase(std::make_unique<TC3_2_9T3>(variant, none));

    // Store and restore: (family, variant).
    const std::pair<int, int> storeRestore[] = {{4, 1}, {4, 2}, {5, 1}, {5, 2}, {5, 3}, {5, 4}, {5, 5},
                                                {5, 6}, {5, 7}, {5, 8}, {6, 1}, {6, 2}, {7, 1}, {7, 2},
                                                {7, 3}, {7, 4}, {7, 5}, {7, 6}, {7, 7}, {7, 8}};
    for (const auto& [family, variant] : storeRestore)
        management.AddTestCase(std::make_unique<TC3_2_9T5_X>(family, variant, none));

    // Object dictionary after reset commands.
    for (int family : {9, 10})
        for (int variant = 1; variant <= 4; ++variant)
            management.AddTestCase(std::make_unique<TC3_2_9T8_T10>(family, variant, none));

    // Loss of cycle frames.
    for (int n = 1; n <= 9; ++n)
        management.AddTestCase(std::make_unique<TC3_3_1_1TX>(n, none));

    // Invalid frames: (chapter, test).
    const std::pair<int, int> invalidFrames[] = {{3, 1}, {3, 2}, {3, 3}, {4, 1}, {4, 2}, {4, 4},
                                                 {4, 5}, {4, 6}, {4, 7}, {4, 9}, {4, 10}};
    for (const auto& [chapter, test] : invalidFrames)
        management.AddTestCase(std::make_unique<TC3_3_1_XTX>(chapter, test, none));

    // External tests: results the user enters.
    add("Testcase_Ext_1", none, RESULT_TYPE_EXTERNAL, true);
    for (const char* suffix : {"PDO1", "PDO2", "MUX1", "CYC1", "CYC2", "DL1", "DL2", "DL3", "CT1", "CT2", "CT3",
                               "EXTC1", "EXTC2", "TMO1", "TMO2", "TMO3"})
        add(std::string("Testcase_Ext_Z31_") + suffix, none, RESULT_TYPE_EXTERNAL, true);
}

} // namespace Quarvel
