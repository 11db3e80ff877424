// Recording of failed object-dictionary entries and the loop tail shared by
// the read, write and limit tests.
//
// Texts of the device (string values) are put into the arguments through the
// result layer's UTF-8 repair, so the test log, the XML and the HTML report
// all carry the same well-formed text.
#include "testcases/odtestsupport.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "engine/runtimeaccount.h"
#include "engine/testcasebase.h"
#include "result/errorcatalogue.h"
#include "result/errordescription.h"
#include "result/failedodentry.h"
#include "result/resultclasses.h"
#include "result/testerror.h"
#include "stack/common/debugstr.h"

namespace Quarvel
{

namespace
{

constexpr std::uint32_t kMnSdoTimeOut = 0x05040000;  // SDO_AC_TIME_OUT

} // namespace

ErrorDescription* RecordOdError(TestCaseBase& test, SdoTransferResult& result, const char* label,
                                Severity severity, const ResultDescriptionFormatString& constant,
                                const FailedOdEntry& entry, std::uint32_t expectedAbort,
                                std::initializer_list<OdArgument> arguments)
{
    ErrorDescription* description = result.GetAddError(test.GetErrorLabel(label))->AddOdEntry(entry, severity, constant);
    if (expectedAbort != 0)
    {
        char hex[12];
        std::snprintf(hex, sizeof(hex), "%08x", expectedAbort);
        description->SetArgument("{33}", hex);
        description->SetArgument("{34}", debugstr_getAbortCodeStr(expectedAbort));
    }
    for (const OdArgument& argument : arguments)
        description->SetArgument(argument.first, argument.second);
    test.Log(LogTestLevel::FATAL, kLogTcxErr, description->GetDescription());
    return description;
}

int OdTransferStatus(int status, const FailedOdEntry& entry)
{
    if (status == TC_RET_OK && entry.sdoComConState == kSdoComTransferLowerLayerAbort
        && entry.sdoAbortCode == kMnSdoTimeOut)
    {
        LogDebug::Log(kLogTcxErr, "0x%04X:%02X: no answer before the MN's SDO time-out", entry.index,
                      static_cast<unsigned>(entry.subIndex));
        return TC_RET_FAILED;
    }
    return status;
}

SdoTransferResult* AsSdoTransferResult(TestCaseResultBase& result)
{
    auto* sdoResult = dynamic_cast<SdoTransferResult*>(&result);
    if (sdoResult == nullptr)
        LogDebug::Log(kLogTcxErr, "Result of type %u is no SDO transfer result", result.GetType());
    return sdoResult;
}

void FinishOdLoop(TestCaseBase& test)
{
    test.Pause(1000);
    test.ReleaseSdoChannel();
    test.Pause(1000);
}

} // namespace Quarvel
