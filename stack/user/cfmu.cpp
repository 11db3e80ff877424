/*
 * Keeps one record per node 1..254, made on the first node event or 0x1F22 write that needs it,
 * and runs each node's configuration as a chain of single SDO writes over an ASnd connection.
 * cfmu_cbObdAccess gives the record the buffer the OD fills with the node's concise configuration;
 * cfmu_processNodeEvent starts a chain from that buffer through startConfiguration, and every SDO
 * completion enters cbSdoCon, which picks the next write from cfmState. Each chain ends in finish,
 * which drops the connection, makes the record idle and reports the node command. cfmState is
 * atomic so cfmu_isSdoRunning can read it from other threads.
 */
#include "stack/user/api.h"
#include "stack/user/sdocom.h"

#include "stack/user/cfmu.h"

#include <atomic>
#include <memory>
#include <new>

#include "stack/common/ami.h"
#include "stack/common/sdodefs.h"
#include "stack/user/identu.h"
#include "stack/user/obdu.h"

namespace
{

// Node IDs 1..254 map to slots 0..253 of apNodeInfo.
constexpr unsigned kCfmMaxNodes = 254;
constexpr std::uint32_t kIndexConciseDcf = 0x1F22;
constexpr std::uint32_t kIndexExpConfDate = 0x1F26;
constexpr std::uint32_t kIndexExpConfTime = 0x1F27;
// Each entry of the concise configuration starts with a u16 index, a u8 sub-index and a u32 data
// size, little-endian: 2 + 1 + 4 bytes.
constexpr std::uint32_t kEntryHeadSize = 7;
// Marks a record that holds no SDO connection; allocNodeInfo and removeConnection set it.
constexpr tSdoComConHdl kNoConnection = 0xFFFFFFFF;

// DS301 signatures of the restore and store commands.
constexpr std::uint8_t kSignatureLoad[] = {0x6C, 0x6F, 0x61, 0x64};
constexpr std::uint8_t kSignatureSave[] = {0x73, 0x61, 0x76, 0x65};

// Every value up to kCfmStateWaitCycleLength is a step whose completion cbSdoCon acts on; a
// greater value makes it drop the completion.
enum eCfmState : std::uint32_t
{
    kCfmStateIdle            = 0,
    kCfmStateWaitRestore     = 1,
    kCfmStateDownload        = 2,
    kCfmStateWaitStore       = 4,
    kCfmStateWaitCycleLength = 5,
    kCfmStateAborting        = 6,   // set before every abort the manager starts itself
};

// Per-node record; it lives from its first use until cfmu_exit, which cancels its transfer before
// deleting it.
struct tCfmNodeInfo
{
    tCfmEventCnProgress eventCnProgress;   // handed to the progress callback
    std::unique_ptr<std::uint8_t[]> pObdBufferConciseDcf;   // storage of 0x1F22/n
    // Bytes held in the buffer, the size of the last write of 0x1F22/n.
    tObdSize obdBufferSize;
    const std::uint8_t* pDataConciseDcf;   // read position in the node's configuration
    // bytesRemaining and entriesRemaining count what lies after pDataConciseDcf; curDataSize is
    // the data of the write in flight, skipped by the next downloadObject.
    std::uint32_t bytesRemaining;
    std::uint32_t entriesRemaining;
    tSdoComConHdl sdoComConHdl;
    // Atomic because cfmu_isSdoRunning reads it from other threads.
    std::atomic<std::uint32_t> cfmState;
    std::uint32_t curDataSize;
    // Set by a check whose expected stamps are not both zero; makes the download end with the
    // store command.
    bool fDoStore;
};

struct tCfmInstance
{
    // Atomic pointers: a record is published here once built and read without a lock by
    // cfmu_isSdoRunning.
    std::atomic<tCfmNodeInfo*> apNodeInfo[kCfmMaxNodes];
    // Kept in wire order so it goes out as the SDO data of the 0x1006 write as it is; refreshed
    // from the MN's OD before each configuration.
    std::uint8_t aCycleLength[4];          // the MN's 0x1006, little-endian
    tCfmCbEventCnProgress pfnCbEventCnProgress;
    tCfmCbEventCnResult pfnCbEventCnResult;
};

tCfmInstance cfmInstance_l;

tPlkError cbSdoCon(const tSdoComFinished* pSdoComFinished);

// Null for IDs outside 1..254 as well as for nodes not yet seen.
tCfmNodeInfo* nodeInfo(unsigned int nodeId)
{
    return nodeId >= 1 && nodeId <= kCfmMaxNodes ? cfmInstance_l.apNodeInfo[nodeId - 1].load() : nullptr;
}

// Returns the existing record or a zeroed new one with its node ID set and no connection; nullptr
// only when allocation fails. Callers must range-check nodeId first, since it indexes slot nodeId
// - 1.
tCfmNodeInfo* allocNodeInfo(unsigned int nodeId)
{
    tCfmNodeInfo* pNodeInfo = nodeInfo(nodeId);
    if (pNodeInfo != nullptr)
        return pNodeInfo;
    pNodeInfo = new (std::nothrow) tCfmNodeInfo{};
    if (pNodeInfo == nullptr)
        return nullptr;
    pNodeInfo->eventCnProgress.nodeId = nodeId;
    pNodeInfo->sdoComConHdl = kNoConnection;
    cfmInstance_l.apNodeInfo[nodeId - 1] = pNodeInfo;
    return pNodeInfo;
}

// Error and abort code belong to one step: they are cleared after each report so a later report
// never repeats them. The callback's answer is returned; with no callback, kErrorOk.
tPlkError callProgress(tCfmNodeInfo* pNodeInfo)
{
    tPlkError ret = cfmInstance_l.pfnCbEventCnProgress != nullptr
                        ? cfmInstance_l.pfnCbEventCnProgress(&pNodeInfo->eventCnProgress) : kErrorOk;
    pNodeInfo->eventCnProgress.error = kErrorOk;
    pNodeInfo->eventCnProgress.sdoAbortCode = 0;
    return ret;
}

// With no callback the command is dropped and kErrorOk returned.
tPlkError callResult(tCfmNodeInfo* pNodeInfo, tNmtNodeCommand nodeCommand)
{
    return cfmInstance_l.pfnCbEventCnResult != nullptr
               ? cfmInstance_l.pfnCbEventCnResult(pNodeInfo->eventCnProgress.nodeId, nodeCommand) : kErrorOk;
}

// A record without connection is left as it is, so calling this twice does no harm.
void removeConnection(tCfmNodeInfo* pNodeInfo)
{
    if (pNodeInfo->sdoComConHdl != kNoConnection)
        sdocom_undefineConnection(pNodeInfo->sdoComConHdl);
    pNodeInfo->sdoComConHdl = kNoConnection;
}

// Aborts the node's running transfer. The abort completes at once, inside
// this call; the aborting state keeps that completion from acting on a
// transfer the manager gave up itself.
void abortOwnTransfer(tCfmNodeInfo* pNodeInfo, std::uint32_t abortCode)
{
    pNodeInfo->cfmState = kCfmStateAborting;
    sdocom_abortTransfer(pNodeInfo->sdoComConHdl, abortCode);
}

// Cancels whatever runs for the node; the record then is idle.
void cancel(tCfmNodeInfo* pNodeInfo, std::uint32_t abortCode)
{
    // An idle record has no transfer of its own to abort, so a connection it still holds stays;
    // any other state loses both transfer and connection.
    if (pNodeInfo->cfmState != kCfmStateIdle && pNodeInfo->sdoComConHdl != kNoConnection)
    {
        abortOwnTransfer(pNodeInfo, abortCode);
        removeConnection(pNodeInfo);
    }
    pNodeInfo->cfmState = kCfmStateIdle;
}

// Writes the record's current object, set before by setObject; the completion comes to cbSdoCon
// with the record as user argument.
tPlkError startWrite(tCfmNodeInfo* pNodeInfo, const void* pData, std::uint32_t size)
{
    tSdoComTransParamByIndex param{};
    param.sdoComConHdl = pNodeInfo->sdoComConHdl;
    param.index = static_cast<std::uint16_t>(pNodeInfo->eventCnProgress.objectIndex);
    param.subindex = static_cast<std::uint16_t>(pNodeInfo->eventCnProgress.objectSubIndex);
    param.pData = const_cast<void*>(pData);
    param.dataSize = size;
    param.sdoAccessType = kSdoAccessTypeWrite;
    param.pfnSdoFinishedCb = cbSdoCon;
    param.pUserArg = pNodeInfo;
    return sdocom_initTransferByIndex(&param);
}

// An existing connection to the node is also accepted and its handle taken over.
tPlkError defineConnection(tCfmNodeInfo* pNodeInfo)
{
    tSdoComConHdl hdl = kNoConnection;
    tPlkError ret = sdocom_defineConnection(&hdl, pNodeInfo->eventCnProgress.nodeId, kSdoTypeAsnd);
    if (ret != kErrorOk && ret != kErrorSdoComHandleExists)
        return ret;
    pNodeInfo->sdoComConHdl = hdl;
    return kErrorOk;
}

// One SDO write of the record's current object to the node.
tPlkError sdoWriteObject(tCfmNodeInfo* pNodeInfo, const void* pData, std::uint32_t size)
{
    if (pData == nullptr || size == 0)
        return kErrorApiInvalidParam;
    tPlkError ret = kErrorOk;
    // The connection is opened on the first write and reused by the following writes of the chain.
    if (pNodeInfo->sdoComConHdl == kNoConnection && (ret = defineConnection(pNodeInfo)) != kErrorOk)
        return ret;
    ret = startWrite(pNodeInfo, pData, size);
    // A transfer still running on the handle is aborted and the write retried once; the state is
    // saved and put back so the abort's completion, which arrives inside abortOwnTransfer, is
    // dropped while the chain keeps its step.
    if (ret == kErrorSdoComHandleBusy)
    {
        std::uint32_t state = pNodeInfo->cfmState;
        abortOwnTransfer(pNodeInfo, SDO_AC_DATA_NOT_TRANSF_DUE_LOCAL_CONTROL);
        pNodeInfo->cfmState = state;
        ret = startWrite(pNodeInfo, pData, size);
    }
    else if (ret == kErrorSdoSeqConnectionBusy)
    {
        // A busy sequence layer connection is replaced by a new one, then the write is retried
        // once.
        removeConnection(pNodeInfo);
        if ((ret = defineConnection(pNodeInfo)) != kErrorOk)
            return ret;
        ret = startWrite(pNodeInfo, pData, size);
    }
    return ret;
}

// Copies the MN's 0x1006 into aCycleLength; the read's result is not checked.
void readCycleLength(void)
{
    std::uint32_t cycleLen = 0;
    tObdSize size = sizeof(cycleLen);
    obdu_readEntry(0x1006, 0, &cycleLen, &size);
    ami_setUint32Le(cfmInstance_l.aCycleLength, cycleLen);
}

void setObject(tCfmNodeInfo* pNodeInfo, std::uint32_t index, std::uint32_t subIndex)
{
    pNodeInfo->eventCnProgress.objectIndex = index;
    pNodeInfo->eventCnProgress.objectSubIndex = subIndex;
}

// The cycle length to the node's 0x1006; state 5 while it runs.
tPlkError writeCycleLength(tCfmNodeInfo* pNodeInfo)
{
    setObject(pNodeInfo, 0x1006, 0);
    pNodeInfo->cfmState = kCfmStateWaitCycleLength;
    tPlkError ret = sdoWriteObject(pNodeInfo, cfmInstance_l.aCycleLength, sizeof(cfmInstance_l.aCycleLength));
    // kErrorReject is taken like success; any other error makes the record idle and is returned.
    if (ret != kErrorOk && ret != kErrorReject)
    {
        pNodeInfo->cfmState = kCfmStateIdle;
        return ret;
    }
    return kErrorOk;
}

// Ends the node's configuration with a node command.
tPlkError finish(tCfmNodeInfo* pNodeInfo, tNmtNodeCommand nodeCommand)
{
    removeConnection(pNodeInfo);
    pNodeInfo->cfmState = kCfmStateIdle;
    return callResult(pNodeInfo, nodeCommand);
}

// A cycle length write that cannot start ends the node with the reset command, the same command a
// finished write leads to in cbSdoCon.
tPlkError writeCycleLengthOrFinish(tCfmNodeInfo* pNodeInfo)
{
    if (writeCycleLength(pNodeInfo) != kErrorOk)
        return finish(pNodeInfo, kNmtNodeCommandConfReset);
    return kErrorOk;
}

// Writes the next entry of the node's configuration, or goes on to store
// and cycle length when none is left.
tPlkError downloadObject(tCfmNodeInfo* pNodeInfo)
{
    // First steps past the data of the write just completed; curDataSize is 0 on the first call,
    // so nothing is skipped then.
    pNodeInfo->pDataConciseDcf += pNodeInfo->curDataSize;
    pNodeInfo->bytesRemaining -= pNodeInfo->curDataSize;
    pNodeInfo->curDataSize = 0;
    if (pNodeInfo->entriesRemaining > 0)
    {
        // Example: with 7 bytes left and head bytes 00 16 01 04 00 00 00 the object is 0x1600/1
        // with size 4, but 0 bytes remain after the head, so the entry is invalid; with 11 or more
        // left the 4 data bytes are written and skipped on the next call.
        if (pNodeInfo->bytesRemaining >= kEntryHeadSize)
        {
            const std::uint8_t* pHead = pNodeInfo->pDataConciseDcf;
            setObject(pNodeInfo, ami_getUint16Le(pHead), pHead[2]);
            std::uint32_t size = ami_getUint32Le(pHead + 3);
            pNodeInfo->eventCnProgress.bytesDownloaded += kEntryHeadSize;
            pNodeInfo->pDataConciseDcf += kEntryHeadSize;
            pNodeInfo->bytesRemaining -= kEntryHeadSize;
            // A zero size, or one reaching past the buffer's end, makes the configuration invalid.
            if (size <= pNodeInfo->bytesRemaining && size != 0)
            {
                --pNodeInfo->entriesRemaining;
                pNodeInfo->curDataSize = size;
                return sdoWriteObject(pNodeInfo, pNodeInfo->pDataConciseDcf, size);
            }
        }
        // Reached also when fewer than 7 bytes remain for a head the entry count still promises.
        pNodeInfo->eventCnProgress.error = kErrorCfmInvalidDcf;
        callProgress(pNodeInfo);
        return finish(pNodeInfo, kNmtNodeCommandConfErr);
    }
    if (pNodeInfo->fDoStore)
    {
        // Store goes to 0x1010/1 only for nodes whose expected stamps were given.
        setObject(pNodeInfo, 0x1010, 1);
        pNodeInfo->cfmState = kCfmStateWaitStore;
        if (sdoWriteObject(pNodeInfo, kSignatureSave, sizeof(kSignatureSave)) == kErrorOk)
            return kErrorOk;
        // A node without store goes on as after a refused store.
    }
    return writeCycleLengthOrFinish(pNodeInfo);
}

tPlkError cbSdoCon(const tSdoComFinished* pSdoComFinished)
{
    auto* pNodeInfo = static_cast<tCfmNodeInfo*>(pSdoComFinished->pUserArg);
    if (pNodeInfo == nullptr)
        return kErrorInvalidNodeId;
    std::uint32_t state = pNodeInfo->cfmState;
    // Completions of transfers the manager aborted itself (state 6) are dropped without any
    // report.
    if (state > kCfmStateWaitCycleLength)
        return kErrorOk;
    // Every other completion is reported first, with its abort code and transferred bytes in the
    // progress record.
    pNodeInfo->eventCnProgress.sdoAbortCode = pSdoComFinished->abortCode;
    pNodeInfo->eventCnProgress.bytesDownloaded += pSdoComFinished->transferredBytes;
    tPlkError ret = callProgress(pNodeInfo);
    // When the progress callback refuses, no next step is started and the record keeps its state.
    if (ret != kErrorOk)
        return ret;
    bool fFinished = pSdoComFinished->sdoComConState == kSdoComTransferFinished;
    switch (state)
    {
        case kCfmStateWaitRestore:
            // A finished restore ends this chain with the restored command; the download is not
            // started here.
            if (fFinished)
                return finish(pNodeInfo, kNmtNodeCommandConfRestored);
            // The node has no restore: download at once.
            pNodeInfo->cfmState = kCfmStateDownload;
            return downloadObject(pNodeInfo);

        case kCfmStateDownload:
            return fFinished ? downloadObject(pNodeInfo) : finish(pNodeInfo, kNmtNodeCommandConfErr);

        // The store's outcome is not checked: refused or done, the cycle length follows.
        case kCfmStateWaitStore:
            return writeCycleLengthOrFinish(pNodeInfo);

        case kCfmStateWaitCycleLength:
            return finish(pNodeInfo, fFinished ? kNmtNodeCommandConfReset : kNmtNodeCommandConfErr);

        // Any other state, idle included, ends the node with the error command.
        default:
            return finish(pNodeInfo, kNmtNodeCommandConfErr);
    }
}

// Missing or unreadable entries count as 0, the same as no stamp.
std::uint32_t readU32OrZero(std::uint32_t index, std::uint32_t subIndex)
{
    std::uint32_t value = 0;
    tObdSize size = sizeof(value);
    if (obdu_readEntry(index, subIndex, &value, &size) != kErrorOk)
        return 0;
    return value;
}

// Returns kErrorReject whenever a write to the node was started; any other value means the manager
// did not take the node.
tPlkError startConfiguration(tCfmNodeInfo* pNodeInfo, unsigned int nodeId, tNmtNodeEvent nodeEvent)
{
    tCfmEventCnProgress& progress = pNodeInfo->eventCnProgress;
    pNodeInfo->pDataConciseDcf = pNodeInfo->pObdBufferConciseDcf.get();
    if (pNodeInfo->pDataConciseDcf == nullptr)
        return kErrorCfmNoConfigData;
    pNodeInfo->bytesRemaining = pNodeInfo->obdBufferSize;
    progress.bytesDownloaded = 0;
    // The total is the whole buffer plus the 4 cycle length bytes; store and restore add 4 each
    // below. Example: a 100-byte buffer with stamps given but not matching gives 100 + 4 + 4 + 4 =
    // 112.
    progress.totalNumberOfBytes = pNodeInfo->bytesRemaining + 4;
    progress.error = kErrorOk;
    progress.sdoAbortCode = 0;
    pNodeInfo->curDataSize = 0;
    // A buffer too short for the entry count is reported as invalid without any transfer.
    if (pNodeInfo->bytesRemaining < 4)
    {
        progress.error = kErrorCfmInvalidDcf;
        return callProgress(pNodeInfo);
    }
    const tIdentResponse* pIdent = nullptr;
    if (identu_getIdentResponse(nodeId, &pIdent) != kErrorOk || pIdent == nullptr)
        return kErrorInvalidNodeId;
    // The first 4 bytes hold the entry count; they count as already downloaded.
    pNodeInfo->entriesRemaining = ami_getUint32Le(pNodeInfo->pDataConciseDcf);
    pNodeInfo->pDataConciseDcf += 4;
    pNodeInfo->bytesRemaining -= 4;
    progress.bytesDownloaded = 4;

    tPlkError ret = kErrorOk;
    // An empty configuration is reported, yet the node still gets the cycle length.
    if (pNodeInfo->entriesRemaining == 0)
    {
        progress.error = kErrorCfmNoConfigData;
        callProgress(pNodeInfo);
        readCycleLength();
        ret = writeCycleLength(pNodeInfo);
        return ret != kErrorOk ? ret : kErrorReject;
    }
    // An update skips the stamp comparison and the restore and downloads at once.
    if (nodeEvent == kNmtNodeEventUpdateConf)
    {
        readCycleLength();
        pNodeInfo->cfmState = kCfmStateDownload;
        ret = downloadObject(pNodeInfo);
        return ret != kErrorOk ? ret : kErrorReject;
    }

    // The store flag set here holds for the download after the node's reset.
    std::uint32_t expDate = readU32OrZero(kIndexExpConfDate, nodeId);
    std::uint32_t expTime = readU32OrZero(kIndexExpConfTime, nodeId);
    pNodeInfo->fDoStore = false;
    // Stamps of 0 and 0 mean none was given: the node gets restore and download but no store.
    if (expDate != 0 || expTime != 0)
    {
        pNodeInfo->fDoStore = true;
        progress.totalNumberOfBytes += 4;
        // Matching stamps mean the node already reports this configuration, so only the cycle
        // length is written.
        if (expDate == ami_getUint32Le(&pIdent->verifyConfigurationDate)
            && expTime == ami_getUint32Le(&pIdent->verifyConfigurationTime))
        {
            readCycleLength();
            ret = writeCycleLength(pNodeInfo);
            return ret != kErrorOk ? ret : kErrorReject;
        }
    }
    progress.totalNumberOfBytes += 4;
    readCycleLength();
    // Restore of the node's defaults; its completion in cbSdoCon decides whether the download
    // follows.
    setObject(pNodeInfo, 0x1011, 1);
    pNodeInfo->cfmState = kCfmStateWaitRestore;
    ret = sdoWriteObject(pNodeInfo, kSignatureLoad, sizeof(kSignatureLoad));
    if (ret != kErrorOk)
    {
        pNodeInfo->cfmState = kCfmStateIdle;
        return ret;
    }
    return kErrorReject;
}

// Linking null with size 0 leaves 0x1F22/nodeId without storage until cfmu_cbObdAccess supplies a
// buffer on the next write.
tPlkError linkConciseDcf(unsigned int nodeId, void* pData, tObdSize size)
{
    tObdVarParam varParam{};
    varParam.validFlag = kObdVarValidAll;
    varParam.index = kIndexConciseDcf;
    varParam.subIndex = nodeId;
    varParam.size = size;
    varParam.pData = pData;
    return obdu_defineVar(&varParam);
}

} // namespace

