// The store and restore tests: capability check, write phase, "save",
// reset, check phase, and for the restore families "load", a second check,
// a second reset and the check for defaults.
//
// A power cycle that the MN cannot follow still asks the user to switch the
// device on again before the test ends, so no test leaves the device off
// unless the user aborted the run.
#include "testcases/storerestoretest.h"

#include <chrono>
#include <thread>

#include "device/odtestobjects.h"
#include "engine/runtimeaccount.h"
#include "result/errorcatalogue.h"
#include "result/failedodentry.h"
#include "result/resulttypes.h"
#include "result/testcaseresultbase.h"
#include "result/testerror.h"
#include "stack/os/edrvraw.h"
#include "testcases/storedvalues.h"

namespace Quarvel
{

namespace
{

// Protocol type passed to every SDO read and write of these tests, so the transfers run over ASnd.
constexpr std::uint32_t kSdoTypeAsnd = 2;
// Time-out in milliseconds of the capability reads of 0x1010 and 0x1011.
constexpr int kReadTimeoutMs = 40000;
// How long ResetStep waits for the device to come back to PreOperational1 after an NMT reset
// command.
constexpr std::uint32_t kResetWaitMs = 10000;
constexpr std::uint8_t kNmtResetNode = 0x28;
// Byte of a POWERLINK frame that holds its source node.
constexpr std::size_t kSourceNodeByte = 16;
// Frames of the device this long after the power-off was confirmed mean it
// was not switched off; the note counts whole seconds of it.
constexpr std::int64_t kStillAnsweringNs = 1000000000;
// Reset command of families 5 and 7 by variant 1 to 8.
constexpr std::uint8_t kResetCommands[] = {0x2B, 0x28, 0x2A, 0x29, 0x2B, 0x28, 0x2A, 0x29};

// Errors of the write phase, the "save" and the "load" writes: F5 on a time-out and F6 on an SDO
// abort.
constexpr PhaseError kWriteTimeout = {"F5", &ERR_TC_3_2_9_SDOWRTM_F5};
constexpr PhaseError kWriteAbort = {"F6", &ERR_TC_3_2_9_SDOWRAC_F6};
// Errors of the capability reads and of every check phase: F2 on a time-out and F3 on an SDO
// abort.
constexpr PhaseError kReadTimeout = {"F2", &ERR_TC_3_2_9_T4_T5_T6_T7_X_F2};
constexpr PhaseError kReadAbort = {"F3", &ERR_TC_3_2_9_T4_T5_T6_T7_X_F3};

// Builds a 32-bit value from four little-endian bytes, so bytes 01 00 00 80 give 0x80000001. Byte
// 3 is cast first so that the shift by 24 is done on an unsigned value and not on a promoted int.
std::uint32_t Word(const std::uint8_t* bytes)
{
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

} // namespace

// The family and variant go into the test's name, so family 5 and variant 2 give
// "Testcase_3_2_9_T5_2".
TC3_2_9T5_X::TC3_2_9T5_X(int family, int variant, std::vector<std::string> prerequisites)
    : TestCaseBase("Testcase_3_2_9_T" + std::to_string(family) + "_" + std::to_string(variant),
                   std::move(prerequisites)),
      m_variant(variant), m_family(family)
{
}

std::uint32_t TC3_2_9T5_X::GetResultType() const
{
    return RESULT_TYPE_SDO_TRANSFER;
}

// Families 4 and 6 need the user for every variant. The reset families need the user only for
// variants 1 and 2, so family 7 variant 2 gives true and family 5 variant 3 gives false.
bool TC3_2_9T5_X::NeedsUserInteraction() const
{
    return m_family == 4 || m_family == 6 || m_variant == 1 || m_variant == 2;
}

// Families 4 and 6 use the variant itself as the sub-index. Families 5 and 7 use sub-index 1 for
// variants 1 to 4 and 2 for variants 5 to 8, so family 5 variant 6 uses sub-index 2.
int TC3_2_9T5_X::StoreSubIndex() const
{
    if (m_family == 4 || m_family == 6)
        return m_variant;
    return m_variant <= 4 ? 1 : 2;
}

// The command is chosen by the variant alone, and variant v takes entry v-1 of kResetCommands.
// ResetStep sends it only for families 5 and 7.
std::uint8_t TC3_2_9T5_X::ResetCommand() const
{
    if (m_variant < 1 || m_variant > 8)
        return 0xFF;
    return kResetCommands[m_variant - 1];
}

int TC3_2_9T5_X::Prepare(TestCaseResultBase& /*result*/)
{
    return SetToPreConditionState(0x1D, 0x1D, false);
}

// Whatever path Run took, the receive hook is taken off here, so no frame reaches OnFrameReceived
// once the test is over.
void TC3_2_9T5_X::Finish()
{
    DetachEdrvCallbacks();
}

// The buffer starts zeroed, so a read of fewer than four bytes leaves the upper bytes of `word` at
// 0. A non-zero abort code counts as refused, and so does a size other than 4 when `exactlyFour`
// is set. JudgeTransfer then records F2 or F3 on `entry`.
int TC3_2_9T5_X::ReadCapability(TestCaseResultBase& result, std::uint16_t index, FailedOdEntry& entry,
                                std::uint32_t& word, bool exactlyFour)
{
    std::uint8_t bytes[4] = {};
    std::uint32_t readSize = 0;
    std::uint32_t abortCode = 0;
    const int status =
        WaitOnReadSDOObject(index, static_cast<std::uint8_t>(StoreSubIndex()), kSdoTypeAsnd, bytes, sizeof(bytes),
                            readSize, abortCode, kDutNodeId, nullptr, false, &entry, kReadTimeoutMs);
    // Only the 0x1011 read passes exactlyFour, so a short read of 0x1010 is still judged by its
    // bits.
    const bool refused = abortCode != 0 || (exactlyFour && readSize != 4);
    if (const int judged = JudgeTransfer(*this, result, status, refused, kReadTimeout, kReadAbort, entry);
        judged != TC_RET_OK)
        return judged;
    word = Word(bytes);
    return TC_RET_OK;
}

// Both objects must be in the device description, or the test ends as not supported with F1. A
// store family needs bit 0 or bit 1 of the 0x1010 word. A restore family reads the 0x1010 word
// without judging it and needs bit 0 of the 0x1011 word. The words and entries filled here are
// used later by AutoStoreOrManual and by the "load" write.
int TC3_2_9T5_X::CheckInitialParam(TestCaseResultBase& result, FailedOdEntry& storeEntry, FailedOdEntry& restoreEntry,
                                   std::uint32_t& storeWord, std::uint32_t& restoreWord)
{
    const auto s = static_cast<std::uint8_t>(StoreSubIndex());
    const bool restore = m_family == 6 || m_family == 7;
    // A restore family also needs 0x1011 at the same sub-index.
    if (!ExistsODObject(0x1010, s) || (restore && !ExistsODObject(0x1011, s)))
    {
        RecordStoreError(*this, result, "F1", restore ? ERR_TC_3_2_9_T6_T7_X_F1 : ERR_TC_3_2_9_T4_T5_X_F1, nullptr,
                         INFO, kLogTcxMsg);
        return TC_RET_NOT_SUPPORTED;
    }
    storeEntry.index = 0x1010;
    storeEntry.subIndex = s;
    if (const int status = ReadCapability(result, 0x1010, storeEntry, storeWord, false); status != TC_RET_OK)
        return status;
    if (!restore)
    {
        // Either store bit is enough here, so a word of 0x1 or 0x2 passes and 0x4 or 0 ends with
        // F4.
        if ((storeWord & 0x3) != 0)
            return TC_RET_OK;
        RecordStoreError(*this, result, "F4", s == 1 ? ERR_TC_3_2_9_T4_T5_ALLPARAM_F4 : ERR_TC_3_2_9_T4_T5_CONFIG_F4,
                         nullptr, INFO, kLogTcxWrn);
        return TC_RET_NOT_SUPPORTED;
    }
    restoreEntry.index = 0x1011;
    restoreEntry.subIndex = s;
    if (const int status = ReadCapability(result, 0x1011, restoreEntry, restoreWord, true); status != TC_RET_OK)
        return status;
    // The restore path ignores the store word's bits, so it goes on even when 0x1010 reads 0.
    if ((restoreWord & 0x1) != 0)
        return TC_RET_OK;
    RecordStoreError(*this, result, "F4", s == 1 ? ERR_TC_3_2_9_T6_T7_ALLPARAM_F4 : ERR_TC_3_2_9_T6_T7_CONFIG_F4,
                     nullptr, INFO, kLogTcxMsg);
    return TC_RET_NOT_SUPPORTED;
}

// A word without bit 1 leads to the "save" signature being written to 0x1010 at the variant's
// sub-index. In a restore family, where the word was never judged, a word of 0 also leads here.
int TC3_2_9T5_X::AutoStoreOrManual(TestCaseResultBase& result, FailedOdEntry& storeEntry, std::uint32_t storeWord)
{
    // Bit 1: the device stores by itself.
    if ((storeWord & 0x2) != 0)
        return TC_RET_OK;
    Log(LogTestLevel::INFO, kLogTcxMsg, "Trigger manual storing of parameters");
    return WriteSignature(*this, result, 0x1010, static_cast<std::uint8_t>(StoreSubIndex()), "save", storeEntry,
                          kWriteTimeout, kWriteAbort);
}

// This runs on the capture thread for each frame the filter lets through. Byte 16 is compared with
// the device's node ID, so only the device's own frames move the timestamp, and the last such
// frame wins. Returning kEdrvRawSend hands each frame on as usual.
std::uint32_t TC3_2_9T5_X::OnFrameReceived(tPlkFrame* frame)
{
    if (reinterpret_cast<const std::uint8_t*>(frame)[kSourceNodeByte] == kDutNodeId)
        m_deviceFrameNs.store(GetTimeInNS());
    return kEdrvRawSend;
}

// A device that was not switched off still answers after the Ok; the verdict
// stays the same, but the user learns why the power cycle failed.
int TC3_2_9T5_X::WaitForPowerOff(std::string& stillAnswering)
{
    // Cleared first, so frames seen before this wait cannot count as answers after the Ok.
    m_deviceFrameNs.store(0);
    AttachEdrvCallbacks(kEdrvRawFilterAsnd | kEdrvRawFilterPres);
    const int status = WaitOnUserConfirmation("Please Power off the DUT now and conform", kNmtCsNotActive,
                                              static_cast<int>(GetDeviceResetTimeout()));
    DetachEdrvCallbacks();
    const std::int64_t confirmed = UserConfirmedAt();
    // When no frame came, the stored 0 makes `answered` negative and no note is written. A frame
    // 2.5 s after the Ok gives a note of "2 s".
    const std::int64_t answered = m_deviceFrameNs.load() - confirmed;
    if (status == TC_RET_FAILED && confirmed != 0 && answered >= kStillAnsweringNs)
        stillAnswering = "the device was still answering " + std::to_string(answered / kStillAnsweringNs)
            + " s after the power-off was confirmed: was it switched off?";
    return status;
}

// The steps run in a fixed order: power off, NMTResetNode, power on. Only a user abort stops the
// sequence early. A failed power-off still goes on to ask for power on, so the device is not left
// off. The F7 and the extra warning are recorded only after both waits.
int TC3_2_9T5_X::RequestPowerReset(TestCaseResultBase& result)
{
    bool failed = false;
    LogDebug::Log(kLogTcxMsg, "request power off");
    std::string stillAnswering;
    int status = WaitForPowerOff(stillAnswering);
    if (status == TC_RET_USER_ABORT)
        return status;
    if (status == TC_RET_FAILED)
    {
        LogDebug::Log(kLogTcxMsg, "power off failed");
        failed = true;
    }
    // NMTResetNode into the switched-off device restarts the MN's search for it.
    const int commandStatus = NMTCommandReqEx(kNmtResetNode, kDutNodeId, nullptr, 0, false, nullptr);
    if (commandStatus == TC_RET_USER_ABORT)
        return commandStatus;
    LogDebug::Log(kLogTcxMsg, "request power on");
    status = WaitOnUserConfirmation("Please Power on the DUT now and confirm", kNmtCsPreOperational1,
                                    static_cast<int>(GetDeviceResetTimeout()));
    // An internal error of the reset command is returned only after the user was asked to switch
    // the device on again.
    if (status == TC_RET_USER_ABORT || commandStatus == TC_RET_INTERNAL_ERROR)
        return status == TC_RET_USER_ABORT ? status : commandStatus;
    if (status == TC_RET_FAILED)
    {
        LogDebug::Log(kLogTcxMsg, "power on failed");
        failed = true;
    }
    // When both waits succeeded, the test pauses one second before the caller goes on.
    if (!failed)
    {
        return Pause(1000);
    }
    // The F7 constant is chosen by family, and family 4 takes the store constant. The same label
    // holds for both a failed power-off and a failed power-on.
    RecordStoreError(*this, result, "F7", m_family == 4 ? ERR_TC_3_2_9_T4_T5_X_F7 : ERR_TC_3_2_9_T6_T7_X_F7, nullptr);
    if (!stillAnswering.empty())
    {
        // Beside F7, under its id: the bench, not the device, may be at fault.
        result.AddError(GetErrorLabel("F7"))
            ->Add(WARN, "The device still answered after the power-off was confirmed.", stillAnswering);
        Log(LogTestLevel::WARN, kLogTcxWrn, stillAnswering);
    }
    return TC_RET_FAILED;
}

// Families 4 and 6 are power-cycled by the user, and 5 and 7 are sent the variant's NMT command. A
// failed send is returned as it is. Only a FAILED wait becomes F7; OK, user abort and other
// statuses pass through.
int TC3_2_9T5_X::ResetStep(TestCaseResultBase& result)
{
    if (m_family == 4 || m_family == 6)
        return RequestPowerReset(result);
    int status = NMTCommandReqEx(ResetCommand(), kDutNodeId, nullptr, 0, false, nullptr);
    if (status != TC_RET_OK)
        return status;
    {
        // The device's return from this reset is what the test judges (F7).
        const SilenceIsTheTest judged(*this);
        status = WaitForCNState(kNmtCsPreOperational1, kResetWaitMs);
    }
    if (status != TC_RET_FAILED)
        return status;
    RecordStoreError(*this, result, "F7", m_family == 5 ? ERR_TC_3_2_9_T4_T5_X_F7 : ERR_TC_3_2_9_T6_T7_X_F7, nullptr);
    return TC_RET_FAILED;
}

// This releases the SDO channel between two sleeps before returning the status unchanged. It is
// used on the paths that end with OK or not supported, while phase errors return without it.
int TC3_2_9T5_X::Tail(int status)
{
    ReleaseBetweenSleeps(*this);
    return status;
}

// The order of steps is: capability check, write phase, auto or manual "save", reset, then a
// check. Restore families go on with "load", a check after the reload, a second reset and a last
// check. Each step returns its status at once unless the status is OK. `lastIndex` is carried
// through all the list phases.
int TC3_2_9T5_X::Run(TestCaseResultBase& result)
{
    if (m_family < 4 || m_family > 7)
    {
        LogDebug::Log(kLogTcxErr, "Shall be never reached %s:%d", __FILE__, __LINE__);
        return TC_RET_INTERNAL_ERROR;
    }
    FailedOdEntry storeEntry;
    FailedOdEntry restoreEntry;
    std::uint32_t storeWord = 0;
    std::uint32_t restoreWord = 0;
    int status = CheckInitialParam(result, storeEntry, restoreEntry, storeWord, restoreWord);
    // A user abort or internal error ends the run without the closing release. Not supported and
    // other statuses go through Tail.
    if (status == TC_RET_USER_ABORT || status == TC_RET_INTERNAL_ERROR)
        return status;
    if (status != TC_RET_OK)
        return Tail(status);

    // Odd variants write and check the low-limit values, and even variants the high-limit values.
    const bool odd = m_variant % 2 == 1;
    ODTestObjects* list = odd ? GetStoreTestObjectsLow() : GetStoreTestObjectsHigh();
    if (list == nullptr)
    {
        LogDebug::Log(kLogTcxErr, "no store test list (%s)", odd ? "low limits" : "high limits");
        return TC_RET_INTERNAL_ERROR;
    }
    const ODTestType testValues = odd ? OD_LOW_LIMIT : OD_HIGH_LIMIT;
    std::uint16_t lastIndex = 0;

    if ((status = WriteStoreList(*this, result, *list,
                                 {IndexLine("Write Object:0x%X"), testValues, kWriteTimeout, kWriteAbort, {}},
                                 lastIndex)) != TC_RET_OK)
        return status;
    if ((status = AutoStoreOrManual(result, storeEntry, storeWord)) != TC_RET_OK)
        return status;
    // The channel of the write phase and the "save" is freed before the device is reset.
    ReleaseSdoChannel();
    if ((status = Pause(1000)) != TC_RET_OK || (status = ResetStep(result)) != TC_RET_OK)
        return status;
    const PhaseError f8 = {"F8", &ERR_TC_3_2_9_T4_T5_T6_T7_X_F8};
    if ((status = CheckStoreList(*this, result, *list,
                                 {IndexLine("Read and check Object:0x%X"), testValues, kReadTimeout, kReadAbort, f8},
                                 lastIndex)) != TC_RET_OK)
        return status;
    // The store families end after the first check.
    if (m_family == 4 || m_family == 5)
        return Tail(TC_RET_OK);

    if ((status = Pause(50)) != TC_RET_OK)
        return status;
    if ((status = WriteSignature(*this, result, 0x1011, static_cast<std::uint8_t>(StoreSubIndex()), "load",
                                 restoreEntry, kWriteTimeout, kWriteAbort)) != TC_RET_OK)
        return status;
    if ((status = Pause(50)) != TC_RET_OK)
        return status;
    const PhaseError f9 = {"F9", &ERR_TC_3_2_9_T6_T7_F9};
    if ((status = CheckStoreList(
             *this, result, *list,
             {IndexLine("Read and check after reload Object:0x%X"), testValues, kReadTimeout, kReadAbort, f9},
             lastIndex)) != TC_RET_OK)
        return status;
    // The channel of the reload check is freed before the second reset.
    ReleaseBetweenSleeps(*this);
    if ((status = ResetStep(result)) != TC_RET_OK)
        return status;

    // ResetConfiguration keeps the values written; every other reset loads the defaults.
    const bool keeps = m_variant == 3 || m_variant == 7;
    // Family 6 has one F10 constant. Family 7 has one for variants 1 to 4 and another for variants
    // 5 to 8.
    const PhaseError f10 = {"F10", m_family == 6    ? &ERR_TC_3_2_9_T6_1_F10
                                   : m_variant <= 4 ? &ERR_TC_3_2_9_T7_1_2_3_4_F10
                                                    : &ERR_TC_3_2_9_T7_5_6_7_8_F10};
    if ((status = CheckStoreList(*this, result, *list,
                                 {IndexLine(keeps ? "Read and check for not default Object:0x%X"
                                                  : "Read and check for default Object:0x%X"),
                                  keeps ? testValues : OD_DEFAULT, kReadTimeout, kReadAbort, f10},
                                 lastIndex)) != TC_RET_OK)
        return status;
    return Tail(TC_RET_OK);
}

} // namespace Quarvel
