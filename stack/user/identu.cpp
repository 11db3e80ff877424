/*
 * Keeps, for each node 1..kDllMaxNodes, one waiting callback and a heap copy of the last
 * IdentResponse that node sent. identu_requestIdentResponse records the callback and asks the DLL
 * to send the request. When the response arrives, the DLL calls cbIdentResponse, which consumes
 * the callback, refreshes the copy and passes the result on. identu_getIdentResponse hands out
 * pointers into that copy. They stay usable only until clearTables frees it in init, reset or
 * exit, and a later response overwrites the copy in place.
 */
#include "stack/user/identu.h"

#include "stack/common/stacklog.h"

#include <cstring>
#include <memory>
#include <new>

#include "stack/user/dllucal.h"

namespace
{

// Each array is indexed by node id minus 1, so node 0 and ids above kDllMaxNodes have no slot.
struct tIdentuInstance
{
    std::unique_ptr<tIdentResponse> apIdentResponse[kDllMaxNodes];
    tIdentuCbResponse apfnCbResponse[kDllMaxNodes];
    bool afShortLogged[kDllMaxNodes];  // a too short frame was logged since the last reset
};

tIdentuInstance instance_g;

constexpr std::uint32_t kServiceIdentResponse = 1;
constexpr std::uint8_t kSoaFlagKeep = 0xFF;
constexpr std::uint32_t kLogComWarning = 0x00000002;

bool validNode(unsigned int nodeId)
{
    return nodeId >= 1 && nodeId <= kDllMaxNodes;
}

tPlkError cbIdentResponse(const tFrameInfo* pFrameInfo)
{
    const unsigned int nodeId = pFrameInfo->pFrame->srcNodeId;
    if (!validNode(nodeId))
        return kErrorOk;
    // The callback is cleared before it is called, so the callback itself may request the next
    // response for the same node without getting kErrorInvalidOperation.
    tIdentuCbResponse pfnCb = instance_g.apfnCbResponse[nodeId - 1];
    if (pfnCb == nullptr)
        return kErrorOk;
    instance_g.apfnCbResponse[nodeId - 1] = nullptr;
    if (pFrameInfo->frameSize < kPlkFrameSizeIdentResponse)
    {
        // The node then looks silent; say once per reset why.
        // The size of a frame that never came says nothing.
        if (pFrameInfo->frameSize != kDllucalNotReceivedFrameSize && !instance_g.afShortLogged[nodeId - 1])
        {
            instance_g.afShortLogged[nodeId - 1] = true;
            stacklog_write(kLogComWarning, "IdentResponse of node %u ignored: %u bytes, at least %u expected", nodeId,
                          static_cast<unsigned>(pFrameInfo->frameSize), kPlkFrameSizeIdentResponse);
        }
        // A short or missing frame leaves the stored copy unchanged and reports null to the
        // waiting caller.
        return pfnCb(nodeId, nullptr);
    }

    const tIdentResponse* pReceived = &pFrameInfo->pFrame->data.asnd.payload.identResponse;
    std::unique_ptr<tIdentResponse>& pStored = instance_g.apIdentResponse[nodeId - 1];
    if (!pStored)
        pStored.reset(new (std::nothrow) tIdentResponse);
    // If the copy cannot be allocated, the caller still gets the data as a pointer into the
    // received frame, and identu_getIdentResponse keeps reporting none for the node.
    if (!pStored)
        return pfnCb(nodeId, pReceived);
    std::memcpy(pStored.get(), pReceived, sizeof(tIdentResponse));
    return pfnCb(nodeId, pStored.get());
}

void clearTables()
{
    for (unsigned i = 0; i < kDllMaxNodes; ++i)
    {
        instance_g.apIdentResponse[i].reset();
        instance_g.apfnCbResponse[i] = nullptr;
        instance_g.afShortLogged[i] = false;
    }
}

} // namespace

tPlkError identu_init(void)
{
    clearTables();
    return dllucal_regAsndService(kServiceIdentResponse, cbIdentResponse, kDllAsndFilterAny);
}

tPlkError identu_exit(void)
{
    tPlkError ret = dllucal_regAsndService(kServiceIdentResponse, nullptr, kDllAsndFilterNone);
    clearTables();
    return ret;
}

tPlkError identu_reset(void)
{
    clearTables();
    return kErrorOk;
}

tPlkError identu_getIdentResponse(unsigned int nodeId, const tIdentResponse** ppIdentResponse)
{
    if (ppIdentResponse == nullptr)
        return kErrorApiInvalidParam;
    *ppIdentResponse = nullptr;
    if (!validNode(nodeId))
        return kErrorInvalidNodeId;
    *ppIdentResponse = instance_g.apIdentResponse[nodeId - 1].get();
    return *ppIdentResponse != nullptr ? kErrorOk : kErrorInvalidOperation;
}

tPlkError identu_requestIdentResponse(unsigned int nodeId, tIdentuCbResponse pfnCbResponse)
{
    if (nodeId != 0)
    {
        if (!validNode(nodeId))
            return kErrorInvalidNodeId;
        if (instance_g.apfnCbResponse[nodeId - 1] != nullptr)
            return kErrorInvalidOperation;
        instance_g.apfnCbResponse[nodeId - 1] = pfnCbResponse;
    }
    return dllucal_issueRequest(kServiceIdentResponse, nodeId, kSoaFlagKeep);
}
