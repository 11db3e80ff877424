/*
 * Runs the client side of the command layer. sdocomclt_defineConnection binds a record to a
 * sequence connection and moves it into ClientWaitInit. sdocomclt_initTransferByIndex loads a
 * transfer into that record and posts kSdoComEvSendFirst through sdocomint_processState. In
 * ClientWaitInit, events go to processWaitInit, which reopens a lost sequence connection and sends
 * a waiting transfer once the link is up. In the connected states, processConnected sends the
 * first frame and further write segments, advancing the counters on each frame-sent event. It also
 * parses responses, aborts or completes the transfer, and reports through
 * sdocomint_transferFinished. A record runs one transfer at a time: isRunning makes a second start
 * return busy until the completion clears it.
 */
#include "stack/user/sdocomclt.h"

#include <algorithm>
#include <cstring>

#include "stack/common/ami.h"
#include "stack/user/sdocomint.h"
#include "stack/user/sdolock.h"

namespace
{

// First data of a segmented write: 256 minus 4 bytes of total size and 4 bytes of index, subindex
// and padding.
constexpr std::uint32_t kInitiateFirstData = kSdoComMaxSegmentSize - 8;   // 248
// A multiple-object entry header is 8 bytes; byte 7 carries the abort flag and the pad count.
constexpr std::uint32_t kMultiEntryHeader = 8;
constexpr std::uint8_t kMultiEntryAbort = 0x80;
constexpr std::uint8_t kMultiEntryPadMask = 0x03;

bool isClientRecord(const tSdoComCon& con)
{
    // Free records have handle 0; every state from ClientWaitInit on counts as a client state.
    return con.seqHandle != 0 && con.state >= kSdoComStateClientWaitInit;
}

bool findClient(tSdoComConHdl hdl)
{
    // A client handle is the record index, checked against the table size before the record is
    // read.
    return hdl < kSdoComMaxConnections && isClientRecord(sdocomint_con(hdl));
}

bool isRunning(const tSdoComCon& con)
{
    // Running means bytes still to send or receive, bytes already moved, or a request out awaiting
    // its answer.
    return con.transferSize != 0 || con.transferredBytes != 0 || con.fRequestSent;
}

// Outcome of a received response.
struct tRxResult
{
    bool fFinished;
    std::uint32_t abortCode;   // non-zero: abort the transfer with it
};
constexpr tRxResult kRxGoOn{false, 0};
constexpr tRxResult kRxDone{true, 0};
tRxResult rxAbort(std::uint32_t abortCode) { return tRxResult{false, abortCode}; }

// ----- sending -----

tPlkError sendFrame(tSdoComCon* pCon, tSdoComFrameBuf* pBuf)
{
    return sdocomint_send(*pCon, pBuf);
}

tPlkError sendFirst(tSdoComCon* pCon)
{
    tSdoComFrameBuf buf;
    switch (pCon->service)
    {
        case kSdoServiceWriteByIndex:
        {
            // Writes above 252 bytes are segmented: 1000 bytes gives an initiate frame with 248
            // data bytes, and 10 bytes gives one expedited frame.
            const bool fSegmented = pCon->transferSize > kSdoComMaxExpeditedWrite;
            std::uint8_t* pCmd = sdocomint_initCmdFrame(
                &buf, pCon->transactionId, fSegmented ? kSdoCmdSegmInitiate : kSdoCmdSegmExpedited,
                kSdoServiceWriteByIndex);
            std::uint8_t* pPayload = pCmd + kSdoCmdHeaderSize;
            if (fSegmented)
            {
                pCon->transferType = kSdoTransSegmented;
                // The size field holds the data size plus 8, e.g. 1008 for a 1000-byte write.
                ami_setUint32Le(pPayload, pCon->transferSize + 8);
                pPayload += 4;
                // segmentBytes is what the frame-sent event later counts as transferred.
                pCon->segmentBytes = kInitiateFirstData;
            }
            else
            {
                pCon->transferType = kSdoTransExpedited;
                pCon->segmentBytes = pCon->transferSize;
            }
            ami_setUint16Le(pPayload, pCon->targetIndex);
            pPayload[2] = pCon->targetSubIndex;
            std::memcpy(pPayload + 4, pCon->pData, pCon->segmentBytes);
            // Segment size counts the bytes after the command header: 4 + 4 + 248 = 256 for the
            // initiate frame, or 4 + 10 = 14 for a 10-byte expedited write.
            sdocomint_setSegmSize(pCmd, static_cast<std::uint32_t>(pPayload + 4 - pCmd) - kSdoCmdHeaderSize
                                            + pCon->segmentBytes);
            return sendFrame(pCon, &buf);
        }
        case kSdoServiceReadByIndex:
        {
            pCon->transferType = kSdoTransExpedited;
            std::uint8_t* pCmd = sdocomint_initCmdFrame(&buf, pCon->transactionId, kSdoCmdSegmExpedited,
                                                        kSdoServiceReadByIndex);
            ami_setUint16Le(pCmd + kSdoCmdHeaderSize, pCon->targetIndex);
            pCmd[kSdoCmdHeaderSize + 2] = pCon->targetSubIndex;
            // A read request is 4 bytes: index, subindex and a zero byte.
            sdocomint_setSegmSize(pCmd, 4);
            return sendFrame(pCon, &buf);
        }
        case kSdoServiceWriteMultiParamByIndex:
        case kSdoServiceReadMultiParamByIndex:
        {
            // Here transferSize is the packed request length in the multiple-object buffer; more
            // than one frame's payload drops the transfer.
            if (pCon->transferSize > kSdoComMaxSegmentSize)
            {
                sdocomint_clearTransfer(pCon);
                return kErrorSdoComInvalidParam;
            }
            pCon->transferType = kSdoTransExpedited;
            std::uint8_t* pCmd = sdocomint_initCmdFrame(&buf, pCon->transactionId, kSdoCmdSegmExpedited,
                                                        static_cast<std::uint8_t>(pCon->service));
            std::memcpy(pCmd + kSdoCmdHeaderSize, pCon->pData, pCon->transferSize);
            sdocomint_setSegmSize(pCmd, pCon->transferSize);
            return sendFrame(pCon, &buf);
        }
        default:
            return kErrorSdoComInvalidServiceType;
    }
}

tPlkError sendNextSegment(tSdoComCon* pCon)
{
    // Each further segment carries up to 256 bytes, and the one that empties the write is marked
    // complete: 752 bytes left after the initiate frame go as 256, 256, then 240 with the complete
    // flag.
    const std::uint32_t n = std::min(pCon->transferSize, kSdoComMaxSegmentSize);
    const std::uint8_t flags = (pCon->transferSize <= kSdoComMaxSegmentSize) ? kSdoCmdSegmComplete
                                                                             : kSdoCmdSegmSegment;
    tSdoComFrameBuf buf;
    std::uint8_t* pCmd = sdocomint_initCmdFrame(&buf, pCon->transactionId, flags, kSdoServiceWriteByIndex);
    std::memcpy(pCmd + kSdoCmdHeaderSize, pCon->pData, n);
    sdocomint_setSegmSize(pCmd, n);
    pCon->segmentBytes = n;
    return sendFrame(pCon, &buf);
}

tPlkError sendSdo(tSdoComCon* pCon)
{
    if (pCon->sdoType != kSdoTypeAsnd && pCon->sdoType != kSdoTypeUdp)
        return kErrorSdoComUnsupportedProt;
    // Nothing is sent when nothing remains or a non-segmented request is already out.
    if (pCon->transferSize == 0 || pCon->fRequestSent)
        return kErrorOk;
    // No bytes moved yet means the first frame is still due.
    if (pCon->transferredBytes == 0)
        return sendFirst(pCon);
    // After the first frame, only segmented writes have more to send; reads and multiple-object
    // requests wait for the response.
    if (pCon->service == kSdoServiceWriteByIndex && pCon->transferType == kSdoTransSegmented)
        return sendNextSegment(pCon);
    return kErrorOk;
}

// A frame of the transfer went out: count it.
void updateTransferAfterTx(tSdoComCon* pCon)
{
    // Writes advance the data pointer by the segment just sent. After the last one transferSize is
    // 0, and the transfer stays running through transferredBytes until the response arrives.
    if (pCon->service == kSdoServiceWriteByIndex && pCon->transferSize != 0)
    {
        const std::uint32_t n = std::min(pCon->segmentBytes, pCon->transferSize);
        pCon->transferredBytes += n;
        pCon->transferSize -= n;
        pCon->pData += n;
        pCon->segmentBytes = 0;
    }
    else if (pCon->transferSize != 0 && !pCon->fRequestSent)
    {
        // Other services send a single request, so the first sent frame marks it out and sendSdo
        // stops.
        pCon->fRequestSent = true;
    }
}

// ----- receiving -----

tRxResult copyReadData(tSdoComCon* pCon, const std::uint8_t* pSrc, std::uint32_t n)
{
    // Data beyond the space left in the caller's buffer aborts the transfer instead of being
    // copied.
    if (n > pCon->transferSize)
        return rxAbort(SDO_AC_INVALID_BLOCK_SIZE);
    std::memcpy(pCon->pData, pSrc, n);
    pCon->pData += n;
    pCon->transferSize -= n;
    pCon->transferredBytes += n;
    return kRxGoOn;
}

tRxResult processReadResponse(tSdoComCon* pCon, std::uint8_t segm, const std::uint8_t* pPayload,
                              std::uint32_t segmSize)
{
    switch (segm)
    {
        case kSdoCmdSegmExpedited:
        {
            // More than the buffer holds: the buffer is filled, the rest dropped.
            const std::uint32_t n = std::min(pCon->transferSize, segmSize);
            // n never exceeds the space left, so this copy cannot abort.
            copyReadData(pCon, pPayload, n);
            return kRxDone;
        }
        case kSdoCmdSegmInitiate:
        {
            if (segmSize < 4)
                return rxAbort(SDO_AC_INVALID_BLOCK_SIZE);
            // The first 4 payload bytes carry the total; its data size is taken as total minus 4,
            // e.g. 600 gives 596, and it must fit the caller's buffer.
            const std::uint32_t total = ami_getUint32Le(pPayload);
            if (total < 4)
                return rxAbort(SDO_AC_INVALID_BLOCK_SIZE);
            if (total - 4 > pCon->transferSize)
                return rxAbort(SDO_AC_DATA_TYPE_LENGTH_TOO_HIGH);
            pCon->transferSize = total - 4;
            pCon->transferType = kSdoTransSegmented;
            // From here the transfer is segmented, and the remaining segments arrive as further
            // responses.
            pCon->state = kSdoComStateClientSegmTrans;
            return copyReadData(pCon, pPayload + 4, segmSize - 4);
        }
        case kSdoCmdSegmSegment:
        case kSdoCmdSegmComplete:
        {
            // Segments without a prior initiate abort the transfer.
            if (pCon->transferType != kSdoTransSegmented)
                return rxAbort(SDO_AC_GENERAL_ERROR);
            const tRxResult result = copyReadData(pCon, pPayload, segmSize);
            if (result.abortCode != 0 || segm == kSdoCmdSegmSegment)
                return result;
            return kRxDone;
        }
        default:
            // Other segmentation values are ignored and the transfer goes on.
            return kRxGoOn;
    }
}

tSdoMultiAccEntry* findListed(tSdoComCon* pCon, std::uint32_t index, std::uint32_t subIndex)
{
    // Linear search; with duplicate index and subindex pairs the first entry in the list is the
    // one filled.
    for (std::uint32_t i = 0; i < pCon->multiListCount; ++i)
    {
        tSdoMultiAccEntry& entry = pCon->pMultiList[i];
        if (entry.index == index && entry.subIndex == subIndex)
            return &entry;
    }
    return nullptr;
}

// One object of a multiple-object transfer failed: a completion of its own.
void reportObject(unsigned idx, std::uint32_t index, std::uint32_t subIndex, std::uint32_t abortCode)
{
    tSdoComCon& con = sdocomint_con(idx);
    const std::uint16_t savedIndex = con.targetIndex;
    const std::uint8_t savedSub = con.targetSubIndex;
    // The target is swapped in so the completion record names the failing object, then restored
    // for the final completion.
    con.targetIndex = static_cast<std::uint16_t>(index);
    con.targetSubIndex = static_cast<std::uint8_t>(subIndex);
    // Object-error state is not final, so this completion leaves the transfer in place.
    sdocomint_transferFinished(idx, kSdoComTransferObjectError, abortCode);
    con.targetIndex = savedIndex;
    con.targetSubIndex = savedSub;
}

tRxResult processWriteMultiResponse(unsigned idx, const std::uint8_t* pPayload, std::uint32_t segmSize)
{
    // Every whole 8-byte entry is one failed object (index at 0, subindex at 2, abort code at 4);
    // trailing bytes shorter than an entry are ignored.
    for (std::uint32_t pos = 0; pos + kMultiEntryHeader <= segmSize; pos += kMultiEntryHeader)
    {
        const std::uint8_t* pEntry = pPayload + pos;
        reportObject(idx, ami_getUint16Le(pEntry), pEntry[2], ami_getUint32Le(pEntry + 4));
    }
    return kRxDone;
}

// Entries are walked by their next-entry offsets (from the command header);
// each must move forward and stay inside the segment.
tRxResult processReadMultiResponse(unsigned idx, const std::uint8_t* pCmd, std::uint32_t segmSize)
{
    tSdoComCon& con = sdocomint_con(idx);
    // Offsets count from the start of the command header, so the first entry sits at the header
    // size and the last byte is at header plus segment size.
    const std::uint32_t segmEnd = kSdoCmdHeaderSize + segmSize;
    std::uint32_t pos = kSdoCmdHeaderSize;
    while (pos + kMultiEntryHeader <= segmEnd)
    {
        const std::uint8_t* pEntry = pCmd + pos;
        const std::uint32_t next = ami_getUint32Le(pEntry);
        // A non-zero next offset must lie past this entry's header and inside the segment; zero
        // marks the last entry, which runs to the segment end.
        if (next != 0 && (next <= pos + kMultiEntryHeader || next > segmEnd))
            return rxAbort(SDO_AC_INVALID_BLOCK_SIZE);
        const std::uint32_t end = (next != 0) ? next : segmEnd;
        const std::uint32_t index = ami_getUint16Le(pEntry + 4);
        const std::uint32_t subIndex = pEntry[6];
        const std::uint8_t info = pEntry[7];
        if ((info & kMultiEntryAbort) != 0)
        {
            // An aborted object must carry its 4-byte abort code after the header.
            if (pos + kMultiEntryHeader + 4 > end)
                return rxAbort(SDO_AC_INVALID_BLOCK_SIZE);
            reportObject(idx, index, subIndex, ami_getUint32Le(pEntry + kMultiEntryHeader));
        }
        else
        {
            const std::uint32_t room = end - pos - kMultiEntryHeader;
            const std::uint32_t pad = info & kMultiEntryPadMask;
            if (pad > room)
                return rxAbort(SDO_AC_INVALID_BLOCK_SIZE);
            // Data length is the span minus the pad count, e.g. a 16-byte entry with pad 2 gives 6
            // data bytes.
            const std::uint32_t len = room - pad;
            tSdoMultiAccEntry* pListed = findListed(&con, index, subIndex);
            if (pListed == nullptr || pListed->pData == nullptr || pListed->dataSize < len)
            {
                // An object not requested, or one whose buffer is missing or too small, is
                // reported on its own; the other entries are still processed.
                reportObject(idx, index, subIndex, SDO_AC_DATA_NOT_TRANSF_OR_STORED);
            }
            else
            {
                std::memcpy(pListed->pData, pEntry + kMultiEntryHeader, len);
                pListed->dataSize = len;
                con.transferredBytes += len;
            }
        }
        if (next == 0)
            break;
        pos = next;
    }
    return kRxDone;
}

tRxResult processFrame(unsigned idx, const std::uint8_t* pCmd, std::uint32_t size)
{
    tSdoComCon& con = sdocomint_con(idx);
    // A response must carry the command id of the running service.
    if (pCmd[kSdoCmdOffCommand] != con.service)
        return rxAbort(SDO_AC_GENERAL_ERROR);
    const std::uint32_t segmSize = ami_getUint16Le(pCmd + kSdoCmdOffSegmSize);
    // Sizes are the peer's word: never trust them beyond what arrived.
    if (segmSize > size - kSdoCmdHeaderSize)
        return rxAbort(SDO_AC_INVALID_BLOCK_SIZE);
    const std::uint8_t segm = pCmd[kSdoCmdOffFlags] & kSdoCmdFlagSegmMask;
    const std::uint8_t* pPayload = pCmd + kSdoCmdHeaderSize;
    switch (con.service)
    {
        case kSdoServiceReadByIndex:
            return processReadResponse(&con, segm, pPayload, segmSize);
        case kSdoServiceWriteByIndex:
            // The server answers once the whole write has arrived.
            return (con.transferSize == 0) ? kRxDone : kRxGoOn;
        case kSdoServiceWriteMultiParamByIndex:
            // Multiple-object responses must fit in one expedited frame.
            if (segm != kSdoCmdSegmExpedited)
                return rxAbort(SDO_AC_UNSUPPORTED_ACCESS);
            return processWriteMultiResponse(idx, pPayload, segmSize);
        case kSdoServiceReadMultiParamByIndex:
            if (segm != kSdoCmdSegmExpedited)
                return rxAbort(SDO_AC_UNSUPPORTED_ACCESS);
            return processReadMultiResponse(idx, pCmd, segmSize);
        default:
            return kRxGoOn;
    }
}

// Sends an abort frame for the running transfer and completes it.
tPlkError abortByClient(unsigned idx, std::uint32_t abortCode, std::uint32_t newState)
{
    tSdoComCon& con = sdocomint_con(idx);
    tSdoComFrameBuf buf;
    std::uint8_t* pCmd = sdocomint_initCmdFrame(&buf, con.transactionId, kSdoCmdFlagAbort,
                                                static_cast<std::uint8_t>(con.service));
    ami_setUint32Le(pCmd + kSdoCmdHeaderSize, abortCode);
    sdocomint_setSegmSize(pCmd, 4);
    // Nothing more of the transfer may follow the abort frame.
    con.transferSize = 0;
    // Zeroing before the send means the frame-sent event of the abort frame finds nothing left, so
    // sendSdo sends nothing more.
    con.fRequestSent = false;
    sendFrame(&con, &buf);
    // A new transaction id makes late responses to the aborted transfer fail the id check in
    // receiveResponse.
    ++con.transactionId;
    con.state = newState;
    con.lastAbortCode = abortCode;
    // Tx-aborted is a final state, so this completion also clears the transfer.
    return sdocomint_transferFinished(idx, kSdoComTransferTxAborted, abortCode);
}

tPlkError receiveResponse(unsigned idx, const std::uint8_t* pCmd, std::uint32_t size)
{
    tSdoComCon& con = sdocomint_con(idx);
    const std::uint8_t flags = pCmd[kSdoCmdOffFlags];
    // Every response carries the response flag; without it this is the
    // padding of a bare acknowledgement.
    if ((flags & kSdoCmdFlagResponse) == 0)
        return kErrorSdoSeqInvalidFrame;
    // A response with another transaction id, or one arriving with no transfer running, is not for
    // this record.
    if (pCmd[kSdoCmdOffTransId] != con.transactionId || !isRunning(con))
        return kErrorSdoComNotResponsible;
    if ((flags & kSdoCmdFlagAbort) != 0)
    {
        const std::uint32_t segmSize = ami_getUint16Le(pCmd + kSdoCmdOffSegmSize);
        // The peer's abort code is read only when both the segment size and the received bytes
        // cover it; otherwise a general error is reported.
        const bool fHasCode = segmSize >= 4 && size >= kSdoCmdHeaderSize + 4;
        const std::uint32_t abortCode = fHasCode ? ami_getUint32Le(pCmd + kSdoCmdHeaderSize)
                                                 : SDO_AC_GENERAL_ERROR;
        // Zero-size send to the sequence layer before the record returns to the connected state
        // under a new transaction id.
        sdoseq_sendData(con.seqHandle, 0, nullptr);
        ++con.transactionId;
        con.state = kSdoComStateClientConnected;
        return sdocomint_transferFinished(idx, kSdoComTransferRxAborted, abortCode);
    }

    const tRxResult result = processFrame(idx, pCmd, size);
    // A parse failure sends our own abort frame to the peer and completes the transfer as
    // Tx-aborted.
    if (result.abortCode != 0)
        return abortByClient(idx, result.abortCode, kSdoComStateClientConnected);
    // Unfinished: more segments are expected, or a write still has data to send.
    if (!result.fFinished)
        return kErrorOk;
    sdoseq_sendData(con.seqHandle, 0, nullptr);
    ++con.transactionId;
    con.state = kSdoComStateClientConnected;
    return sdocomint_transferFinished(idx, kSdoComTransferFinished, 0);
}

tPlkError lowerLayerLost(unsigned idx, bool fDelete, std::uint32_t abortCode, bool fNextTransId)
{
    tSdoComCon& con = sdocomint_con(idx);
    // Deleting marks the record lost, so the next event in ClientWaitInit opens a new sequence
    // connection.
    if (fDelete && con.seqHandle != kSdoComSeqLost)
    {
        sdoseq_deleteCon(con.seqHandle);
        con.seqHandle = kSdoComSeqLost;
    }
    if (fNextTransId)
        ++con.transactionId;
    // Whether or not the sequence connection is kept, the record waits for a new connection, and
    // the final completion clears the transfer.
    con.state = kSdoComStateClientWaitInit;
    return sdocomint_transferFinished(idx, kSdoComTransferLowerLayerAbort, abortCode);
}

bool transferWaiting(const tSdoComCon& con)
{
    // A transfer is loaded but its first frame has not gone out.
    return con.transferSize != 0 && !con.fRequestSent && con.transferredBytes == 0;
}

tPlkError processWaitInit(unsigned idx, tSdoComEvent event)
{
    tSdoComCon& con = sdocomint_con(idx);
    // Any event on a lost record first tries to reopen the sequence connection to the same node
    // and protocol.
    if (con.seqHandle == kSdoComSeqLost)
    {
        tSdoSeqConHdl seqHandle = 0;
        const tPlkError ret = sdoseq_initCon(&seqHandle, con.nodeId, static_cast<tSdoType>(con.sdoType));
        if (ret != kErrorOk)
        {
            // The transfer being started cannot run: its caller hears the
            // error, and the connection stays free for the next one.
            if (event == kSdoComEvSendFirst)
                sdocomint_clearTransfer(&con);
            return ret;
        }
        con.seqHandle = seqHandle;
    }
    switch (event)
    {
        case kSdoComEvConEstablished:
            con.state = kSdoComStateClientConnected;
            if (transferWaiting(con))
                return sendSdo(&con);
            return kErrorOk;
        case kSdoComEvConClosed:
        case kSdoComEvInitError:
        case kSdoComEvTimeout:
        case kSdoComEvPeerRestart:
            // Only a timeout gets an abort code; the other losses complete with code 0, and the
            // transaction id is kept.
            return lowerLayerLost(idx, true, (event == kSdoComEvTimeout) ? SDO_AC_TIME_OUT : 0, false);
        case kSdoComEvAbort:
            // With no connection to carry an abort frame, the user's abort is reported straight
            // away with the stored code.
            return sdocomint_transferFinished(idx, kSdoComTransferTxAborted, con.lastAbortCode);
        default:
            return kErrorOk;
    }
}

tPlkError processConnected(unsigned idx, tSdoComEvent event, const std::uint8_t* pCmd,
                           std::uint32_t size)
{
    tSdoComCon& con = sdocomint_con(idx);
    const bool fSegm = con.state == kSdoComStateClientSegmTrans;
    switch (event)
    {
        case kSdoComEvRec:
            return receiveResponse(idx, pCmd, size);
        case kSdoComEvFrameSent:
            // Counts the frame just sent, then falls into the send path so the next segment, if
            // any, goes out.
            updateTransferAfterTx(&con);
            // fall through
        case kSdoComEvSendFirst:
        case kSdoComEvAckReceived:
        case kSdoComEvFrameReceived:
        {
            const tPlkError ret = sendSdo(&con);
            // A segmented transfer still running moves the record to ClientSegmTrans, which is
            // what marks a segmented transfer for the loss events below.
            if (con.transferType == kSdoTransSegmented && isRunning(con))
                con.state = kSdoComStateClientSegmTrans;
            // Busy answers of the sequence layer: the next event sends it.
            return (ret == kErrorSdoSeqConnectionBusy) ? kErrorOk : ret;
        }
        case kSdoComEvConClosed:
            // Closing gives no abort code; the transaction id moves on only if a segmented
            // transfer was cut.
            return lowerLayerLost(idx, true, 0, fSegm);
        case kSdoComEvInitError:
        case kSdoComEvTimeout:
            // Init errors and timeouts both report a timeout code.
            return lowerLayerLost(idx, true, SDO_AC_TIME_OUT, fSegm);
        case kSdoComEvPeerRestart:
            // A peer restart keeps the sequence connection and only fails the transfer.
            return lowerLayerLost(idx, false, SDO_AC_TIME_OUT, false);
        case kSdoComEvAbort:
            // A user abort while connected sends an abort frame with the stored code.
            return abortByClient(idx, con.lastAbortCode, kSdoComStateClientConnected);
        default:
            return kErrorOk;
    }
}

} // namespace

