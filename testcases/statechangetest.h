// The PRE_OPERATIONAL_1 to PRE_OPERATIONAL_2 test (Testcase_3_2_1_T2): the MN
// enters MS_PRE_OPERATIONAL_2 and the device must report PRE_OPERATIONAL_2 in
// its first or second StatusResponse after that.
//
// The hard decision: counting starts at the MN's own first IdentRequest or
// StatusRequest SoA that carries PRE_OPERATIONAL_2, seen in the transmit
// hook, so answers the device gave before the MN's transition never count.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/testcasebase.h"

namespace Quarvel
{

class TC3_2_1T2 : public TestCaseBase
{
public:
    explicit TC3_2_1T2(std::vector<std::string> prerequisites);

    std::uint32_t GetResultType() const override;
    int Prepare(TestCaseResultBase& result) override;
    int Run(TestCaseResultBase& result) override;
    void Finish() override;
    std::uint32_t OnFrameReceived(tPlkFrame* frame) override;
    std::uint32_t OnFrameTransmit(tPlkFrame* frame) override;

private:
    // 0: waiting for the MN's first SoA in PRE_OPERATIONAL_2; 1: counting.
    std::atomic<int> m_watch{0};
    std::atomic<int> m_count{0};
    std::atomic<int> m_outcome{0};  // the value of the hook's test event
};

} // namespace Quarvel
