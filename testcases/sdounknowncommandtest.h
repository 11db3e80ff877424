// The undefined SDO-command test (Testcase_3_2_6_T10_x): the MN's read
// request is rewritten on its way to the wire into the undefined command
// 0x42, and the device must abort the transfer with 0x05040001.
//
// The hard decision: the hook rewrites one frame only and then stops seeing
// frames, so the device's answer and any abort pass untouched and the MN's
// own SDO client reports how the transfer ended; that outcome is the verdict.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/testcasebase.h"
#include "testcases/sdoservertest.h"

namespace Quarvel
{

class TC3_2_6T10 : public TestCaseBase
{
public:
    TC3_2_6T10(std::string id, std::vector<std::string> prerequisites);

    std::uint32_t GetResultType() const override;
    int Prepare(TestCaseResultBase& result) override;
    int Run(TestCaseResultBase& result) override;
    void Finish() override;
    std::uint32_t OnFrameReceived(tPlkFrame* frame) override;
    std::uint32_t OnFrameTransmit(tPlkFrame* frame) override;
    virtual std::uint32_t GetSDOType() const = 0;

private:
    // 0 idle, 1 armed.
    std::atomic<int> m_state{0};
};

class TC3_2_6T10_1 : public TC3_2_6T10
{
public:
    explicit TC3_2_6T10_1(std::vector<std::string> p) : TC3_2_6T10("Testcase_3_2_6_T10_1", std::move(p)) {}
    std::uint32_t GetSDOType() const override { return kSdoTypeAsnd; }
};
class TC3_2_6T10_2 : public TC3_2_6T10
{
public:
    explicit TC3_2_6T10_2(std::vector<std::string> p) : TC3_2_6T10("Testcase_3_2_6_T10_2", std::move(p)) {}
    std::uint32_t GetSDOType() const override { return kSdoTypeUdp; }
};

} // namespace Quarvel
