// Transfers started on the test thread while frames and time-outs arrive on
// the event thread: both layers under one lock, no deadlock, no data race
// (ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "sdofixture.h"

namespace
{

using namespace sdotest;

// Completions arrive here from the event thread. The mutex guards the list, and the counter lets
// the test thread wait without taking the mutex.
std::mutex doneMutex_l;
std::vector<tSdoComFinished> done_l;
std::atomic<unsigned> doneCount_l{0};

tPlkError onFinished(const tSdoComFinished* pFinished)
{
    {
        std::lock_guard<std::mutex> guard(doneMutex_l);
        done_l.push_back(*pFinished);
    }
    // The count rises only after the push and with release order, so a thread that sees the new
    // count also finds the entry.
    doneCount_l.fetch_add(1, std::memory_order_release);
    return kErrorOk;
}

TEST(SdoThreads, TransfersWhileFramesArrive)
{
    Env::get().reset();
    ASSERT_EQ(sdocom_init(0, noObdAccess, noObdAccess), kErrorOk);
    // The event thread advances time by 1 ms per loop, and a 15000 ms time-out keeps sequence
    // time-outs from ending transfers during the run.
    sdoseq_setTimeout(15000);
    Peer peer;
    tSdoComConHdl hdl = 0;
    ASSERT_EQ(sdocom_defineConnection(&hdl, kPeerNode, kSdoTypeAsnd), kErrorOk);

    constexpr unsigned kTransfers = 60;
    std::atomic<bool> fStop{false};
    // The user event thread: frames from the peer and time.
    std::thread eventThread([&] {
        while (!fStop.load())
        {
            peer.advance(1);
            std::this_thread::yield();
        }
    });

    std::vector<std::uint8_t> data(600);
    std::vector<std::uint8_t> back(600);
    unsigned failures = 0;
    for (unsigned i = 0; i < kTransfers; ++i)
    {
        // Even iterations write and odd ones read into the 600-byte buffer. Writes are 600 bytes
        // every third iteration and 4 + i otherwise: i = 0 writes 600, i = 2 writes 6, i = 4
        // writes 8.
        const std::uint32_t size = (i % 3 == 0) ? 600 : 4 + i;
        for (std::uint32_t b = 0; b < size; ++b)
            data[b] = static_cast<std::uint8_t>(i + b);
        tSdoComTransParamByIndex param{};
        param.sdoComConHdl = hdl;
        param.index = 0x2000;
        param.pfnSdoFinishedCb = onFinished;
        param.sdoAccessType = (i % 2 == 0) ? kSdoAccessTypeWrite : kSdoAccessTypeRead;
        param.pData = (i % 2 == 0) ? data.data() : back.data();
        param.dataSize = (i % 2 == 0) ? size : static_cast<std::uint32_t>(back.size());
        // The count is taken before the transfer starts, so the wait below ends at this transfer's
        // completion. A busy connection is retried until it accepts the transfer.
        const unsigned before = doneCount_l.load(std::memory_order_acquire);
        tPlkError ret;
        while ((ret = sdocom_initTransferByIndex(&param)) == kErrorSdoComHandleBusy)
            std::this_thread::yield();
        ASSERT_EQ(ret, kErrorOk);
        while (doneCount_l.load(std::memory_order_acquire) == before)
            std::this_thread::yield();
        std::lock_guard<std::mutex> guard(doneMutex_l);
        if (done_l.back().sdoComConState != kSdoComTransferFinished)
            ++failures;
    }
    fStop = true;
    eventThread.join();
    EXPECT_EQ(failures, 0u);
    EXPECT_EQ(doneCount_l.load(), kTransfers);
    sdocom_exit();
}

} // namespace
