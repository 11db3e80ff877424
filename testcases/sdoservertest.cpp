// The SDO server tests: the description's "SDOServer" feature and the
// IdentResponse's SDO transport flags.
//
// One row per transport says which flag stands for it and how a missing one
// is recorded: SDO by ASnd is required (FATAL, failed), UDP and PDO are
// optional (INFO, not supported).
#include "testcases/sdoservertest.h"

#include <map>

#include "result/errorcatalogue.h"
#include "result/resulttypes.h"
#include "result/testcaseresultbase.h"
#include "result/testerror.h"

namespace Quarvel
{

namespace
{

// Frame offset of the IdentResponse's 32-bit little-endian feature flags that Run reads.
constexpr std::size_t kFeatureFlags = 24;  // IdentResponse frame offset, 32 bits little-endian

// One row per transport: the feature flag that stands for it and everything needed to record its
// absence, from the error id through the log levels to the status Run returns.
struct Transport
{
    std::uint32_t sdoType;
    std::uint32_t flag;
    const char* errorId;
    const ResultDescriptionFormatString& error;
    Severity severity;
    LogTestLevel level;
    LogDebug::LogLevel debugLevel;
    int status;
};

// Each SDO type appears in exactly one row, so the row order does not change which row Run picks.
const Transport kTransports[] = {
    {kSdoTypeUdp, 0x02, "E3_2_6_T2_2_F1", ERR_TC_3_2_6_T2_2_F1, INFO, LogTestLevel::INFO, kLogTcxMsg,
     TC_RET_NOT_SUPPORTED},
    {kSdoTypeAsnd, 0x04, "E3_2_6_T2_1_F1", ERR_TC_3_2_6_T2_1_F1, FATAL, LogTestLevel::FATAL, kLogTcxErr,
     TC_RET_FAILED},
    {kSdoTypePdo, 0x08, "E3_2_6_T2_3_F1", ERR_TC_3_2_6_T2_3_F1, INFO, LogTestLevel::INFO, kLogTcxMsg,
     TC_RET_NOT_SUPPORTED},
};

} // namespace

TC3_2_6T1::TC3_2_6T1(std::vector<std::string> prerequisites)
    : TestCaseBase("Testcase_3_2_6_T1", std::move(prerequisites))
{
}

std::uint32_t TC3_2_6T1::GetResultType() const
{
    return RESULT_TYPE_DEFAULT;
}

int TC3_2_6T1::Prepare(TestCaseResultBase& /*result*/)
{
    return SetToPreConditionState(0x1D, 0x1D, false);
}

// The feature passes only when present with the exact text "true"; a value such as "TRUE" or "1"
// takes the warning branch and fails like a missing feature.
int TC3_2_6T1::Run(TestCaseResultBase& result)
{
    const std::map<std::string, std::string> features = GetGeneralFeatures();
    const auto found = features.find("SDOServer");
    if (found != features.end() && found->second == "true")
        return TC_RET_OK;
    if (found != features.end())
        Log(LogTestLevel::WARN, kLogTcxWrn, "SDOServer unequal \"true\" %s", found->second.c_str());
    else
        Log(LogTestLevel::WARN, kLogTcxWrn, "Feature SDOServer not found");
    // Both failing branches end here with the same FATAL record, so the warning line above is the
    // only trace of which case occurred.
    ErrorDescription* d = result.AddError("E3_2_6_T1_F1")->Add(FATAL, ERR_TC_3_2_6_T1_F1);
    Log(LogTestLevel::FATAL, kLogTcxErr, d->GetDescription());
    return TC_RET_FAILED;
}

TC3_2_6T2::TC3_2_6T2(std::string id, std::vector<std::string> prerequisites)
    : TestCaseBase(std::move(id), std::move(prerequisites))
{
}

std::uint32_t TC3_2_6T2::GetResultType() const
{
    return RESULT_TYPE_DEFAULT;
}

int TC3_2_6T2::Prepare(TestCaseResultBase& /*result*/)
{
    return TC_RET_OK;
}

int TC3_2_6T2::Run(TestCaseResultBase& result)
{
    Log(LogTestLevel::INFO, kLogTcxMsg, "Evaluate IdentResponse");
    // Without a kept IdentResponse, Run stops here before touching the frame, records nothing
    // itself and returns TC_RET_OK.
    if (!RequireIdentFrame(result))
        return TC_RET_OK;
    const auto* b = reinterpret_cast<const std::uint8_t*>(GetIdentFrameHdl());
    std::uint32_t flags = 0;
    // The four bytes are put together lowest first: bytes 06 00 00 00 give 0x6, which carries the
    // UDP (0x02) and ASnd (0x04) flags but not PDO (0x08).
    for (int i = 0; i < 4; ++i)
        flags |= static_cast<std::uint32_t>(b[kFeatureFlags + i]) << (8 * i);
    Log(LogTestLevel::INFO, kLogTcxMsg, "Features 0x%x", flags);
    for (const Transport& t : kTransports)
    {
        // Only the row of this leaf's transport is judged: a set flag passes, and a clear one
        // records that row's error and returns that row's status.
        if (t.sdoType != GetSDOType())
            continue;
        if ((flags & t.flag) != 0)
            return TC_RET_OK;
        ErrorDescription* d = result.AddError(t.errorId)->Add(t.severity, t.error);
        Log(t.level, t.debugLevel, d->GetDescription());
        return t.status;
    }
    // Reached only when GetSDOType returns a value that has no row in kTransports.
    return UnexpectedError(result, "Unknown SDO transport " + std::to_string(GetSDOType()));
}

TC3_2_6T2_1::TC3_2_6T2_1(std::vector<std::string> prerequisites)
    : TC3_2_6T2("Testcase_3_2_6_T2_1", std::move(prerequisites))
{
}

TC3_2_6T2_2::TC3_2_6T2_2(std::vector<std::string> prerequisites)
    : TC3_2_6T2("Testcase_3_2_6_T2_2", std::move(prerequisites))
{
}

TC3_2_6T2_3::TC3_2_6T2_3(std::vector<std::string> prerequisites)
    : TC3_2_6T2("Testcase_3_2_6_T2_3", std::move(prerequisites))
{
}

} // namespace Quarvel
