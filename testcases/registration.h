// The registration of every test case, in the fixed order in which a run
// executes them. TestCaseManagement's constructor calls it; the engine does
// not link the test cases itself, the program hands this function over.
#pragma once

#include <string>

namespace Quarvel
{

class TestCaseManagement;

// Prerequisite of most tests of chapters 3.2.1 to 3.2.6: it keeps the
// device's IdentResponse frame the others read.
inline constexpr char kPrerequisiteIdentResponse[] = "Testcase_3_2_1_T1";
// Prerequisite of the SDO tests: the device's SDO by ASnd.
inline constexpr char kPrerequisiteSdoAsnd[] = "Testcase_3_2_6_T2_1";

// Creates the 99 test cases and adds each with AddTestCase.
void RegisterTestCases(TestCaseManagement& management);

} // namespace Quarvel
