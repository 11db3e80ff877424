/*
 * Registers for ASnd service 2 and gives each node's next StatusResponse to at most one waiting
 * caller per node. statusu_requestStatusResponse stores the caller in the node's slot, then issues
 * the request through dllucal. cbStatusResponse empties that slot before it calls the caller, so a
 * caller may ask again from inside its callback. A frame shorter than kPlkFrameSizeStatusResponse
 * reaches the caller as null. It is logged at most once per node until init, exit or reset clears
 * the instance.
 */
#include "stack/user/statusu.h"

#include "stack/common/frame.h"
#include "stack/common/stacklog.h"
#include "stack/user/dllucal.h"

namespace
{

struct tStatusuInstance
{
    tStatusuCbResponse apfnCbResponse[kDllMaxNodes];
    bool afShortLogged[kDllMaxNodes];  // a too short frame was logged since the last reset
};

tStatusuInstance instance_g;

constexpr std::uint32_t kServiceStatusResponse = 2;
constexpr std::uint8_t kSoaFlagKeep = 0xFF;
constexpr std::uint32_t kLogComWarning = 0x00000002;

tPlkError cbStatusResponse(const tFrameInfo* pFrameInfo)
{
    const unsigned int nodeId = pFrameInfo->pFrame->srcNodeId;
    if (nodeId < 1 || nodeId > kDllMaxNodes)
        return kErrorOk;
    // Node ids start at 1, so node 1 uses slot 0.
    tStatusuCbResponse pfnCb = instance_g.apfnCbResponse[nodeId - 1];
    if (pfnCb == nullptr)
        return kErrorOk;
    // The slot is emptied first, so a caller that asks again from inside its callback is not
    // refused as busy.
    instance_g.apfnCbResponse[nodeId - 1] = nullptr;
    if (pFrameInfo->frameSize < kPlkFrameSizeStatusResponse)
    {
        // The node then looks silent (0xF002); say once per reset why.
        // The size of a frame that never came says nothing.
        if (pFrameInfo->frameSize != kDllucalNotReceivedFrameSize && !instance_g.afShortLogged[nodeId - 1])
        {
            instance_g.afShortLogged[nodeId - 1] = true;
            stacklog_write(kLogComWarning, "StatusResponse of node %u ignored: %u bytes, at least %u expected", nodeId,
                          static_cast<unsigned>(pFrameInfo->frameSize), kPlkFrameSizeStatusResponse);
        }
        return pfnCb(nodeId, nullptr);
    }
    const auto* pBytes = reinterpret_cast<const std::uint8_t*>(pFrameInfo->pFrame);
    return pfnCb(nodeId, pBytes + PLK_FRAME_OFFSET(data.asnd.payload));
}

} // namespace

tPlkError statusu_init(void)
{
    // A fresh instance empties every slot and clears every logged flag.
    instance_g = tStatusuInstance{};
    return dllucal_regAsndService(kServiceStatusResponse, cbStatusResponse, kDllAsndFilterAny);
}

tPlkError statusu_exit(void)
{
    tPlkError ret = dllucal_regAsndService(kServiceStatusResponse, nullptr, kDllAsndFilterNone);
    instance_g = tStatusuInstance{};
    return ret;
}

tPlkError statusu_reset(void)
{
    // Clearing the flags lets the next short frame from each node be logged again.
    instance_g = tStatusuInstance{};
    return kErrorOk;
}

tPlkError statusu_requestStatusResponse(unsigned int nodeId, tStatusuCbResponse pfnCbResponse)
{
    // Node 0 stores no caller and only issues the DLL request.
    if (nodeId != 0)
    {
        if (nodeId < 1 || nodeId > kDllMaxNodes)
            return kErrorInvalidNodeId;
        // Only one caller may wait per node; a second one is refused until the first has had its
        // answer.
        if (instance_g.apfnCbResponse[nodeId - 1] != nullptr)
            return kErrorInvalidOperation;
        instance_g.apfnCbResponse[nodeId - 1] = pfnCbResponse;
    }
    return dllucal_issueRequest(kServiceStatusResponse, nodeId, kSoaFlagKeep);
}
