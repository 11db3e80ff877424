// The API services' answers: before creation, bad arguments, local and remote
// object access, SDO channel control, frames, process images.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "apifakes.h"
#include "stack/common/sdodefs.h"
#include "stack/user/apiservices.h"
#include "stack/user/obdcreate.h"
#include "stack/user/obdu.h"

namespace
{

using apitest::world;
using Lines = std::vector<std::string>;

// This callback accepts every OD access, so no write in these tests is refused by the application.
tPlkError acceptAll(tObdCbParam*, std::uint32_t)
{
    return kErrorOk;
}

class ApiServices : public ::testing::Test
{
protected:
    // Each test starts with a fresh fake world and a newly built OD, with node ID 240 set as the
    // hardware node ID. 0x1006/0 is set to 10000, so the read tests have a known value.
    void SetUp() override
    {
        apitest::reset();
        ASSERT_EQ(obdcreate_initObd(&initParam), kErrorOk);
        ASSERT_EQ(obdu_init(&initParam, acceptAll), kErrorOk);
        ASSERT_EQ(obdu_setNodeId(240, kObdNodeIdHardware), kErrorOk);
        std::uint32_t cycleLen = 10000;
        ASSERT_EQ(obdu_writeEntry(0x1006, 0, &cycleLen, 4), kErrorOk);
    }
    void TearDown() override
    {
        // The process image is freed first, so an image allocated in one test does not stay behind
        // for the next test's allocation.
        plk_freeProcessImage();
        obdu_exit();
    }

