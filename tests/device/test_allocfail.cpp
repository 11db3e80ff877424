// Reading a description when memory runs out at any point: the network's
// description setters report false and never let an exception out.
#include "device/network.h"
#include "foundation/logdebug.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

namespace {
// Allocations left before the next one fails; negative: none fails.
std::atomic<long> g_allocationsLeft{-1};
} // namespace

void* operator new(std::size_t size)
{
    if (g_allocationsLeft.load() >= 0 && g_allocationsLeft.fetch_sub(1) == 0)
        throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Both sides are replaced, so memory from the new above is freed here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

TEST(NetworkDescriptions, OutOfMemoryAnywhereGivesFalseNeverAnException)
{
    // Log lines are formatted (and allocate) only when the filter lets them through.
    LogDebug::SetFilter("0x00033000");
    const std::string file = std::string(QUARVEL_DEVICE_FIXTURES) + "/base.xdd";
    Quarvel::Network network;
    int failed = 0;
    long point = 0;
    for (;; ++point) {
        g_allocationsLeft = point;
        const bool cn = network.SetCNDescription(file); // noexcept: a throw would end the test program
        const bool injected = g_allocationsLeft.load() < 0;
        g_allocationsLeft = -1;
        if (!injected) {
            EXPECT_TRUE(cn);
            break;
        }
        failed += cn ? 0 : 1;
    }
    LogDebug::SetFilter("0");
    EXPECT_GT(failed, 0);
    EXPECT_TRUE(network.SetMNDescription(file));
    RecordProperty("allocation_points", static_cast<int>(point));
}
