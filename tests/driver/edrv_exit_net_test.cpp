// The driver's stop never waits for good: a capture thread stuck in the
// receive handler or in a receive hook, and a delay thread stuck in a
// completion, are left behind by their deadlines and said so in the stack's
// log; a send meanwhile passes the stuck hook by within the deadline. When
// the handler returns at last, the thread ends on its own and closes its
// capture, touching nothing the stop freed (built once more with
// AddressSanitizer) and writing nothing of a later opening; and the driver
// starts again after it.

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "drivernet.h"
#include "stack/common/stacklog.h"
#include "stack/os/edrvinternal.h"
#include "stack/os/edrvraw.h"
#include "stack/os/stackthread.h"

namespace drivertest {
namespace {

using namespace std::chrono_literals;

// The stack's log lines while a test runs.
class StackLines
{
public:
    StackLines()
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            lines_.clear();
        }
        stacklog_setHook(&StackLines::Take);
    }
    ~StackLines() { stacklog_setHook(nullptr); }
    static std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return lines_;
    }

private:
    static void Take(std::uint32_t, const char* pText)
    {
        std::lock_guard<std::mutex> guard(lock_);
        lines_.emplace_back(pText);
    }
    static std::mutex lock_;
    static std::vector<std::string> lines_;
};
std::mutex StackLines::lock_;
std::vector<std::string> StackLines::lines_;

std::atomic<int> g_restartedRx{0};

int countRx(tRxFrameBuffer*)
{
    ++g_restartedRx;
    return 0;
}

long long msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

bool hasLineStarting(const std::string& start)
{
    for (const std::string& line : StackLines::Lines())
        if (line.compare(0, start.size(), start) == 0)
            return true;
    return false;
}

// Something stuck until the test lets it go: a receive hook, a receive
// handler of a later opening, a completion.
std::atomic<bool> g_hookGate{false};
std::atomic<bool> g_hookStuck{false};
std::atomic<bool> g_rxGate{false};
std::atomic<bool> g_rxStuck{false};
std::atomic<bool> g_txGate{false};
std::atomic<bool> g_txStuck{false};

void waitAt(std::atomic<bool>& gate, std::atomic<bool>& stuck)
{
    stuck = true;
    while (!gate)
        std::this_thread::sleep_for(1ms);
}

int stuckRxHook(tPlkFrame*, void*)
{
    waitAt(g_hookGate, g_hookStuck);
    return kEdrvRawSend;
}

// Notes that the capture took a frame up, on its way to the handler.
int notingRxHook(tPlkFrame*, void*)
{
    g_hookStuck = true;
    return kEdrvRawSend;
}

int dropTxHook(tPlkFrame*, void*)
{
    return kEdrvRawDrop;
}

int stuckRx(tRxFrameBuffer*)
{
    waitAt(g_rxGate, g_rxStuck);
    return 0;
}

tPlkError stuckTxDone(tTxFrameBuffer*)
{
    waitAt(g_txGate, g_txStuck);
    return kErrorOk;
}

// Opens the driver anew on `ifName`, frames of other stations to `handler`.
tPlkError openDriver(const std::string& ifName, tEdrvRxHandler handler)
{
    tEdrvStartParam param{};
    param.pfnRxHandler = handler;
    param.pDevName = ifName.c_str();
    return edrv_init(&param);
}

// Runs step on a thread of its own and waits for it up to `limit`: the
// milliseconds it took, or -1 when it still ran (the test then lets every
// stuck thread go, so that the step ends and the test fails, not hangs).
template <typename Step>
long long msTaken(Step step, std::chrono::milliseconds limit)
{
    const Clock::time_point start = Clock::now();
    std::future<void> done = std::async(std::launch::async, step);
    if (done.wait_for(limit) == std::future_status::ready)
        return msSince(start);
    g_hookGate = g_rxGate = g_txGate = true;
    fakeDll().holdRx = false;
    done.wait();
    return -1;
}

void openGates(bool fOpen)
{
    g_hookGate = g_rxGate = g_txGate = fOpen;
    g_hookStuck = g_rxStuck = g_txStuck = false;
}

TEST_F(DriverNet, StopJoinsACaptureThatEndsAtOnce)
{
    StackLines lines;
    ASSERT_TRUE(peer_->send(peerFrame(0x88AB, 4, 60)));
    ASSERT_TRUE(waitUntil([] { return fakeDll().receivedCount() == 1; }, 2s));
    const Clock::time_point start = Clock::now();
    edrv_exit();
    driverUp_ = false;
    EXPECT_LT(msSince(start), 1000);
    EXPECT_EQ(edrv_capturesLeftBehind(), 0);
    EXPECT_TRUE(StackLines::Lines().empty());
}

