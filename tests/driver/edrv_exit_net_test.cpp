// The driver's stop never waits for good: a capture thread stuck in the
// receive handler is left behind by its deadline and said so in the stack's
// log; when the handler returns at last, the thread ends on its own and
// closes its capture, touching nothing the stop freed (built once more with
// AddressSanitizer); and the driver starts again after it.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "drivernet.h"
#include "stack/common/stacklog.h"
#include "stack/os/edrvinternal.h"

namespace drivertest {
namespace {

using namespace std::chrono_literals;

// The stack's log lines while a test runs.
class StackLines
{
public:
    StackLines() { stacklog_setHook(&StackLines::Take); }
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
    tEdrvStartParam param{};
    param.pfnRxHandler = countRx;
    const std::string ifName = net_->mnIf();
    param.pDevName = ifName.c_str();
    g_restartedRx = 0;
    ASSERT_EQ(edrv_init(&param), kErrorOk);
    driverUp_ = true;
    ASSERT_TRUE(peer_->send(peerFrame(0x88AB, 4, 60)));
    EXPECT_TRUE(waitUntil([] { return g_restartedRx.load() == 1; }, 2s));
    EXPECT_EQ(fakeDll().receivedCount(), 1u) << "the thread left behind reads no more frames";
}

}  // namespace
}  // namespace drivertest
