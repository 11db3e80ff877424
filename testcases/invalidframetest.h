// The invalid-frame tests (Testcase_3_3_1_3_T1..T3 and 3_3_1_4_T1..T10):
// the MN's transmit hook rewrites frames the MN sends to the device in
// OPERATIONAL, an NMTStopNode with an undefined message type, service or
// another address, or SoAs with an undefined requested service, and the
// device's state as the MN sees it ten SoCs later tells whether the device
// ignored or obeyed them. One class, the chapter part a and test number b
// choosing the rewrite from a table.
//
// The hard decision: the hook is a small state machine whose mode and
// countdowns are atomics; the test thread sets them before it attaches the
// hook and never again, the hook alone moves them afterwards, and it hands
// the end of the rewrite and the SoC count back by one test event, so the
// test thread reads no hook state while the hook runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/testcasebase.h"
#include "stack/common/frame.h"

namespace Quarvel
{

class TC3_3_1_XTX : public TestCaseBase
{
public:
    // Hook modes.
    enum Mode
    {
        kIdle = 0,
        kMessageType = 1,
        kSoaService = 2,
        kAsndService = 3,
        kCountSoc = 4,
        kAddress = 5
    };

    TC3_3_1_XTX(int a, int b, std::vector<std::string> prerequisites);

    std::uint32_t GetResultType() const override;
    int Prepare(TestCaseResultBase& result) override;
    int Run(TestCaseResultBase& result) override;
    void Finish() override;
    std::uint32_t OnFrameReceived(tPlkFrame* frame) override;
    std::uint32_t OnFrameTransmit(tPlkFrame* frame) override;

private:
    // Sets the hook up, requests NMTStopNode when the rewrite needs one and
    // waits for the hook's test event; 0 when the state can be judged.
    int Manipulate(const char* requestLine, const char* waitLine);

    const int m_a;
    const int m_b;
    std::atomic<int> m_mode{kIdle};
    std::atomic<int> m_socCountdown{0};
    std::atomic<int> m_soaCountdown{0};
    std::atomic<const std::uint8_t*> m_mac{nullptr};
    std::atomic<std::uint8_t> m_nodeId{0};
};

} // namespace Quarvel