TEST_F(DriverNet, StopLeavesACaptureStuckInItsHandlerBehindByItsDeadline)
{
    StackLines lines;
    // The receive handler holds the capture thread on the next frame.
    fakeDll().holdRx = true;
    ASSERT_TRUE(peer_->send(peerFrame(0x88AB, 4, 60)));
    ASSERT_TRUE(waitUntil([] { return fakeDll().rxHeld.load(); }, 2s));

    const Clock::time_point start = Clock::now();
    edrv_exit();
    driverUp_ = false;
    const long long stopMs = msSince(start);
    EXPECT_GE(stopMs, 1950);
    EXPECT_LT(stopMs, 4000);
    EXPECT_EQ(edrv_capturesLeftBehind(), 1);
    const std::vector<std::string> said = StackLines::Lines();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "Ethernet driver: the capture thread of " + net_->mnIf()
                           + " did not end within 2000 ms of the stop; it was left behind and closes its capture "
                             "when it ends");

    // The handler returns: the thread delivers its frame, ends and closes
    // the capture it kept.
    fakeDll().holdRx = false;
    ASSERT_TRUE(waitUntil([] { return edrv_capturesLeftBehind() == 0; }, 2s));
    EXPECT_EQ(fakeDll().receivedCount(), 1u);

    // A new start takes the interface anew.
    g_restartedRx = 0;
    ASSERT_EQ(openDriver(net_->mnIf(), countRx), kErrorOk);
    driverUp_ = true;
    ASSERT_TRUE(peer_->send(peerFrame(0x88AB, 4, 60)));
    EXPECT_TRUE(waitUntil([] { return g_restartedRx.load() == 1; }, 2s));
    EXPECT_EQ(fakeDll().receivedCount(), 1u) << "the thread left behind reads no more frames";
}

// A test's receive hook that never returns holds the capture thread and the
// hook lock. The data link layer's cycle sends under the handler lock: a send
// waits for the stuck hook no longer than the deadline, later sends not at
// all. The stop ends by its deadlines either way, the stuck frame reaches no
// handler, and the next opening's hooks run.
TEST_F(DriverNet, AReceiveHookThatNeverReturnsHoldsNeitherTheSendsNorTheStop)
{
    struct Row
    {
        const char* name;
        bool sendFirst;
        long long stopMinMs;
        long long stopMaxMs;
    };
    const Row rows[] = {
        {"stop alone: the hook lock, then the capture", false, 3900, 7000},
        {"a send first jams the hook lock", true, 1900, 4500},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        StackLines lines;
        openGates(false);
        if (!driverUp_)
        {
            ASSERT_EQ(openDriver(net_->mnIf(), fakeRx), kErrorOk);
            driverUp_ = true;
        }
        const std::size_t receivedBefore = fakeDll().receivedCount();
        edrv_raw_setfilter(kEdrvRawFilterAsnd);
        ASSERT_EQ(edrv_raw_attach(stuckRxHook, nullptr, nullptr), 1);
        ASSERT_TRUE(peer_->send(peerFrame(0x88AB, kMsgTypeAsnd, 60)));
        ASSERT_TRUE(waitUntil([] { return g_hookStuck.load(); }, 2s));

        if (row.sendFirst)
        {
            tTxFrameBuffer* pSoa = makeFrame(kMsgTypeSoa, 60);
            const auto sendUnderTheHandlerLock = [pSoa] {
                edrv_lockHandler();
                edrv_sendTxBuffer(pSoa);
                edrv_unlockHandler();
            };
            const long long firstMs = msTaken(sendUnderTheHandlerLock, 8000ms);
            ASSERT_GE(firstMs, 0) << "a send waited for the stuck hook past 8 s";
            EXPECT_GE(firstMs, 1900);
            EXPECT_LT(firstMs, 4000);
            EXPECT_LT(msTaken(sendUnderTheHandlerLock, 8000ms), 500) << "the next send waited again";
            EXPECT_TRUE(hasLineStarting("Ethernet driver: a frame hook has not returned for 2000 ms"));
        }

        const long long stopMs = msTaken([] { edrv_exit(); }, 15000ms);
        driverUp_ = false;
        ASSERT_GE(stopMs, 0) << "the stop waited for the stuck hook past 15 s";
        EXPECT_GE(stopMs, row.stopMinMs);
        EXPECT_LT(stopMs, row.stopMaxMs);
        EXPECT_TRUE(hasLineStarting("Stack stop: a frame hook held the hook lock for 2000 ms or more at the stop"));
        EXPECT_TRUE(hasLineStarting("Ethernet driver: the capture thread of " + net_->mnIf() + " did not end"));
        EXPECT_EQ(edrv_capturesLeftBehind(), 1);

        g_hookGate = true;
        ASSERT_TRUE(waitUntil([] { return edrv_capturesLeftBehind() == 0; }, 2s));
        EXPECT_EQ(fakeDll().receivedCount(), receivedBefore) << "the frame of a hook left behind went on";
    }

    // The next opening has a hook lock of its own.
    openGates(false);
    ASSERT_EQ(openDriver(net_->mnIf(), fakeRx), kErrorOk);
    driverUp_ = true;
    ASSERT_EQ(edrv_raw_attach(stuckRxHook, nullptr, nullptr), 1);
    g_hookGate = true;
    ASSERT_TRUE(peer_->send(peerFrame(0x88AB, kMsgTypeAsnd, 60)));
    EXPECT_TRUE(waitUntil([] { return g_hookStuck.load() && fakeDll().receivedCount() > 0; }, 2s));
    EXPECT_EQ(edrv_raw_detach(), 1);
}

