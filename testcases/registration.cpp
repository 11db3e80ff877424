// The test list in run order. Each row is one registered test case with its
// prerequisites; families that differ only in constants are one class
// registered once per row of its table.
#include "testcases/registration.h"

#include <memory>
#include <vector>

#include "engine/testcasemanagement.h"
#include "result/resulttypes.h"
#include "testcases/cycleframelosstest.h"
#include "testcases/externaltests.h"
#include "testcases/identresponsetest.h"
#include "testcases/invalidframetest.h"
#include "testcases/nmtcommandtests.h"
#include "testcases/odlimittest.h"
#include "testcases/odreadtest.h"
#include "testcases/odwritetest.h"
#include "testcases/presframetests.h"
#include "testcases/resetvaluestest.h"
#include "testcases/sdoaccesstest.h"
#include "testcases/sdoniltest.h"
#include "testcases/sdoservertest.h"
#include "testcases/sdounknowncommandtest.h"
#include "testcases/statechangetest.h"
#include "testcases/storerestoretest.h"

namespace Quarvel
{

namespace
{

using Ids = std::vector<std::string>;

} // namespace

// Builds each test object and passes it to AddTestCase, so the order of the calls here is the
// order the management receives them. A test whose prerequisite list names another test should
// stay below the call that adds that test.
void RegisterTestCases(TestCaseManagement& management)
{
    // An empty list: tests given it name no prerequisite.
    const Ids none;
    // Only the IdentResponse test, by the id the header gives it.
    const Ids a = {kPrerequisiteIdentResponse};
    // IdentResponse first, then the SDO-by-ASnd test.
    const Ids ab = {kPrerequisiteIdentResponse, kPrerequisiteSdoAsnd};

    // Boot-up: IdentResponse, state change, PRes frames and NMT commands.
    management.AddTestCase(std::make_unique<TC3_2_1T1>(none));
    management.AddTestCase(std::make_unique<TC3_2_1T2>(a));
    // The PRes checks and the NMT commands alternate with each other. For example,
    // kPResOperational comes directly after kNmtStartNode, and kNmtStopNode directly after it.
    management.AddTestCase(std::make_unique<PResStateTest>(kPResPreOperational2, a));
    management.AddTestCase(std::make_unique<PResStateTest>(kPResReadyToOperate, a));
    management.AddTestCase(std::make_unique<NmtStateCommandTest>(kNmtStartNode, a));
    management.AddTestCase(std::make_unique<PResStateTest>(kPResOperational, a));
    management.AddTestCase(std::make_unique<NmtStateCommandTest>(kNmtStopNode, a));
    management.AddTestCase(std::make_unique<TC3_2_5T1>(a));
    management.AddTestCase(std::make_unique<NmtStateCommandTest>(kNmtEnterPreOperational2, a));

    // SDO.
    management.AddTestCase(std::make_unique<TC3_2_6T1>(none));
    // Takes only the IdentResponse list, as do T2_2 and T2_3 further down. The rows between them
    // take both prerequisites.
    management.AddTestCase(std::make_unique<TC3_2_6T2_1>(a));
    // In sdoaccesstest.h the _1 leaves of T3 to T6 are the ASnd ones. Their UDP _2 siblings are
    // not added here.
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
    for (const NmtCommandRow& row : kNmtCommandTests)
        management.AddTestCase(std::make_unique<NmtCommandTest>(row, none));

    // Object dictionary: read, write, limits.
    management.AddTestCase(std::make_unique<TC3_2_9T1>(none));
    management.AddTestCase(std::make_unique<TC3_2_9T2>(none));
    // TC3_2_9T3 is added once per variant 1 to 4, each without prerequisites.
    for (int variant = 1; variant <= 4; ++variant)
        management.AddTestCase(std::make_unique<TC3_2_9T3>(variant, none));

    // Store and restore: (family, variant).
    const std::pair<int, int> storeRestore[] = {{4, 1}, {4, 2}, {5, 1}, {5, 2}, {5, 3}, {5, 4}, {5, 5},
                                                {5, 6}, {5, 7}, {5, 8}, {6, 1}, {6, 2}, {7, 1}, {7, 2},
                                                {7, 3}, {7, 4}, {7, 5}, {7, 6}, {7, 7}, {7, 8}};
    // Each pair becomes one TC3_2_9T5_X, and only the listed pairs run. Families 4 and 6 get two
    // variants each, and families 5 and 7 get eight each.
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
    // Only the listed pairs run, in this order. Chapter 3 stops at test 3, and chapter 4 skips
    // tests 3 and 8.
    for (const auto& [chapter, test] : invalidFrames)
        management.AddTestCase(std::make_unique<TC3_3_1_XTX>(chapter, test, none));

    // External tests: results the user enters.
    management.AddTestCase(std::make_unique<TC_EXT_1>(none));
    // One TC_EXT_Z31_X per entry of kExternalZ31Suffixes, in the table's order.
    for (const char* suffix : kExternalZ31Suffixes)
        management.AddTestCase(std::make_unique<TC_EXT_Z31_X>(suffix, none));
}

} // namespace Quarvel
