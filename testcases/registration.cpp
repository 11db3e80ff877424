// The test list in run order. Each row is one registered test case with its
// prerequisites; a test case whose class is not written yet is registered as
// a placeholder carrying the real test's result class and flags, and its row
// turns into the real class when that test is built.
#include "testcases/registration.h"

#include <memory>
#include <vector>

#include "engine/testcasemanagement.h"
#include "result/resulttypes.h"
#include "testcases/externaltests.h"
#include "testcases/identresponsetest.h"
#include "testcases/nmtcommandtests.h"
#include "testcases/placeholder.h"
#include "testcases/presframetests.h"
#include "testcases/statechangetest.h"

namespace Quarvel
{

namespace
{

using Ids = std::vector<std::string>;

// The store and restore tests (families 4 to 7) ask the user when the device
// is power-cycled (families 4 and 6) and, as written, for variants 1 and 2 of
// the reset families too.
bool StoreRestoreNeedsUser(int family, int variant)
{
    return family == 4 || family == 6 || variant == 1 || variant == 2;
}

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
    management.AddTestCase(std::make_unique<TC3_2_1T2>(a));
    management.AddTestCase(std::make_unique<PResStateTest>(kPResPreOperational2, a));
    management.AddTestCase(std::make_unique<PResStateTest>(kPResReadyToOperate, a));
    management.AddTestCase(std::make_unique<NmtStateCommandTest>(kNmtStartNode, a));
    management.AddTestCase(std::make_unique<PResStateTest>(kPResOperational, a));
    management.AddTestCase(std::make_unique<NmtStateCommandTest>(kNmtStopNode, a));
    management.AddTestCase(std::make_unique<TC3_2_5T1>(a));
    management.AddTestCase(std::make_unique<NmtStateCommandTest>(kNmtEnterPreOperational2, a));

    // SDO.
    add("Testcase_3_2_6_T1", none, RESULT_TYPE_DEFAULT);
    add("Testcase_3_2_6_T2_1", a, RESULT_TYPE_DEFAULT);
    add("Testcase_3_2_6_T3_1", ab, RESULT_TYPE_SDO_TRANSFER);
    add("Testcase_3_2_6_T4_1", ab, RESULT_TYPE_SDO_TRANSFER);
    add("Testcase_3_2_6_T5_1", ab, RESULT_TYPE_SDO_TRANSFER);
    add("Testcase_3_2_6_T6_1", ab, RESULT_TYPE_SDO_TRANSFER);
    add("Testcase_3_2_6_T8_1", ab, RESULT_TYPE_DEFAULT);
    add("Testcase_3_2_6_T9_1", ab, RESULT_TYPE_DEFAULT);
    add("Testcase_3_2_6_T10_1", ab, RESULT_TYPE_GENERIC);
    add("Testcase_3_2_6_T2_2", a, RESULT_TYPE_DEFAULT);
    add("Testcase_3_2_6_T2_3", a, RESULT_TYPE_DEFAULT);

    // NMT state commands.
    for (const NmtCommandRow& row : kNmtCommandTests)
        management.AddTestCase(std::make_unique<NmtCommandTest>(row, none));

    // Object dictionary: read, write, limits.
    for (const char* id : {"Testcase_3_2_9_T1", "Testcase_3_2_9_T2", "Testcase_3_2_9_T3_1", "Testcase_3_2_9_T3_2",
                           "Testcase_3_2_9_T3_3", "Testcase_3_2_9_T3_4"})
        add(id, none, RESULT_TYPE_SDO_TRANSFER);

    // Store and restore: (family, variant).
    const std::pair<int, int> storeRestore[] = {{4, 1}, {4, 2}, {5, 1}, {5, 2}, {5, 3}, {5, 4}, {5, 5},
                                                {5, 6}, {5, 7}, {5, 8}, {6, 1}, {6, 2}, {7, 1}, {7, 2},
                                                {7, 3}, {7, 4}, {7, 5}, {7, 6}, {7, 7}, {7, 8}};
    for (const auto& [family, variant] : storeRestore)
        add("Testcase_3_2_9_T" + std::to_string(family) + "_" + std::to_string(variant), none,
            RESULT_TYPE_SDO_TRANSFER, false, StoreRestoreNeedsUser(family, variant));

    // Object dictionary after reset commands.
    for (int family : {9, 10})
        for (int variant = 1; variant <= 4; ++variant)
            add("Testcase_3_2_9_T" + std::to_string(family) + "_" + std::to_string(variant), none,
                RESULT_TYPE_SDO_TRANSFER);

    // Loss of cycle frames.
    for (int n = 1; n <= 9; ++n)
        add("Testcase_3_3_1_1_T" + std::to_string(n), none, RESULT_TYPE_DEFAULT);

    // Invalid frames: (chapter, test).
    const std::pair<int, int> invalidFrames[] = {{3, 1}, {3, 2}, {3, 3}, {4, 1}, {4, 2}, {4, 4},
                                                 {4, 5}, {4, 6}, {4, 7}, {4, 9}, {4, 10}};
    for (const auto& [chapter, test] : invalidFrames)
        add("Testcase_3_3_1_" + std::to_string(chapter) + "_T" + std::to_string(test), none, RESULT_TYPE_DEFAULT);

    // External tests: results the user enters.
    management.AddTestCase(std::make_unique<TC_EXT_1>(none));
    for (const char* suffix : kExternalZ31Suffixes)
        management.AddTestCase(std::make_unique<TC_EXT_Z31_X>(suffix, none));
}

} // namespace Quarvel