tPlkError cfmu_init(tCfmCbEventCnProgress pfnCbEventCnProgress, tCfmCbEventCnResult pfnCbEventCnResult)
{
    for (auto& pNodeInfo : cfmInstance_l.apNodeInfo)
        pNodeInfo = nullptr;
    cfmInstance_l.pfnCbEventCnProgress = pfnCbEventCnProgress;
    cfmInstance_l.pfnCbEventCnResult = pfnCbEventCnResult;
    ami_setUint32Le(cfmInstance_l.aCycleLength, 0);
    // Until a configuration is written a node's 0x1F22 has no storage.
    tPlkError ret = kErrorOk;
    for (unsigned int nodeId = 1; nodeId <= kCfmMaxNodes; ++nodeId)
    {
        ret = linkConciseDcf(nodeId, nullptr, 0);
        // Sub-indices the OD lacks are skipped; any other failure stops the loop and is returned.
        if (ret != kErrorOk && ret != kErrorObdIndexNotExist && ret != kErrorObdSubindexNotExist)
            break;
    }
    return ret;
}

tPlkError cfmu_exit(void)
{
    for (unsigned int nodeId = 1; nodeId <= kCfmMaxNodes; ++nodeId)
    {
        tCfmNodeInfo* pNodeInfo = nodeInfo(nodeId);
        if (pNodeInfo == nullptr)
            continue;
        // cancel drops the connection only of a busy record, so removeConnection covers an idle
        // one.
        cancel(pNodeInfo, SDO_AC_DATA_NOT_TRANSF_DUE_DEVICE_STATE);
        removeConnection(pNodeInfo);
        // The sub-index is unlinked before the buffer is freed with the record, so the OD keeps no
        // pointer to freed memory.
        if (pNodeInfo->pObdBufferConciseDcf != nullptr)
            linkConciseDcf(nodeId, nullptr, 0);
        // The slot is cleared before the delete so nodeInfo returns null rather than a freed
        // record.
        cfmInstance_l.apNodeInfo[nodeId - 1] = nullptr;
        delete pNodeInfo;
    }
    return kErrorOk;
}

