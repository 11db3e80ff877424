// The IdentResponse test: reset of the MN, the device's first IdentResponse
// caught and kept, and the field-by-field judgement.
//
// The judgement reads the kept frame by byte offsets (little-endian), never
// through a cast of the frame, and takes the host name from a terminated
// 33-byte copy; texts of the device go into error arguments with anything
// unprintable written as \xNN, so no report carries raw bytes of the wire.
#include "testcases/identresponsetest.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <sstream>

#include "engine/stackport.h"
#include "foundation/convert.h"
#include "result/errorcatalogue.h"
#include "result/protocolresults.h"
#include "result/resulttypes.h"
#include "result/testcaseresultbase.h"
#include "result/testerror.h"
#include "stack/kernel/edrvraw.h"

namespace Quarvel
{

namespace
{

constexpr char kTestId[] = "Testcase_3_2_1_T1";
constexpr std::uint32_t kIdentResponseMinSize = 176;
constexpr std::size_t kPayload = 18;  // the IdentResponse payload starts here
constexpr std::size_t kHostName = 96;
constexpr std::size_t kHostNameLength = 32;

std::uint32_t Read(const std::uint8_t* b, std::size_t offset, std::uint32_t width)
{
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < width; ++i)
        value |= static_cast<std::uint32_t>(b[offset + i]) << (8 * i);
    return value;
}

// strtol as a 32-bit long: an overflow gives the limit.
std::int32_t ToLong32(const char* text, char** end, int base)
{
    errno = 0;
    const long long value = std::strtoll(text, end, base);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

// A device text for an error argument: printable ASCII as it is.
std::string Printable(const std::string& text)
{
    std::string out;
    for (const unsigned char c : text)
    {
        if (c >= 0x20 && c < 0x7F)
            out += static_cast<char>(c);
        else
        {
            char hex[8];
            std::snprintf(hex, sizeof(hex), "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

} // namespace

TC3_2_1T1::TC3_2_1T1(std::vector<std::string> prerequisites) : TestCaseBase(kTestId, std::move(prerequisites)) {}

std::uint32_t TC3_2_1T1::GetResultType() const
{
    return RESULT_TYPE_IDENT_RESPONSE_CHECK;
}

int TC3_2_1T1::Prepare(TestCaseResultBase& /*result*/)
{
    return RestoreDefaults(false);
}

void TC3_2_1T1::Finish()
{
    DetachEdrvCallbacks();
}

std::uint32_t TC3_2_1T1::OnFrameTransmit(tPlkFrame* /*frame*/)
{
    return kEdrvRawSend;
}

std::uint32_t TC3_2_1T1::OnFrameReceived(tPlkFrame* frame)
{
    const auto* b = reinterpret_cast<const std::uint8_t*>(frame);
    if (b == nullptr || b[16] != kDutNodeId || b[14] != 0x06 || b[17] != 0x01)
        return kEdrvRawSend;
    LogDebug::Log(kLogTcmMsg, "Ident response received");
    // 0: the driver cannot tell; its buffer is zero-filled behind the frame.
    const std::uint32_t size = ReceivedFrameSize();
    if (size != 0 && size < kIdentResponseMinSize)
        m_shortSize.store(size);
    else
        KeepIdentFrame(frame);
    SetFilter(0);
    TestEvent(1);
    return kEdrvRawSend;
}

int TC3_2_1T1::Run(TestCaseResultBase& result)
{
    m_expected = tIdentResponse{};
    m_shortSize.store(0);
    ClearIdentFrame();
    AttachEdrvCallbacks(kEdrvRawFilterSoa | kEdrvRawFilterAsnd);
    Log(LogTestLevel::INFO, "Wait for MS_PRE_OPERATION_1 (counter:%d)", static_cast<int>(m_stack->GetFrameCount()));
    int status = TransitStateWithEvent(kNmtEventSwReset, kNmtGsInitialising);
    if (status == TC_RET_USER_ABORT || status == TC_RET_INTERNAL_ERROR)
        return status;
    status = TransitStateWithEvent(kNmtEventTimerMsPreOp1, kNmtMsPreOperational1);
    if (status == TC_RET_USER_ABORT || status == TC_RET_INTERNAL_ERROR)
        return status;
    Log(LogTestLevel::INFO, "MN reached MS_PRE_OPERATION_1 (counter:%d)", static_cast<int>(m_stack->GetFrameCount()));
    Log(LogTestLevel::INFO, "Wait for IdentResponse");

    int value = 0;
    status = WaitOnTestEvent(value, static_cast<int>(GetDeviceResetTimeout()));
    if (status == TC_RET_FAILED)
    {
        ClearIdentFrame();
        ErrorDescription* description = result.AddError(GetErrorLabel("F1"))->Add(FATAL, ERR_TC_3_2_1_T1_F1);
        Log(LogTestLevel::FATAL, kLogTcxErr, description->GetDescription());
        return TC_RET_FAILED;
    }
    if (status != TC_RET_OK)
    {
        Log(LogTestLevel::FATAL, kLogTcxErr, "Wait failed with %d", status);
        return status;
    }
    Log(LogTestLevel::INFO, "IdentResponse received");
    if (const std::uint32_t shortSize = m_shortSize.load(); shortSize != 0)
    {
        ClearIdentFrame();
        UnexpectedError(result, "IdentResponse of " + std::to_string(shortSize)
                                    + " bytes, shorter than 176: not judged");
        return TC_RET_OK;
    }
    const bool passed = JudgeIdentResponse(result);
    Log(LogTestLevel::INFO, "IdentResponse evaluated (%serrors were found)", passed ? "No " : "");
    return TC_RET_OK;
}

void TC3_2_1T1::FieldError(TestCaseResultBase& result, const char* label, const char* name, std::uint32_t received,
                           std::uint32_t expected, std::uint32_t width)
{
    ErrorDescription* d = result.AddError(GetErrorLabel(label))->Add(FATAL, ERR_TC_3_2_1_T1_Fxn);
    d->SetArgument("{0}", name);
    d->SetArgument("{3}", Convert::ValueToHex(received, width));
    d->SetArgument("{1}", std::to_string(received));
    d->SetArgument("{4}", Convert::ValueToHex(expected, width));
    d->SetArgument("{2}", std::to_string(expected));
    Log(LogTestLevel::FATAL, kLogTcxErr, d->GetDescription());
}

bool TC3_2_1T1::JudgeIdentResponse(TestCaseResultBase& result)
{
    const auto* b = reinterpret_cast<const std::uint8_t*>(GetIdentFrameHdl());
    bool passed = true;
    const auto missing = [this](LogTestLevel level, LogDebug::LogLevel debugLevel, const char* line) {
        Log(level, debugLevel, line);
    };
    // One numeric field: expected value into the record, then the check.
    const auto check = [&](const char* label, const char* name, std::size_t offset, std::uint32_t width,
                           std::uint32_t expected, bool extraFailure) {
        const std::uint32_t received = Read(b, offset, width);
        if (received != expected || extraFailure)
        {
            passed = false;
            FieldError(result, label, name, received, expected, width);
        }
    };
    std::uint32_t value = 0;

    m_expected.nmtStatus = 0x1D;
    check("F2", "stat", 20, 1, 0x1D, false);

    if (GetOBDDefaultValue("1F83", value))
    {
        m_expected.powerlinkProfileVersion = static_cast<std::uint8_t>(value);
        check("F3", "eplv", 22, 1, value & 0xFF, false);
    }
    else
        missing(LogTestLevel::FATAL, kLogTcxErr, "Unable to read Object 1F83 from XDD");

    if (GetOBDDefaultValue("1F82", value))
    {
        m_expected.featureFlags = value;
        const std::uint32_t received = Read(b, 24, 4);
        if (received != value)
        {
            passed = false;
            ErrorDescription* d = result.AddError(GetErrorLabel("F4"))->Add(FATAL, ERR_TC_3_2_1_T1_F4);
            d->SetArgument("{0}", "feat");
            d->SetArgument("{3}", Convert::ValueToHex(received, 4));
            d->SetArgument("{4}", Convert::ValueToHex(value, 4));
            Log(LogTestLevel::FATAL, kLogTcxErr, d->GetDescription());
        }
    }
    else
        missing(LogTestLevel::FATAL, kLogTcxErr, "Unable to read Object 1F82 from XDD");

    if (GetOBDDefaultSubValue("1F98", "08", value))
    {
        m_expected.mtu = static_cast<std::uint16_t>(value);
        const std::uint32_t mtu = Read(b, 28, 2);
        check("F5", "mtu", 28, 2, value & 0xFFFF, mtu < 300 || mtu > 1500);
    }
    else
        missing(LogTestLevel::FATAL, kLogTcxErr, "Unable to read Object 1F98.08 from XDD");

    if (GetOBDDefaultSubValue("1F98", "04", value))
    {
        m_expected.pollInSize = static_cast<std::uint16_t>(value);
        check("F6", "pis", 30, 2, value & 0xFFFF, Read(b, 30, 2) < 36);
    }
    else
        missing(LogTestLevel::FATAL, kLogTcxErr, "Unable to read Object 1F98.04 from XDD");

    if (GetOBDDefaultSubValue("1F98", "05", value))
    {
        m_expected.pollOutSize = static_cast<std::uint16_t>(value);
        check("F7", "pos", 32, 2, value & 0xFFFF, Read(b, 32, 2) < 36);
    }
    else
        missing(LogTestLevel::WARN, kLogTcxErr, "Unable to read Object 1F98.05 from XDD");

    if (GetOBDDefaultSubValue("1F98", "03", value))
    {
        m_expected.responseTime = value;
        check("F8", "rst", 34, 4, value, false);
    }
    else
        missing(LogTestLevel::WARN, kLogTcxWrn, "Unable to read Object 1F98.03 from XDD");

    if (GetOBDDefaultValue("1000", value))
    {
        m_expected.deviceType = value;
        check("F9", "dt", 40, 4, value, false);
    }
    else
        missing(LogTestLevel::WARN, kLogTcxWrn, "Unable to read value of Object 1000 from XDD");

    if (GetOBDDefaultSubValue("1018", "01", value))
    {
        m_expected.vendorId = value;
        check("F10", "vid", 44, 4, value, false);
    }
    else
        missing(LogTestLevel::WARN, kLogTcxWrn, "Unable to read Object 1018.01 from XDD");

    if (GetOBDDefaultSubValue("1018", "02", value))
    {
        m_expected.productCode = value;
        check("F11", "prdc", 48, 4, value, false);
    }
    else
        missing(LogTestLevel::FATAL, kLogTcxErr, "Unable to read Object 1018.02 from XDD");

    if (GetOBDDefaultSubValue("1018", "03", value))
    {
        m_expected.revisionNumber = value;
        check("F12", "rno", 52, 4, value, false);
    }
    else
        missing(LogTestLevel::FATAL, kLogTcxErr, "Unable to read Object 1018.03 from XDD");

    m_expected.verifyConfigurationDate = 0;
    check("F14", "vcd", 68, 4, 0, false);
    m_expected.verifyConfigurationTime = 0;
    check("F14", "vct", 72, 4, 0, false);
    m_expected.ipAddress = 0xC0A86401;
    check("F16", "ipa", 84, 4, 0xC0A86401, false);
    m_expected.subnetMask = 0xFFFFFF00;
    check("F17", "snm", 88, 4, 0xFFFFFF00, false);

    // Host name: a terminated copy, whatever the device sent.
    char hostName[kHostNameLength + 1] = {};
    std::memcpy(hostName, b + kHostName, kHostNameLength);
    const std::string received(hostName);
    std::string expectedText;
    bool hostNameFailed = false;
    std::string expectedArgument;
    if (GetOBDDefaultString("1F9A", expectedText) && !expectedText.empty())
    {
        std::memset(m_expected.sHostName, 0, sizeof(m_expected.sHostName));
        std::memcpy(m_expected.sHostName, expectedText.data(), std::min<std::size_t>(expectedText.size(), 31));
        hostNameFailed = received != expectedText;
        expectedArgument = expectedText;
    }
    else
    {
        const std::string vendorText = GetVendorId();
        std::istringstream in(vendorText);
        in.imbue(std::locale::classic());
        long long vendorNumber = 0;
        if (!(in >> vendorNumber))
            vendorNumber = 0;
        vendorNumber = std::max<long long>(INT32_MIN, std::min<long long>(INT32_MAX, vendorNumber));
        std::int32_t node = 0;
        std::int32_t vendor = 0;
        const bool parsed = GetNodeIDandVendorIDfromHostname(hostName, received.size(), node, vendor);
        hostNameFailed = !parsed || (node != 1 && vendor != vendorNumber);
        expectedArgument = "1-" + vendorText;
    }
    if (hostNameFailed)
    {
        passed = false;
        ErrorDescription* d = result.AddError(GetErrorLabel("F18"))->Add(FATAL, ERR_TC_3_2_1_T1_Fxs);
        d->SetArgument("{0}", "hn");
        d->SetArgument("{5}", Printable(received));
        d->SetArgument("{6}", Printable(expectedArgument));
        Log(LogTestLevel::FATAL, kLogTcxErr, d->GetDescription());
    }

    if (!result.errors.empty())
    {
        if (auto* identResult = dynamic_cast<IdentResponseCheckResult*>(&result))
        {
            tIdentResponse receivedRecord{};
            std::memcpy(&receivedRecord, b + kPayload, sizeof(receivedRecord));
            identResult->AddInfo(&receivedRecord, &m_expected);
        }
    }
    return passed;
}

bool TC3_2_1T1::GetNodeIDandVendorIDfromHostname(const char* text, std::size_t length, std::int32_t& nodeId,
                                                 std::int32_t& vendorId)
{
    if (text == nullptr)
        return false;
    char* end = nullptr;
    const std::int32_t node = ToLong32(text, &end, 0);
    if (end == nullptr || *end != '-')
        return false;
    const char* vendorStart = end + 1;
    const char* const limit = text + length;
    std::int32_t vendor = ToLong32(vendorStart, &end, 0);
    if (*end != '\0' && end != limit)
    {
        vendor = ToLong32(vendorStart, &end, 16);
        if (*end != '\0' && end != limit)
            return false;
    }
    nodeId = node;
    vendorId = vendor;
    return true;
}

} // namespace Quarvel
