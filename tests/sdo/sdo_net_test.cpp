// The SDO client of the running MN stack against the simulated device on the
// test network: reads, writes of both kinds and an abort, through the real
// DLL, user events and timers; lost frames and answers the device sends
// twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "stack/os/edrvraw.h"
#include "stack/user/ctrlumodules.h"
#include "stack/user/sdocom.h"
#include "sdonetmn.h"
#include "support/nettest.h"
#include "support/stackrecorder.h"
#include "tests/simcn/mn_client.h"

namespace
{

using namespace std::chrono_literals;

// Gathers each completion that onFinished reports, using the lock and the changed condition taken
// from its base; run waits on it.
struct Seen : testsupport::RecorderBase<Seen, 10000>
{
    std::vector<tSdoComFinished> done;
};
Seen seen_l;

// The SDO finished callback copies the result under the lock and wakes waiters after the lock is
// released.
tPlkError onFinished(const tSdoComFinished* pFinished)
{
    {
        std::lock_guard<std::mutex> guard(seen_l.lock);
        seen_l.done.push_back(*pFinished);
    }
    seen_l.changed.notify_all();
    return kErrorOk;
}

// Drops the MN's data frame number dropAt (counting SDO frames with command
// data and a new send number, from 1) on its way out.
std::atomic<int> dropAt_l{0};
// dataFrames_l counts the MN's new data frames and lastSend_l holds the last send number, so a
// repeat with the same number is neither counted nor dropped; with dropAt_l at 0 nothing is
// dropped, since the count starts at 1.
std::atomic<int> dataFrames_l{0};
std::atomic<int> lastSend_l{-1};
std::atomic<int> dropped_l{0};

// Counts SDO frames of the device that repeat the one before byte for byte.
std::atomic<int> repeatsIn_l{0};
// The previous device SDO slice, compared whole against the next one; only onRx touches it.
std::vector<std::uint8_t> lastIn_l;

int onRx(tPlkFrame* pFrame, void*)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(pFrame);
    // Only ASnd SDO frames whose byte 16 is 1 are examined; everything passes on unchanged.
    if (p[14] != kMsgTypeAsnd || p[17] != kAsndServiceSdo || p[16] != 1)
        return kEdrvRawSend;
    // The slice runs from byte 18 to 30 plus the little-endian size in bytes 26 and 27, capped at
    // 300: a 4-byte payload gives end 34, so 16 bytes are compared.
    const std::size_t end = std::min<std::size_t>(30u + (p[26] | (p[27] << 8)), 300u);
    std::vector<std::uint8_t> sdo(p + 18, p + end);
    if (sdo == lastIn_l)
        ++repeatsIn_l;
    lastIn_l = std::move(sdo);
    return kEdrvRawSend;
}

int onTx(tPlkFrame* pFrame, void*)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(pFrame);
    if (p[14] != kMsgTypeAsnd || p[17] != kAsndServiceSdo)
        return kEdrvRawSend;
    // The send number is the upper six bits of byte 19.
    const int number = p[19] >> 2;
    // Data frames only: a command header, and a number not seen before.
    if ((p[24] == 0 && p[25] == 0) || number == lastSend_l.load())
        return kEdrvRawSend;
    lastSend_l = number;
    if (++dataFrames_l == dropAt_l.load())
    {
        ++dropped_l;
        return kEdrvRawDrop;
    }
    return kEdrvRawSend;
}

class SdoNet : public ::testing::Test
{
protected:
    void TearDown() override
    {
        mn_.stop(HasFailure(), sim_);
    }

    // Starts one transfer and blocks for at most 30 seconds until the callback adds a completion.
    // The count is taken before the transfer starts, so a completion that arrives during
    // sdocom_initTransferByIndex still counts. On a timeout a zero-initialised result comes back,
    // so the state checks that follow fail instead of reading an older completion.
    tSdoComFinished run(tSdoAccessType access, std::uint16_t index, std::uint8_t sub, void* pData,
                        std::uint32_t size)
    {
        std::size_t before = 0;
        {
            std::lock_guard<std::mutex> guard(seen_l.lock);
            before = seen_l.done.size();
        }
        tSdoComTransParamByIndex param{};
        param.sdoComConHdl = hdl_;
        param.index = index;
        param.subindex = sub;
        param.pData = pData;
        param.dataSize = size;
        param.sdoAccessType = access;
        param.pfnSdoFinishedCb = onFinished;
        // Checked against this in the round trips, which shows the argument travels through to the
        // completion.
        param.pUserArg = this;
        EXPECT_EQ(sdocom_initTransferByIndex(&param), kErrorOk);
        std::unique_lock<std::mutex> guard(seen_l.lock);
        EXPECT_TRUE(seen_l.changed.wait_for(guard, 30s, [&] { return seen_l.done.size() > before; }))
            << "no completion";
        return seen_l.done.size() > before ? seen_l.done.back() : tSdoComFinished{};
    }

