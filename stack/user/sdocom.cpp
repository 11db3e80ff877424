/*
 * Runs the shared core of the command layer. sdocom_init picks the standard or dummy operation
 * table, and every public sdocom_ call is forwarded through it. The sequence layer reports frames
 * and state changes through receiveCb and conStateChangeCb. Under the lock, these find or bind a
 * connection record and feed an event to sdocomint_processState, which passes it by record state
 * to the server or client code. sdocomint_transferFinished builds the completion record for the
 * client. Command frames are built with sdocomint_initCmdFrame and sdocomint_setSegmSize, then
 * sent with sdocomint_send, which reads the segment size back from the frame. All records live in
 * the one instance returned by sdocomint_instance.
 */
#include "stack/user/sdocom.h"

#include <cstring>

#include "stack/common/ami.h"
#include "stack/user/sdocomclt.h"
#include "stack/user/sdocomint.h"
#include "stack/user/sdolock.h"

namespace
{

// The selected operation table; null before sdocom_init and after sdocom_exit, which turns every
// forwarding call into a no-op.
const tSdoComFunctions* pSdoComFunctions_l = nullptr;

// Running and object-error states leave the transfer open; every other completion state ends it,
// and sdocomint_transferFinished then clears it.
bool isFinalState(tSdoComConState state)
{
    return state != kSdoComTransferRunning && state != kSdoComTransferObjectError;
}

// Maps the command id kept in a record to the access type of the completion record; read-by-index
// and any unknown id both report a read.
std::uint32_t accessTypeOf(std::uint32_t service)
{
    switch (service)
    {
        case kSdoServiceWriteByIndex:
            return kSdoAccessTypeWrite;
        case kSdoServiceWriteMultiParamByIndex:
            return kSdoAccessTypeWriteMultiple;
        case kSdoServiceReadMultiParamByIndex:
            return kSdoAccessTypeReadMultiple;
        default:
            return kSdoAccessTypeRead;
    }
}

tSdoComEvent eventOf(tSdoSeqConState conState)
{
    // Position i holds the event for sequence state value i, e.g. state 3 gives
    // kSdoComEvAckReceived.
    static constexpr tSdoComEvent aEvent[] = {
        kSdoComEvConEstablished, kSdoComEvInitError, kSdoComEvConClosed, kSdoComEvAckReceived,
        kSdoComEvFrameSent,      kSdoComEvFrameReceived, kSdoComEvTimeout, kSdoComEvPeerRestart,
    };
    // Sequence states past the end of the table become kSdoComEvSendFirst.
    return (conState < sizeof(aEvent) / sizeof(aEvent[0])) ? aEvent[conState] : kSdoComEvSendFirst;
}

// The record of a sequence connection, else the first free one, bound to it
// as a server connection; -1 when none is free.
int bindRecord(tSdoSeqConHdl seqHandle)
{
    // The scan runs to the end before binding, so a record already bound to the handle wins over a
    // free one with a lower index.
    int firstFree = -1;
    for (unsigned idx = 0; idx < kSdoComMaxConnections; ++idx)
    {
        const tSdoComCon& con = sdocomint_con(idx);
        if (con.seqHandle == seqHandle)
            return static_cast<int>(idx);
        if (con.seqHandle == 0 && firstFree < 0)
            firstFree = static_cast<int>(idx);
    }
    if (firstFree >= 0)
    {
        tSdoComCon& con = sdocomint_con(firstFree);
        // The reset drops everything left from an earlier use before the record takes the new
        // connection.
        con = tSdoComCon{};
        con.seqHandle = seqHandle;
        con.sdoType = kSdoTypeAsnd;
        con.nodeId = sdoseq_getNodeId(seqHandle);
    }
    return firstFree;
}

// A reject from below is reported to the sequence layer as a busy handle; other results pass
// unchanged.
tPlkError busyAware(tPlkError ret)
{
    return (ret == kErrorReject) ? kErrorSdoComHandleBusy : ret;
}

tPlkError receiveCb(tSdoSeqConHdl seqHandle, const std::uint8_t* pCmd, std::uint32_t size)
{
    // Too short for a command header: no command data at all.
    if (pCmd == nullptr || size < kSdoCmdHeaderSize)
        return kErrorSdoSeqInvalidFrame;
    // From here on a frame either lands in an existing record or binds a new server record; with
    // all records in use it is refused.
    tSdoLockGuard guard(sdolock_mutex());
    const int idx = bindRecord(seqHandle);
    if (idx < 0)
        return kErrorSdoComNoFreeHandle;
    return busyAware(sdocomint_processState(static_cast<unsigned>(idx), kSdoComEvRec, pCmd, size));
}

// State changes go through the same binding as frames, so even a change for an unknown connection
// takes a free record.
tPlkError conStateChangeCb(tSdoSeqConHdl seqHandle, tSdoSeqConState conState)
{
    tSdoLockGuard guard(sdolock_mutex());
    const int idx = bindRecord(seqHandle);
    if (idx < 0)
        return kErrorSdoComNoFreeHandle;
    return busyAware(sdocomint_processState(static_cast<unsigned>(idx), eventOf(conState), nullptr, 0));
}

tPlkError sdoInit(tSdoComObdWriteCb pfnObdWrite, tSdoComObdReadCb pfnObdRead)
{
    {
        tSdoLockGuard guard(sdolock_mutex());
        tSdoComInstance& inst = sdocomint_instance();
        // Records are reset before the callbacks are checked, so a failed init still leaves an
        // empty table.
        for (tSdoComCon& con : inst.aCon)
            con = tSdoComCon{};
        if (pfnObdWrite == nullptr || pfnObdRead == nullptr)
            return kErrorSdoComInvalidParam;
        inst.pfnObdWrite = pfnObdWrite;
        inst.pfnObdRead = pfnObdRead;
    }
    // Runs after the inner block, so the sequence layer starts once the lock is released and both
    // dictionary callbacks are in place.
    return sdoseq_init(receiveCb, conStateChangeCb);
}

tPlkError sdoExit(void)
{
    // The sequence layer is shut down first; its result is what this returns, even though the
    // records are cleared afterwards.
    const tPlkError ret = sdoseq_exit();
    tSdoLockGuard guard(sdolock_mutex());
    tSdoComInstance& inst = sdocomint_instance();
    for (tSdoComCon& con : inst.aCon)
        con = tSdoComCon{};
    inst.pfnObdWrite = nullptr;
    inst.pfnObdRead = nullptr;
    return ret;
}

// Order must match the members of tSdoComFunctions: init, exit, define, transfer, undefine, state,
// node id, abort.
const tSdoComFunctions standardSdoFunctions = {
    sdoInit,
    sdoExit,
    sdocomclt_defineConnection,
    sdocomclt_initTransferByIndex,
    sdocomclt_undefineConnection,
    sdocomclt_getState,
    sdocomclt_getNodeId,
    sdocomclt_abortTransfer,
};

// Every operation returns success or node 0 and touches no record.
const tSdoComFunctions dummySdoFunctions = {
    [](tSdoComObdWriteCb, tSdoComObdReadCb) -> tPlkError { return kErrorOk; },
    []() -> tPlkError { return kErrorOk; },
    [](tSdoComConHdl*, unsigned int, tSdoType) -> tPlkError { return kErrorOk; },
    [](const tSdoComTransParamByIndex*) -> tPlkError { return kErrorOk; },
    [](tSdoComConHdl) -> tPlkError { return kErrorOk; },
    [](tSdoComConHdl, tSdoComFinished*) -> tPlkError { return kErrorOk; },
    [](tSdoComConHdl) -> unsigned int { return 0; },
    [](tSdoComConHdl, std::uint32_t) -> tPlkError { return kErrorOk; },
};

} // namespace

