// Triple buffers under a concurrent writer and reader: every read sees one
// whole write and never an older one after a newer (run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "kernelfakes.h"
#include "stack/kernel/pdok.h"
#include "stack/kernel/timesynck.h"
#include "stack/kernel/timesynckcal.h"

namespace
{

TEST(PdoThreads, ReaderNeverSeesTornChannel)
{
    kernelFakes_reset();
    ASSERT_EQ(pdok_init(), kErrorOk);
    tPdoAllocationParam alloc{1, 1};
    ASSERT_EQ(pdok_allocChannelMem(&alloc), kErrorOk);
    tPdoChannelConf tx{};
    tx.fTx = 1;
    tx.pdoChannel.nodeId = 1;
    tx.pdoChannel.nextChannelOffset = 256;
    ASSERT_EQ(pdok_configureChannel(&tx), kErrorOk);
    ASSERT_EQ(pdok_setupPdoBuffers(0, 256), kErrorOk);

    constexpr int kWrites = 20000;
    std::atomic<bool> fDone{false};
    std::thread writer([&] {
        std::uint8_t data[256];
        for (int i = 1; i <= kWrites; ++i)
        {
            // Every byte of write i holds i & 0xFF, so any byte that differs from the first one in
            // a read means that read mixed two writes.
            std::memset(data, i & 0xFF, sizeof(data));
            pdokcal_writeChannel(true, 0, data, sizeof(data));
        }
        fDone = true;
    });
    int torn = 0;
    int reads = 0;
    std::uint8_t out[256];
    // The loop runs until the writer is done and at least 100 reads are made, so reads are still
    // checked when the writer finishes first.
    while (!fDone || reads < 100)
    {
        pdokcal_readTxPdo(0, out, sizeof(out));
        for (std::uint8_t b : out)
            torn += b != out[0];
        ++reads;
    }
    writer.join();
    EXPECT_EQ(torn, 0);
    pdokcal_readTxPdo(0, out, sizeof(out));
    // After join, the newest write must be visible: 20000 & 0xFF is 32.
    EXPECT_EQ(out[0], kWrites & 0xFF);
    pdok_exit();
}

TEST(TimesyncThreads, SocTimeReaderSeesWholeRecordsInOrder)
{
    ASSERT_EQ(timesynck_init(), kErrorOk);
    tTimesyncSharedMemory* pShm = timesynckcal_getSharedMemory();
    constexpr std::uint32_t kWrites = 20000;
    std::atomic<bool> fDone{false};
    std::thread writer([&] {
        for (std::uint32_t i = 1; i <= kWrites; ++i)
        {
            tTimesynckSocTime soc{};
            // Seconds, nanoseconds and relTime all carry i, so a record taken from one whole write
            // has all three equal.
            soc.netTime = {i, i};
            soc.relTime = i;
            timesynck_setSocTime(&soc);
        }
        fDone = true;
    });
    int bad = 0;
    std::uint64_t last = 0;
    tTimesyncSocTimeRecord rec{};
    while (!fDone)
    {
        timesyncshm_readSocTime(pShm, &rec);
        // Unequal fields mean a mixed record, and a relTime below the last one seen means an older
        // record came after a newer one.
        bad += rec.netTimeSec != rec.relTime || rec.netTimeNsec != rec.relTime || rec.relTime < last;
        last = rec.relTime;
    }
    writer.join();
    // Once the writer has joined, a read must return its last record, relTime 20000.
    timesyncshm_readSocTime(pShm, &rec);
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(rec.relTime, kWrites);
    timesynck_exit();
}

} // namespace
