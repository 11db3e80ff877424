/*
 * Carries out the application's calls on objects, SDO channels, ASnd and Ethernet frames, user
 * events and the process image. Object accesses for node 0 or the own node go straight to the
 * local object dictionary. Any other node gets an SDO transfer on a connection defined once and
 * then reused; its end reaches the application later through cbSdoCon as kPlkApiEventSdo. The
 * process image is one pair of zeroed buffers in instance_l: plk_allocProcessImage makes them,
 * plk_linkProcessImageObject ties object entries to offsets in them, and the exchange calls hand
 * over to pdou's copy functions. Most calls return kErrorStackNotInitialized until ctrlu reports
 * the stack initialised.
 */
#include "stack/user/api.h"
#include "stack/user/sdocom.h"

#include "stack/user/apiservices.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <new>

#include "stack/common/ami.h"
#include "stack/user/cfmu.h"
#include "stack/user/ctrlu.h"
#include "stack/user/dllucal.h"
#include "stack/user/eventu.h"
#include "stack/user/nmtmnu.h"
#include "stack/user/obdal.h"
#include "stack/user/obdcdc.h"
#include "stack/user/obdu.h"
#include "stack/user/pdou.h"

// multipleObjects hands the application's tPlkApiMultiObject array to the SDO layer as
// tSdoMultiAccEntry*, so the two types must agree in size and in where pData and dataSize lie.
static_assert(sizeof(tPlkApiMultiObject) == sizeof(tSdoMultiAccEntry), "object list entries alike");
static_assert(offsetof(tPlkApiMultiObject, pData) == offsetof(tSdoMultiAccEntry, pData), "object list entries alike");
static_assert(offsetof(tPlkApiMultiObject, dataSize) == offsetof(tSdoMultiAccEntry, dataSize),
              "object list entries alike");