tPlkError cfmu_processNodeEvent(unsigned int nodeId, tNmtNodeEvent nodeEvent, tNmtState nmtState)
{
    // A node found anew or seen inactive loses whatever ran for it; a check or update cancels
    // first and then starts over. Other events return kErrorOk before the range check, even for
    // IDs outside 1..254.
    bool fCancel = nodeEvent == kNmtNodeEventFound
                   || (nodeEvent == kNmtNodeEventNmtState && nmtState == kNmtCsNotActive);
    bool fConfigure = nodeEvent == kNmtNodeEventCheckConf || nodeEvent == kNmtNodeEventUpdateConf;
    if (!fCancel && !fConfigure)
        return kErrorOk;
    if (nodeId < 1 || nodeId > kCfmMaxNodes)
        return kErrorInvalidNodeId;
    tCfmNodeInfo* pNodeInfo = allocNodeInfo(nodeId);
    if (pNodeInfo == nullptr)
        return kErrorNoResource;
    cancel(pNodeInfo, SDO_AC_DATA_NOT_TRANSF_DUE_LOCAL_CONTROL);
    if (!fConfigure)
        return kErrorOk;
    return startConfiguration(pNodeInfo, nodeId, nodeEvent);
}

bool cfmu_isSdoRunning(unsigned int nodeId)
{
    const tCfmNodeInfo* pNodeInfo = nodeInfo(nodeId);
    return pNodeInfo != nullptr && pNodeInfo->cfmState != kCfmStateIdle;
}

