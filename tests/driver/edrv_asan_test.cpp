// Hooks read fields at fixed offsets without knowing a frame's size. Built
// with AddressSanitizer: short frames from the wire and short frames sent must
// still give them a whole frame to read.

#include <gtest/gtest.h>

#include <thread>

#include "drivernet.h"
#include "stack/os/edrvraw.h"

namespace drivertest {
namespace {

using namespace std::chrono_literals;

std::atomic<unsigned> g_hookSum{0};
std::atomic<int> g_hookCalls{0};

// Reads the last byte a full frame could have.
int readWholeFrame(tPlkFrame* pFrame, void*)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(pFrame);
    g_hookSum += p[20] + p[1513];
    ++g_hookCalls;
    return kEdrvRawSend;
}

TEST_F(DriverNet, HooksMayReadWholeFrameOfShortFrames)
{
    edrv_raw_setfilter(0x1F);
    ASSERT_EQ(edrv_raw_attach(readWholeFrame, readWholeFrame, nullptr), 1);
    for (std::size_t size : {17, 18, 24, 60})
        ASSERT_TRUE(peer_->send(peerFrame(0x88AB, 1, size)));
    ASSERT_TRUE(waitUntil([] { return fakeDll().receivedCount() == 4; }, 2s));
    for (std::uint32_t size : {17u, 24u, 36u})
        ASSERT_TRUE(sendAndComplete(makeFrame(3, size, 1)));
    EXPECT_EQ(g_hookCalls, 7);
    EXPECT_EQ(g_hookSum, 0u) << "bytes beyond a frame read as zero";
}

}  // namespace
}  // namespace drivertest
