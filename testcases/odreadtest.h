// The object-dictionary read test (Testcase_3_2_9_T1): every entry of the
// read-test list is read from the device by SDO over ASnd on one open
// channel and judged by what the device's description says of it: whether
// object and sub-object exist, whether the entry is readable, which abort
// code a refused read must carry, and whether the value equals the default.
//
// The hard decision: an entry whose value is to be compared but whose data
// type has no comparison here is an unexpected error of that entry, and the
// loop goes on: a list naming such an entry must not end the whole run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/testcasebase.h"

namespace Quarvel
{

class SdoTransferResult;

class TC3_2_9T1 : public TestCaseBase
{
public:
    explicit TC3_2_9T1(std::vector<std::string> prerequisites);

    std::uint32_t GetResultType() const override;
    int Prepare(TestCaseResultBase& result) override;
    int Run(TestCaseResultBase& result) override;
    void Finish() override;

    static constexpr std::uint32_t kReadBufferSize = 1500;

    // Judges one read that completed (status 0): `entry` as the read left it,
    // the bytes received and the abort code. Returns 0, or 3 for a text
    // value too long to compare.
    int JudgeRead(SdoTransferResult& result, const FailedOdEntry& entry, const std::uint8_t* buffer,
                  std::uint32_t size, std::uint32_t abortCode);

private:
    void CompareValue(SdoTransferResult& result, const FailedOdEntry& entry, const std::uint8_t* buffer,
                      std::uint32_t size, int& status);
};

} // namespace Quarvel
