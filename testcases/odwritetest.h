// The object-dictionary write test (Testcase_3_2_9_T2): every entry of the
// write-test list that the device describes is written once by SDO over ASnd
// on one open channel, and the answer is judged by the entry's access type:
// "rw" and "wo" must take the value, "ro" and "const" must refuse it with
// the write-protection abort code, anything else must refuse it somehow.
//
// The hard decision: the values written stay in the device. The list keeps
// to values that leave the link working, and the tests after this one start
// from a reset that brings the defaults back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/testcasebase.h"

namespace Quarvel
{

class SdoTransferResult;

class TC3_2_9T2 : public TestCaseBase
{
public:
    explicit TC3_2_9T2(std::vector<std::string> prerequisites);

    std::uint32_t GetResultType() const override;
    int Prepare(TestCaseResultBase& result) override;
    int Run(TestCaseResultBase& result) override;
    void Finish() override;

    static constexpr std::uint32_t kSendBufferSize = 1500;

    // Judges one write that completed (status 0) by the entry's access type.
    void JudgeWrite(SdoTransferResult& result, const FailedOdEntry& entry, std::uint32_t abortCode);
};

} // namespace Quarvel
