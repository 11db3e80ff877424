// The invalid-frame tests: the rewriting transmit hook and the verdict on
// the MN's view of the device afterwards.
//
// Every frame is still sent; the hook only rewrites bytes of the MN's own
// frame in place. The verdict reads the MN's record of the device's state,
// so it sees what the device did only where the MN still watches it (after a
// command the MN addressed to the device).
#include "testcases/invalidframetest.h"

#include <cstring>

#include "engine/stackport.h"
#include "result/convert.h"
#include "result/errorcatalogue.h"
#include "result/resulttypes.h"
#include "result/testcaseresultbase.h"
#include "result/testerror.h"
#include "stack/os/edrvraw.h"

namespace Quarvel
{

namespace
{

// Frame bytes the hook reads and writes.
constexpr std::size_t kMessageTypeByte = 14;
// Byte offsets into the raw frame the hook rewrites in place. The address cases also overwrite
// bytes 0..5 (the destination MAC) by memcpy, next to the destination node byte here.
constexpr std::size_t kDestination = 15;
constexpr std::size_t kSource = 16;
constexpr std::size_t kServiceId = 17;
constexpr std::size_t kCommandId = 18;
constexpr std::size_t kRequestedService = 20;
constexpr std::size_t kRequestedTarget = 21;

// Message type and service values the hook compares against bytes 14 and 17 to find the MN's SoA
// or its NMTStopNode.
constexpr std::uint8_t kTypeSoa = 0x05;
constexpr std::uint8_t kTypeAsnd = 0x06;
constexpr std::uint8_t kServiceNmtCommand = 0x04;
constexpr std::uint8_t kNmtStopNode = 0x22;
// The values the hook writes, so the device receives a frame with an undefined message type or
// service.
constexpr std::uint8_t kUndefinedType = 0x7F;
constexpr std::uint8_t kUndefinedService = 0x9F;

// Countdown trace for the SoC count. A countdown stored as 10 ends on the SoC that finds it at 0,
// since fetch_sub returns the old value and only old-1 < 0 ends it. That is the eleventh SoC after
// the rewrite, and 20 gives the twenty-first. kSoaCountdown 10 rewrites exactly ten SoAs: the
// tenth finds old value 1, and 1-1 <= 0 switches to counting.
constexpr int kSocCountdown = 10;
constexpr int kSocCountdownSoa = 20;
constexpr int kSoaCountdown = 10;
// Timeout for WaitOnTestEvent in Manipulate, in milliseconds.
constexpr int kWaitMs = 10000;
// State words compared with GetCNState after the wait; the low byte 0xFD of kOperational is the
// state Prepare asks for.
constexpr std::uint16_t kOperational = 0x01FD;
constexpr std::uint16_t kStopped = 0x014D;

// The destination MACs the address cases write over bytes 0..5 of the NMTStopNode.
const std::uint8_t s_multimac[6] = {0x01, 0x11, 0x1E, 0x00, 0x00, 0x04};
const std::uint8_t s_brdmac[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const std::uint8_t s_foreign[6] = {0x00, 0x01, 0x01, 0x01, 0x01, 0x01};

// The addressing tests of chapter part 4: where the NMTStopNode goes and
// whether the device must obey it.
struct AddressCase
{
    // Test number, matched against m_b by AddressCaseOf.
    int b;
    // Copied over the frame's first six bytes by the kAddress hook.
    const std::uint8_t* mac;
    // Written into the destination byte, kDestination.
    std::uint8_t nodeId;
    // True when the device must end in kStopped, false when it must stay in kOperational.
    bool mustStop;
};
// Numbers 3 and 8 have no row, so Run reports an internal error for them. Rows with node 1 or 0xFF
// under the multicast or broadcast MAC must stop the device; node 0xEF, or the foreign MAC, must
// not.
const AddressCase kAddressCases[] = {
    {1, s_multimac, 1, true},   {2, s_multimac, 0xFF, true},  {4, s_brdmac, 1, true},      {5, s_brdmac, 0xFF, true},
    {6, s_brdmac, 0xEF, false}, {7, s_multimac, 0xEF, false}, {9, s_foreign, 0xEF, false}, {10, s_foreign, 1, false},
};

// Linear search of the table; nullptr when no row has this number.
const AddressCase* AddressCaseOf(int b)
{
    for (const AddressCase& c : kAddressCases)
        if (c.b == b)
            return &c;
    return nullptr;
}

// Matches only an ASnd NMT command with the StopNode id sent from the MN's node. Three hook modes
// use it to pick out that single frame among the ASnds the filter passes.
bool IsMnStopNode(const std::uint8_t* f)
{
    return f[kSource] == kMnNodeId && f[kMessageTypeByte] == kTypeAsnd && f[kServiceId] == kServiceNmtCommand &&
           f[kCommandId] == kNmtStopNode;
}

std::string StateHex(std::uint16_t state)
{
    // Two-byte hex text for the state arguments of the error descriptions.
    return Convert::ValueToHex(state, 2);
}

} // namespace

// The id is built from both numbers, for example a=3, b=2 gives "Testcase_3_3_1_3_T2".
TC3_3_1_XTX::TC3_3_1_XTX(int a, int b, std::vector<std::string> prerequisites)
    : TestCaseBase("Testcase_3_3_1_" + std::to_string(a) + "_T" + std::to_string(b), std::move(prerequisites)), m_a(a),
      m_b(b)
{
}

std::uint32_t TC3_3_1_XTX::GetResultType() const
{
    return RESULT_TYPE_DEFAULT;
}

int TC3_3_1_XTX::Prepare(TestCaseResultBase& /*result*/)
{
    // Both MN and device start from the state whose low byte matches kOperational, which Run
    // requires the device to keep or leave.
    return SetToPreConditionState(0xFD, 0xFD, false);
}

void TC3_3_1_XTX::Finish()
{
    // Removes the hooks that Manipulate attached.
    DetachEdrvCallbacks();
}

std::uint32_t TC3_3_1_XTX::OnFrameReceived(tPlkFrame* /*frame*/)
{
    // Received frames pass through untouched; only transmitted frames are rewritten.
    return kEdrvRawSend;
}

// Called for each transmitted frame that passes the current filter. It rewrites the frame in place
// and always lets it go out.
std::uint32_t TC3_3_1_XTX::OnFrameTransmit(tPlkFrame* frame)
{
    auto* f = reinterpret_cast<std::uint8_t*>(frame);
    // Frame count, used only in the log lines.
    const auto frames = [this] { return static_cast<int>(m_stack->GetFrameCount()); };
    // Switches from rewriting to counting and narrows the filter to SoCs. The kCountSoc case does
    // not check the frame type, so it relies on this filter.
    const auto countSocs = [this]
    {
        m_mode.store(kCountSoc);
        SetFilter(kEdrvRawFilterSoc);
    };
    switch (m_mode.load())
    {
        // Only one StopNode is rewritten, because countSocs changes the mode right after it.
        case kMessageType:
            if (!IsMnStopNode(f))
                break;
            LogDebug::Log(kLogTcxMsg, "NmtCmdStopNode received => manipulate messageType: (%d)", frames());
            f[kMessageTypeByte] = kUndefinedType;
            countSocs();
            break;
        case kSoaService:
            if (f[kSource] != kMnNodeId || f[kMessageTypeByte] != kTypeSoa)
                break;
            LogDebug::Log(kLogTcxMsg, "SOA received => manipulate RequestServiceID and target : (%d)", frames());
            f[kRequestedService] = kUndefinedService;
            f[kRequestedTarget] = kDutNodeId;
            // The countdown is decremented only here, so one SoA per call is counted.
            if (m_soaCountdown.fetch_sub(1) - 1 <= 0)
                countSocs();
            break;
        case kAsndService:
            if (!IsMnStopNode(f))
                break;
            LogDebug::Log(kLogTcxMsg, "NmtCmdStopNode received => manipulate serviceID: (%d)", frames());
            f[kServiceId] = kUndefinedService;
            countSocs();
            break;
        case kCountSoc:
            if (m_socCountdown.fetch_sub(1) - 1 >= 0)
                break;
            // The hook goes idle and passes no further frames before the event reaches the test
            // thread, so later frames are left alone.
            m_mode.store(kIdle);
            SetFilter(0);
            LogDebug::Log(kLogTcxMsg, "Last SOC received(%d)", frames());
            TestEvent(1);
            break;
        case kAddress:
            if (!IsMnStopNode(f))
                break;
            LogDebug::Log(kLogTcxMsg, "NmtCmdStopNode received => MAC and NodeID (%d)", frames());
            // Replaces the destination MAC and node so the StopNode goes to the case's address
            // instead of the device.
            std::memcpy(f, m_mac.load(), 6);
            f[kDestination] = m_nodeId.load();
            countSocs();
            break;
        default:
            break;
    }
    return kEdrvRawSend;
}

int TC3_3_1_XTX::Manipulate(const char* requestLine, const char* waitLine)
{
    // The filter follows the mode already stored by Run: SoAs for kSoaService, ASnds for every
    // other mode. Run must therefore set the mode before calling this.
    AttachEdrvCallbacks(m_mode.load() == kSoaService ? kEdrvRawFilterSoa : kEdrvRawFilterAsnd);
    // With no request line, no command is sent; the SoA case rewrites the SoAs the MN sends on its
    // own.
    if (requestLine != nullptr)
    {
        Log(LogTestLevel::INFO, kLogTcxMsg, requestLine);
        const int status = NMTCommandReqEx(kNmtStopNode, kDutNodeId, nullptr, 0, false, nullptr);
        // Abort and internal error pass through unchanged; any other failure to request becomes an
        // internal error.
        if (status == TC_RET_USER_ABORT || status == TC_RET_INTERNAL_ERROR)
            return status;
        if (status != TC_RET_OK)
        {
            LogDebug::Log(kLogTcxErr, "Failed to request Nmt Command");
            return TC_RET_INTERNAL_ERROR;
        }
    }
    Log(LogTestLevel::INFO, kLogTcxMsg, waitLine);
    int value = 0;
    const int status = WaitOnTestEvent(value, kWaitMs);
    // A failed wait is an internal error; any other status goes back to Run, which judges only on
    // TC_RET_OK.
    if (status == TC_RET_FAILED)
    {
        LogDebug::Log(kLogTcxErr, "Failed to wait for SOCs");
        return TC_RET_INTERNAL_ERROR;
    }
    return status;
}

int TC3_3_1_XTX::Run(TestCaseResultBase& result)
{
    int status = TC_RET_OK;
    if (m_a == 3)
    {
        const ResultDescriptionFormatString* text = nullptr;
        if (m_b == 1 || m_b == 3)
        {
            // Test 1 rewrites the message type and test 3 the ASnd service; both wait for the same
            // eleven SoCs.
            m_mode.store(m_b == 1 ? kMessageType : kAsndService);
            m_socCountdown.store(kSocCountdown);
            status = Manipulate(m_b == 1 ? "Request Nmt Cmd and manipulate the message type"
                                         : "Request Nmt Cmd and manipulate the ServiceID to 0x9F",
                                "Wait for 10 SOCs");
            text = m_b == 1 ? &ERR_TC_3_3_1_3T1_F1 : &ERR_TC_3_3_1_3T3_F1;
        }
        else if (m_b == 2)
        {
            m_mode.store(kSoaService);
            m_socCountdown.store(kSocCountdownSoa);
            m_soaCountdown.store(kSoaCountdown);
            Log(LogTestLevel::INFO, kLogTcxMsg, "Manipulate 10 SoA frames to use RequestedServiceID 0x9F");
            status = Manipulate(nullptr, "Wait for 20 SOCs");
            text = &ERR_TC_3_3_1_3T2_F1;
        }
        else
        {
            LogDebug::Log(kLogTcxErr, "Unknown Testcase");
            return TC_RET_INTERNAL_ERROR;
        }
        if (status != TC_RET_OK)
            return status;
        const std::uint16_t state = GetCNState();
        // An undefined frame must be ignored, so any state other than OPERATIONAL is recorded as
        // F1.
        if (state != kOperational)
        {
            ErrorDescription* d = result.AddError(GetErrorLabel("F1"))->Add(FATAL, *text);
            d->SetArgument("{3}", StateHex(state));
            d->SetArgument("{4}", StateHex(kOperational));
            Log(LogTestLevel::FATAL, kLogTcxErr, d->GetDescription());
        }
        return TC_RET_OK;
    }
    if (m_a != 4)
    {
        LogDebug::Log(kLogTcxErr, "Unknown chapter");
        return TC_RET_INTERNAL_ERROR;
    }
    const AddressCase* c = AddressCaseOf(m_b);
    if (c == nullptr)
    {
        LogDebug::Log(kLogTcxErr, "Unknown testcase");
        return TC_RET_INTERNAL_ERROR;
    }
    m_mac.store(c->mac);
    m_nodeId.store(c->nodeId);
    m_mode.store(kAddress);
    m_socCountdown.store(kSocCountdown);
    status = Manipulate("Request kNmtCmdStopNode", "Wait for at least 2xNMT_STATE_TOLERANCE");
    if (status != TC_RET_OK)
        return status;
    Log(LogTestLevel::INFO, kLogTcxMsg, "Check current CN State");
    const std::uint16_t state = GetCNState();
    ErrorDescription* d = nullptr;
    // The checks run in order. A case that must stop fails F1 unless the device is stopped. A case
    // that must not stop fails F1 when the device stopped, and F2 when it is in any other state
    // that is not OPERATIONAL.
    if (c->mustStop && state != kStopped)
    {
        d = result.AddError(GetErrorLabel("F1"))->Add(FATAL, ERR_TC_3_3_1_4T1_2_F1);
        d->SetArgument("{3}", StateHex(state));
    }
    else if (!c->mustStop && state == kStopped)
    {
        d = result.AddError(GetErrorLabel("F1"))->Add(FATAL, ERR_TC_3_3_1_4T4_10_F1);
        d->SetArgument("{3}", StateHex(kStopped));
    }
    else if (!c->mustStop && state != kOperational)
    {
        d = result.AddError(GetErrorLabel("F2"))->Add(FATAL, ERR_TC_3_3_1_4T4_10_F2);
        d->SetArgument("{3}", StateHex(state));
    }
    // Every error of this chapter names the MAC and node the case wrote.
    if (d != nullptr)
    {
        d->SetArgument("{60}", Convert::MacToString(c->mac));
        d->SetArgument("{61}", Convert::ValueToHex(c->nodeId, 1));
        Log(LogTestLevel::FATAL, kLogTcxErr, d->GetDescription());
    }
    return TC_RET_OK;
}

} // namespace Quarvel
