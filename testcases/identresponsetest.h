// The IdentResponse test (Testcase_3_2_1_T1), the first test of every run:
// the MN is reset so that it identifies the device anew, the device's first
// IdentResponse is caught in the receive hook and kept for the later tests,
// and each field is judged against the device description and the fixed
// values of the communication profile.
//
// The hard decision: only a whole IdentResponse (176 bytes or more) is
// kept, and only a kept frame is judged; a run whose device sent none, or a
// short one, leaves the process-wide copy empty, so the tests that read it
// later record an unexpected error instead of judging an earlier run's frame
// or zeros.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/testcasebase.h"
#include "stack/common/frame.h"

namespace Quarvel
{

class TC3_2_1T1 : public TestCaseBase
{
public:
    explicit TC3_2_1T1(std::vector<std::string> prerequisites);

    std::uint32_t GetResultType() const override;
    int Prepare(TestCaseResultBase& result) override;
    int Run(TestCaseResultBase& result) override;
    void Finish() override;
    std::uint32_t OnFrameReceived(tPlkFrame* frame) override;
    std::uint32_t OnFrameTransmit(tPlkFrame* frame) override;

    // "<node>-<vendor>": both read with automatic base (the vendor part
    // again in base 16 when that does not reach the end), as 32-bit signed
    // numbers. False, both untouched, when the text has not that form.
    static bool GetNodeIDandVendorIDfromHostname(const char* text, std::size_t length, std::int32_t& nodeId,
                                                 std::int32_t& vendorId);

    // Judges the kept frame into `result` (steps after the wait); true when
    // no check failed.
    bool JudgeIdentResponse(TestCaseResultBase& result);

private:
    void FieldError(TestCaseResultBase& result, const char* label, const char* name, std::uint32_t received,
                    std::uint32_t expected, std::uint32_t width);

    tIdentResponse m_expected{};
    // Length of a caught IdentResponse too short to keep; 0 when none.
    std::atomic<std::uint32_t> m_shortSize{0};
};

} // namespace Quarvel
