// The tests of object-dictionary values after reset commands
// (Testcase_3_2_9_T9_1 to T9_4 and T10_1 to T10_4): from restored defaults,
// the high limit of every object of the high store list is written, one NMT
// reset command is sent, and the values must be back at their defaults,
// except after ResetConfiguration, which keeps the values written. Family 10
// sends the extended commands, which the device description must declare.
//
// The hard decision: the commands run in the order SwReset, ResetNode,
// ResetCommunication, ResetConfiguration by variant, unlike the store
// tests' order; the table of variants here is this family's own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/testcasebase.h"

namespace Quarvel
{

class TC3_2_9T8_T10 : public TestCaseBase
{
public:
    TC3_2_9T8_T10(int family, int variant, std::vector<std::string> prerequisites);

    std::uint32_t GetResultType() const override;
    int Prepare(TestCaseResultBase& result) override;
    int Run(TestCaseResultBase& result) override;
    void Finish() override;

    // The variant's reset command (the extended one in family 10); 0xFF for
    // a variant outside 1 to 4.
    std::uint8_t ResetCommand() const;

private:
    const int m_variant;
    const int m_family;
};

} // namespace Quarvel