// A suppressed frame is completed by the delay thread: a completion that
// never returns holds it, and the stop leaves it behind by its deadline.
TEST_F(DriverNet, StopLeavesADelayThreadStuckInACompletionBehindByItsDeadline)
{
    StackLines lines;
    openGates(false);
    edrv_raw_setfilter(kEdrvRawFilterSoa);
    ASSERT_EQ(edrv_raw_attach(nullptr, dropTxHook, nullptr), 1);
    tTxFrameBuffer* pSoa = makeFrame(kMsgTypeSoa, 60);
    pSoa->pfnTxHandler = stuckTxDone;
    ASSERT_EQ(edrv_sendTxBuffer(pSoa), kErrorOk);
    ASSERT_TRUE(waitUntil([] { return g_txStuck.load(); }, 2s));

    const long long stopMs = msTaken([] { edrv_exit(); }, 10000ms);
    driverUp_ = false;
    ASSERT_GE(stopMs, 0) << "the stop waited for the stuck delay thread past 10 s";
    EXPECT_GE(stopMs, 1900);
    EXPECT_LT(stopMs, 4000);
    EXPECT_EQ(stackthread_leftBehind(), 1);
    const std::vector<std::string> said = StackLines::Lines();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "Stack stop: the Ethernet driver's delay thread did not end within 2000 ms of the stop; it "
                       "was left behind and ends when its handler returns");

    g_txGate = true;
    EXPECT_TRUE(waitUntil([] { return stackthread_leftBehind() == 0; }, 2s));
}

// A capture left behind in its handler, then a new opening whose capture
// takes up a frame: when the old one returns at last, the new opening's
// record still says that a frame is being handled.
TEST_F(DriverNet, ACaptureLeftBehindWritesNothingOfTheNextOpening)
{
    openGates(false);
    fakeDll().holdRx = true;
    ASSERT_TRUE(peer_->send(peerFrame(0x88AB, kMsgTypeAsnd, 60)));
    ASSERT_TRUE(waitUntil([] { return fakeDll().rxHeld.load(); }, 2s));
    const long long stopMs = msTaken([] { edrv_exit(); }, 10000ms);
    driverUp_ = false;
    ASSERT_GE(stopMs, 0);
    ASSERT_EQ(edrv_capturesLeftBehind(), 1);

    ASSERT_EQ(openDriver(net_->mnIf(), stuckRx), kErrorOk);
    driverUp_ = true;
    // The new capture takes the frame up and waits for the handler lock,
    // which the old one still holds; once that returns, the new one is in
    // its own handler.
    edrv_raw_setfilter(kEdrvRawFilterAsnd);
    ASSERT_EQ(edrv_raw_attach(notingRxHook, nullptr, nullptr), 1);
    ASSERT_TRUE(peer_->send(peerFrame(0x88AB, kMsgTypeAsnd, 60)));
    ASSERT_TRUE(waitUntil([] { return g_hookStuck.load(); }, 2s));
    EXPECT_TRUE(edrv_rxInHandler());
    fakeDll().holdRx = false;
    ASSERT_TRUE(waitUntil([] { return edrv_capturesLeftBehind() == 0 && g_rxStuck.load(); }, 2s));
    EXPECT_TRUE(edrv_rxInHandler()) << "the capture left behind cleared the new opening's handling mark";
    g_rxGate = true;
    EXPECT_TRUE(waitUntil([] { return !edrv_rxInHandler(); }, 2s));
}

}  // namespace
}  // namespace drivertest
