// The object-dictionary limit tests (Testcase_3_2_9_T3_1 to T3_4): the
// writable numeric entries of each test's own list get their high limit,
// their low limit (both must be taken and read back unchanged), the value 0
// below a low limit, or the type's all-ones maximum above a high limit (both
// must be refused with the matching range abort code).
//
// The hard decision: the four are one class with a row each in a table of
// what they differ in (list, value, expected answer, error constants), so
// the loop and its judgement exist once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/testcasebase.h"

namespace Quarvel
{

class SdoTransferResult;
struct LimitTestVariant;

class TC3_2_9T3 : public TestCaseBase
{
public:
    // variant 1 to 4: T3_1 high limit, T3_2 low limit, T3_3 zero, T3_4 maximum.
    TC3_2_9T3(int variant, std::vector<std::string> prerequisites);

    std::uint32_t GetResultType() const override;
    int Prepare(TestCaseResultBase& result) override;
    int Run(TestCaseResultBase& result) override;
    void Finish() override;

    static constexpr std::uint32_t kBufferSize = 500;

private:
    // T3_1/T3_2: the write must be taken, an "rw" entry read back equal.
    int JudgeAccepted(SdoTransferResult& result, FailedOdEntry& entry, const std::uint8_t* written,
                      std::uint32_t size, std::uint32_t abortCode);
    // T3_3/T3_4: the write must be refused with the variant's range code.
    void JudgeRefused(SdoTransferResult& result, const FailedOdEntry& entry, std::uint32_t abortCode);

    const LimitTestVariant& m_variant;
};

} // namespace Quarvel
