// External tests: ids, result class and the do-nothing operations.
#include "testcases/externaltests.h"

#include "result/resulttypes.h"

namespace Quarvel
{

// Sixteen suffixes, one Z31 test each.
const char* const kExternalZ31Suffixes[16] = {"PDO1", "PDO2", "MUX1", "CYC1",  "CYC2",  "DL1",  "DL2",  "DL3",
                                              "CT1",  "CT2",  "CT3",  "EXTC1", "EXTC2", "TMO1", "TMO2", "TMO3"};

// Gives the fixed id through the protected constructor that subclasses use with their own ids.
TC_EXT_1::TC_EXT_1(std::vector<std::string> prerequisites) : TC_EXT_1("Testcase_Ext_1", std::move(prerequisites)) {}

TC_EXT_1::TC_EXT_1(std::string id, std::vector<std::string> prerequisites)
    : TestCaseBase(std::move(id), std::move(prerequisites))
{
}

std::uint32_t TC_EXT_1::GetResultType() const
{
    return RESULT_TYPE_EXTERNAL;
}

int TC_EXT_1::Prepare(TestCaseResultBase& result)
{
    // Prepare is Run, and Run only returns TC_RET_OK.
    return Run(result);
}

int TC_EXT_1::Run(TestCaseResultBase& /*result*/)
{
    return TC_RET_OK;
}

// For example, suffix "CYC1" gives id "Testcase_Ext_Z31_CYC1"; the suffix is also kept for
// GetSuffix.
TC_EXT_Z31_X::TC_EXT_Z31_X(std::string suffix, std::vector<std::string> prerequisites)
    : TC_EXT_1("Testcase_Ext_Z31_" + suffix, std::move(prerequisites)), m_suffix(std::move(suffix))
{
}

} // namespace Quarvel
