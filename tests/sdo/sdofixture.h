// Fixture of the client tests: the command layer started over the fakes,
// the peer on the other end, and every completion kept.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "sdopeer.h"
#include "stack/user/sdocom.h"

namespace sdotest
{

inline tPlkError noObdAccess(tSdoObdConHdl*, tSdoObdFinishCb)
{
    return kErrorObdIndexNotExist;
}

// Completions land in the vector the user argument points to.
inline tPlkError keepCompletion(const tSdoComFinished* pFinished)
{
    static_cast<std::vector<tSdoComFinished>*>(pFinished->pUserArg)->push_back(*pFinished);
    return kErrorOk;
}

class SdoClientFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Env::get().reset();
        ASSERT_EQ(sdocom_init(0, noObdAccess, noObdAccess), kErrorOk);
        sdoseq_setTimeout(15000);
    }
    void TearDown() override { sdocom_exit(); }

    tSdoComConHdl connect()
    {
        tSdoComConHdl hdl = 0;
        const tPlkError ret = sdocom_defineConnection(&hdl, kPeerNode, kSdoTypeAsnd);
        EXPECT_TRUE(ret == kErrorOk || ret == kErrorSdoComHandleExists) << ret;
        return hdl;
    }

    tPlkError start(tSdoAccessType access, std::uint16_t index, std::uint8_t sub, void* pData,
                    std::uint32_t size)
    {
        tSdoComTransParamByIndex param{};
        param.sdoComConHdl = connect();
        param.index = index;
        param.subindex = sub;
        param.pData = pData;
        param.dataSize = size;
        param.sdoAccessType = access;
        param.pfnSdoFinishedCb = keepCompletion;
        param.pUserArg = &done;
        return sdocom_initTransferByIndex(&param);
    }

    // Runs one transfer to its end (time goes on until it completes).
    tSdoComFinished transfer(tSdoAccessType access, std::uint16_t index, std::uint8_t sub, void* pData,
                             std::uint32_t size)
    {
        const std::size_t before = done.size();
        EXPECT_EQ(start(access, index, sub, pData, size), kErrorOk);
        peer.pump();
        for (int i = 0; i < 300 && done.size() == before; ++i)
            peer.advance(100);
        EXPECT_EQ(done.size(), before + 1);
        return done.empty() ? tSdoComFinished{} : done.back();
    }

    // Opens the connection by hand and starts a transfer; the request goes
    // out as the MN's number 1, and answer() plays the server's reply.
    void startByHand(void* pData, std::uint32_t size, tSdoAccessType access = kSdoAccessTypeRead,
                     tSdoMultiAccEntry* pList = nullptr, std::uint32_t count = 0)
    {
        Env& env = Env::get();
        const tSdoComConHdl hdl = connect();
        env.receive(Env::sdoFrame(kPeerNode, 0x01, 0x01));
        env.receive(Env::sdoFrame(kPeerNode, 0x02, 0x02));
        tSdoComTransParamByIndex param{};
        param.sdoComConHdl = hdl;
        param.index = 0x2000;
        param.pData = pData;
        param.dataSize = size;
        param.sdoAccessType = access;
        param.pfnSdoFinishedCb = keepCompletion;
        param.pUserArg = &done;
        param.pMultiObjList = pList;
        param.multiObjCount = count;
        param.pMultiBuffer = multiBuffer;
        param.multiBufSize = sizeof(multiBuffer);
        ASSERT_EQ(sdocom_initTransferByIndex(&param), kErrorOk);
        request = env.takeSent();
    }
    void answer(const std::vector<std::uint8_t>& cmd, bool fPad = true)
    {
        Env::get().receive(Env::sdoFrame(kPeerNode, 0x06, 0x06, cmd, fPad));
    }
    std::uint8_t multiBuffer[256] = {};
    std::vector<Frame> request;   // what startByHand sent

    Peer peer;
    std::vector<tSdoComFinished> done;
};

} // namespace sdotest