tPlkError sdocomclt_processState(unsigned idx, tSdoComEvent event, const std::uint8_t* pCmd,
                                 std::uint32_t size)
{
    // Dispatches on state alone; the connected and segmented states share processConnected.
    if (sdocomint_con(idx).state == kSdoComStateClientWaitInit)
        return processWaitInit(idx, event);
    return processConnected(idx, event, pCmd, size);
}

tPlkError sdocomclt_defineConnection(tSdoComConHdl* pSdoComConHdl, unsigned int targetNodeId,
                                     tSdoType protType)
{
    // Node ids must be 1..254.
    if (targetNodeId < 1 || targetNodeId > 254)
        return kErrorInvalidNodeId;
    if (pSdoComConHdl == nullptr)
        return kErrorApiInvalidParam;
    tSdoLockGuard guard(sdolock_mutex());
    int highestFree = -1;
    for (unsigned idx = 0; idx < kSdoComMaxConnections; ++idx)
    {
        const tSdoComCon& con = sdocomint_con(idx);
        if (isClientRecord(con) && con.nodeId == targetNodeId && con.sdoType == protType)
        {
            *pSdoComConHdl = idx;
            return kErrorSdoComHandleExists;
        }
        if (con.seqHandle == 0)
            highestFree = static_cast<int>(idx);
    }
    if (highestFree < 0)
        return kErrorSdoComNoFreeHandle;
    // The protocol is checked only after a free slot is found, so a full table reports
    // NoFreeHandle first.
    if (protType != kSdoTypeAsnd && protType != kSdoTypeUdp)
        return kErrorSdoComUnsupportedProt;

    tSdoSeqConHdl seqHandle = 0;
    const tPlkError ret = sdoseq_initCon(&seqHandle, targetNodeId, protType);
    // If the sequence layer fails, no record is touched.
    if (ret != kErrorOk)
        return ret;
    const unsigned idx = static_cast<unsigned>(highestFree);
    tSdoComCon& con = sdocomint_con(idx);
    con = tSdoComCon{};
    con.seqHandle = seqHandle;
    con.nodeId = targetNodeId;
    con.sdoType = protType;
    *pSdoComConHdl = idx;
    // In sdocomint_processState's idle branch, the InitCon event moves the fresh record into
    // ClientWaitInit.
    return sdocomint_processState(idx, kSdoComEvInitCon, nullptr, 0);
}

