// Kernel control with the real kernel layer: command words and statuses,
// a failed start that leaves nothing behind, start, stop and start again.
#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "stack/kernel/ctrlk.h"
#include "stack/kernel/eventk.h"
#include "stack/kernel/nmtk.h"
#include "support/nettest.h"

namespace
{

// Counts this process's threads as the entries of /proc/self/task, skipping the "." and ".."
// entries; gives -1 when the directory cannot be opened.
int threadCount()
{
    int count = 0;
    DIR* pDir = opendir("/proc/self/task");
    if (pDir == nullptr)
        return -1;
    while (dirent* pEntry = readdir(pDir))
        count += pEntry->d_name[0] != '.';
    closedir(pDir);
    return count;
}

// Holds the return code of ctrlk_executeCmd together with the three values it writes back through
// pointers.
struct tCmdResult
{
    tPlkError ret;
    std::uint16_t value;
    std::uint16_t status;
    bool fExit;
};

tCmdResult execute(std::uint16_t cmd)
{
    // Value and status start at 0xFFFF, so a command that leaves them unwritten cannot pass a
    // check against 0.
    tCmdResult r{kErrorOk, 0xFFFF, 0xFFFF, false};
    r.ret = ctrlk_executeCmd(cmd, &r.value, &r.status, &r.fExit);
    return r;
}

// The parameter block starts zeroed, so without pMac the stored MAC is all zero; snprintf cuts a
// too-long name to fit the buffer and always terminates it.
void storeInitParam(const char* pDevName, const std::uint8_t* pMac = nullptr)
{
    tKernelInitParam param{};
    if (pMac != nullptr)
        std::memcpy(param.aMacAddress, pMac, sizeof(param.aMacAddress));
    std::snprintf(param.szEthDevName, sizeof(param.szEthDevName), "%s", pDevName);
    ctrlkcal_storeInitParam(&param);
}

tPlkError postNmtEvent(tNmtEvent nmtEvent)
{
    // The event argument is one byte holding the NMT event, and it is a local, so the pointer in
    // the event is valid only while eventk_postEvent runs.
    std::uint8_t arg = nmtEvent;
    tStackEvent event{};
    event.eventType = EventTypeNmtEvent;
    event.eventSink = EventSinkNmtk;
    event.eventArgSize = 1;
    event.pEventArg = &arg;
    return eventk_postEvent(&event);
}

bool waitForState(tNmtState state)
{
    // Polls every 10 ms for at most 200 rounds, about two seconds, and returns false if the state
    // is not reached by then.
    for (int i = 0; i < 200; ++i)
    {
        if (nmtk_getNmtState() == state)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class CtrlkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every test starts from a fresh ctrlk_init and ends with ctrlk_exit, including tests that
        // already sent the shutdown command.
        ASSERT_EQ(ctrlk_init(nullptr), kErrorOk);
    }
    void TearDown() override
    {
        ctrlk_exit();
    }
};

TEST_F(CtrlkTest, VersionAndFeatureWords)
{
    EXPECT_EQ(ctrlkcal_getStatus(), kCtrlStatusReady);
    EXPECT_EQ(ctrlk_getHeartbeat(), 1);
    struct tCase
    {
        std::uint16_t cmd;
        std::uint16_t value;
    };
    // Expected value for each read-only word; each must come back with status ready and without
    // the exit flag.
    const tCase cases[] = {
        {kCtrlGetVersionHigh, 0x0100},
        {kCtrlGetVersionLow, 0x0000},
        {kCtrlGetFeaturesHigh, 0x0000},
        {kCtrlGetFeaturesLow, 0x0053},
    };
    for (const tCase& c : cases)
    {
        tCmdResult r = execute(c.cmd);
        EXPECT_EQ(r.ret, kErrorOk);
        EXPECT_EQ(r.value, c.value) << c.cmd;
        EXPECT_EQ(r.status, kCtrlStatusReady);
        EXPECT_FALSE(r.fExit);
    }
    // Command 8 is not among the handled words: it gives a general error and sets fExit, yet the
    // status stays ready.
    tCmdResult r = execute(8);
    EXPECT_EQ(r.ret, kErrorGeneralError);
    EXPECT_TRUE(r.fExit);
    EXPECT_EQ(ctrlkcal_getStatus(), kCtrlStatusReady);
    EXPECT_EQ(ctrlk_process(), kErrorOk);
    // With null arguments the file chunk read is refused, and the maximum chunk size reads 0.
    EXPECT_EQ(ctrlk_readFileChunk(nullptr, 0, nullptr), kErrorInvalidInstanceParam);
    EXPECT_EQ(ctrlk_getMaxFileChunkSize(), 0u);
}

TEST_F(CtrlkTest, FailedStartLeavesNoThreadBehind)
{
    // No interface has this name, so the Ethernet driver start must fail.
    storeInitParam("nosuch0");
    int before = threadCount();
    tCmdResult r = execute(kCtrlInitStack);
    // The command itself reports success; the start's own error comes back in value, while the
    // status already reads running.
    EXPECT_EQ(r.ret, kErrorOk);
    EXPECT_EQ(r.value, kErrorEdrvInit);
    EXPECT_EQ(r.status, kCtrlStatusRunning);
    EXPECT_EQ(threadCount(), before);
    // The next start fails the same way, not on what the first left.
    r = execute(kCtrlInitStack);
    EXPECT_EQ(r.value, kErrorEdrvInit);
    EXPECT_EQ(threadCount(), before);
    // Cleanup after the failed start brings the status back to ready; shutdown then makes it
    // unavailable and asks the caller to exit.
    r = execute(kCtrlCleanupStack);
    EXPECT_EQ(r.status, kCtrlStatusReady);
    r = execute(kCtrlShutdown);
    EXPECT_EQ(r.status, kCtrlStatusUnavailable);
    EXPECT_TRUE(r.fExit);
    EXPECT_EQ(threadCount(), before);
}

TEST_F(CtrlkTest, StartStopAndStartAgainOnTestNetwork)
{
    QUARVEL_REQUIRE_ROOT();
    testsupport::TestNet net("ctk");
    ASSERT_TRUE(net.ok()) << net.error();
    int before = threadCount();
    // Two rounds show that cleanup leaves the process as it was, so the second start sees the same
    // thread baseline and behaves like the first.
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run);
        storeInitParam(net.mnIf().c_str());
        tCmdResult r = execute(kCtrlInitStack);
        ASSERT_EQ(r.value, kErrorOk);
        EXPECT_EQ(r.status, kCtrlStatusRunning);
        // A started kernel runs threads of its own.
        EXPECT_GT(threadCount(), before);

