// SyncRequests and SyncResponses: one FIFO of waiting callers per node.
#include "stack/user/syncu.h"

#include <cstring>

#include "stack/common/dlldefs.h"
#include "stack/user/dllucal.h"

namespace
{

// There is one queue per node id from 1 to 254; node id n uses entry n - 1.
constexpr unsigned kSyncuNodes = 254;

// A ring of callers. writeIndex is where the next caller goes and readIndex is the oldest caller.
// count tells full from empty when the two indices are equal: after eight requests from empty,
// writeIndex wraps back to 0, equal to readIndex, with count 8.
struct tSyncuQueue
{
    tSyncuCbResponse apfnCb[kSyncuQueueSize];
    std::uint8_t writeIndex;
    std::uint8_t readIndex;
    std::uint8_t count;
};

struct tSyncuInstance
{
    tSyncuQueue aQueue[kSyncuNodes];
};

tSyncuInstance syncuInstance_g;

tPlkError syncResponseCb(const tFrameInfo* pFrameInfo)
{
    // Frames from the wire: anything malformed is dropped.
    if (pFrameInfo == nullptr || pFrameInfo->pFrame == nullptr ||
        pFrameInfo->frameSize <= offsetof(tPlkFrame, srcNodeId))
        return kErrorOk;
    unsigned int nodeId = pFrameInfo->pFrame->srcNodeId;
    if (nodeId == 0 || nodeId > kSyncuNodes)
        return kErrorOk;
    tSyncuQueue& queue = syncuInstance_g.aQueue[nodeId - 1];
    if (queue.count == 0)
        return kErrorOk;
    // Each response takes the oldest waiting caller.
    tSyncuCbResponse pfnCb = queue.apfnCb[queue.readIndex];
    queue.apfnCb[queue.readIndex] = nullptr;
    // The index wraps from 7 back to 0.
    queue.readIndex = static_cast<std::uint8_t>((queue.readIndex + 1) % kSyncuQueueSize);
    queue.count--;
    const std::uint8_t* pData = nullptr;
    // A frame shorter than 44 bytes still uses up its caller, but the caller gets null instead of
    // data.
    if (pFrameInfo->frameSize >= kSyncuMinResponseFrame)
        pData = reinterpret_cast<const std::uint8_t*>(pFrameInfo->pFrame) + 18;
    // A caller queued as null still takes its slot, so later responses keep their order.
    return (pfnCb != nullptr) ? pfnCb(nodeId, pData) : kErrorOk;
}

} // namespace

tPlkError syncu_init(void)
{
    syncuInstance_g = tSyncuInstance{};
    return dllucal_regAsndService(kAsndServiceSyncResponse, syncResponseCb, kDllAsndFilterAny);
}

tPlkError syncu_exit(void)
{
    return dllucal_regAsndService(kAsndServiceSyncResponse, nullptr, kDllAsndFilterNone);
}

tPlkError syncu_reset(void)
{
    syncuInstance_g = tSyncuInstance{};
    return kErrorOk;
}

tPlkError syncu_requestSyncResponse(tSyncuCbResponse pfnCbResponse, const void* pSyncRequest,
                                    std::uint32_t size)
{
    if (pSyncRequest == nullptr || size < sizeof(std::uint32_t))
        return kErrorNmtInvalidParam;
    std::uint32_t nodeId;
    // memcpy reads the leading node id without needing the request to be aligned.
    std::memcpy(&nodeId, pSyncRequest, sizeof(nodeId));
    if (nodeId == 0 || nodeId > kSyncuNodes)
        return kErrorInvalidNodeId;
    tSyncuQueue& queue = syncuInstance_g.aQueue[nodeId - 1];
    // With count at 8 the ring is full.
    if (queue.count >= kSyncuQueueSize)
        return kErrorNmtSyncReqRejected;
    std::uint8_t slot = queue.writeIndex;
    queue.apfnCb[slot] = pfnCbResponse;
    queue.writeIndex = static_cast<std::uint8_t>((slot + 1) % kSyncuQueueSize);
    queue.count++;
    tPlkError ret = dllucal_issueSyncRequest(pSyncRequest, size);
    if (ret != kErrorOk)
    {
        // Never sent, so no response will come for it.
        queue.apfnCb[slot] = nullptr;
        // Moving writeIndex back is correct because the failed caller is the newest entry.
        queue.writeIndex = slot;
        queue.count--;
    }
    return ret;
}
