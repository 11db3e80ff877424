// Two threads on the elements of one array object, as the test thread and the
// user event thread use the per-node lists: no access ever reaches another
// element. Built with ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "stack/user/obdcreate.h"
#include "stack/user/obdu.h"

namespace
{

tPlkError quietCallback(tObdCbParam*, std::uint32_t)
{
    return kErrorOk;
}

// Element n of 0x1F81 always holds n in its low byte.
void worker(std::uint32_t firstNode, int rounds, std::atomic<int>* pMixed)
{
    for (int round = 1; round <= rounds; ++round)
    {
        for (std::uint32_t node = firstNode; node <= 254; node += 2)
        {
            const std::uint32_t value = node | (std::uint32_t(round) << 8);
            if (obdu_writeEntry(0x1F81, node, &value, 4) != kErrorOk)
                ++*pMixed;
            // Own element: exactly what was written; the other thread's: its own low byte.
            for (std::uint32_t probe : {node, node % 254 + 1})
            {
                std::uint32_t got = 0;
                tObdSize size = 4;
                if (obdu_readEntry(0x1F81, probe, &got, &size) != kErrorOk || (got & 0xFF) != probe ||
                    (probe == node && got != value))
                    ++*pMixed;
            }
        }
    }
}

TEST(ObdThreads, ArrayElementsNeverMix)
{
    tObdInitParam param{};
    ASSERT_EQ(obdcreate_initObd(&param), kErrorOk);
    ASSERT_EQ(obdu_init(&param, quietCallback), kErrorOk);
    for (std::uint32_t node = 1; node <= 254; ++node)
        ASSERT_EQ(obdu_writeEntry(0x1F81, node, &node, 4), kErrorOk);

    std::atomic<int> mixed{0};
    std::thread odd(worker, 1u, 40, &mixed);
    std::thread even(worker, 2u, 40, &mixed);
    odd.join();
    even.join();
    EXPECT_EQ(mixed.load(), 0);
    obdu_exit();
}

} // namespace