namespace
{

tPlkError packWriteMulti(tSdoComCon* pCon, const tSdoComTransParamByIndex& p)
{
    auto* pBuf = static_cast<std::uint8_t*>(p.pMultiBuffer);
    std::uint32_t len = 0;
    std::uint32_t prevEntry = 0;
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < p.multiObjCount; ++i)
    {
        const tSdoMultiAccEntry& obj = p.pMultiObjList[i];
        if (obj.pData == nullptr || obj.dataSize == 0)
            return kErrorApiInvalidParam;
        // Each entry is its 8-byte header plus the data padded to 4 bytes, e.g. 5 data bytes take
        // 3 pad and 16 bytes in all; 64-bit math keeps a huge dataSize from wrapping.
        const std::uint32_t pad = (4 - (obj.dataSize & 3)) & 3;
        const std::uint64_t entryLen = std::uint64_t{kMultiEntryHeader} + obj.dataSize + pad;
        if (len + entryLen > kSdoComMaxSegmentSize)
        {
            // Packing stops at the first object that does not fit in 256 bytes; objects after it
            // are not sent, and multiCount tells how many went.
            if (count == 0)
                return kErrorNoResource;
            break;
        }
        if (count > 0)
            ami_setUint32Le(pBuf + prevEntry, kSdoCmdHeaderSize + len);
        std::uint8_t* pEntry = pBuf + len;
        std::memset(pEntry, 0, static_cast<std::size_t>(entryLen));
        ami_setUint16Le(pEntry + 4, static_cast<std::uint16_t>(obj.index));
        pEntry[6] = static_cast<std::uint8_t>(obj.subIndex);
        pEntry[7] = static_cast<std::uint8_t>(pad);
        std::memcpy(pEntry + kMultiEntryHeader, obj.pData, obj.dataSize);
        prevEntry = len;
        len += static_cast<std::uint32_t>(entryLen);
        ++count;
    }
    pCon->multiCount = count;
    pCon->transferSize = len;
    return kErrorOk;
}