// Function-local static, so the record table is built on first use.
tSdoComInstance& sdocomint_instance(void)
{
    static tSdoComInstance instance;
    return instance;
}

const tSdoComFunctions* sdocomstandard_getInterface(void)
{
    return &standardSdoFunctions;
}

const tSdoComFunctions* sdocomdummy_getInterface(void)
{
    return &dummySdoFunctions;
}

tPlkError sdocom_init(std::uint8_t sdoStackType, tSdoComObdWriteCb pfnObdWrite,
                      tSdoComObdReadCb pfnObdRead)
{
    // Stack types 16 and 32 choose the dummy table; any other value chooses the standard one,
    // which must then be given both dictionary callbacks.
    const bool fDummy = sdoStackType == kSdoStackTypeDummyA || sdoStackType == kSdoStackTypeDummyB;
    pSdoComFunctions_l = fDummy ? sdocomdummy_getInterface() : sdocomstandard_getInterface();
    return pSdoComFunctions_l->pfnInit(pfnObdWrite, pfnObdRead);
}

tPlkError sdocom_exit(void)
{
    if (pSdoComFunctions_l == nullptr)
        return kErrorOk;
    // The table pointer is dropped even when exit fails, so later calls become no-ops.
    const tPlkError ret = pSdoComFunctions_l->pfnExit();
    pSdoComFunctions_l = nullptr;
    return ret;
}

