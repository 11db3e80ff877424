// The PRes frame tests (Testcase_3_2_2_T1 to Testcase_3_2_5_T1): the
// device's PollResponse in PRE_OPERATIONAL_2, READY_TO_OPERATE and
// OPERATIONAL, and its silence to a PReq in STOPPED.
//
// The hard decision: the hooks are attached in Run, after the start states
// are reached, since reaching them may restart the MN stack and with it
// clear the driver's hooks. Only a value an event delivered is judged, a
// look-up the test needs that fails is an unexpected error (never a silent
// pass), and a user abort taken by any wait ends the test with status 2.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/testcasebase.h"
#include "result/errorcatalogue.h"
#include "result/protocolresults.h"

namespace Quarvel
{

// What the PRes tests of one NMT state differ in.
struct PResTestRow
{
    const char* id;
    std::uint8_t mnState; // start states
    std::uint8_t cnState;
    std::uint8_t nmtState; // NMTStatus the PRes must carry
    // false: only RD is judged (PRE_OPERATIONAL_2), every field otherwise
    bool allFields;
    bool judgeRd;
    LogDebug::LogLevel hookLevel; // the hooks' debug lines
    LogDebug::LogLevel passLevel; // Run's debug lines
    LogDebug::LogLevel failLevel; // Run's failed look-ups
    const char* sizeLine;
    const char* stateLine;
    bool msPdovToTestLog;
    bool pdovDetailLine;
    // Error labels; rd, src ... stat unused where allFields is false.
    const char* noPres;
    const char* asyncAnswered;
    const char* rd;
    const char* src;
    const char* dest;
    const char* mtyp;
    const char* ms;
    const char* pdov;
    const char* size;
    const char* stat;
    const ResultDescriptionFormatString* noPresText;
    const ResultDescriptionFormatString* asyncAnsweredText;
    const ResultDescriptionFormatString* rdText;
    const ResultDescriptionFormatString* numberText; // src, dest, mtyp, pdov, stat
    const ResultDescriptionFormatString* flagText;   // MS
    const ResultDescriptionFormatString* sizeText;
};

extern const PResTestRow kPResPreOperational2; // Testcase_3_2_2_T1
extern const PResTestRow kPResReadyToOperate;  // Testcase_3_2_3_T1
extern const PResTestRow kPResOperational;     // Testcase_3_2_4_T1

// Shared by the four: hook state, the frame copy, the dummy PReq and the
// decoding of a PRes.
class PResTestBase : public TestCaseBase
{
public:
    PResTestBase(std::string id, std::vector<std::string> prerequisites);

    std::uint32_t GetResultType() const override;
    void Finish() override;

    // The copied PRes as received, beside the expected values.
    static PollResponseInfo Decode(const std::uint8_t* frame, const PResFrameInfo& expected);

protected:
    enum HookState
    {
        HOOK_IDLE = 0,
        HOOK_WAIT_SOC = 1,   // async-only: the SoC the dummy PReq follows
        HOOK_DUMMY_SENT = 2, // any PRes now is unexpected
        HOOK_WAIT_PREQ = 3,  // isochronous: the MN's PReq
        HOOK_WAIT_PRES = 4,
    };
    static constexpr std::size_t kCopySize = 24;

    // Makes the driver's dummy frame a PReq to the device's MAC address
    // (from the kept IdentResponse) and arms the hooks to send it behind
    // the MN's next SoC; false after recording an unexpected error when no
    // IdentResponse was kept in this run.
    bool ArmDummyPReq(TestCaseResultBase& result);
    // The XDD's feature flags; false after recording an unexpected error.
    bool ReadFeatureFlags(TestCaseResultBase& result, std::uint32_t& flags);
    // Copies the frame, closes the filter and posts `value` when the hook
    // state still is `from` (so at most one event per run).
    void Deliver(int from, const tPlkFrame* frame, int value);
    void AddFrames(TestCaseResultBase& result, const PollResponseInfo& info);

    std::atomic<int> m_hookState{HOOK_IDLE};
    std::array<std::uint8_t, kCopySize> m_frame{};
    std::int64_t m_preqSentNs = 0;
};

// PRE_OPERATIONAL_2, READY_TO_OPERATE and OPERATIONAL: one row each.
class PResStateTest : public PResTestBase
{
public:
    PResStateTest(const PResTestRow& row, std::vector<std::string> prerequisites);

    int Prepare(TestCaseResultBase& result) override;
    int Run(TestCaseResultBase& result) override;
    std::uint32_t OnFrameReceived(tPlkFrame* frame) override;
    std::uint32_t OnFrameTransmit(tPlkFrame* frame) override;

private:
    int JudgeAllFields(TestCaseResultBase& result);
    void AddError(TestCaseResultBase& result, const char* label, const ResultDescriptionFormatString& text);
    void NumberError(TestCaseResultBase& result, const char* label, const char* name, std::uint32_t received,
                     std::uint32_t receivedWidth, std::uint32_t expected, std::uint32_t expectedWidth);

    const PResTestRow& m_row;
};

// STOPPED (Testcase_3_2_5_T1): no PRes to the dummy PReq, then a
// StatusResponse that reports STOPPED.
class TC3_2_5T1 : public PResTestBase
{
public:
    explicit TC3_2_5T1(std::vector<std::string> prerequisites);

    int Prepare(TestCaseResultBase& result) override;
    int Run(TestCaseResultBase& result) override;
    std::uint32_t OnFrameReceived(tPlkFrame* frame) override;
    std::uint32_t OnFrameTransmit(tPlkFrame* frame) override;
};

} // namespace Quarvel
