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
#include "result/convert.h"
#include "result/errorcatalogue.h"
#include "result/protocolresults.h"
#include "result/resulttypes.h"
#include "result/testcaseresultbase.h"
#include "result/testerror.h"
#include "stack/os/edrvraw.h"

namespace Quarvel
{

namespace
{

constexpr char kTestId[] = "Testcase_3_2_1_T1";
// A received frame shorter than this is reported as unexpected and not judged.
constexpr std::uint32_t kIdentResponseMinSize = 176;
constexpr std::size_t kPayload = 18;  // the IdentResponse payload starts here
// The host name takes bytes 96..127 of the frame.
constexpr std::size_t kHostName = 96;
constexpr std::size_t kHostNameLength = 32;

// Little-endian: bytes {0x01, 0x64, 0xA8, 0xC0} at offset 84 with width 4 give 0xC0A86401.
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
    // strtoll sets end. A value outside int32 but inside long long, such as "0x100000000", returns
    // INT32_MAX.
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
    // Iterates over unsigned char so that bytes from 0x80 up are escaped too; 0x07 becomes "\x07"
    // and 0xC3 becomes "\xc3".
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

// The numeric fields in the order they are judged: frame offset and width,
// where the expected value comes from (a description object, or a fixed
// value), a range the field must keep besides, and the line a missing
// description object leaves.
struct FieldCheck
{
    const char* label;
    const char* name;
    std::size_t offset;
    std::uint32_t width;
    const char* index;     // null: the fixed value
    const char* subIndex;  // null: the object's own default
    std::uint32_t fixed;
    std::uint32_t minimum;
    std::uint32_t maximum;
    LogTestLevel missingLevel;
    LogDebug::LogLevel missingDebugLevel;
    const char* missingLine;
};

// As a maximum it means no upper bound, since no uint32 exceeds it.
constexpr std::uint32_t kAny = 0xFFFFFFFF;
// Offsets are frame-relative; offset - kPayload is the field's place in the expected record, so
// ipa at 84 is byte 66. Rows with a null index compare against their fixed value, which is 0 for
// vcd and vct. F7 to F10 log a missing object only as a warning.
const FieldCheck kFieldChecks[] = {
    {"F2", "stat", 20, 1, nullptr, nullptr, 0x1D, 0, kAny, LogTestLevel::FATAL, kLogTcxErr, ""},
    {"F3", "eplv", 22, 1, "1F83", nullptr, 0, 0, kAny, LogTestLevel::FATAL, kLogTcxErr,
     "Unable to read Object 1F83 from XDD"},
    {"F4", "feat", 24, 4, "1F82", nullptr, 0, 0, kAny, LogTestLevel::FATAL, kLogTcxErr,
     "Unable to read Object 1F82 from XDD"},
    {"F5", "mtu", 28, 2, "1F98", "08", 0, 300, 1500, LogTestLevel::FATAL, kLogTcxErr,
     "Unable to read Object 1F98.08 from XDD"},
    {"F6", "pis", 30, 2, "1F98", "04", 0, 36, kAny, LogTestLevel::FATAL, kLogTcxErr,
     "Unable to read Object 1F98.04 from XDD"},
    {"F7", "pos", 32, 2, "1F98", "05", 0, 36, kAny, LogTestLevel::WARN, kLogTcxErr,
     "Unable to read Object 1F98.05 from XDD"},
    {"F8", "rst", 34, 4, "1F98", "03", 0, 0, kAny, LogTestLevel::WARN, kLogTcxWrn,
     "Unable to read Object 1F98.03 from XDD"},
    {"F9", "dt", 40, 4, "1000", nullptr, 0, 0, kAny, LogTestLevel::WARN, kLogTcxWrn,
     "Unable to read value of Object 1000 from XDD"},
    {"F10", "vid", 44, 4, "1018", "01", 0, 0, kAny, LogTestLevel::WARN, kLogTcxWrn,
     "Unable to read Object 1018.01 from XDD"},
    {"F11", "prdc", 48, 4, "1018", "02", 0, 0, kAny, LogTestLevel::FATAL, kLogTcxErr,
     "Unable to read Object 1018.02 from XDD"},
    {"F12", "rno", 52, 4, "1018", "03", 0, 0, kAny, LogTestLevel::FATAL, kLogTcxErr,
     "Unable to read Object 1018.03 from XDD"},
    {"F14", "vcd", 68, 4, nullptr, nullptr, 0, 0, kAny, LogTestLevel::FATAL, kLogTcxErr, ""},
    {"F14", "vct", 72, 4, nullptr, nullptr, 0, 0, kAny, LogTestLevel::FATAL, kLogTcxErr, ""},
    {"F16", "ipa", 84, 4, nullptr, nullptr, 0xC0A86401, 0, kAny, LogTestLevel::FATAL, kLogTcxErr, ""},
    {"F17", "snm", 88, 4, nullptr, nullptr, 0xFFFFFF00, 0, kAny, LogTestLevel::FATAL, kLogTcxErr, ""},
};

} // namespace

TC3_2_1T1::TC3_2_1T1(std::vector<std::string> prerequisites) : TestCaseBase(kTestId, std::move(prerequisites)) {}

std::uint32_t TC3_2_1T1::GetResultType() const
{
    return RESULT_TYPE_IDENT_RESPONSE_CHECK;
}

int TC3_2_1T1::Prepare(TestCaseResultBase& /*result*/)
{
    // Only restores defaults and returns its status; the MN reset is done in Run.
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
    // Only a frame from the device with byte 14 equal to 0x06 and byte 17 equal to 0x01 is taken;
    // every other frame passes unseen.
    if (b == nullptr || b[16] != kDutNodeId || b[14] != 0x06 || b[17] != 0x01)
        return kEdrvRawSend;
    LogDebug::Log(kLogTcmMsg, "Ident response received");
    // 0: the driver cannot tell; its buffer is zero-filled behind the frame.
    const std::uint32_t size = ReceivedFrameSize();
    // A short frame records only its size and is never kept, so JudgeIdentResponse cannot read
    // past it.
    if (size != 0 && size < kIdentResponseMinSize)
        m_shortSize.store(size);
    else
        KeepIdentFrame(frame);
    // Clearing the filter means only the first matching frame is taken; TestEvent(1) wakes Run's
    // wait.
    SetFilter(0);
    TestEvent(1);
    return kEdrvRawSend;
}

int TC3_2_1T1::Run(TestCaseResultBase& result)
{
    // Clears everything a previous run left before the hook is attached.
    m_expected = tIdentResponse{};
    m_shortSize.store(0);
    ClearIdentFrame();
    AttachEdrvCallbacks(kEdrvRawFilterSoa | kEdrvRawFilterAsnd);
    Log(LogTestLevel::INFO, "Wait for MS_PRE_OPERATION_1 (counter:%d)", static_cast<int>(m_stack->GetFrameCount()));
    // The MN is software-reset and then driven to MS_PRE_OPERATIONAL_1; only the stopping statuses
    // end the test here.
    int status = TransitStateWithEvent(kNmtEventSwReset, kNmtGsInitialising);
    if (status == TC_RET_USER_ABORT || status == TC_RET_INTERNAL_ERROR)
        return status;
    status = TransitStateWithEvent(kNmtEventTimerMsPreOp1, kNmtMsPreOperational1);
    if (status == TC_RET_USER_ABORT || status == TC_RET_INTERNAL_ERROR)
        return status;
    Log(LogTestLevel::INFO, "MN reached MS_PRE_OPERATION_1 (counter:%d)", static_cast<int>(m_stack->GetFrameCount()));
    Log(LogTestLevel::INFO, "Wait for IdentResponse");

    int value = 0;
    {
        // After its reset the IdentResponse is the device's only frame, and
        // none in the reset time-out is this test's own finding (F1).
        const SilenceIsTheTest judged(*this);
        status = WaitOnTestEvent(value, static_cast<int>(GetDeviceResetTimeout()));
    }
    // TC_RET_FAILED from the wait is the time-out; a frame kept too late is discarded before F1 is
    // recorded.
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
    // A short IdentResponse is reported as unexpected, and Run still returns TC_RET_OK because the
    // finding is in the result.
    if (const std::uint32_t shortSize = m_shortSize.load(); shortSize != 0)
    {
        ClearIdentFrame();
        UnexpectedError(result, "IdentResponse of " + std::to_string(shortSize)
                                    + " bytes, shorter than 176: not judged");
        return TC_RET_OK;
    }
    // The verdict lives in the result's errors, so Run returns TC_RET_OK either way.
    const bool passed = JudgeIdentResponse(result);
    Log(LogTestLevel::INFO, "IdentResponse evaluated (%serrors were found)", passed ? "No " : "");
    return TC_RET_OK;
}

void TC3_2_1T1::FieldError(TestCaseResultBase& result, const char* label, const char* name, std::uint32_t received,
                           std::uint32_t expected, std::uint32_t width)
{
    // The received and expected values each appear both in hex and in decimal.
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
    std::uint8_t* expectedBytes = reinterpret_cast<std::uint8_t*>(&m_expected);
    // One numeric field: expected value into the record, then the check.
    const auto check = [&](const FieldCheck& field, std::uint32_t expected) {
        const std::uint32_t received = Read(b, field.offset, field.width);
        for (std::uint32_t i = 0; i < field.width; ++i)
            expectedBytes[field.offset - kPayload + i] = static_cast<std::uint8_t>(expected >> (8 * i));
        // Keeps only the field's width, so a width-1 field compares only the low byte of the
        // expected value.
        if (field.width < 4)
            expected &= (1u << (8 * field.width)) - 1;
        const bool outOfRange = received < field.minimum || received > field.maximum;
        if (received == expected && !outOfRange)
            return;
        passed = false;
        // feat gets its own F4 text with hex arguments only.
        if (std::strcmp(field.label, "F4") != 0)
        {
            FieldError(result, field.label, field.name, received, expected, field.width);
            return;
        }
        ErrorDescription* d = result.AddError(GetErrorLabel("F4"))->Add(FATAL, ERR_TC_3_2_1_T1_F4);
        d->SetArgument("{0}", "feat");
        d->SetArgument("{3}", Convert::ValueToHex(received, 4));
        d->SetArgument("{4}", Convert::ValueToHex(expected, 4));
        Log(LogTestLevel::FATAL, kLogTcxErr, d->GetDescription());
    };
    for (const FieldCheck& field : kFieldChecks)
    {
        std::uint32_t expected = field.fixed;
        if (field.index != nullptr)
        {
            const bool found = field.subIndex != nullptr ? GetOBDDefaultSubValue(field.index, field.subIndex, expected)
                                                         : GetOBDDefaultValue(field.index, expected);
            // A field whose description object is missing is logged and skipped; it leaves the
            // verdict untouched.
            if (!found)
            {
                Log(field.missingLevel, field.missingDebugLevel, field.missingLine);
                continue;
            }
        }
        check(field, expected);
    }

    // Host name: a terminated copy, whatever the device sent.
    char hostName[kHostNameLength + 1] = {};
    // Copies all 32 bytes; the zeroed 33rd byte ends the string, which stops at the first NUL the
    // device sent.
    std::memcpy(hostName, b + kHostName, kHostNameLength);
    const std::string received(hostName);
    std::string expectedText;
    bool hostNameFailed = false;
    std::string expectedArgument;
    // With a non-empty 1F9A default, the whole received name must equal it; the record keeps at
    // most 31 bytes of it.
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
        // The vendor id text is read with the classic locale. Unreadable text gives 0, and the
        // value is clamped to the int32 range.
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
        // The expected argument shows the pattern "1-" followed by the vendor id text.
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

    // The received and expected records are added only when some error was recorded, and only when
    // the result is an IdentResponseCheckResult.
    if (!result.errors.empty())
    {
        if (auto* identResult = dynamic_cast<IdentResponseCheckResult*>(&result))
        {
            tIdentResponse receivedRecord{};
            // The received record is copied byte-wise from the payload start at offset 18.
            std::memcpy(&receivedRecord, b + kPayload, sizeof(receivedRecord));
            identResult->AddInfo(&receivedRecord, &m_expected);
        }
    }
    return passed;
}

// Expects "<node>-<vendor>", each part in base 0 (decimal, 0x hex or leading-0 octal). If the
// vendor part does not end at the NUL or at text + length, it is retried as hex: "1-ABCD" gives
// node 1 and vendor 0xABCD. Outputs are written only on success.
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