tPlkError sdocom_defineConnection(tSdoComConHdl* pSdoComConHdl, unsigned int targetNodeId,
                                  tSdoType protType)
{
    // The forwarding calls below report success, or node 0, when no table is selected.
    return pSdoComFunctions_l ? pSdoComFunctions_l->pfnDefineCon(pSdoComConHdl, targetNodeId, protType)
                              : kErrorOk;
}

tPlkError sdocom_initTransferByIndex(const tSdoComTransParamByIndex* pSdoComTransParam)
{
    return pSdoComFunctions_l ? pSdoComFunctions_l->pfnTransByIdx(pSdoComTransParam) : kErrorOk;
}

tPlkError sdocom_undefineConnection(tSdoComConHdl sdoComConHdl)
{
    return pSdoComFunctions_l ? pSdoComFunctions_l->pfnUndefineCon(sdoComConHdl) : kErrorOk;
}

tPlkError sdocom_getState(tSdoComConHdl sdoComConHdl, tSdoComFinished* pSdoComFinished)
{
    return pSdoComFunctions_l ? pSdoComFunctions_l->pfnGetState(sdoComConHdl, pSdoComFinished)
                              : kErrorOk;
}

unsigned int sdocom_getNodeId(tSdoComConHdl sdoComConHdl)
{
    return pSdoComFunctions_l ? pSdoComFunctions_l->pfnGetNodeId(sdoComConHdl) : 0;
}

tPlkError sdocom_abortTransfer(tSdoComConHdl sdoComConHdl, std::uint32_t abortCode)
{
    return pSdoComFunctions_l ? pSdoComFunctions_l->pfnSdoAbort(sdoComConHdl, abortCode) : kErrorOk;
}

tPlkError sdocomint_processState(unsigned idx, tSdoComEvent event, const std::uint8_t* pCmd,
                                 std::uint32_t size)
{
    // Takes the lock again even when the caller already holds it, as receiveCb, conStateChangeCb
    // and the client entry points do.
    tSdoLockGuard guard(sdolock_mutex());
    tSdoComCon& con = sdocomint_con(idx);
    switch (con.state)
    {
        case kSdoComStateIdle:
            switch (event)
            {
                case kSdoComEvRec:
                    // A command frame on an idle record starts a server transfer.
                    return sdocomsrv_initCon(idx, pCmd, size);
                case kSdoComEvConClosed:
                case kSdoComEvInitError:
                case kSdoComEvTimeout:
                {
                    // The handle is saved before the reset; the lost marker means there is no
                    // sequence connection left to delete.
                    const tSdoSeqConHdl seqHandle = con.seqHandle;
                    con = tSdoComCon{};
                    return (seqHandle != kSdoComSeqLost) ? sdoseq_deleteCon(seqHandle) : kErrorOk;
                }
                case kSdoComEvInitCon:
                    // Only a client defining the connection moves an idle record into the client
                    // states.
                    con.state = kSdoComStateClientWaitInit;
                    return kErrorOk;
                default:
                    return kErrorOk;
            }
        // Segmented server transfers go to the server code, and the three client states go to the
        // client code; any other state ignores the event.
        case kSdoComStateServerSegmTrans:
            return sdocomsrv_processStateServerSegmTrans(idx, event, pCmd, size);
        case kSdoComStateClientWaitInit:
        case kSdoComStateClientConnected:
        case kSdoComStateClientSegmTrans:
            return sdocomclt_processState(idx, event, pCmd, size);
        default:
            return kErrorOk;
    }
}

