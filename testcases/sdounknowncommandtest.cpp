// The undefined SDO-command test: the one-frame rewrite to command 0x42 and
// the judgement of the abort code the MN's SDO client hands back.
#include "testcases/sdounknowncommandtest.h"

#include <cstring>

#include "engine/stackport.h"
#include "result/convert.h"
#include "result/errorcatalogue.h"
#include "result/resultclasses.h"
#include "result/resulttypes.h"
#include "result/testerror.h"
#include "stack/common/debugstr.h"
#include "stack/common/sdodefs.h"
#include "stack/os/edrvraw.h"
#include "testcases/sdoniltest.h"

namespace Quarvel
{

namespace
{

// Command id of the MN's read request; only a frame carrying it is rewritten.
constexpr std::uint8_t kReadByIndex = 0x02;
constexpr std::uint8_t kUndefinedCommand = 0x42;
// The read's target index; the device never receives this request as a read, because its command
// is rewritten on the wire.
constexpr std::uint16_t kDummyIndex = 0x03E8;
constexpr int kReadWaitMs = 40000;

std::string Code(std::uint32_t code)
{
    return Convert::ValueToHex(code, 4);
}

} // namespace

TC3_2_6T10::TC3_2_6T10(std::string id, std::vector<std::string> prerequisites)
    : TestCaseBase(std::move(id), std::move(prerequisites))
{
}

std::uint32_t TC3_2_6T10::GetResultType() const
{
    return RESULT_TYPE_GENERIC;
}

int TC3_2_6T10::Prepare(TestCaseResultBase& /*result*/)
{
    return TC_RET_OK;
}

void TC3_2_6T10::Finish()
{
    DetachEdrvCallbacks();
}

std::uint32_t TC3_2_6T10::OnFrameReceived(tPlkFrame* /*frame*/)
{
    return kEdrvRawSend;
}

std::uint32_t TC3_2_6T10::OnFrameTransmit(tPlkFrame* frame)
{
    // Acts only while armed and only on the MN's read command; every other frame, and every frame
    // after the first rewrite, goes out unchanged.
    auto* b = reinterpret_cast<std::uint8_t*>(frame);
    if (m_state.load() != 1 || !IsMnSdoCommand(b, kReadByIndex))
        return kEdrvRawSend;
    LogDebug::Log(kLogTcxMsg, "manipulate command to 0x42 (%d)", static_cast<int>(m_stack->GetFrameCount()));
    b[25] = kUndefinedCommand;
    // Seven bytes from offset 30 are overwritten with the letters of "INVALID"; no terminating
    // zero is copied.
    std::memcpy(b + 30, "INVALID", 7);
    TestEvent(1);
    // Clearing the filter and dropping the state to idle lets the device's answer pass untouched,
    // and the state check keeps a second matching frame from being rewritten.
    SetFilter(0);
    m_state.store(0);
    return kEdrvRawSend;
}

int TC3_2_6T10::Run(TestCaseResultBase& result)
{
    Log(LogTestLevel::INFO, kLogTcxMsg, "request SDO transfer => manipulated to non-existing commands (0x42)");
    // The UDP variant stops before the hook is armed, so no frame is ever rewritten for it.
    if (GetSDOType() == kSdoTypeUdp)
    {
        LogDebug::Log(kLogTcxErr, "Not supported by MN");
        return TC_RET_INTERNAL_ERROR;
    }
    // Armed before the callbacks attach, so the first matching frame after the attach is
    // rewritten.
    m_state.store(1);
    AttachEdrvCallbacks(kEdrvRawFilterAsnd);
    std::uint8_t buffer[4] = {};
    std::uint32_t readSize = 0;
    std::uint32_t abortCode = 0;
    const int status = WaitOnReadSDOObject(kDummyIndex, 0x00, kSdoTypeAsnd, buffer, sizeof(buffer), readSize,
                                           abortCode, kDutNodeId, nullptr, true, nullptr, kReadWaitMs);
    // TC_RET_FAILED from the read is recorded as F1; other non-OK statuses are passed up without a
    // record.
    if (status == TC_RET_FAILED)
    {
        Log(LogTestLevel::FATAL, kLogTcxErr, "WaitOnReadSDOObject error");
        ErrorDescription* d = result.AddError("E3_2_6_T10_F1")->Add(FATAL, ERR_TC_3_2_6_T10_F1);
        Log(LogTestLevel::FATAL, kLogTcxErr, d->GetDescription());
        return TC_RET_FAILED;
    }
    if (status != TC_RET_OK)
    {
        LogDebug::Log(kLogTcxErr, "abort or fatal");
        return status;
    }
    // Passes only on the unknown-command abort code; a code of 0, a read that ended without an
    // abort, fails as well.
    if (abortCode == SDO_AC_UNKNOWN_COMMAND_SPECIFIER)
        return TC_RET_OK;
    ErrorDescription* d = result.AddError("E3_2_6_T10_F3")->Add(FATAL, ERR_TC_3_2_6_T10_F3);
    // Arguments 31 and 32 carry the received code and its text, 33 and 34 the expected code and
    // its text.
    d->SetArgument("{31}", Code(abortCode));
    d->SetArgument("{32}", debugstr_getAbortCodeStr(abortCode));
    d->SetArgument("{33}", Code(SDO_AC_UNKNOWN_COMMAND_SPECIFIER));
    d->SetArgument("{34}", debugstr_getAbortCodeStr(SDO_AC_UNKNOWN_COMMAND_SPECIFIER));
    // Only a GenericResult takes the context variable; with any other result object the code
    // appears only in the description arguments.
    if (auto* generic = dynamic_cast<GenericResult*>(&result))
        generic->AddContextVariable("Abortcode", Code(abortCode));
    Log(LogTestLevel::FATAL, kLogTcxErr, d->GetDescription());
    // The FATAL error alone makes the verdict.
    return TC_RET_OK;
}

} // namespace Quarvel