    std::unique_ptr<testsupport::TestNet> net_;
    std::unique_ptr<simcn::test::SimProcess> sim_;
    sdonet::MnStack mn_;
    // Filled by sdocom_defineConnection, and defined again after the first undefine.
    tSdoComConHdl hdl_ = 0;
};

TEST_F(SdoNet, TransfersWithTheSimulatedDevice)
{
    QUARVEL_REQUIRE_ROOT();
    net_ = std::make_unique<testsupport::TestNet>("sdonet");
    ASSERT_TRUE(net_->ok()) << net_->error();
    sim_ = std::make_unique<simcn::test::SimProcess>(*net_);
    ASSERT_TRUE(sim_->ok()) << sim_->log();
    testsupport::Capture cap(net_->mnIf(), net_->dir() + "/sdo.pcapng");
    ASSERT_TRUE(cap.ok()) << cap.error();
    ASSERT_NO_FATAL_FAILURE(mn_.start(net_->mnIf(), 40000));

    const tPlkError ret = sdocom_defineConnection(&hdl_, 1, kSdoTypeAsnd);
    // A handle already defined for node 1 is accepted as well.
    ASSERT_TRUE(ret == kErrorOk || ret == kErrorSdoComHandleExists) << ret;

    for (std::uint32_t size : {1u, 2u, 4u, 8u, 252u, 253u, 1000u, 2000u})
    {
        SCOPED_TRACE(size);
        // The fill depends on size, so a read that returned the previous round's value would not
        // match: for size 8, byte 2 is 2*5+8 = 18.
        std::vector<std::uint8_t> data(size);
        for (std::uint32_t i = 0; i < size; ++i)
            data[i] = static_cast<std::uint8_t>(i * 5 + size);
        tSdoComFinished w = run(kSdoAccessTypeWrite, 0x2000, 0, data.data(), size);
        EXPECT_EQ(w.sdoComConState, kSdoComTransferFinished);
        EXPECT_EQ(w.transferredBytes, size);
        std::vector<std::uint8_t> back(2048, 0);
        // The 2048-byte buffer is larger than any size written, so transferredBytes shows how much
        // the device sent back.
        tSdoComFinished r = run(kSdoAccessTypeRead, 0x2000, 0, back.data(), 2048);
        EXPECT_EQ(r.sdoComConState, kSdoComTransferFinished);
        EXPECT_EQ(r.transferredBytes, size);
        back.resize(size);
        EXPECT_EQ(back, data);
        EXPECT_EQ(r.pUserArg, this);
    }
    // The device's aborts reach the caller.
    struct AbortCase
    {
        tSdoAccessType access;
        std::uint16_t index;
        std::uint8_t sub;
        std::vector<std::uint8_t> data;
        std::uint32_t abortCode;
    };
    const AbortCase aborts[] = {
        {kSdoAccessTypeRead, 0x1012, 0, std::vector<std::uint8_t>(4), SDO_AC_OBJECT_NOT_EXIST},
        {kSdoAccessTypeRead, 0x1000, 0x42, std::vector<std::uint8_t>(4), SDO_AC_SUB_INDEX_NOT_EXIST},
        {kSdoAccessTypeWrite, 0x2001, 6, {0x12}, SDO_AC_WRITE_TO_READ_ONLY_OBJ},
        {kSdoAccessTypeRead, 0x2001, 5, std::vector<std::uint8_t>(4), SDO_AC_READ_TO_WRITE_ONLY_OBJ},
        {kSdoAccessTypeWrite, 0x2001, 1, {1, 2}, SDO_AC_DATA_TYPE_LENGTH_NOT_MATCH},
        {kSdoAccessTypeWrite, 0x2001, 3, {0x00, 0x20, 0, 0}, SDO_AC_VALUE_RANGE_TOO_HIGH},
        {kSdoAccessTypeWrite, 0x2001, 3, {0x01, 0, 0, 0}, SDO_AC_VALUE_RANGE_TOO_LOW},
    };
    for (const AbortCase& c : aborts)
    {
        SCOPED_TRACE(c.abortCode);
        // A mutable copy, since pData is a non-const pointer.
        std::vector<std::uint8_t> data = c.data;
        tSdoComFinished a = run(c.access, c.index, c.sub, data.data(), static_cast<std::uint32_t>(data.size()));
        EXPECT_EQ(a.sdoComConState, kSdoComTransferRxAborted);
        EXPECT_EQ(a.abortCode, c.abortCode);
    }
    std::uint8_t four[4] = {};
    EXPECT_EQ(sdocom_undefineConnection(hdl_), kErrorOk);

    // Every SDO frame on the wire decodes cleanly.
    cap.stop();
    // The capture must hold more than 20 ASnd frames with service id 5, and the decoder's expert
    // notes must be empty.
    EXPECT_GT(testsupport::tsharkCount(cap.file(), "epl.asnd.svid == 5"), 20);
    EXPECT_EQ(testsupport::tsharkExperts(cap.file()), "");

    // Lost frames on the wire are repeated: a request (repeated at the
    // time-out) and a segment in the middle of a write (the device asks).
    ASSERT_EQ(sdocom_defineConnection(&hdl_, 1, kSdoTypeAsnd), kErrorOk);
    // The silent-device check at the end bounds its abort between 2900 and 4500 ms around this
    // value.
    ASSERT_EQ(sdoseq_setTimeout(3000), kErrorOk);
    edrv_raw_setfilter(kEdrvRawFilterAsnd);
    // Both hooks stay attached until edrv_raw_detach below, through the drop checks and the
    // duplicate checks.
    ASSERT_EQ(edrv_raw_attach(onRx, onTx, nullptr), 1);
    for (int drop : {1, 3})
    {
        SCOPED_TRACE(drop);
        // The counters are reset before dropAt_l is armed, so a count left from the last round
        // cannot match the new target. The read that follows counts past the target, so only the
        // write loses a frame.
        dataFrames_l = 0;
        dropped_l = 0;
        dropAt_l = drop;
        std::vector<std::uint8_t> data(1000, static_cast<std::uint8_t>(drop));
        tSdoComFinished w = run(kSdoAccessTypeWrite, 0x2000, 0, data.data(), 1000);
        EXPECT_EQ(w.sdoComConState, kSdoComTransferFinished);
        EXPECT_EQ(dropped_l.load(), 1);
        std::vector<std::uint8_t> back(1000);
        EXPECT_EQ(run(kSdoAccessTypeRead, 0x2000, 0, back.data(), 1000).sdoComConState, kSdoComTransferFinished);
        EXPECT_EQ(back, data);
    }
    // Disarmed: the count starts at 1, so 0 never matches.
    dropAt_l = 0;

    // Answers the device sends twice (every second SDO frame) are taken once.
    ASSERT_EQ(sim_->control("knob sdo_duplicate 2"), "ok");
    repeatsIn_l = 0;
    for (std::uint32_t size : {4u, 1000u})
    {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> data(size, static_cast<std::uint8_t>(size));
        tSdoComFinished w = run(kSdoAccessTypeWrite, 0x2000, 0, data.data(), size);
        EXPECT_EQ(w.sdoComConState, kSdoComTransferFinished);
        EXPECT_EQ(w.transferredBytes, size);
        std::vector<std::uint8_t> back(2048);
        tSdoComFinished r = run(kSdoAccessTypeRead, 0x2000, 0, back.data(), 2048);
        EXPECT_EQ(r.sdoComConState, kSdoComTransferFinished);
        EXPECT_EQ(r.transferredBytes, size);
        back.resize(size);
        EXPECT_EQ(back, data);
    }
    // At least two device repeats must have been seen across the four transfers.
    EXPECT_GE(repeatsIn_l.load(), 2);
    ASSERT_EQ(sim_->control("knob sdo_duplicate 0"), "ok");
    // Detached before the silent-device check, so no hook runs during it.
    edrv_raw_detach();

    // A device that falls silent: repeats at each tick, given up on the third.
    std::uint8_t small[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(run(kSdoAccessTypeWrite, 0x2000, 0, small, 8).sdoComConState, kSdoComTransferFinished);
    // A write and a read on the working device come first, so the time measured below covers only
    // the silent read.
    tSdoComFinished warm = run(kSdoAccessTypeRead, 0x2000, 0, four, 4);
    EXPECT_EQ(warm.sdoComConState, kSdoComTransferFinished);
    ASSERT_EQ(sim_->control("knob silent 1"), "ok");
    const auto start = std::chrono::steady_clock::now();
    tSdoComFinished t = run(kSdoAccessTypeRead, 0x2000, 0, four, 4);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(t.sdoComConState, kSdoComTransferLowerLayerAbort);
    EXPECT_EQ(t.abortCode, SDO_AC_TIME_OUT);
    EXPECT_GE(took, 2900ms);
    EXPECT_LE(took, 4500ms);
}

} // namespace