// Resets the progress and the user hooks of a transfer but keeps the binding, node, state,
// transaction id and last abort code.
void sdocomint_clearTransfer(tSdoComCon* pCon)
{
    pCon->transferType = kSdoTransNone;
    pCon->transferSize = 0;
    pCon->transferredBytes = 0;
    pCon->segmentBytes = 0;
    pCon->fRequestSent = false;
    pCon->pData = nullptr;
    pCon->pDataStart = nullptr;
    pCon->pMultiList = nullptr;
    pCon->multiCount = 0;
    pCon->multiListCount = 0;
    pCon->pfnTransferFinished = nullptr;
    pCon->pUserArg = nullptr;
}

tPlkError sdocomint_transferFinished(unsigned idx, tSdoComConState state, std::uint32_t abortCode)
{
    tSdoComCon& con = sdocomint_con(idx);
    tSdoComFinished finished{};
    // The connection handle reported is the record index.
    finished.sdoComConHdl = idx;
    finished.sdoComConState = state;
    // A zero code falls back to the code stored on the record, e.g. one set by an abort request.
    finished.abortCode = (abortCode != 0) ? abortCode : con.lastAbortCode;
    finished.sdoAccessType = accessTypeOf(con.service);
    finished.nodeId = con.nodeId;
    finished.targetIndex = con.targetIndex;
    finished.targetSubIndex = con.targetSubIndex;
    finished.transferredBytes = con.transferredBytes;
    const bool fMulti = con.service == kSdoServiceWriteMultiParamByIndex
                        || con.service == kSdoServiceReadMultiParamByIndex;
    // Object counts are reported only for the two multiple-object services.
    finished.objectCount = fMulti ? con.multiCount : 0;
    finished.pUserArg = con.pUserArg;

    // The callback is copied out first because clearing the transfer nulls it; the user argument
    // is already in the record.
    const tSdoFinishedCb pfnFinished = con.pfnTransferFinished;
    // A final state ends the transfer even without a callback, so the
    // connection is free for the next one.
    if (isFinalState(state))
        sdocomint_clearTransfer(&con);
    // The callback runs with the lock held and after the clear, so it can start the next transfer
    // on this connection.
    const tPlkError ret = (pfnFinished != nullptr) ? pfnFinished(&finished) : kErrorOk;
    // The stored abort code is consumed by one completion.
    con.lastAbortCode = 0;
    return ret;
}

std::uint8_t* sdocomint_initCmdFrame(tSdoComFrameBuf* pBuf, std::uint8_t transactionId,
                                     std::uint8_t flags, std::uint8_t command)
{
    // The whole buffer is zeroed, so unused header bytes and padding go out as 0.
    pBuf->fill(0);
    // The returned pointer is the command header, which sits after the sequence header in the
    // frame buffer.
    std::uint8_t* pCmd = pBuf->data() + kSdoSeqCmdOffset;
    pCmd[kSdoCmdOffTransId] = transactionId;
    pCmd[kSdoCmdOffFlags] = flags;
    pCmd[kSdoCmdOffCommand] = command;
    return pCmd;
}

void sdocomint_setSegmSize(std::uint8_t* pCmd, std::uint32_t size)
{
    // Only the low 16 bits of the size are written.
    ami_setUint16Le(pCmd + kSdoCmdOffSegmSize, static_cast<std::uint16_t>(size));
}

tPlkError sdocomint_send(const tSdoComCon& con, tSdoComFrameBuf* pBuf)
{
    const std::uint8_t* pCmd = pBuf->data() + kSdoSeqCmdOffset;
    // The length sent is the header plus the segment size read back from the frame, so
    // sdocomint_setSegmSize must run before this.
    const std::uint32_t size = kSdoCmdHeaderSize + ami_getUint16Le(pCmd + kSdoCmdOffSegmSize);
    return sdoseq_sendData(con.seqHandle, size, reinterpret_cast<tPlkFrame*>(pBuf->data()));
}