tPlkError packReadMulti(tSdoComCon* pCon, const tSdoComTransParamByIndex& p)
{
    // Each object takes 4 request bytes, so 64 objects fill 256 bytes; 3 objects give a 12-byte
    // request.
    if (p.multiObjCount > kSdoComMaxReadMultiple)
        return kErrorNoResource;
    auto* pBuf = static_cast<std::uint8_t*>(p.pMultiBuffer);
    for (std::uint32_t i = 0; i < p.multiObjCount; ++i)
    {
        const tSdoMultiAccEntry& obj = p.pMultiObjList[i];
        if (obj.pData == nullptr || obj.dataSize == 0)
            return kErrorApiInvalidParam;
        ami_setUint16Le(pBuf + 4 * i, static_cast<std::uint16_t>(obj.index));
        pBuf[4 * i + 2] = static_cast<std::uint8_t>(obj.subIndex);
        pBuf[4 * i + 3] = 0;
    }
    pCon->multiCount = p.multiObjCount;
    pCon->transferSize = 4 * p.multiObjCount;
    return kErrorOk;
}

tPlkError setupMulti(tSdoComCon* pCon, const tSdoComTransParamByIndex& p, bool fWrite)
{
    // The multiple forms need a buffer of at least 256 bytes and a non-empty object list.
    if (p.pMultiBuffer == nullptr || p.multiBufSize < kSdoComMinMultiBuffer
        || p.pMultiObjList == nullptr || p.multiObjCount == 0)
        return kErrorNoResource;
    const tPlkError ret = fWrite ? packWriteMulti(pCon, p) : packReadMulti(pCon, p);
    if (ret != kErrorOk)
        return ret;
    pCon->service = fWrite ? kSdoServiceWriteMultiParamByIndex : kSdoServiceReadMultiParamByIndex;
    // pData points at the packed request, which sendFirst copies into the frame.
    pCon->pData = static_cast<std::uint8_t*>(p.pMultiBuffer);
    pCon->pDataStart = pCon->pData;
    pCon->pMultiList = p.pMultiObjList;
    pCon->multiListCount = p.multiObjCount;
    // Target 0 in the record; failing objects are named through reportObject instead.
    pCon->targetIndex = 0;
    pCon->targetSubIndex = 0;
    return kErrorOk;
}

