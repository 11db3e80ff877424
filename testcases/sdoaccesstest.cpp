// The SDO access tests: one run over a family's row of constants.
//
// Each transfer is judged the same way: no completion gives the family's
// "no answer" error, a completed transfer with the expected abort code (0
// for a transfer that must succeed) passes, abort code 0 where a refusal was
// due gives the "succeeded" error, any other code the "wrong code" error,
// which names the expected code besides. A failure never ends the test
// early; only a user abort or a transfer that could not start does.
#include "testcases/sdoaccesstest.h"

#include <array>
#include <cstring>

#include "device/odtestobjects.h"
#include "result/convert.h"
#include "result/errorcatalogue.h"
#include "result/failedodentry.h"
#include "result/resultclasses.h"
#include "result/resulttypes.h"
#include "result/testerror.h"
#include "stack/common/debugstr.h"
#include "stack/common/sdodefs.h"

namespace Quarvel
{

struct SdoError
{
    const char* id;
    const ResultDescriptionFormatString* text;  // null: cannot happen in this family
};

struct SdoAccessFamily
{
    std::uint16_t index;
    std::uint8_t subIndex;
    bool read;             // read first (the write follows in every family)
    bool nonExisting;      // the read's log line names a missing object
    std::uint32_t expectedCode;
    bool listEntry;        // the transfers carry the read list's entry
    bool findFirst;        // that entry is looked up before the transport check
    int udpStatus;         // Run's status on UDP, where the MN has no client
    LogDebug::LogLevel udpLevel;
    // [read, write] x [no answer, succeeded, wrong abort code]
    SdoError errors[2][3];
};

namespace
{

constexpr int kReadWaitMs = 40000;
constexpr std::uint32_t kSize = 4;
enum Outcome
{
    NO_ANSWER = 0,
    SUCCEEDED = 1,
    WRONG_CODE = 2
};

const SdoAccessFamily kT3 = {
    0x1006, 0x00, true, false, 0, true, true, TC_RET_NOT_SUPPORTED, kLogTcxWrn,
    {{{"E3_2_6_T3_F1", &ERR_TC_3_2_6_T3_F1}, {nullptr, nullptr}, {"E3_2_6_T3_F2", &ERR_TC_3_2_6_T3_F2}},
     {{"E3_2_6_T3_F3", &ERR_TC_3_2_6_T3_F3}, {nullptr, nullptr}, {"E3_2_6_T3_F4", &ERR_TC_3_2_6_T3_F4}}}};
const SdoAccessFamily kT4 = {
    0x1012, 0x00, true, true, SDO_AC_OBJECT_NOT_EXIST, false, false, TC_RET_INTERNAL_ERROR, kLogTcxErr,
    {{{"E3_2_6_T4_F1", &ERR_TC_3_2_6_T4_F1}, {"E3_2_6_T4_F2", &ERR_TC_3_2_6_T4_F2},
      {"E3_2_6_T4_F3", &ERR_TC_3_2_6_T4_F3}},
     {{"E3_2_6_T4_F4", &ERR_TC_3_2_6_T4_F4}, {"E3_2_6_T4_F5", &ERR_TC_3_2_6_T4_F5},
      {"E3_2_6_T4_F6", &ERR_TC_3_2_6_T4_F6}}}};
const SdoAccessFamily kT5 = {
    0x1000, 0x42, true, true, SDO_AC_SUB_INDEX_NOT_EXIST, false, false, TC_RET_INTERNAL_ERROR, kLogTcxErr,
    {{{"E3_2_6_T5_F1", &ERR_TC_3_2_6_T5_F1}, {"E3_2_6_T5_F2", &ERR_TC_3_2_6_T5_F2},
      {"E3_2_6_T5_F3", &ERR_TC_3_2_6_T5_F3}},
     {{"E3_2_6_T5_F4", &ERR_TC_3_2_6_T5_F4}, {"E3_2_6_T5_F5", &ERR_TC_3_2_6_T5_F5},
      {"E3_2_6_T5_F6", &ERR_TC_3_2_6_T5_F6}}}};
const SdoAccessFamily kT6 = {
    0x1000, 0x00, false, false, SDO_AC_WRITE_TO_READ_ONLY_OBJ, true, false, TC_RET_INTERNAL_ERROR, kLogTcxErr,
    {{{nullptr, nullptr}, {nullptr, nullptr}, {nullptr, nullptr}},
     {{"E3_2_6_T6_F1", &ERR_TC_3_2_6_T6_F1}, {"E3_2_6_T6_F2", &ERR_TC_3_2_6_T6_F2},
      {"E3_2_6_T6_F3", &ERR_TC_3_2_6_T6_F3}}}};

void PutLittleEndian(std::uint8_t* buffer, std::uint32_t value)
{
    for (std::uint32_t i = 0; i < kSize; ++i)
        buffer[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

const char* SdoTypeName(std::uint32_t sdoType)
{
    switch (sdoType)
    {
        case kSdoTypeUdp: return "UDP";
        case kSdoTypeAsnd: return "ASND";
        case kSdoTypePdo: return "PDO";
        default: return "ERROR";
    }
}

SdoAccessTest::SdoAccessTest(const SdoAccessFamily& family, std::string id, std::vector<std::string> prerequisites)
    : TestCaseBase(std::move(id), std::move(prerequisites)), m_family(family)
{
}

std::uint32_t SdoAccessTest::GetResultType() const
{
    return RESULT_TYPE_SDO_TRANSFER;
}

int SdoAccessTest::Prepare(TestCaseResultBase& /*result*/)
{
    return TC_RET_OK;
}

bool SdoAccessTest::FindListEntry(FailedOdEntry& entry)
{
    const FailedOdEntry* found = nullptr;
    if (ODTestObjects* list = GetReadTestObjects())
        for (const FailedOdEntry* e : list->entries)
            if (e != nullptr && e->index == m_family.index && e->subIndex == m_family.subIndex)
                found = e;  // the last match counts
    if (found == nullptr)
    {
        LogDebug::Log(kLogTcxErr, "Failed to find 0x%04X:%02X", m_family.index, m_family.subIndex);
        return false;
    }
    entry = *found;
    return true;
}

int SdoAccessTest::Judge(SdoTransferResult& result, int status, bool write, std::uint32_t abortCode,
                         const FailedOdEntry& entry)
{
    if (status == TC_RET_USER_ABORT || status == TC_RET_INTERNAL_ERROR)
    {
        LogDebug::Log(kLogTcxErr, "fatal or abort");
        return status;
    }
    int outcome = -1;
    if (status != TC_RET_OK)
        outcome = NO_ANSWER;
    else if (abortCode == m_family.expectedCode)
        return -1;
    else
        outcome = abortCode == 0 ? SUCCEEDED : WRONG_CODE;
    const SdoError& error = m_family.errors[write ? 1 : 0][outcome];
    if (error.id == nullptr)
        return -1;
    ErrorDescription* d = result.AddError(error.id)->AddOdEntry(entry, FATAL, *error.text);
    if (outcome == WRONG_CODE && m_family.expectedCode != 0)
    {
        d->SetArgument("{33}", Convert::ValueToHex(m_family.expectedCode, 4));
        d->SetArgument("{34}", debugstr_getAbortCodeStr(m_family.expectedCode));
    }
    Log(LogTestLevel::FATAL, kLogTcxErr, d->GetDescription());
    return -1;
}

int SdoAccessTest::Run(TestCaseResultBase& base)
{
    auto* result = dynamic_cast<SdoTransferResult*>(&base);
    if (result == nullptr)
        return UnexpectedError(base, "Result of " + GetId() + " holds no SDO transfers");
    const unsigned index = m_family.index;
    const unsigned sub = m_family.subIndex;
    const char* via = SdoTypeName(GetSDOType());
    if (!m_family.read)
        Log(LogTestLevel::INFO, kLogTcxMsg, "SDO Write-By-Index 0x%04X:%02X via %s", index, sub, via);
    else if (m_family.nonExisting)
        Log(LogTestLevel::INFO, kLogTcxMsg, "SDO Read-By-Index non-existing 0x%04X:%02X via %s", index, sub, via);
    else
        Log(LogTestLevel::INFO, kLogTcxMsg, "SDO Read-By-Index 0x%04X:%02X via %s", index, sub, via);

    FailedOdEntry listEntry;
    if (m_family.listEntry && m_family.findFirst && !FindListEntry(listEntry))
        return TC_RET_INTERNAL_ERROR;
    if (GetSDOType() == kSdoTypeUdp)
    {
        LogDebug::Log(m_family.udpLevel, "Not supported by MN");
        return m_family.udpStatus;
    }
    if (m_family.listEntry && !m_family.findFirst && !FindListEntry(listEntry))
        return TC_RET_INTERNAL_ERROR;

    // Missing objects share one entry; the list's entry is copied afresh.
    FailedOdEntry shared;
    std::array<std::uint8_t, kSize> buffer{};
    bool delivered = false;
    if (m_family.read)
    {
        FailedOdEntry entry = listEntry;
        FailedOdEntry& used = m_family.listEntry ? entry : shared;
        std::uint32_t readSize = 0;
        std::uint32_t abortCode = 0;
        const int status = WaitOnReadSDOObject(m_family.index, m_family.subIndex, GetSDOType(), buffer.data(), kSize,
                                               readSize, abortCode, kDutNodeId, nullptr, true, &used, kReadWaitMs);
        delivered = status == TC_RET_OK && abortCode == 0 && readSize == kSize;
        if (const int end = Judge(*result, status, false, abortCode, used); end >= 0)
            return end;
        Log(LogTestLevel::INFO, kLogTcxMsg, "SDO Write-By-Index 0x%04X:%02X via %s", index, sub, via);
    }

    // What is written: the value read back, the cycle length in place of a
    // value never delivered, the description's default for 0x1000, and
    // zeros for objects that do not exist.
    if (m_family.listEntry && m_family.read && !delivered)
    {
        LogDebug::Log(kLogTcxWrn, "0x%04X:%02X not read: the cycle length is written", index, sub);
        PutLittleEndian(buffer.data(), GetNetworkCycleTime());
    }
    if (m_family.listEntry && !m_family.read)
    {
        std::uint32_t value = 0;
        if (!GetOBDDefaultValue("1000", value))
            LogDebug::Log(kLogTcxWrn, "Unable to read value of Object 1000 from XDD");
        PutLittleEndian(buffer.data(), value);
    }
    FailedOdEntry entry = listEntry;
    FailedOdEntry& used = m_family.listEntry ? entry : shared;
    std::uint32_t abortCode = 0;
    const int status = WaitOnWriteSDOObject(m_family.index, m_family.subIndex, GetSDOType(), buffer.data(), kSize, abortCode,
                                            kDutNodeId, nullptr, true, &used);
    if (const int end = Judge(*result, status, true, abortCode, used); end >= 0)
        return end;
    return TC_RET_OK;
}

TC3_2_6T3::TC3_2_6T3(std::string id, std::vector<std::string> p) : SdoAccessTest(kT3, std::move(id), std::move(p)) {}
TC3_2_6T4::TC3_2_6T4(std::string id, std::vector<std::string> p) : SdoAccessTest(kT4, std::move(id), std::move(p)) {}
TC3_2_6T5::TC3_2_6T5(std::string id, std::vector<std::string> p) : SdoAccessTest(kT5, std::move(id), std::move(p)) {}
TC3_2_6T6::TC3_2_6T6(std::string id, std::vector<std::string> p) : SdoAccessTest(kT6, std::move(id), std::move(p)) {}

} // namespace Quarvel