namespace
{

// plk_sendAsndFrame puts the message type at byte 14, the destination at 15 and the payload at 17.
// With kMaxAsndFrameSize this allows at most 1482 payload bytes.
constexpr std::uint32_t kAsndHeaderSize = 17;        // Ethernet header, message type, destination, source
constexpr std::uint32_t kMaxAsndFrameSize = 1499;
constexpr std::uint32_t kMaxEthFrameSize = 1514;

// A buffer owned by this file, made with new[] and zeroed; a null pointer with size 0 means not
// allocated.
struct tProcessImage
{
    std::uint8_t* pImage;
    std::uint32_t size;
};

struct tProcessImageInstance
{
    tProcessImage in;
    tProcessImage out;
};

// The one input/output pair of the process, shared by the allocation, link, get and exchange
// calls. It is freed only by plk_freeProcessImage or by a failed plk_allocProcessImage.
tProcessImageInstance instance_l;

bool created(void)
{
    return ctrlu_stackIsInitialized();
}

// Node 0 stands for the own node, so both are served from the local object dictionary without SDO.
bool isLocal(unsigned int nodeId)
{
    return nodeId == 0 || nodeId == obdu_getNodeId();
}

// Completion of every transfer the API started.
tPlkError cbSdoCon(const tSdoComFinished* pSdoComFinished)
{
    // The union is zeroed first so its bytes beyond sdoInfo are 0; the callback sees this copy
    // only during the call.
    tPlkApiEventArg arg{};
    std::memcpy(&arg.sdoInfo, pSdoComFinished, sizeof(arg.sdoInfo));
    return ctrlu_callUserEventCallback(kPlkApiEventSdo, &arg);
}

tPlkError cbReceivedAsnd(const tFrameInfo* pFrameInfo)
{
    // Frames outside 19 to 1500 bytes are refused here and never reach the application.
    if (pFrameInfo == nullptr || pFrameInfo->frameSize < 19 || pFrameInfo->frameSize > 1500)
        return kErrorReject;
    tPlkApiEventArg arg{};
    arg.receivedAsnd.pFrame = pFrameInfo->pFrame;
    arg.receivedAsnd.frameSize = pFrameInfo->frameSize;
    return ctrlu_callUserEventCallback(kPlkApiEventReceivedAsnd, &arg);
}

// Starts a transfer on the node's connection (defined once, then reused).
tPlkError remoteAccess(tSdoComConHdl* pSdoComConHdl, unsigned int nodeId, std::uint32_t sdoType,
                       tSdoComTransParamByIndex* pParam)
{
    // Refused while the configuration manager runs an SDO to the node. kErrorSdoComHandleExists
    // counts as success, because the handle from an earlier call is then reused. A started
    // transfer answers kErrorTaskDeferred, and its result arrives later as kPlkApiEventSdo.
    if (pSdoComConHdl == nullptr)
        return kErrorApiInvalidParam;
    if (cfmu_isSdoRunning(nodeId))
        return kErrorSdoChannelInUse;
    tPlkError ret = sdocom_defineConnection(pSdoComConHdl, nodeId, static_cast<tSdoType>(sdoType));
    if (ret != kErrorOk && ret != kErrorSdoComHandleExists)
        return ret;
    pParam->sdoComConHdl = *pSdoComConHdl;
    pParam->pfnSdoFinishedCb = cbSdoCon;
    ret = sdocom_initTransferByIndex(pParam);
    return ret == kErrorOk ? kErrorTaskDeferred : ret;
}

// True when an object must be refused: index 0, a sub-index above 0xFF, no data or size 0.
bool badObject(unsigned int index, unsigned int subIndex, const void* pData, unsigned int size)
{
    return index == 0 || subIndex > 0xFF || pData == nullptr || size == 0;
}

// On the local path each object is handled in list order, and the first error returns at once,
// leaving earlier objects already read or written; pMultiBuffer is not used there. On the remote
// path the whole list goes to the SDO layer in one transfer.
tPlkError multipleObjects(tSdoComConHdl* pSdoComConHdl, unsigned int nodeId, tPlkApiMultiObject* pObjects,
                          unsigned int count, std::uint32_t sdoType, void* pMultiBuffer, unsigned int multiBufSize,
                          void* pUserArg, bool fWrite)
{
    if (!created())
        return kErrorStackNotInitialized;
    if (pObjects == nullptr || count == 0)
        return kErrorApiInvalidParam;
    if (isLocal(nodeId))
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            tPlkApiMultiObject& obj = pObjects[i];
            if (badObject(obj.index, obj.subIndex, obj.pData, obj.dataSize))
                return kErrorApiInvalidParam;
            tPlkError ret;
            if (fWrite)
            {
                ret = obdu_writeEntryFromLe(obj.index, obj.subIndex, obj.pData, obj.dataSize);
            }
            else
            {
                // In: the caller's buffer size; out: the bytes actually read, written back into
                // the list entry.
                tObdSize size = obj.dataSize;
                ret = obdu_readEntryToLe(obj.index, obj.subIndex, obj.pData, &size);
                obj.dataSize = size;
            }
            if (ret != kErrorOk)
                return ret;
        }
        return kErrorOk;
    }
    tSdoComTransParamByIndex param{};
    param.sdoAccessType = fWrite ? kSdoAccessTypeWriteMultiple : kSdoAccessTypeReadMultiple;
    param.pMultiObjList = reinterpret_cast<tSdoMultiAccEntry*>(pObjects);
    param.multiObjCount = count;
    param.pMultiBuffer = pMultiBuffer;
    param.multiBufSize = multiBufSize;
    param.pUserArg = pUserArg;
    // The layer wants an object of the list in the single-object fields too.
    param.index = static_cast<std::uint16_t>(pObjects[0].index);
    param.subindex = static_cast<std::uint16_t>(pObjects[0].subIndex);
    param.pData = pObjects[0].pData;
    param.dataSize = pObjects[0].dataSize;
    return remoteAccess(pSdoComConHdl, nodeId, sdoType, &param);
}

// The SDO channel of a handle is the application's unless the
// configuration manager is downloading to its node.
bool channelInUse(tSdoComConHdl sdoComConHdl)
{
    // Refused when the configuration manager is running an SDO to the handle's node.
    return cfmu_isSdoRunning(sdocom_getNodeId(sdoComConHdl));
}

tPlkError postEvent(tEventSink sink, tEventType type, const void* pArg, std::uint32_t argSize)
{
    return eventu_post(sink, type, pArg, argSize);
}

void freeImage(tProcessImage* pImage)
{
    // delete[] of a null pointer does nothing, and the reset sets size back to 0 so the image can
    // be allocated again.
    delete[] pImage->pImage;
    *pImage = tProcessImage{};
}

tPlkError allocImage(tProcessImage* pImage, unsigned int size)
{
    // A size of 0 leaves the image null and still succeeds; exchanging it later gives
    // kErrorPiNotAllocated.
    if (size == 0)
        return kErrorOk;
    pImage->pImage = new (std::nothrow) std::uint8_t[size]();
    if (pImage->pImage == nullptr)
        return kErrorPiOutOfMemory;
    pImage->size = size;
    return kErrorOk;
}

} // namespace

