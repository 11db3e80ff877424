// The store and restore tests (Testcase_3_2_9_T4_1 to T7_8): test values
// are written, stored through 0x1010 ("save"), the device is reset by an
// NMT command or power-cycled by the user, and the values must have
// survived; the restore variants then write "load" to 0x1011, the values
// must still be there until the next reset, and after it the defaults.
//
// The hard decision: the twenty tests are one class chosen by family and
// variant; everything that differs between them (sub-index, list, reset,
// error constants) is derived from the two numbers in one place, so the
// run reads the same for every variant.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/testcasebase.h"

namespace Quarvel
{

class ODTestObjects;
struct FailedOdEntry;

class TC3_2_9T5_X : public TestCaseBase
{
public:
    TC3_2_9T5_X(int family, int variant, std::vector<std::string> prerequisites);

    std::uint32_t GetResultType() const override;
    int Prepare(TestCaseResultBase& result) override;
    int Run(TestCaseResultBase& result) override;
    void Finish() override;
    // True for the power-cycled families and, as registered, for variants 1
    // and 2 of the reset families as well.
    bool NeedsUserInteraction() const override;
    // Notes when the device last sent a frame (while a power-off is awaited).
    std::uint32_t OnFrameReceived(tPlkFrame* frame) override;

    // Sub-index of 0x1010 and 0x1011 the variant stores and restores with.
    int StoreSubIndex() const;
    // NMT reset command of a reset family; 0xFF otherwise.
    std::uint8_t ResetCommand() const;

protected:
    // The power cycle the user does: off, NMTResetNode, on; F7 when the MN
    // did not lose the device or did not find it again.
    int RequestPowerReset(TestCaseResultBase& result);

private:
    int CheckInitialParam(TestCaseResultBase& result, FailedOdEntry& storeEntry, FailedOdEntry& restoreEntry,
                          std::uint32_t& storeWord, std::uint32_t& restoreWord);
    int AutoStoreOrManual(TestCaseResultBase& result, FailedOdEntry& storeEntry, std::uint32_t storeWord);
    // The power-off wait with the device's frames watched; `stillAnswering`
    // gets the note for the user when the device answered for a second or
    // more after the user's Ok, else stays empty.
    int WaitForPowerOff(std::string& stillAnswering);
    // The reset of the family: a power cycle or the variant's NMT command.
    int ResetStep(TestCaseResultBase& result);
    // Reads 4 bytes of index/sub-index into `word`; F2/F3 on `entry`.
    int ReadCapability(TestCaseResultBase& result, std::uint16_t index, FailedOdEntry& entry, std::uint32_t& word,
                       bool exactlyFour);
    int Tail(int status);

    const int m_variant;
    const int m_family;
    // Written by the receive hook on the capture thread.
    std::atomic<std::int64_t> m_deviceFrameNs{0};
};

} // namespace Quarvel