void setupSingle(tSdoComCon* pCon, std::uint32_t service, std::uint32_t index, std::uint32_t subIndex,
                 void* pData, std::uint32_t size)
{
    pCon->service = service;
    pCon->pData = static_cast<std::uint8_t*>(pData);
    pCon->pDataStart = pCon->pData;
    pCon->transferSize = size;
    pCon->targetIndex = static_cast<std::uint16_t>(index);
    pCon->targetSubIndex = static_cast<std::uint8_t>(subIndex);
    pCon->multiCount = 0;
}

} // namespace

tPlkError sdocomclt_initTransferByIndex(const tSdoComTransParamByIndex* pSdoComTransParam)
{
    if (pSdoComTransParam == nullptr)
        return kErrorSdoComInvalidParam;
    const tSdoComTransParamByIndex& p = *pSdoComTransParam;
    const bool fSingle = p.sdoAccessType == kSdoAccessTypeRead || p.sdoAccessType == kSdoAccessTypeWrite;
    // Single reads and writes need a non-zero index and a non-empty buffer.
    if (fSingle && (p.index == 0 || p.pData == nullptr || p.dataSize == 0))
        return kErrorSdoComInvalidParam;

    tSdoLockGuard guard(sdolock_mutex());
    if (!findClient(p.sdoComConHdl))
        return kErrorSdoComInvalidHandle;
    const unsigned idx = p.sdoComConHdl;
    tSdoComCon& con = sdocomint_con(idx);
    // A record still running a transfer refuses a new one.
    if (isRunning(con))
        return kErrorSdoComHandleBusy;

    tPlkError ret = kErrorOk;
    switch (p.sdoAccessType)
    {
        case kSdoAccessTypeRead:
            setupSingle(&con, kSdoServiceReadByIndex, p.index, p.subindex, p.pData, p.dataSize);
            break;
        case kSdoAccessTypeWrite:
            setupSingle(&con, kSdoServiceWriteByIndex, p.index, p.subindex, p.pData, p.dataSize);
            break;
        case kSdoAccessTypeWriteMultiple:
        case kSdoAccessTypeReadMultiple:
        {
            const bool fWrite = p.sdoAccessType == kSdoAccessTypeWriteMultiple;
            if (p.pMultiBuffer == nullptr || p.multiBufSize < kSdoComMinMultiBuffer)
                return kErrorNoResource;
            // A multiple-object request with exactly one object runs as a plain read or write into
            // that object's own buffer, though the multiple-object buffer is still required.
            if (p.pMultiObjList != nullptr && p.multiObjCount == 1)
            {
                const tSdoMultiAccEntry& obj = p.pMultiObjList[0];
                if (obj.pData == nullptr || obj.dataSize == 0)
                    return kErrorApiInvalidParam;
                setupSingle(&con, fWrite ? kSdoServiceWriteByIndex : kSdoServiceReadByIndex, obj.index,
                            obj.subIndex, obj.pData, obj.dataSize);
                break;
            }
            ret = setupMulti(&con, p, fWrite);
            if (ret != kErrorOk)
            {
                // A failed setup clears whatever packing set, so the record is not left looking
                // busy.
                sdocomint_clearTransfer(&con);
                return ret;
            }
            break;
        }
        default:
            return kErrorSdoComInvalidParam;
    }
    con.transferredBytes = 0;
    con.fRequestSent = false;
    con.lastAbortCode = 0;
    con.transferType = kSdoTransNone;
    con.pfnTransferFinished = p.pfnSdoFinishedCb;
    con.pUserArg = p.pUserArg;
    // In ClientWaitInit this only readies the connection and the transfer waits for it to be
    // established; when connected it sends the first frame.
    return sdocomint_processState(idx, kSdoComEvSendFirst, nullptr, 0);
}