    tObdInitParam initParam{};
};

// Every service refuses before the stack is created, except the few that
// need no stack.
TEST_F(ApiServices, NothingBeforeCreation)
{
    // Only the created flag is cleared; the OD itself stays built.
    world().fCreated = false;
    tSdoComConHdl hdl = 0;
    std::uint8_t buf[8] = {};
    unsigned int size = 4;
    tPlkApiMultiObject obj{0x1006, 0, buf, 4, 0};
    const std::vector<std::pair<const char*, std::function<tPlkError()>>> calls = {
        {"readObject", [&] { return plk_readObject(&hdl, 0, 0x1006, 0, buf, &size, 2, nullptr); }},
        {"writeObject", [&] { return plk_writeObject(&hdl, 1, 0x1006, 0, buf, 4, 2, nullptr); }},
        {"readMultipleObjects", [&] { return plk_readMultipleObjects(&hdl, 0, &obj, 1, 2, nullptr, 0, 0, nullptr); }},
        {"writeMultipleObjects", [&] { return plk_writeMultipleObjects(&hdl, 0, &obj, 1, 2, nullptr, 0, 0, nullptr); }},
        {"readLocalObject", [&] { return plk_readLocalObject(0x1006, 0, buf, &size); }},
        {"writeLocalObject", [&] { return plk_writeLocalObject(0x1006, 0, buf, 4); }},
        {"linkObject", [&] { unsigned n = 1; tObdSize s = 4; return plk_linkObject(0x1006, buf, &n, &s, 0); }},
        {"enableUserObdAccess", [] { return plk_enableUserObdAccess(true); }},
        {"freeSdoChannel", [] { return plk_freeSdoChannel(42); }},
        {"abortSdo", [] { return plk_abortSdo(42, SDO_AC_GENERAL_ERROR); }},
        {"triggerMnStateChange", [] { return plk_triggerMnStateChange(1, kNmtNodeCommandBoot); }},
        {"setCdcBuffer", [&] { return plk_setCdcBuffer(buf, 4); }},
        {"setCdcFilename", [] { return plk_setCdcFilename("x.cdc"); }},
        {"setOdArchivePath", [] { return plk_setOdArchivePath("x"); }},
        {"postUserEvent", [] { return plk_postUserEvent(1); }},
        {"sendAsndFrame", [&] { return plk_sendAsndFrame(1, buf, 4); }},
        {"setAsndForward", [] { return plk_setAsndForward(5, kPlkApiAsndFilterAny); }},
        {"setNonPlkForward", [] { return plk_setNonPlkForward(true); }},
        {"allocProcessImage", [] { return plk_allocProcessImage(10, 10); }},
        {"freeProcessImage", [] { return plk_freeProcessImage(); }},
        {"linkProcessImageObject", [] { unsigned n = 1; return plk_linkProcessImageObject(0xA4C0, 1, 0, false, 1, &n); }},
        {"exchangeProcessImageIn", [] { return plk_exchangeProcessImageIn(); }},
        {"exchangeProcessImageOut", [] { return plk_exchangeProcessImageOut(); }},
        {"exchangeAppPdoIn", [] { return plk_exchangeAppPdoIn(); }},
        {"exchangeAppPdoOut", [] { return plk_exchangeAppPdoOut(); }},
        {"setupProcessImage", [] { return plk_setupProcessImage(); }},
        {"waitSyncEvent", [] { return plk_waitSyncEvent(0); }},
    };
    for (const auto& call : calls)
        EXPECT_EQ(call.second(), kErrorStackNotInitialized) << call.first;
    // No refused call reached any faked module.
    EXPECT_TRUE(world().calls.empty());
    EXPECT_EQ(plk_getProcessImageIn(), nullptr);

    // These need no created stack.
    tPlkApiSocTimeInfo soc{};
    EXPECT_EQ(plk_getSocTime(&soc), kErrorOk);
    EXPECT_EQ(plk_triggerPresForward(1), kErrorOk);
}

TEST_F(ApiServices, LocalObjects)
{
    std::uint8_t le[4] = {};
    unsigned int size = sizeof(le);
    tSdoComConHdl hdl = 0;
    // Node 0 and the MN's own node ID read the OD at once, little-endian.
    for (unsigned int node : {0u, 240u})
    {
        size = sizeof(le);
        EXPECT_EQ(plk_readObject(&hdl, node, 0x1006, 0, le, &size, 2, nullptr), kErrorOk);
        EXPECT_EQ(size, 4u);
        // 10000 is 0x2710, so the two low bytes are enough to check the little-endian value.
        EXPECT_EQ(le[0] | le[1] << 8, 10000);
    }
    const std::uint8_t newCycle[] = {0x20, 0x4E, 0, 0};   // 20000
    EXPECT_EQ(plk_writeObject(&hdl, 0, 0x1006, 0, newCycle, 4, 2, nullptr), kErrorOk);
    std::uint32_t host = 0;
    size = 4;
    // The local read returns the value in host order, so the 20000 written as bytes 20 4E 00 00
    // reads back as a plain integer.
    EXPECT_EQ(plk_readLocalObject(0x1006, 0, &host, &size), kErrorOk);
    EXPECT_EQ(host, 20000u);
    host = 0x1234;
    EXPECT_EQ(plk_writeLocalObject(0x1C14, 0, &host, 4), kErrorOk);
    EXPECT_TRUE(world().calls.empty()) << "nothing went to the SDO client";

    struct Row
    {
        const char* what;
        std::function<tPlkError()> call;
        tPlkError ret;
    };
    std::uint8_t buf[8] = {};
    unsigned int zero = 0;
    // Each row is checked on its own. Argument checks come first and give kErrorApiInvalidParam,
    // while errors from the OD itself keep their own codes.
    const Row rows[] = {
        {"read, index 0", [&] { size = 4; return plk_readObject(&hdl, 0, 0, 0, buf, &size, 2, nullptr); }, kErrorApiInvalidParam},
        {"read, size 0", [&] { return plk_readObject(&hdl, 0, 0x1006, 0, buf, &zero, 2, nullptr); }, kErrorApiInvalidParam},
        {"read, no buffer", [&] { size = 4; return plk_readObject(&hdl, 0, 0x1006, 0, nullptr, &size, 2, nullptr); }, kErrorApiInvalidParam},
        {"read, sub-index 256", [&] { size = 4; return plk_readObject(&hdl, 0, 0x1006, 256, buf, &size, 2, nullptr); }, kErrorApiInvalidParam},
        {"write, size 0", [&] { return plk_writeObject(&hdl, 0, 0x1006, 0, buf, 0, 2, nullptr); }, kErrorApiInvalidParam},
        {"local read, sub-index 256", [&] { size = 4; return plk_readLocalObject(0x1006, 256, buf, &size); }, kErrorApiInvalidParam},
        {"local write, no data", [&] { return plk_writeLocalObject(0x1006, 0, nullptr, 4); }, kErrorApiInvalidParam},
        {"local write, wrong size", [&] { return plk_writeLocalObject(0x1006, 0, buf, 2); }, kErrorObdValueLengthError},
        {"local read, missing object", [&] { size = 4; return plk_readLocalObject(0x2000, 0, buf, &size); }, kErrorObdIndexNotExist},
        {"read, missing sub-index", [&] { size = 4; return plk_readObject(&hdl, 0, 0x1F8E, 255, buf, &size, 2, nullptr); }, kErrorObdSubindexNotExist},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.call(), row.ret) << row.what;

    // Several objects in one call: sizes come back, a bad entry stops the loop.
    std::uint8_t cycle[4] = {}, loss[4] = {};
    // The third entry has index 0. The read passes a count of 2, so it never reaches that entry,
    // while the write passes 3 and is refused.
    tPlkApiMultiObject objs[] = {{0x1006, 0, cycle, 4, 0}, {0x1C14, 0, loss, 4, 0}, {0, 0, buf, 4, 0}};
    EXPECT_EQ(plk_readMultipleObjects(&hdl, 0, objs, 2, 2, nullptr, 0, 0, nullptr), kErrorOk);
    EXPECT_EQ(cycle[0] | cycle[1] << 8, 20000);
    EXPECT_EQ(loss[0] | loss[1] << 8, 0x1234);
    EXPECT_EQ(plk_writeMultipleObjects(&hdl, 0, objs, 3, 2, nullptr, 0, 0, nullptr), kErrorApiInvalidParam);
}

TEST_F(ApiServices, RemoteObjects)
{
    tSdoComConHdl hdl = 0;
    std::uint8_t buf[4] = {};
    unsigned int size = 4;
    int userArg = 0;

    // While the configuration manager downloads to the node: 324, nothing started.
    world().fCfmRunning = true;
    // While the configuration manager runs for node 1, both calls are refused before any SDO fake
    // is reached.
    EXPECT_EQ(plk_readObject(&hdl, 1, 0x1000, 0, buf, &size, 2, &userArg), kErrorSdoChannelInUse);
    EXPECT_EQ(plk_writeObject(&hdl, 1, 0x1000, 0, buf, 4, 2, &userArg), kErrorSdoChannelInUse);
    EXPECT_TRUE(world().calls.empty());
    world().fCfmRunning = false;

    EXPECT_EQ(plk_readObject(nullptr, 1, 0x1000, 0, buf, &size, 2, &userArg), kErrorApiInvalidParam);
    // A remote read is started and deferred, and the handle comes back as the fake's 42.
    EXPECT_EQ(plk_readObject(&hdl, 1, 0x1000, 0, buf, &size, 2, &userArg), kErrorTaskDeferred);
    EXPECT_EQ(hdl, 42u);
    EXPECT_EQ(size, 4u);
    // The same node again: the connection is reused; the layer is busy.
    EXPECT_EQ(plk_writeObject(&hdl, 1, 0x1000, 0, buf, 4, 2, &userArg), kErrorSdoComHandleBusy);
    // 4096 is 0x1000. Access 0 is the read and access 1 the write. Each call defines the
    // connection again, and the refused second define still leads to a transfer on handle 42.
    EXPECT_EQ(world().calls, (Lines{"define 1 2", "transfer 42 4096/0 access 0 size 4", "define 1 2",
                                    "transfer 42 4096/0 access 1 size 4"}));

    // An abort completes on this thread before the call returns, with the
    // caller's argument.
    world().calls.clear();
    EXPECT_EQ(plk_abortSdo(hdl, SDO_AC_GENERAL_ERROR), kErrorOk);
    // The abort fake runs the stored callback, and the service passes the outcome on as exactly
    // one API event.
    ASSERT_EQ(world().apiEvents.size(), 1u);
    EXPECT_EQ(world().apiEvents[0].first, kPlkApiEventSdo);
    const auto& done = world().apiEvents[0].second;
    EXPECT_EQ(done.sdoComConHdl, 42u);
    EXPECT_EQ(done.sdoComConState, kSdoComTransferTxAborted);
    EXPECT_EQ(done.abortCode, SDO_AC_GENERAL_ERROR);
    EXPECT_EQ(done.pUserArg, &userArg);

    // The channel stays the configuration manager's while it downloads.
    world().fCfmRunning = true;
    EXPECT_EQ(plk_abortSdo(hdl, SDO_AC_GENERAL_ERROR), kErrorSdoChannelInUse);
    EXPECT_EQ(plk_freeSdoChannel(hdl), kErrorSdoChannelInUse);
    world().fCfmRunning = false;
    EXPECT_EQ(plk_freeSdoChannel(hdl), kErrorOk);
    // The refused abort and free added no lines; only the allowed ones did.
    EXPECT_EQ(world().calls, (Lines{"abort 42", "undefine 42"}));

    // Several objects of another node go in one transfer.
    world().calls.clear();
    std::uint8_t a[4] = {}, b[2] = {}, request[256];
    tPlkApiMultiObject objs[] = {{0x1006, 0, a, 4, 0}, {0x1F98, 8, b, 2, 0}};
    // The freed connection is defined again. 4102 is 0x1006, the first object's index, and access
    // 3 marks a transfer of two objects.
    EXPECT_EQ(plk_readMultipleObjects(&hdl, 1, objs, 2, 2, request, sizeof(request), 0, &userArg), kErrorTaskDeferred);
    EXPECT_EQ(world().calls, (Lines{"define 1 2", "transfer 42 4102/0 access 3 size 4 objects 2"}));
}

TEST_F(ApiServices, CommandsEventsAndFrames)
{
    struct Row
    {
        const char* what;
        std::function<tPlkError()> call;
        tPlkError ret;
        Lines calls;
    };
    // The payload is 1483 bytes, and only its first byte is set, so the frame's copy of it can be
    // found.
    std::vector<std::uint8_t> payload(1483, 0);
    payload[0] = 0xA0;
    std::uint16_t mtu = 300;
    std::uint8_t eth[60] = {};
    eth[12] = 0x08;
    // Before each row the call list is cleared, so `calls` holds only that row's lines.
    const Row rows[] = {
        {"node command", [] { return plk_triggerMnStateChange(1, kNmtNodeCommandBoot); }, kErrorOk, {"node 1 command 1"}},
        {"user event", [] { return plk_postUserEvent(0x1234); }, kErrorOk, {"event 25 to 15 value 4660"}},
        {"PRes forward", [] { return plk_triggerPresForward(1); }, kErrorOk, {"event 49 to 2 value 1"}},
        {"ASnd frame", [&] { return plk_sendAsndFrame(1, payload.data(), 4); }, kErrorOk, {"send 21 priority 3"}},
        {"ASnd frame above 1499 bytes", [&] { return plk_sendAsndFrame(1, payload.data(), 1483); }, kErrorApiInvalidParam, {}},
        {"ASnd frame above the MTU", [&] { obdu_writeEntry(0x1F98, 8, &mtu, 2); return plk_sendAsndFrame(1, payload.data(), 400); },
         kErrorReject, {}},
        {"Ethernet frame, POWERLINK type", [&] { eth[12] = 0x88; eth[13] = 0xAB; return plk_sendEthFrame(reinterpret_cast<tPlkFrame*>(eth), 60); },
         kErrorApiInvalidParam, {}},
        {"Ethernet frame too large", [&] { return plk_sendEthFrame(reinterpret_cast<tPlkFrame*>(eth), 1515); }, kErrorApiInvalidParam, {}},
        {"ASnd forward, any", [] { return plk_setAsndForward(200, kPlkApiAsndFilterAny); }, kErrorOk, {"asnd 200 filter 2 handler"}},
        {"ASnd forward, unknown mode", [] { return plk_setAsndForward(200, static_cast<tPlkApiAsndFilter>(7)); }, kErrorOk, {"asnd 200 filter 0 handler"}},
        {"non-POWERLINK forward", [] { return plk_setNonPlkForward(true); }, kErrorIllegalInstance, {}},
        {"archive path", [] { return plk_setOdArchivePath("x"); }, kErrorApiInvalidParam, {}},
        {"set-up of process images", [] { return plk_setupProcessImage(); }, kErrorApiNotOffered, {}},
        {"SoC time without record", [] { return plk_getSocTime(nullptr); }, kErrorApiInvalidParam, {}},
    };
    for (const Row& row : rows)
    {
        world().calls.clear();
        EXPECT_EQ(row.call(), row.ret) << row.what;
        EXPECT_EQ(world().calls, row.calls) << row.what;
    }
    // The ASnd frame: zero header but message type, destination and source.
    world().calls.clear();
    ASSERT_EQ(plk_sendAsndFrame(1, payload.data(), 4), kErrorOk);
    std::vector<std::uint8_t> expected(21, 0);
    expected[14] = 6;
    expected[15] = 1;
    expected[17] = 0xA0;
    EXPECT_EQ(world().lastFrame, expected);
}

TEST_F(ApiServices, ProcessImages)
{
    EXPECT_EQ(plk_exchangeProcessImageIn(), kErrorPiNotAllocated);
    unsigned int count = 1;
    // Linking before any allocation fails on size, since the image has no room yet.
    EXPECT_EQ(plk_linkProcessImageObject(0xA4C0, 1, 0, false, 1, &count), kErrorPiSizeExceeded);
    ASSERT_EQ(plk_allocProcessImage(1500, 1500), kErrorOk);
    EXPECT_EQ(plk_allocProcessImage(1500, 1500), kErrorPiAlreadyAllocated);
    auto* pIn = static_cast<std::uint8_t*>(plk_getProcessImageIn());
    ASSERT_NE(pIn, nullptr);
    EXPECT_NE(plk_getProcessImageOut(), nullptr);
    // Byte 1499 is the last of the 1500-byte input image, and it reads as 0.
    EXPECT_EQ(pIn[1499], 0);

    struct Row
    {
        const char* what;
        unsigned int offset;
        tObdSize entrySize;
        unsigned int count;
        tPlkError ret;
        unsigned int countAfter;
    };
    // `n` comes back as the number of entries linked. 1500 is one past the image's end, so that
    // row links nothing. At offset 1498 with one-byte entries, only 1498 and 1499 fit, so a count
    // of 5 comes back as 2.
    const Row rows[] = {
        {"beyond the image", 1500, 1, 1, kErrorPiSizeExceeded, 1},
        {"entry size 0", 0, 0, 1, kErrorApiInvalidParam, 1},
        {"cut to what fits", 1498, 1, 5, kErrorOk, 2},
        {"two entries", 10, 1, 2, kErrorOk, 2},
    };
    for (const Row& row : rows)
    {
        unsigned int n = row.count;
        EXPECT_EQ(plk_linkProcessImageObject(0xA4C0, 1, row.offset, false, row.entrySize, &n), row.ret) << row.what;
        EXPECT_EQ(n, row.countAfter) << row.what;
    }
    // The linked OD entries now live in the image.
    std::uint8_t v = 0x77;
    // The row at offset 10 linked sub-indices 1 and 2 to bytes 10 and 11, so writing sub-index 2
    // shows up at pIn[11].
    ASSERT_EQ(obdu_writeEntry(0xA4C0, 2, &v, 1), kErrorOk);
    EXPECT_EQ(pIn[11], 0x77);

    world().calls.clear();
    EXPECT_EQ(plk_exchangeProcessImageIn(), kErrorOk);
    EXPECT_EQ(plk_exchangeProcessImageOut(), kErrorOk);
    // The image-in exchange is expected to reach pdou_copyTxPdoFromPi and the image-out exchange
    // pdou_copyRxPdoToPi, in that order.
    EXPECT_EQ(world().calls, (Lines{"pdo tx", "pdo rx"}));
    EXPECT_EQ(plk_freeProcessImage(), kErrorOk);
    EXPECT_EQ(plk_getProcessImageIn(), nullptr);
    // An input size of 0 leaves the input image unallocated, even though the allocation succeeds.
    EXPECT_EQ(plk_allocProcessImage(0, 8), kErrorOk);
    EXPECT_EQ(plk_exchangeProcessImageIn(), kErrorPiNotAllocated);
}

TEST_F(ApiServices, LinkObject)
{
    std::uint32_t vars[4] = {};
    struct Row
    {
        const char* what;
        unsigned int index;
        unsigned int first;
        unsigned int count;
        tObdSize entrySize;
        tPlkError ret;
        unsigned int countAfter;
        tObdSize sizeAfter;
    };
    // An entry size of 0 takes the size from the OD, so three four-byte elements give a size of
    // 12. Sub-index 254 is the last that is linked, so starting at 253 leaves 2 elements and 8
    // bytes, and starting at 255 links nothing.
    const Row rows[] = {
        {"three elements of an array", 0x1C07, 1, 3, 0, kErrorOk, 3, 12},
        {"first beyond the last sub-index", 0x1C07, 255, 3, 0, kErrorOk, 0, 0},
        {"cut at the last sub-index", 0x1C07, 253, 4, 4, kErrorOk, 2, 8},
        {"object without sub-index 0 count", 0x1006, 1, 1, 4, kErrorObdIndexNotExist, 1, 4},
    };
    for (const Row& row : rows)
    {
        unsigned int n = row.count;
        tObdSize size = row.entrySize;
        EXPECT_EQ(plk_linkObject(row.index, vars, &n, &size, row.first), row.ret) << row.what;
        // For the refused object, `n` and `size` are not checked.
        if (row.ret == kErrorOk)
        {
            EXPECT_EQ(n, row.countAfter) << row.what;
            EXPECT_EQ(size, row.sizeAfter) << row.what;
        }
    }
    std::uint32_t v = 99;
    // Sub-index 1 was linked to vars[0], so sub-index 2 lands in vars[1].
    ASSERT_EQ(obdu_writeEntry(0x1C07, 2, &v, 4), kErrorOk);
    EXPECT_EQ(vars[1], 99u);
}

} // namespace