tPlkError cfmu_cbObdAccess(tObdCbParam* pParam)
{
    if (pParam == nullptr)
        return kErrorApiInvalidParam;
    pParam->abortCode = 0;
    // Only the string-domain write of 0x1F22 is handled; the buffer put into pArg->pData becomes
    // the node's configuration that startConfiguration later reads.
    if (pParam->index != kIndexConciseDcf || pParam->obdEvent != kObdEvWrStringDomain)
        return kErrorOk;
    unsigned int nodeId = pParam->subIndex;
    auto* pArg = static_cast<tObdVStringDomain*>(pParam->pArg);
    tCfmNodeInfo* pNodeInfo = nodeId >= 1 && nodeId <= kCfmMaxNodes ? allocNodeInfo(nodeId) : nullptr;
    if (pNodeInfo == nullptr || pArg == nullptr)
    {
        pParam->abortCode = SDO_AC_OUT_OF_MEMORY;
        return kErrorNoResource;
    }
    // A new configuration replaces the one a running download reads.
    cancel(pNodeInfo, SDO_AC_DATA_NOT_TRANSF_DUE_DEVICE_STATE);
    // Same size as before and a buffer exists: the old buffer is reused and obdBufferSize stays
    // right.
    if (pArg->downloadSize == pArg->objSize && pNodeInfo->pObdBufferConciseDcf != nullptr)
    {
        pArg->pData = pNodeInfo->pObdBufferConciseDcf.get();
        return kErrorOk;
    }
    // The old buffer is released first, so a failed allocation leaves the node without
    // configuration and a later check reports kErrorCfmNoConfigData.
    pNodeInfo->pObdBufferConciseDcf.reset();
    pNodeInfo->obdBufferSize = 0;
    std::unique_ptr<std::uint8_t[]> pBuffer(new (std::nothrow) std::uint8_t[pArg->downloadSize + 1]);
    if (pBuffer == nullptr)
    {
        pArg->pData = nullptr;
        pArg->objSize = 0;
        pParam->abortCode = SDO_AC_OUT_OF_MEMORY;
        return kErrorNoResource;
    }
    pNodeInfo->pObdBufferConciseDcf = std::move(pBuffer);
    pNodeInfo->obdBufferSize = pArg->downloadSize;
    pArg->pData = pNodeInfo->pObdBufferConciseDcf.get();
    pArg->objSize = pArg->downloadSize;
    return kErrorOk;
}
