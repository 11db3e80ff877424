// The cycle-frame loss tests (Testcase_3_3_1_1_T1..T9): the MN's transmit
// hook drops chosen SoC, SoA or PReq frames by a plan, and the device's
// loss-of-frame counters (0x1C0B, 0x1C0C, 0x1C0D), its NMT state and its
// error history are judged afterwards. Nine variants, one class: a negative
// plan that reaches the threshold, a positive one that never does, and one
// with counting switched off.
//
// The hard decision: the plan's queue is handed between the test thread and
// the sending thread by one atomic flag only. The test thread fills the
// queue while the flag says done and no frame reaches the hook; from the
// moment it clears the flag the hook alone consumes the queue, and it sets
// the flag again (release) when the queue runs empty, so the test thread
// reads nothing the hook still writes.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/testcasebase.h"
#include "stack/common/frame.h"

namespace Quarvel
{

// One step of a frame-drop plan: `count` MN frames of message type `type`
// dropped or let through.
struct FrameFilterEntry
{
    bool drop;
    std::int32_t type; // 1 SoC, 3 PReq, 5 SoA
    std::int32_t count;
};

struct FrameDropPlan
{
    std::atomic<bool> done{true};
    std::deque<FrameFilterEntry> queue;
};

class TC3_3_1_1TX : public TestCaseBase
{
public:
    TC3_3_1_1TX(int n, std::vector<std::string> prerequisites);
    ~TC3_3_1_1TX() override;

    std::uint32_t GetResultType() const override;
    int Prepare(TestCaseResultBase& result) override;
    int Run(TestCaseResultBase& result) override;
    void Finish() override;
    std::uint32_t OnFrameReceived(tPlkFrame* frame) override;
    std::uint32_t OnFrameTransmit(tPlkFrame* frame) override;

    // Raw-frame filter bit of a message type (any other type: all five).
    static unsigned int FilterBit(std::int32_t type);

    // Object of a kind for this variant: 1 threshold, 2 threshold counter,
    // 3 cumulative counter, 4 number of history entries, 5 first entry.
    int GetTestSDOInfo(int kind, std::uint16_t& index, std::uint8_t& subIndex, std::uint32_t& size) const;
    // The object of a kind by SDO; an abort fails like a transfer that failed.
    int ReadTestSDO(int kind, std::uint32_t& value);
    int WriteTestSDO(int kind, std::uint32_t value);
    // Runs the queued plan and gives the MN's view of the device afterwards.
    int RunFilterWaitForDoneReturnState(std::uint16_t& state);
    // NMTResetNode, configuration and boot back to OPERATIONAL.
    int PreOP1toOP();
    // Queues the variant's plan (only while the hook sees no frame).
    void AppendPlan();
    bool PlanDone() const { return m_plan->done.load(); }

private:
    // A required step's outcome: -1 to go on, else what Run returns
    // (statuses 2 and 3 as they are, a failure as an unexpected error).
    int Required(TestCaseResultBase& result, int status, const char* text);
    // The history entry at 0x1003/1 of the negative and disabled tests.
    int CheckHistory(TestCaseResultBase& result, bool disabled);
    // F1: the state read against the expected one.
    void StateError(TestCaseResultBase& result, const char* expectedText, std::uint16_t state);
    // F2/F3: a counter read against the expected value.
    void CounterError(TestCaseResultBase& result, const char* label, int kind, std::uint32_t value,
                      std::uint32_t expected);

    const int m_n;
    FrameDropPlan* m_plan;
};

} // namespace Quarvel
