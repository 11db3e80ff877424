/*
 * Carries SDO sequence-layer data over ASnd frames and maps SDO connection handles to peer node
 * ids. Each handle is kSdoAsndHandle plus a slot index into a fixed table of node ids, where 0
 * marks a free slot. Outgoing connections come from sdoasnd_initCon, while an incoming frame from
 * an unknown node takes a slot of its own. Received payloads go to the single callback registered
 * in sdoasnd_init.
 */
#include "stack/user/sdoasnd.h"

#include <array>
#include <mutex>

#include "stack/common/ami.h"
#include "stack/user/dllucal.h"

namespace
{

struct tSdoAsndInstance
{
    std::array<std::uint32_t, kSdoAsndMaxConnections> aNodeId{};   // 0: slot free
    tSdoAsndReceiveCb pfnReceiveCb = nullptr;
};

tSdoAsndInstance sdoAsndInstance_l;
std::mutex sdoAsndMutex_l;   // guards the slots; never held across a callback

bool isValidNode(unsigned int nodeId)
{
    // 0 and 255 are rejected, so a valid node id never collides with the free-slot marker.
    return nodeId >= 1 && nodeId <= 254;
}

bool slotOf(tSdoConHdl handle, unsigned* pSlot)
{
    const unsigned slot = handle & kSdoHandleIndexMask;
    // Handles from other SDO transport types, or with an index beyond the table, are refused.
    if ((handle & kSdoHandleMask) != kSdoAsndHandle || slot >= kSdoAsndMaxConnections)
        return false;
    *pSlot = slot;
    return true;
}

// The node's slot, else a free one (the highest or the lowest); -1 when none.
int findSlot(unsigned int nodeId, bool fHighestFree)
{
    int freeSlot = -1;
    for (unsigned slot = 0; slot < kSdoAsndMaxConnections; ++slot)
    {
        // An existing slot for the node always wins, so repeated setup or reception reuses one
        // handle per node.
        if (sdoAsndInstance_l.aNodeId[slot] == nodeId)
            return static_cast<int>(slot);
        if (sdoAsndInstance_l.aNodeId[slot] == 0 && (fHighestFree || freeSlot < 0))
            freeSlot = static_cast<int>(slot);
    }
    return freeSlot;
}

} // namespace

tPlkError sdoasnd_init(tSdoAsndReceiveCb pfnReceiveCb)
{
    if (pfnReceiveCb == nullptr)
        return kErrorSdoUdpMissCb;
    {
        std::lock_guard<std::mutex> guard(sdoAsndMutex_l);
        sdoAsndInstance_l = tSdoAsndInstance{};
        sdoAsndInstance_l.pfnReceiveCb = pfnReceiveCb;
    }
    // Only ASnd frames addressed to this node are delivered, through sdoasnd_receiveFrame.
    return dllucal_regAsndService(kAsndServiceSdo, sdoasnd_receiveFrame, kDllAsndFilterLocal);
}

tPlkError sdoasnd_exit(void)
{
    const tPlkError ret = dllucal_regAsndService(kAsndServiceSdo, nullptr, kDllAsndFilterNone);
    std::lock_guard<std::mutex> guard(sdoAsndMutex_l);
    sdoAsndInstance_l = tSdoAsndInstance{};
    return ret;
}

tPlkError sdoasnd_initCon(tSdoConHdl* pSdoConHandle, unsigned int targetNodeId)
{
    if (!isValidNode(targetNodeId))
        return kErrorSdoAsndInvalidNodeId;
    std::lock_guard<std::mutex> guard(sdoAsndMutex_l);
    // Outgoing connections take the highest free slot, while incoming ones take the lowest, so the
    // two grow from opposite ends of the table.
    const int slot = findSlot(targetNodeId, true);
    if (slot < 0)
        return kErrorSdoAsndNoFreeHandle;
    sdoAsndInstance_l.aNodeId[slot] = targetNodeId;
    *pSdoConHandle = kSdoAsndHandle + static_cast<tSdoConHdl>(slot);
    return kErrorOk;
}

tPlkError sdoasnd_sendData(tSdoConHdl sdoConHandle, tPlkFrame* pFrame, std::uint32_t size)
{
    unsigned slot = 0;
    if (!slotOf(sdoConHandle, &slot))
        return kErrorSdoAsndInvalidHandle;
    std::uint32_t nodeId = 0;
    {
        std::lock_guard<std::mutex> guard(sdoAsndMutex_l);
        nodeId = sdoAsndInstance_l.aNodeId[slot];
    }
    pFrame->messageType = kMsgTypeAsnd;
    // The destination is whatever the slot holds at send time; the caller's size excludes the
    // header, so kSdoAsndSeqOffset is added back.
    pFrame->dstNodeId = static_cast<std::uint8_t>(nodeId);
    pFrame->srcNodeId = 0;
    tFrameInfo frameInfo{};
    frameInfo.pFrame = pFrame;
    frameInfo.frameSize = size + kSdoAsndSeqOffset;
    return dllucal_sendAsyncFrame(&frameInfo, kDllAsyncReqPrioGeneric);
}

tPlkError sdoasnd_deleteCon(tSdoConHdl sdoConHandle)
{
    unsigned slot = 0;
    if (!slotOf(sdoConHandle, &slot))
        return kErrorSdoAsndInvalidHandle;
    std::lock_guard<std::mutex> guard(sdoAsndMutex_l);
    sdoAsndInstance_l.aNodeId[slot] = 0;
    return kErrorOk;
}

unsigned int sdoasnd_getNodeId(tSdoConHdl sdoConHandle)
{
    unsigned slot = 0;
    if (!slotOf(sdoConHandle, &slot))
        return 0;
    std::lock_guard<std::mutex> guard(sdoAsndMutex_l);
    return sdoAsndInstance_l.aNodeId[slot];
}

tPlkError sdoasnd_receiveFrame(const tFrameInfo* pFrameInfo)
{
    if (pFrameInfo == nullptr || pFrameInfo->pFrame == nullptr
        || pFrameInfo->frameSize < kSdoAsndMinFrameSize)
        return kErrorOk;
    const std::uint8_t* pBytes = reinterpret_cast<const std::uint8_t*>(pFrameInfo->pFrame);
    const unsigned int nodeId = pBytes[PLK_FRAME_OFFSET(srcNodeId)];
    if (!isValidNode(nodeId))
        return kErrorOk;

    tSdoAsndReceiveCb pfnReceiveCb = nullptr;
    int slot = -1;
    {
        std::lock_guard<std::mutex> guard(sdoAsndMutex_l);
        slot = findSlot(nodeId, false);
        if (slot < 0)
            return kErrorOk;
        // An unknown sender is given the lowest free slot, so the upper layer sees an incoming
        // connection under a handle of its own. A full table drops the frame silently.
        sdoAsndInstance_l.aNodeId[slot] = nodeId;
        pfnReceiveCb = sdoAsndInstance_l.pfnReceiveCb;
    }
    if (pfnReceiveCb != nullptr)
        pfnReceiveCb(kSdoAsndHandle + static_cast<tSdoConHdl>(slot), pBytes + kSdoAsndSeqOffset,
                     pFrameInfo->frameSize - kSdoAsndSeqOffset);
    return kErrorOk;
}