extern "C" {

// Local path: *pSize is the buffer size on entry and the bytes read on return. Remote path: *pSize
// is only handed to the transfer and is not updated here; the data arrive with the SDO event.
tPlkError plk_readObject(tSdoComConHdl* pSdoComConHdl, unsigned int nodeId, unsigned int index,
                         unsigned int subIndex, void* pDstData, unsigned int* pSize, std::uint32_t sdoType,
                         void* pUserArg)
{
    if (!created())
        return kErrorStackNotInitialized;
    if (pDstData == nullptr || pSize == nullptr || index == 0 || *pSize == 0)
        return kErrorApiInvalidParam;
    if (isLocal(nodeId))
    {
        if (subIndex > 0xFF)
            return kErrorApiInvalidParam;
        tObdSize size = *pSize;
        // Uses obdu_readEntryToLe, while plk_readLocalObject uses obdu_readEntry.
        tPlkError ret = obdu_readEntryToLe(index, subIndex, pDstData, &size);
        *pSize = size;
        return ret;
    }
    tSdoComTransParamByIndex param{};
    param.index = static_cast<std::uint16_t>(index);
    param.subindex = static_cast<std::uint16_t>(subIndex);
    param.pData = pDstData;
    param.dataSize = *pSize;
    param.sdoAccessType = kSdoAccessTypeRead;
    param.pUserArg = pUserArg;
    return remoteAccess(pSdoComConHdl, nodeId, sdoType, &param);
}

tPlkError plk_writeObject(tSdoComConHdl* pSdoComConHdl, unsigned int nodeId, unsigned int index,
                          unsigned int subIndex, const void* pSrcData, unsigned int size, std::uint32_t sdoType,
                          void* pUserArg)
{
    if (!created())
        return kErrorStackNotInitialized;
    if (pSrcData == nullptr || size == 0 || index == 0)
        return kErrorApiInvalidParam;
    if (isLocal(nodeId))
    {
        if (subIndex > 0xFF)
            return kErrorApiInvalidParam;
        // Uses obdu_writeEntryFromLe, while plk_writeLocalObject uses obdu_writeEntry.
        return obdu_writeEntryFromLe(index, subIndex, pSrcData, size);
    }
    tSdoComTransParamByIndex param{};
    param.index = static_cast<std::uint16_t>(index);
    param.subindex = static_cast<std::uint16_t>(subIndex);
    param.pData = const_cast<void*>(pSrcData);
    param.dataSize = size;
    param.sdoAccessType = kSdoAccessTypeWrite;
    param.pUserArg = pUserArg;
    return remoteAccess(pSdoComConHdl, nodeId, sdoType, &param);
}

tPlkError plk_readMultipleObjects(tSdoComConHdl* pSdoComConHdl, unsigned int nodeId,
                                  tPlkApiMultiObject* pObjects, unsigned int count, std::uint32_t sdoType,
                                  void* pMultiBuffer, unsigned int multiBufSize, unsigned int, void* pUserArg)
{
    return multipleObjects(pSdoComConHdl, nodeId, pObjects, count, sdoType, pMultiBuffer, multiBufSize, pUserArg,
                           false);
}

tPlkError plk_writeMultipleObjects(tSdoComConHdl* pSdoComConHdl, unsigned int nodeId,
                                   tPlkApiMultiObject* pObjects, unsigned int count, std::uint32_t sdoType,
                                   void* pMultiBuffer, unsigned int multiBufSize, unsigned int, void* pUserArg)
{
    return multipleObjects(pSdoComConHdl, nodeId, pObjects, count, sdoType, pMultiBuffer, multiBufSize, pUserArg,
                           true);
}

// Always reads the local dictionary, whatever node id the stack has.
tPlkError plk_readLocalObject(unsigned int index, unsigned int subIndex, void* pDstData, unsigned int* pSize)
{
    if (!created())
        return kErrorStackNotInitialized;
    if (index == 0 || subIndex > 0xFF || pDstData == nullptr || pSize == nullptr || *pSize == 0)
        return kErrorApiInvalidParam;
    tObdSize size = *pSize;
    tPlkError ret = obdu_readEntry(index, subIndex, pDstData, &size);
    *pSize = size;
    return ret;
}

tPlkError plk_writeLocalObject(unsigned int index, unsigned int subIndex, const void* pSrcData, unsigned int size)
{
    if (!created())
        return kErrorStackNotInitialized;
    if (badObject(index, subIndex, pSrcData, size))
        return kErrorApiInvalidParam;
    return obdu_writeEntry(index, subIndex, pSrcData, size);
}

// Links *pVarEntries consecutive sub-indices to memory at pVar, one entry after another. On return
// *pVarEntries holds the count of the sub-index range and *pEntrySize the bytes of the entries
// linked. With firstSubIndex 0 only sub-index 0 is linked.
tPlkError plk_linkObject(unsigned int index, void* pVar, unsigned int* pVarEntries, tObdSize* pEntrySize,
                         unsigned int firstSubIndex)
{
    if (!created())
        return kErrorStackNotInitialized;
    if (pVar == nullptr || pVarEntries == nullptr || *pVarEntries == 0 || pEntrySize == nullptr)
        return kErrorApiInvalidParam;
    unsigned int lastSubIndex = firstSubIndex;
    if (firstSubIndex > 0)
    {
        std::uint8_t highest = 0;
        tObdSize size = sizeof(highest);
        // Sub-index 0 gives the highest sub-index of the object; 0 there is treated as a missing
        // object.
        if (obdu_readEntry(index, 0, &highest, &size) != kErrorOk || highest == 0)
            return kErrorObdIndexNotExist;
        // The low 8 bits give the count, or the whole value when they are 0. Example: first 3, 10
        // entries, highest 8: wanted 12, clipped to 8, so 6 entries are linked.
        unsigned int count = *pVarEntries & 0xFF;
        if (count == 0)
            count = *pVarEntries;
        unsigned int wanted = firstSubIndex + count - 1;
        lastSubIndex = wanted < highest ? wanted : highest;
        // Happens when the object ends below firstSubIndex, for example first 10 with highest 8.
        // Nothing is linked, and zero counts are returned with success.
        if (lastSubIndex < firstSubIndex)
        {
            *pVarEntries = 0;
            *pEntrySize = 0;
            return kErrorOk;
        }
    }
    tPlkError ret = kErrorOk;
    tObdSize total = 0;
    auto* pData = static_cast<std::uint8_t*>(pVar);
    unsigned int subIndex = firstSubIndex;
    for (; subIndex <= lastSubIndex; ++subIndex)
    {
        // A non-zero *pEntrySize gives every entry that size; 0 takes each entry's size from the
        // dictionary.
        tObdSize entrySize = *pEntrySize != 0 ? *pEntrySize : obdu_getDataSize(index, subIndex);
        if (entrySize == 0)
        {
            ret = kErrorObdSubindexNotExist;
            break;
        }
        tObdVarParam varParam{kObdVarValidAll, index, subIndex, entrySize, pData};
        ret = obdu_defineVar(&varParam);
        if (ret != kErrorOk)
            break;
        total += entrySize;
        pData += entrySize;
    }
    *pVarEntries = lastSubIndex - firstSubIndex + 1;
    *pEntrySize = total;
    return ret;
}

tPlkError plk_enableUserObdAccess(bool fEnable)
{
    if (!created())
        return kErrorStackNotInitialized;
    return obdal_enableUserObdAccess(fEnable);
}

// No stack check here; the handle goes straight to obdal.
tPlkError plk_finishUserObdAccess(tObdAlConHdl* pUserObdConHdl)
{
    return obdal_finishUserObdAccess(pUserObdConHdl);
}

tPlkError plk_freeSdoChannel(tSdoComConHdl sdoComConHdl)
{
    if (!created())
        return kErrorStackNotInitialized;
    if (channelInUse(sdoComConHdl))
        return kErrorSdoChannelInUse;
    return sdocom_undefineConnection(sdoComConHdl);
}

tPlkError plk_abortSdo(tSdoComConHdl sdoComConHdl, std::uint32_t abortCode)
{
    if (!created())
        return kErrorStackNotInitialized;
    if (channelInUse(sdoComConHdl))
        return kErrorSdoChannelInUse;
    return sdocom_abortTransfer(sdoComConHdl, abortCode);
}

tPlkError plk_triggerMnStateChange(unsigned int nodeId, tNmtNodeCommand nodeCommand)
{
    if (!created())
        return kErrorStackNotInitialized;
    return nmtmnu_triggerStateChange(nodeId, nodeCommand);
}

tPlkError plk_setCdcBuffer(const std::uint8_t* pCdc, std::uint32_t cdcSize)
{
    if (!created())
        return kErrorStackNotInitialized;
    obdcdc_setBuffer(pCdc, cdcSize);
    return kErrorOk;
}

tPlkError plk_setCdcFilename(const char* pCdcFilename)
{
    if (!created())
        return kErrorStackNotInitialized;
    obdcdc_setFilename(pCdcFilename);
    return kErrorOk;
}

// Never takes a path: once created the answer is kErrorApiInvalidParam.
tPlkError plk_setOdArchivePath(const char*)
{
    return created() ? kErrorApiInvalidParam : kErrorStackNotInitialized;
}

tPlkError plk_postUserEvent(std::uint32_t userArg)
{
    if (!created())
        return kErrorStackNotInitialized;
    // The 4-byte value goes to the API event sink.
    return postEvent(EventSinkApi, EventTypeApiUserDef, &userArg, sizeof(userArg));
}

tPlkError plk_sendAsndFrame(std::uint8_t dstNodeId, const std::uint8_t* pAsndPayload, std::size_t payloadSize)
{
    if (!created())
        return kErrorStackNotInitialized;
    // Example: a 100-byte payload gives a 117-byte frame.
    if (pAsndPayload == nullptr || payloadSize + kAsndHeaderSize > kMaxAsndFrameSize)
        return kErrorApiInvalidParam;
    std::uint16_t asyncMtu = 0;
    tObdSize size = sizeof(asyncMtu);
    // The payload must also fit the async MTU read from object 0x1F98 sub-index 8; a failed read
    // is answered kErrorReject.
    if (obdu_readEntry(0x1F98, 8, &asyncMtu, &size) != kErrorOk || payloadSize > asyncMtu)
        return kErrorReject;
    // Zero-filled, so every header byte not set below is 0.
    alignas(tPlkFrame) std::array<std::uint8_t, kMaxAsndFrameSize> frame{};
    frame[14] = kMsgTypeAsnd;
    frame[15] = dstNodeId;
    std::memcpy(&frame[kAsndHeaderSize], pAsndPayload, payloadSize);
    tFrameInfo frameInfo{};
    frameInfo.frameSize = static_cast<std::uint32_t>(payloadSize + kAsndHeaderSize);
    frameInfo.pFrame = reinterpret_cast<tPlkFrame*>(frame.data());
    return dllucal_sendAsyncFrame(&frameInfo, kDllAsyncReqPrioGeneric);
}

// No stack check. The frame must be 14 to 1514 bytes, and the big-endian EtherType at byte 12 may
// be neither 0 nor the PLK type.
tPlkError plk_sendEthFrame(const tPlkFrame* pFrame, std::uint32_t frameSize)
{
    if (pFrame == nullptr || frameSize > kMaxEthFrameSize || frameSize < 14)
        return kErrorApiInvalidParam;
    std::uint16_t etherType = ami_getUint16Be(reinterpret_cast<const std::uint8_t*>(pFrame) + 12);
    if (etherType == 0 || etherType == kEtherTypePlk)
        return kErrorApiInvalidParam;
    tFrameInfo frameInfo{};
    frameInfo.frameSize = frameSize;
    frameInfo.pFrame = const_cast<tPlkFrame*>(pFrame);
    return dllucal_sendAsyncFrame(&frameInfo, kDllAsyncReqPrioGeneric);
}

tPlkError plk_setAsndForward(std::uint8_t serviceId, tPlkApiAsndFilter filterType)
{
    if (!created())
        return kErrorStackNotInitialized;
    // Any filter type other than local or any maps to kDllAsndFilterNone.
    eDllAsndFilter filter = filterType == kPlkApiAsndFilterLocal ? kDllAsndFilterLocal
                            : filterType == kPlkApiAsndFilterAny ? kDllAsndFilterAny
                                                                 : kDllAsndFilterNone;
    return dllucal_regAsndService(serviceId, cbReceivedAsnd, filter);
}

tPlkError plk_setNonPlkForward(bool)
{
    if (!created())
        return kErrorStackNotInitialized;
    // Once created this always answers kErrorIllegalInstance.
    return kErrorIllegalInstance;
}

tPlkError plk_triggerPresForward(unsigned int nodeId)
{
    // No stack check; the node id is posted as 4 bytes to the kernel DLL sink.
    std::uint32_t node = nodeId;
    return postEvent(EventSinkDllk, EventTypeRequestPresForward, &node, sizeof(node));
}

tPlkError plk_allocProcessImage(unsigned int sizeProcessImageIn, unsigned int sizeProcessImageOut)
{
    if (!created())
        return kErrorStackNotInitialized;
    // Either image already present refuses the call. Both sizes 0 allocate nothing, so a later
    // call is not refused.
    if (instance_l.in.pImage != nullptr || instance_l.out.pImage != nullptr)
        return kErrorPiAlreadyAllocated;
    tPlkError ret = allocImage(&instance_l.in, sizeProcessImageIn);
    if (ret == kErrorOk)
        ret = allocImage(&instance_l.out, sizeProcessImageOut);
    // Both or neither: when the output allocation fails, the input image made just before is freed
    // too.
    if (ret != kErrorOk)
    {
        freeImage(&instance_l.in);
        freeImage(&instance_l.out);
    }
    return ret;
}

tPlkError plk_freeProcessImage(void)
{
    if (!created())
        return kErrorStackNotInitialized;
    freeImage(&instance_l.in);
    freeImage(&instance_l.out);
    return kErrorOk;
}

// The first entry must fit; further entries are cut to what fits. Example: size 100, offset 90,
// entry size 4, 5 entries: 94 fits, 110 does not, so 10 / 4 = 2 entries are linked.
tPlkError plk_linkProcessImageObject(unsigned int objIndex, unsigned int firstSubIndex, unsigned int offsetPI,
                                     bool fOutputPI, tObdSize entrySize, unsigned int* pVarEntries)
{
    if (!created())
        return kErrorStackNotInitialized;
    if (pVarEntries == nullptr || entrySize == 0)
        return kErrorApiInvalidParam;
    const tProcessImage& image = fOutputPI ? instance_l.out : instance_l.in;
    if (image.pImage == nullptr)
        return kErrorPiSizeExceeded;
    // 64-bit sums keep a large offset from wrapping past the check; an offset beyond the image
    // fails here.
    if (std::uint64_t{offsetPI} + entrySize > image.size)
        return kErrorPiSizeExceeded;
    if (std::uint64_t{offsetPI} + std::uint64_t{entrySize} * *pVarEntries > image.size)
        *pVarEntries = (image.size - offsetPI) / entrySize;
    tObdSize size = entrySize;
    return plk_linkObject(objIndex, image.pImage + offsetPI, pVarEntries, &size, firstSubIndex);
}

void* plk_getProcessImageIn(void)
{
    // Null when the stack is not created or no input image was allocated.
    return created() ? instance_l.in.pImage : nullptr;
}

void* plk_getProcessImageOut(void)
{
    return created() ? instance_l.out.pImage : nullptr;
}

tPlkError plk_exchangeProcessImageIn(void)
{
    if (!created())
        return kErrorStackNotInitialized;
    // plk_exchangeAppPdoIn makes the same call without asking for an allocated image.
    return instance_l.in.pImage == nullptr ? kErrorPiNotAllocated : pdou_copyTxPdoFromPi();
}

tPlkError plk_exchangeProcessImageOut(void)
{
    if (!created())
        return kErrorStackNotInitialized;
    return instance_l.out.pImage == nullptr ? kErrorPiNotAllocated : pdou_copyRxPdoToPi();
}

tPlkError plk_exchangeAppPdoIn(void)
{
    if (!created())
        return kErrorStackNotInitialized;
    return pdou_copyTxPdoFromPi();
}

tPlkError plk_exchangeAppPdoOut(void)
{
    if (!created())
        return kErrorStackNotInitialized;
    return pdou_copyRxPdoToPi();
}

tPlkError plk_setupProcessImage(void)
{
    if (!created())
        return kErrorStackNotInitialized;
    // Once created this always answers kErrorApiNotOffered.
    return kErrorApiNotOffered;
}

tPlkError plk_waitSyncEvent(std::uint32_t timeout)
{
    if (!created())
        return kErrorStackNotInitialized;
    return timesyncu_waitSyncEvent(timeout);
}

tPlkError plk_getSocTime(tPlkApiSocTimeInfo* pTimeInfo)
{
    // No stack check; only a null pointer is refused here.
    if (pTimeInfo == nullptr)
        return kErrorApiInvalidParam;
    return timesyncu_getSocTime(pTimeInfo);
}

} // extern "C"