        // The zero MAC comes back as the interface's own.
        tKernelInitParam param{};
        ctrlkcal_readInitParam(&param);
        // Six two-digit hex bytes joined by five colons need 17 characters plus the terminator.
        char mac[18];
        std::snprintf(mac, sizeof(mac), "%02x:%02x:%02x:%02x:%02x:%02x", param.aMacAddress[0],
                      param.aMacAddress[1], param.aMacAddress[2], param.aMacAddress[3], param.aMacAddress[4],
                      param.aMacAddress[5]);
        EXPECT_EQ(mac, net.mnMac());

        // A second start while running fails and leaves the running kernel be.
        int running = threadCount();
        r = execute(kCtrlInitStack);
        EXPECT_NE(r.value, kErrorOk);
        EXPECT_EQ(threadCount(), running);

        // NMT events reach the kernel's state machine through the kernel
        // event thread and the data link layer takes the changes.
        for (tNmtEvent e : {kNmtEventSwReset, kNmtEventEnterResetApp, kNmtEventEnterResetCom,
                            kNmtEventEnterResetConfig})
            ASSERT_EQ(postNmtEvent(e), kErrorOk);
        // The four events, from the software reset onward, walk the state machine to
        // reset-configuration; if that is not reached within the wait, the state is printed in
        // hex.
        EXPECT_TRUE(waitForState(kNmtGsResetConfiguration)) << std::hex << nmtk_getNmtState();

        r = execute(kCtrlCleanupStack);
        EXPECT_EQ(r.value, kErrorOk);
        EXPECT_EQ(r.status, kCtrlStatusReady);
        // Cleanup puts the NMT state back to off and ends every thread the start created.
        EXPECT_EQ(nmtk_getNmtState(), kNmtGsOff);
        EXPECT_EQ(threadCount(), before);
    }
}

} // namespace