tPlkError sdocomclt_undefineConnection(tSdoComConHdl sdoComConHdl)
{
    // No client check here: any record index in range is reset.
    if (sdoComConHdl >= kSdoComMaxConnections)
        return kErrorSdoComInvalidHandle;
    tSdoLockGuard guard(sdolock_mutex());
    tSdoComCon& con = sdocomint_con(sdoComConHdl);
    tPlkError ret = kErrorOk;
    if (con.seqHandle != 0 && con.seqHandle != kSdoComSeqLost)
    {
        // A bound record with an unknown protocol is left untouched.
        if (con.sdoType != kSdoTypeAsnd && con.sdoType != kSdoTypeUdp)
            return kErrorSdoComUnsupportedProt;
        ret = sdoseq_deleteCon(con.seqHandle);
    }
    con = tSdoComCon{};
    return ret;
}

tPlkError sdocomclt_getState(tSdoComConHdl sdoComConHdl, tSdoComFinished* pSdoComFinished)
{
    if (pSdoComFinished == nullptr)
        return kErrorApiInvalidParam;
    tSdoLockGuard guard(sdolock_mutex());
    if (!findClient(sdoComConHdl))
        return kErrorSdoComInvalidHandle;
    tSdoComCon& con = sdocomint_con(sdoComConHdl);
    pSdoComFinished->sdoComConHdl = sdoComConHdl;
    pSdoComFinished->abortCode = con.lastAbortCode;
    // Multiple-object services show as a read here.
    pSdoComFinished->sdoAccessType = (con.service == kSdoServiceWriteByIndex) ? kSdoAccessTypeWrite
                                                                              : kSdoAccessTypeRead;
    pSdoComFinished->nodeId = con.nodeId;
    pSdoComFinished->targetIndex = con.targetIndex;
    pSdoComFinished->targetSubIndex = con.targetSubIndex;
    pSdoComFinished->transferredBytes = con.transferredBytes;
    pSdoComFinished->pUserArg = con.pUserArg;
    if (con.lastAbortCode != 0)
    {
        // The states are tried in order: a pending abort code is reported once and then consumed,
        // then a lost link, a connection not yet up, and nothing left to transfer.
        pSdoComFinished->sdoComConState = kSdoComTransferRxAborted;
        con.lastAbortCode = 0;
    }
    else if (con.seqHandle == kSdoComSeqLost)
        pSdoComFinished->sdoComConState = kSdoComTransferLowerLayerAbort;
    else if (con.state == kSdoComStateClientWaitInit)
        pSdoComFinished->sdoComConState = kSdoComTransferNotActive;
    else if (con.transferSize == 0)
        pSdoComFinished->sdoComConState = kSdoComTransferFinished;
    // A running transfer with none of these leaves sdoComConState as the caller set it, and
    // objectCount is not written.
    return kErrorOk;
}

unsigned int sdocomclt_getNodeId(tSdoComConHdl sdoComConHdl)
{
    tSdoLockGuard guard(sdolock_mutex());
    // Returns 0 for a handle that is not a client record.
    return findClient(sdoComConHdl) ? sdocomint_con(sdoComConHdl).nodeId : 0;
}

tPlkError sdocomclt_abortTransfer(tSdoComConHdl sdoComConHdl, std::uint32_t abortCode)
{
    tSdoLockGuard guard(sdolock_mutex());
    if (!findClient(sdoComConHdl))
        return kErrorSdoComInvalidHandle;
    // The code is stored first because both the ClientWaitInit and connected abort paths read it
    // from the record.
    sdocomint_con(sdoComConHdl).lastAbortCode = abortCode;
    return sdocomint_processState(sdoComConHdl, kSdoComEvAbort, nullptr, 0);
}
