// The reset tests: feature check (family 10), write phase with the high
// limits, the reset command, the wait for PRE_OPERATIONAL_1 and the check
// phase, read straight after the wait.
//
// A device description without a default for the feature flags cannot say
// whether the extended commands are supported: that is recorded as an
// unexpected error, so the test never passes without having run.
#include "testcases/resetvaluestest.h"

#include "device/odtestobjects.h"
#include "result/errorcatalogue.h"
#include "result/failedodentry.h"
#include "result/resulttypes.h"
#include "testcases/storedvalues.h"

namespace Quarvel
{

namespace
{

constexpr std::uint32_t kResetWaitMs = 10000;
constexpr std::uint32_t kFeatureExtendedNmt = 0x20;
// Node list of the extended commands: node 1.
constexpr std::uint8_t kNodeListDut[] = {0x02};

// By variant 1 to 4: the plain command and the variant's mismatch error
// of families 9 and 10. The extended command is the plain one + 0x20.
struct ResetVariant
{
    std::uint8_t command;
    const ResultDescriptionFormatString* mismatch9;
    const ResultDescriptionFormatString* mismatch10;
};
const ResetVariant kVariants[] = {
    {0x2B, &ERR_TC_3_2_9_T9_1_F5, &ERR_TC_3_2_9_T10_1_F5}, // SwReset
    {0x28, &ERR_TC_3_2_9_T9_2_F5, &ERR_TC_3_2_9_T10_2_F5}, // ResetNode
    {0x29, &ERR_TC_3_2_9_T9_3_F5, &ERR_TC_3_2_9_T10_3_F5}, // ResetCommunication
    {0x2A, &ERR_TC_3_2_9_T9_4_F5, &ERR_TC_3_2_9_T10_4_F5}, // ResetConfiguration
};
constexpr std::uint8_t kExtendedOffset = 0x20;
constexpr std::uint8_t kResetConfiguration = 0x2A;

} // namespace

TC3_2_9T8_T10::TC3_2_9T8_T10(int family, int variant, std::vector<std::string> prerequisites)
    : TestCaseBase("Testcase_3_2_9_T" + std::to_string(family) + "_" + std::to_string(variant),
                   std::move(prerequisites)),
      m_variant(variant), m_family(family)
{
}

std::uint32_t TC3_2_9T8_T10::GetResultType() const
{
    return RESULT_TYPE_SDO_TRANSFER;
}

std::uint8_t TC3_2_9T8_T10::ResetCommand() const
{
    if (m_variant < 1 || m_variant > 4)
        return 0xFF;
    const std::uint8_t command = kVariants[m_variant - 1].command;
    return m_family == 10 ? static_cast<std::uint8_t>(command + kExtendedOffset) : command;
}

int TC3_2_9T8_T10::Prepare(TestCaseResultBase& /*result*/)
{
    return RestoreDefaults(true);
}

void TC3_2_9T8_T10::Finish()
{
    DetachEdrvCallbacks();
}

int TC3_2_9T8_T10::Run(TestCaseResultBase& result)
{
    const std::uint8_t command = ResetCommand();
    if (command == 0xFF)
    {
        LogDebug::Log(kLogTcxErr, "Shall be never reached %s:%d", __FILE__, __LINE__);
        return TC_RET_INTERNAL_ERROR;
    }
    const bool extended = m_family == 10;
    if (extended)
    {
        std::uint32_t features = 0;
        if (!GetOBDDefaultValue("1F82", features))
        {
            LogDebug::Log(kLogTcxErr, "GetOBDDefaultValue(1F82) failed");
            return UnexpectedError(result, "GetOBDDefaultValue(1F82) failed");
        }
        if ((features & kFeatureExtendedNmt) == 0)
        {
            RecordStoreError(*this, result, "F7", ERR_TC_3_2_9_T10_X_F7, nullptr, INFO, kLogTcxMsg);
            return TC_RET_NOT_SUPPORTED;
        }
    }
    ODTestObjects* list = GetStoreTestObjectsHigh();
    if (list == nullptr)
    {
        LogDebug::Log(kLogTcxErr, "no store test list (high limits)");
        return TC_RET_INTERNAL_ERROR;
    }

    std::uint16_t lastIndex = 0;
    int status = WriteStoreList(*this, result, *list,
                                {IndexLine("Write Object:0x%X with its highlimits"),
                                 OD_HIGH_LIMIT,
                                 {"F1", &ERR_TC_3_2_9_T9_T10_X_F1},
                                 {"F2", &ERR_TC_3_2_9_T9_1_F2},
                                 {}},
                                lastIndex);
    if (status != TC_RET_OK)
        return status;
    ReleaseBetweenSleeps(*this);

    Log(LogTestLevel::INFO, kLogTcxMsg, "Request NmtCmd: 0x%02X", command);
    status = NMTCommandReqEx(command, kDutNodeId, extended ? kNodeListDut : nullptr, extended ? 1 : 0, false, nullptr);
    if (status != TC_RET_OK)
        return status;
    Log(LogTestLevel::INFO, "Wait for PreOperational1");
    {
        // The device's return from this reset is what the test judges (F6).
        const SilenceIsTheTest judged(*this);
        status = WaitForCNState(kNmtCsPreOperational1, kResetWaitMs);
    }
    if (status == TC_RET_FAILED)
        RecordStoreError(*this, result, "F6", ERR_TC_3_2_9_T9_1_F6, nullptr);
    if (status != TC_RET_OK)
        return status;

    // ResetConfiguration keeps the values written; the other resets load the defaults.
    const bool keeps = command == kResetConfiguration || command == kResetConfiguration + kExtendedOffset;
    const ResetVariant& variant = kVariants[m_variant - 1];
    status = CheckStoreList(*this, result, *list,
                            {IndexLine("Read Object:0x%X and check equal %s", keeps ? "highlimit" : "default"),
                             keeps ? OD_HIGH_LIMIT : OD_DEFAULT,
                             {"F3", &ERR_TC_3_2_9_T9_1_F3},
                             {"F4", &ERR_TC_3_2_9_T9_1_F4},
                             {"F5", extended ? variant.mismatch10 : variant.mismatch9}},
                            lastIndex);
    if (status != TC_RET_OK)
        return status;
    ReleaseBetweenSleeps(*this);
    return TC_RET_OK;
}

} // namespace Quarvel
