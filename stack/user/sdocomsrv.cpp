/*
 * Answers peers' SDO requests on the server side: reads and writes by index, and reads and writes
 * of several objects in one frame, against the object dictionary through the instance's pfnObdRead
 * and pfnObdWrite callbacks. sdocomsrv_initCon takes the first request on a record, and
 * serveRequest dispatches it by service. Further segments, acknowledgements and frame-sent events
 * of a segmented transfer arrive through sdocomsrv_processStateServerSegmTrans. Responses are
 * built in the record's respFrame and, when the sequence layer is busy, parked until the next
 * acknowledgement. An OD callback returning kErrorReject defers its access; pendingOdHdl then lets
 * sdocomsrv_obdFinishCb find the record and resume the same finishing step.
 */
#include "stack/user/sdocomsrv.h"

#include <cstring>

#include "stack/common/ami.h"
#include "stack/common/stacklog.h"
#include "stack/user/sdocomint.h"
#include "stack/user/sdolock.h"

namespace
{

// Also the largest read answered expedited; a bigger object goes segmented.
constexpr std::uint32_t kFirstReadPart = 252;        // data of a read's first frame
// Entry header of a multi-parameter frame: bytes 0-3 hold the offset of the next entry counted
// from the command header (0 for the last), bytes 4-5 the index, byte 6 the sub-index, byte 7 the
// pad count or the abort flag.
constexpr std::uint32_t kMultiEntryHeader = 8;
// Set in byte 7 when the entry carries a 4-byte abort code instead of data.
constexpr std::uint8_t kMultiEntryAbort = 0x80;
constexpr std::uint32_t kLogWrite = 0x00000002;  // COM, warning

struct tAbortMapEntry
{
    tPlkError odError;
    std::uint32_t abortCode;
};

// Searched in order by sdocomsrv_abortCodeOf; an OD error not listed becomes SDO_AC_GENERAL_ERROR.
constexpr tAbortMapEntry kAbortMap[] = {
    {kErrorObdIndexNotExist,     SDO_AC_OBJECT_NOT_EXIST},
    {kErrorObdVarEntryNotExist,  SDO_AC_OBJECT_NOT_EXIST},
    {kErrorObdSubindexNotExist,  SDO_AC_SUB_INDEX_NOT_EXIST},
    {kErrorObdReadViolation,     SDO_AC_READ_TO_WRITE_ONLY_OBJ},
    {kErrorObdWriteViolation,    SDO_AC_WRITE_TO_READ_ONLY_OBJ},
    {kErrorObdAccessViolation,   SDO_AC_UNSUPPORTED_ACCESS},
    {kErrorObdValueTooLow,       SDO_AC_VALUE_RANGE_TOO_LOW},
    {kErrorObdValueTooHigh,      SDO_AC_VALUE_RANGE_TOO_HIGH},
    {kErrorObdValueLengthError,  SDO_AC_DATA_TYPE_LENGTH_NOT_MATCH},
    {kErrorObdOutOfMemory,       SDO_AC_OUT_OF_MEMORY},
    {kErrorObdNoConfigData,      SDO_AC_CONFIG_DATA_EMPTY},
};

// Last handle given to an OD access; 0 is kept free because pendingOdHdl 0 means no access is
// pending.
std::uint32_t odAccessHandle_l = 0;

std::uint32_t nextOdHandle(void)
{
    // Wraps from 0xFFFFFFFF to 1, skipping 0.
    if (++odAccessHandle_l == 0)
        odAccessHandle_l = 1;
    return odAccessHandle_l;
}

// The code an OD callback chose wins over the mapped one.
std::uint32_t abortCodeOf(const tSdoObdConHdl& hdl, tPlkError odError)
{
    return (hdl.abortCode != 0) ? hdl.abortCode : sdocomsrv_abortCodeOf(odError);
}

std::uint32_t segmSizeOf(const std::uint8_t* pCmd)
{
    return ami_getUint16Le(pCmd + kSdoCmdOffSegmSize);
}

// Ends the transfer but keeps seqHandle, so the record stays bound to its sequence connection for
// the next request.
void toIdle(tSdoComCon* pCon)
{
    sdocomint_clearTransfer(pCon);
    pCon->state = kSdoComStateIdle;
    pCon->fResponsePending = false;
    pCon->lastAbortCode = 0;
}

void logWrite(const tSdoComCon& con, std::uint32_t size)
{
    stacklog_write(kLogWrite, "SDO server: node %u wrote 0x%04X/0x%02X (%u bytes)", con.nodeId,
                   static_cast<unsigned>(con.targetIndex), static_cast<unsigned>(con.targetSubIndex),
                   size);
}

// Restarts respFrame with the running transaction id and service and the response flag; all other
// bytes, the segment size included, start at zero.
std::uint8_t* initResponse(tSdoComCon* pCon, std::uint8_t flags)
{
    return sdocomint_initCmdFrame(&pCon->respFrame, pCon->transactionId, kSdoCmdFlagResponse | flags,
                                  static_cast<std::uint8_t>(pCon->service));
}

tPlkError abortTransfer(unsigned idx, std::uint32_t abortCode);

// Sends respFrame. A sequence layer that waits for acknowledgements keeps
// it pending: it goes out at the next acknowledgement.
tPlkError sendResponse(unsigned idx, bool fEndsTransfer)
{
    tSdoComCon& con = sdocomint_con(idx);
    // Cleared before sending: the frame-sent event may already build and
    // park the next part.
    con.fResponsePending = false;
    const tPlkError ret = sdocomint_send(con, &con.respFrame);
    // Busy sequence layer: the frame stays in respFrame and the record goes to
    // kSdoComStateServerSegmTrans, whose handler sends it on kSdoComEvAckReceived.
    if (ret == kErrorSdoSeqConnectionBusy)
    {
        con.fResponsePending = true;
        con.fPendingEnds = fEndsTransfer;
        con.state = kSdoComStateServerSegmTrans;
        return kErrorOk;
    }
    if (ret != kErrorOk)
    {
        // A failed abort frame is not answered with another abort, which would meet the same
        // failure; the record just goes idle.
        if (con.respFrame[kSdoSeqCmdOffset + kSdoCmdOffFlags] & kSdoCmdFlagAbort)
        {
            toIdle(&con);
            return kErrorOk;
        }
        return abortTransfer(idx, SDO_AC_GENERAL_ERROR);
    }
    // Segmented read parts pass false: the transfer ends only when readPartSent counts the last
    // part.
    if (fEndsTransfer)
        toIdle(&con);
    return kErrorOk;
}

tPlkError abortTransfer(unsigned idx, std::uint32_t abortCode)
{
    tSdoComCon& con = sdocomint_con(idx);
    // The payload is only the 4-byte abort code.
    std::uint8_t* pCmd = initResponse(&con, kSdoCmdFlagAbort);
    ami_setUint32Le(pCmd + kSdoCmdHeaderSize, abortCode);
    sdocomint_setSegmSize(pCmd, 4);
    con.lastAbortCode = abortCode;
    // Zeroing transferSize and transferType keeps readPartSent and the acknowledgement handler
    // from sending more read parts after the abort.
    con.transferSize = 0;
    con.transferType = kSdoTransNone;
    return sendResponse(idx, true);
}

tPlkError sendAckResponse(unsigned idx)
{
    tSdoComCon& con = sdocomint_con(idx);
    // Zero segment size and no payload: a bare confirmation.
    initResponse(&con, 0);
    return sendResponse(idx, true);
}

// Starts an OD access. 10: deferred, its end comes through the finish
// callback. Otherwise lastAbortCode holds the abort code of a failure.
tPlkError odAccess(unsigned idx, std::uint8_t kind, tSdoObdConHdl* pHdl)
{
    tSdoComCon& con = sdocomint_con(idx);
    const tSdoComInstance& inst = sdocomint_instance();
    // One access at a time per record; a second one while a deferred access runs is refused.
    if (con.pendingOdHdl != 0)
        return kErrorSdoComHandleBusy;
    // The handle is stored before the call so that a deferred completion can find this record by
    // it.
    pHdl->sdoHdl = nextOdHandle();
    con.pendingOdHdl = pHdl->sdoHdl;
    con.pendingAccess = kind;
    const bool fWrite = kind == kSdoSrvAccessWrite || kind == kSdoSrvAccessWriteNext;
    const tPlkError ret = fWrite ? inst.pfnObdWrite(pHdl, sdocomsrv_obdFinishCb)
                                 : inst.pfnObdRead(pHdl, sdocomsrv_obdFinishCb);
    // Deferred: pendingOdHdl stays set and every caller passes kErrorReject upward untouched.
    if (ret == kErrorReject)
        return kErrorReject;
    con.pendingOdHdl = 0;
    con.pendingAccess = kSdoSrvAccessNone;
    // Synchronous end: the return value is kErrorOk even on OD failure, so callers test
    // lastAbortCode instead.
    con.lastAbortCode = (ret != kErrorOk) ? abortCodeOf(*pHdl, ret) : 0;
    return kErrorOk;
}

// ----- writes -----

// A part of a write is in the OD.
tPlkError afterWrite(unsigned idx, std::uint32_t part)
{
    tSdoComCon& con = sdocomint_con(idx);
    // Example: a 600-byte write whose initiate frame brought 252 bytes leaves transferSize 348 and
    // waits for segments.
    con.transferredBytes += part;
    con.transferSize -= part;
    if (con.transferSize != 0)
    {
        con.state = kSdoComStateServerSegmTrans;
        // More parts to come: no command response yet, only a call to the sequence layer without
        // command data.
        return sdoseq_sendData(con.seqHandle, 0, nullptr);
    }
    logWrite(con, con.transferredBytes);
    // Last part in: the write is logged with its full size and confirmed.
    return sendAckResponse(idx);
}

tPlkError writePart(unsigned idx, std::uint8_t kind, const std::uint8_t* pData, std::uint32_t part)
{
    tSdoComCon& con = sdocomint_con(idx);
    tSdoObdConHdl hdl{};
    hdl.index = con.targetIndex;
    hdl.subIndex = con.targetSubIndex;
    hdl.pSrcData = pData;
    // The OD sees the bytes still due and where this part starts, so it can place one part of a
    // larger object.
    hdl.totalPendSize = con.transferSize;
    hdl.accessSize = part;
    hdl.dataOffset = con.transferredBytes;
    // A deferred write returns here with kErrorReject; sdocomsrv_obdFinishCb later calls
    // afterWrite with the handle's accessSize.
    const tPlkError ret = odAccess(idx, kind, &hdl);
    if (ret != kErrorOk)
        return ret;
    if (con.lastAbortCode != 0)
        return abortTransfer(idx, con.lastAbortCode);
    return afterWrite(idx, part);
}

tPlkError initWriteByIndex(unsigned idx, std::uint8_t segm, const std::uint8_t* pPayload,
                           std::uint32_t segmSize)
{
    tSdoComCon& con = sdocomint_con(idx);
    std::uint32_t headerSize = 4;
    std::uint32_t total = 0;
    // Expedited: 4 address bytes, then data; segmSize 8 gives a 4-byte write.
    if (segm == kSdoCmdSegmExpedited)
    {
        if (segmSize < headerSize)
            return abortTransfer(idx, SDO_AC_INVALID_BLOCK_SIZE);
        total = segmSize - headerSize;
        con.transferType = kSdoTransExpedited;
    }
    else if (segm == kSdoCmdSegmInitiate)
    {
        // Initiate: a 4-byte size field comes first, and total is that field minus 8; a field of
        // 608 gives 600 data bytes, and segmSize 260 puts 252 of them in this frame.
        headerSize = 8;
        if (segmSize < headerSize || ami_getUint32Le(pPayload) < headerSize)
            return abortTransfer(idx, SDO_AC_INVALID_BLOCK_SIZE);
        total = ami_getUint32Le(pPayload) - headerSize;
        pPayload += 4;
        // This frame may not bring more than the announced total.
        if (segmSize - headerSize > total)
            return abortTransfer(idx, SDO_AC_DATA_TYPE_LENGTH_TOO_HIGH);
        con.transferType = kSdoTransSegmented;
    }
    else
    {
        return kErrorOk;   // a segment without a transfer
    }
    con.targetIndex = ami_getUint16Le(pPayload);
    con.targetSubIndex = pPayload[2];
    con.transferSize = total;
    con.transferredBytes = 0;
    // Index, sub-index and a reserved byte come before the data.
    return writePart(idx, kSdoSrvAccessWrite, pPayload + 4, segmSize - headerSize);
}

tPlkError writeSegment(unsigned idx, std::uint8_t segm, const std::uint8_t* pPayload,
                       std::uint32_t segmSize)
{
    tSdoComCon& con = sdocomint_con(idx);
    if (segm != kSdoCmdSegmSegment && segm != kSdoCmdSegmComplete)
        return kErrorSdoComNotResponsible;
    // A segment larger than the bytes still due aborts the transfer.
    if (segmSize > con.transferSize)
        return abortTransfer(idx, SDO_AC_DATA_TYPE_LENGTH_TOO_HIGH);
    // The last segment must bring exactly what the initiate frame announced.
    if (segm == kSdoCmdSegmComplete && segmSize != con.transferSize)
        return abortTransfer(idx, SDO_AC_DATA_TYPE_LENGTH_NOT_MATCH);
    return writePart(idx, kSdoSrvAccessWriteNext, pPayload, segmSize);
}

// ----- reads -----

std::uint8_t* respPayload(tSdoComCon* pCon)
{
    // Data of respFrame, behind the 8-byte command header.
    return pCon->respFrame.data() + kSdoSeqCmdOffset + kSdoCmdHeaderSize;
}

// The first part of a read is in respFrame (behind room for the size field).
tPlkError finishInitRead(unsigned idx, const tSdoObdConHdl& hdl)
{
    tSdoComCon& con = sdocomint_con(idx);
    // The OD callback reports the object's size in totalPendSize and the bytes it copied in
    // accessSize.
    const std::uint32_t total = hdl.totalPendSize;
    const std::uint32_t part = hdl.accessSize;
    std::uint8_t* pCmd = con.respFrame.data() + kSdoSeqCmdOffset;
    con.transferSize = total;
    if (total > kFirstReadPart)
    {
        if (part > total || part > kFirstReadPart)
            return abortTransfer(idx, SDO_AC_DATA_TYPE_LENGTH_TOO_HIGH);
        pCmd[kSdoCmdOffFlags] = kSdoCmdFlagResponse | kSdoCmdSegmInitiate;
        ami_setUint32Le(respPayload(&con), total + 4);
        sdocomint_setSegmSize(pCmd, part + 4);
        con.transferType = kSdoTransSegmented;
        con.state = kSdoComStateServerSegmTrans;
        con.segmentBytes = part;
        return sendResponse(idx, false);
    }
    // Up to 252 bytes means one expedited answer, so the OD must have copied the whole object.
    if (part != total)
        return abortTransfer(idx, SDO_AC_GENERAL_ERROR);
    // The data was read 4 bytes in and moves down over the unused size field: a 10-byte object
    // goes from payload bytes 4..13 to 0..9.
    std::memmove(respPayload(&con), respPayload(&con) + 4, part);
    sdocomint_setSegmSize(pCmd, part);
    con.transferType = kSdoTransExpedited;
    return sendResponse(idx, true);
}

tPlkError finishNextRead(unsigned idx, const tSdoObdConHdl& hdl)
{
    tSdoComCon& con = sdocomint_con(idx);
    const std::uint32_t part = hdl.accessSize;
    // The last part is the one where what remains fits into one segment; it must be exactly the
    // remainder, while earlier parts may be at most the remainder.
    const bool fLast = con.transferSize <= kSdoComMaxSegmentSize;
    if (!fLast && part > con.transferSize)
        return abortTransfer(idx, SDO_AC_DATA_TYPE_LENGTH_TOO_HIGH);
    if (fLast && part != con.transferSize)
        return abortTransfer(idx, SDO_AC_GENERAL_ERROR);
    std::uint8_t* pCmd = con.respFrame.data() + kSdoSeqCmdOffset;
    // Only flags and size change here: readNext built the header and the OD wrote the data in
    // place.
    pCmd[kSdoCmdOffFlags] = kSdoCmdFlagResponse | (fLast ? kSdoCmdSegmComplete : kSdoCmdSegmSegment);
    sdocomint_setSegmSize(pCmd, part);
    con.segmentBytes = part;
    return sendResponse(idx, false);
}

tPlkError readNext(unsigned idx)
{
    tSdoComCon& con = sdocomint_con(idx);
    // The header is built before the OD access, so a deferred completion finds it ready.
    initResponse(&con, kSdoCmdSegmSegment);
    tSdoObdConHdl hdl{};
    hdl.index = con.targetIndex;
    hdl.subIndex = con.targetSubIndex;
    hdl.pDstData = respPayload(&con);
    hdl.totalPendSize = con.transferSize;
    // Up to one full segment from offset transferredBytes, written straight into the response
    // payload.
    hdl.accessSize = kSdoComMaxSegmentSize;
    hdl.dataOffset = con.transferredBytes;
    const tPlkError ret = odAccess(idx, kSdoSrvAccessReadNext, &hdl);
    if (ret != kErrorOk)
        return ret;
    if (con.lastAbortCode != 0)
        return abortTransfer(idx, con.lastAbortCode);
    return finishNextRead(idx, hdl);
}

tPlkError initReadByIndex(unsigned idx, const std::uint8_t* pPayload, std::uint32_t segmSize)
{
    tSdoComCon& con = sdocomint_con(idx);
    // The request needs at least the index, sub-index and reserved byte.
    if (segmSize < 4)
        return abortTransfer(idx, SDO_AC_INVALID_BLOCK_SIZE);
    con.targetIndex = ami_getUint16Le(pPayload);
    con.targetSubIndex = pPayload[2];
    con.transferredBytes = 0;
    initResponse(&con, 0);
    tSdoObdConHdl hdl{};
    hdl.index = con.targetIndex;
    hdl.subIndex = con.targetSubIndex;
    // Leaves 4 bytes for the size field that a segmented answer puts first.
    hdl.pDstData = respPayload(&con) + 4;
    hdl.accessSize = kFirstReadPart;
    const tPlkError ret = odAccess(idx, kSdoSrvAccessReadFirst, &hdl);
    if (ret != kErrorOk)
        return ret;
    if (con.lastAbortCode != 0)
        return abortTransfer(idx, con.lastAbortCode);
    // A deferred read is finished by sdocomsrv_obdFinishCb through finishInitRead.
    return finishInitRead(idx, hdl);
}

// A part of a segmented read went out: count it, then send the next.
tPlkError readPartSent(unsigned idx)
{
    tSdoComCon& con = sdocomint_con(idx);
    // segmentBytes 0 means no read part is outstanding, so other frames and repeated events count
    // nothing.
    if (con.service != kSdoServiceReadByIndex || con.transferType != kSdoTransSegmented
        || con.segmentBytes == 0)
        return kErrorOk;
    // Counting on frame-sent rather than on send means a parked part is counted only once it is
    // out; 1000 bytes with a first part of 252 leave 748.
    con.transferredBytes += con.segmentBytes;
    con.transferSize -= con.segmentBytes;
    con.segmentBytes = 0;
    // The complete segment was the last one out; only now does the read end.
    if (con.transferSize == 0)
    {
        toIdle(&con);
        return kErrorOk;
    }
    return readNext(idx);
}

// ----- multiple parameters -----

tPlkError readMultiple(unsigned idx, const std::uint8_t* pPayload, std::uint32_t segmSize)
{
    tSdoComCon& con = sdocomint_con(idx);
    const tSdoComInstance& inst = sdocomint_instance();
    std::uint8_t* pCmd = initResponse(&con, 0);
    std::uint32_t len = kSdoCmdHeaderSize;
    std::uint32_t prevEntry = 0;
    // Each request entry is 4 bytes (index, sub-index and one unused byte); a trailing partial
    // entry is ignored.
    for (std::uint32_t req = 0; req + 4 <= segmSize; req += 4)
    {
        // Stops when the response data reaches a full segment or no room is left for a header plus
        // an abort code (12 bytes).
        if (len - kSdoCmdHeaderSize >= kSdoComMaxSegmentSize || len + 12 > kSdoSeqMaxCmdData)
            break;   // the rest stays unanswered
        std::uint8_t* pEntry = pCmd + len;
        ami_setUint16Le(pEntry + 4, ami_getUint16Le(pPayload + req));
        pEntry[6] = pPayload[req + 2];
        tSdoObdConHdl hdl{};
        hdl.index = ami_getUint16Le(pPayload + req);
        hdl.subIndex = pPayload[req + 2];
        hdl.pDstData = pEntry + kMultiEntryHeader;
        // The rest of the frame after this entry's header is offered to the OD.
        hdl.accessSize = kSdoSeqMaxCmdData - len - kMultiEntryHeader;
        // No finish callback is given, so the read must end synchronously.
        const tPlkError ret = inst.pfnObdRead(&hdl, nullptr);
        std::uint32_t entryLen = 0;
        // Only a value that fit whole is answered with data; a partial one becomes an abort entry
        // with SDO_AC_INVALID_BLOCK_SIZE.
        if (ret == kErrorOk && hdl.totalPendSize == hdl.accessSize)
        {
            // Pads the data to a multiple of 4: 5 bytes get 3 pad bytes, giving an entry of 8 + 5
            // + 3 = 16.
            const std::uint32_t pad = (4 - (hdl.accessSize & 3)) & 3;
            std::memset(pEntry + kMultiEntryHeader + hdl.accessSize, 0, pad);
            pEntry[7] = static_cast<std::uint8_t>(pad);
            entryLen = kMultiEntryHeader + hdl.accessSize + pad;
        }
        else
        {
            const std::uint32_t code = (ret != kErrorOk) ? abortCodeOf(hdl, ret) : SDO_AC_INVALID_BLOCK_SIZE;
            pEntry[7] = kMultiEntryAbort;
            ami_setUint32Le(pEntry + kMultiEntryHeader, code);
            entryLen = kMultiEntryHeader + 4;
        }
        // Links the previous entry to this one by its offset from the command header; the newest
        // entry holds 0 until another follows.
        if (prevEntry != 0)
            ami_setUint32Le(pCmd + prevEntry, len);
        ami_setUint32Le(pEntry, 0);
        prevEntry = len;
        len += entryLen;
    }
    // Entries can push the data past one segment; the whole request is then aborted.
    if (len - kSdoCmdHeaderSize > kSdoComMaxSegmentSize)
        return abortTransfer(idx, SDO_AC_INVALID_BLOCK_SIZE);
    sdocomint_setSegmSize(pCmd, len - kSdoCmdHeaderSize);
    return sendResponse(idx, true);
}

tPlkError writeMultiple(unsigned idx, const std::uint8_t* pCmd, std::uint32_t segmSize)
{
    tSdoComCon& con = sdocomint_con(idx);
    const tSdoComInstance& inst = sdocomint_instance();
    // The request stays readable: respFrame is another buffer.
    std::uint8_t* pResp = initResponse(&con, 0);
    std::uint32_t respLen = 0;
    // Offsets in the request count from the command header, which is why the whole command pCmd is
    // passed in.
    const std::uint32_t segmEnd = kSdoCmdHeaderSize + segmSize;
    std::uint32_t pos = kSdoCmdHeaderSize;
    while (pos + kMultiEntryHeader <= segmEnd)
    {
        const std::uint8_t* pEntry = pCmd + pos;
        const std::uint32_t next = ami_getUint32Le(pEntry);
        // A next offset must lie past this entry's header and within the segment, so the walk only
        // moves forward and always ends.
        if (next != 0 && (next < pos + kMultiEntryHeader || next > segmEnd))
            return abortTransfer(idx, SDO_AC_INVALID_BLOCK_SIZE);
        const std::uint32_t end = (next != 0) ? next : segmEnd;
        const std::uint32_t pad = pEntry[7] & 0x03;
        // Example: an entry at 8 with next 24 and pad 3 gives room 8 and 5 data bytes written.
        const std::uint32_t room = end - pos - kMultiEntryHeader;
        if (pad > room)
            return abortTransfer(idx, SDO_AC_INVALID_BLOCK_SIZE);
        tSdoObdConHdl hdl{};
        hdl.index = ami_getUint16Le(pEntry + 4);
        hdl.subIndex = pEntry[6];
        hdl.pSrcData = pEntry + kMultiEntryHeader;
        hdl.totalPendSize = room - pad;
        hdl.accessSize = room - pad;
        // Synchronous write with no finish callback.
        const tPlkError ret = inst.pfnObdWrite(&hdl, nullptr);
        con.targetIndex = static_cast<std::uint16_t>(hdl.index);
        con.targetSubIndex = static_cast<std::uint8_t>(hdl.subIndex);
        // Successful writes are only logged; the response lists just the failures, 8 bytes each:
        // index, sub-index, abort flag and abort code.
        if (ret == kErrorOk)
        {
            logWrite(con, hdl.accessSize);
        }
        else
        {
            if (respLen + 8 > kSdoComMaxSegmentSize)
                return abortTransfer(idx, SDO_AC_INVALID_BLOCK_SIZE);
            std::uint8_t* pOut = pResp + kSdoCmdHeaderSize + respLen;
            ami_setUint16Le(pOut, static_cast<std::uint16_t>(hdl.index));
            pOut[2] = static_cast<std::uint8_t>(hdl.subIndex);
            pOut[3] = kMultiEntryAbort;
            ami_setUint32Le(pOut + 4, abortCodeOf(hdl, ret));
            respLen += 8;
        }
        if (next == 0)
            break;
        pos = next;
    }
    // When every write succeeds, the response has segment size 0.
    sdocomint_setSegmSize(pResp, respLen);
    return sendResponse(idx, true);
}

tPlkError serveRequest(unsigned idx, const std::uint8_t* pCmd, std::uint32_t size)
{
    tSdoComCon& con = sdocomint_con(idx);
    const std::uint8_t segm = pCmd[kSdoCmdOffFlags] & kSdoCmdFlagSegmMask;
    const std::uint32_t segmSize = segmSizeOf(pCmd);
    const std::uint8_t* pPayload = pCmd + kSdoCmdHeaderSize;
    // Kept for the response header and for the later segments of this transfer.
    con.transactionId = pCmd[kSdoCmdOffTransId];
    con.service = pCmd[kSdoCmdOffCommand];
    // Sizes are the peer's word: never beyond what arrived.
    if (segmSize > size - kSdoCmdHeaderSize)
        return abortTransfer(idx, SDO_AC_INVALID_BLOCK_SIZE);
    switch (con.service)
    {
        // Nothing to answer; the sequence layer is only called without command data.
        case kSdoServiceNil:
            return sdoseq_sendData(con.seqHandle, 0, nullptr);
        case kSdoServiceWriteByIndex:
            return initWriteByIndex(idx, segm, pPayload, segmSize);
        case kSdoServiceReadByIndex:
            return initReadByIndex(idx, pPayload, segmSize);
        case kSdoServiceReadMultiParamByIndex:
        case kSdoServiceWriteMultiParamByIndex:
            // Multi-parameter services run only expedited here: an initiate frame is refused with
            // an error, and other segments are ignored.
            if (segm == kSdoCmdSegmInitiate)
                return kErrorSdoComInvalidServiceType;
            if (segm != kSdoCmdSegmExpedited)
                return kErrorOk;
            return (con.service == kSdoServiceReadMultiParamByIndex) ? readMultiple(idx, pPayload, segmSize)
                                                                     : writeMultiple(idx, pCmd, segmSize);
        default:
            return abortTransfer(idx, SDO_AC_UNKNOWN_COMMAND_SPECIFIER);
    }
}

void dropConnection(unsigned idx)
{
    tSdoComCon& con = sdocomint_con(idx);
    const tSdoSeqConHdl seqHandle = con.seqHandle;
    // The record is reset first, and seqHandle 0 marks it free; a lost sequence connection has
    // nothing to delete.
    con = tSdoComCon{};
    if (seqHandle != 0 && seqHandle != kSdoComSeqLost)
        sdoseq_deleteCon(seqHandle);
}

} // namespace

std::uint32_t sdocomsrv_abortCodeOf(tPlkError odError)
{
    for (const tAbortMapEntry& entry : kAbortMap)
    {
        if (entry.odError == odError)
            return entry.abortCode;
    }
    return SDO_AC_GENERAL_ERROR;
}

tPlkError sdocomsrv_initCon(unsigned idx, const std::uint8_t* pCmd, std::uint32_t size)
{
    const std::uint8_t flags = pCmd[kSdoCmdOffFlags];
    // Responses are for the client side.
    if ((flags & kSdoCmdFlagResponse) != 0)
        return kErrorSdoComNotResponsible;
    // An abort with no transfer running needs no answer.
    if ((flags & kSdoCmdFlagAbort) != 0)
        return kErrorOk;
    return serveRequest(idx, pCmd, size);
}

tPlkError sdocomsrv_processStateServerSegmTrans(unsigned idx, tSdoComEvent event,
                                                const std::uint8_t* pCmd, std::uint32_t size)
{
    tSdoComCon& con = sdocomint_con(idx);
    switch (event)
    {
        case kSdoComEvRec:
        {
            const std::uint8_t flags = pCmd[kSdoCmdOffFlags];
            // Only requests of the running transaction belong to this record.
            if ((flags & kSdoCmdFlagResponse) != 0 || pCmd[kSdoCmdOffTransId] != con.transactionId)
                return kErrorSdoComNotResponsible;
            if ((flags & kSdoCmdFlagAbort) != 0)
            {
                // The peer ended the transfer, so the record goes idle without a reply.
                toIdle(&con);
                return kErrorOk;
            }
            // Only a segmented write takes further segments from the peer.
            if (con.service != kSdoServiceWriteByIndex || con.transferType != kSdoTransSegmented)
                return kErrorSdoComNotResponsible;
            const std::uint32_t segmSize = segmSizeOf(pCmd);
            if (segmSize > size - kSdoCmdHeaderSize)
                return abortTransfer(idx, SDO_AC_INVALID_BLOCK_SIZE);
            return writeSegment(idx, flags & kSdoCmdFlagSegmMask, pCmd + kSdoCmdHeaderSize, segmSize);
        }
        case kSdoComEvAckReceived:
            // A parked response goes out first, with the end flag it was parked with.
            if (con.fResponsePending)
                return sendResponse(idx, con.fPendingEnds);
            // A segmented read with bytes left but no part produced is resumed here.
            if (con.service == kSdoServiceReadByIndex && con.transferType == kSdoTransSegmented
                && con.segmentBytes == 0 && con.transferSize != 0)
                return readNext(idx);
            return kErrorOk;
        case kSdoComEvFrameSent:
            return readPartSent(idx);
        case kSdoComEvConClosed:
        case kSdoComEvInitError:
        case kSdoComEvTimeout:
            // The sequence connection is gone, so the record is freed.
            dropConnection(idx);
            return kErrorOk;
        case kSdoComEvPeerRestart:
            // The peer restarted: its transfer is dropped, but the record and connection are kept.
            toIdle(&con);
            return kErrorOk;
        default:
            return kErrorOk;
    }
}

tPlkError sdocomsrv_obdFinishCb(tSdoObdConHdl* pSdoObdConHdl)
{
    if (pSdoObdConHdl == nullptr)
        return kErrorApiInvalidParam;
    // Called from the OD outside the command layer, so the lock is taken here.
    tSdoLockGuard guard(sdolock_mutex());
    int found = -1;
    for (unsigned idx = 0; idx < kSdoComMaxConnections; ++idx)
    {
        const tSdoComCon& con = sdocomint_con(idx);
        if (con.seqHandle != 0 && con.pendingOdHdl == pSdoObdConHdl->sdoHdl)
        {
            found = static_cast<int>(idx);
            break;
        }
    }
    // Handle 0 is never issued; refusing it keeps an idle record, whose pendingOdHdl is 0, from
    // matching.
    if (found < 0 || pSdoObdConHdl->sdoHdl == 0)
    {
        pSdoObdConHdl->plkError = kErrorSdoComInvalidHandle;
        return kErrorSdoComInvalidHandle;
    }
    const unsigned idx = static_cast<unsigned>(found);
    tSdoComCon& con = sdocomint_con(idx);
    const std::uint8_t kind = con.pendingAccess;
    // Cleared before continuing so that the next part may start a new access.
    con.pendingOdHdl = 0;
    con.pendingAccess = kSdoSrvAccessNone;
    if (pSdoObdConHdl->plkError != kErrorOk)
    {
        // A rejected completion carries no OD error to map, so the record's lastAbortCode is used,
        // and 0 becomes a general error.
        const std::uint32_t code = (pSdoObdConHdl->plkError == kErrorReject)
                                       ? con.lastAbortCode
                                       : abortCodeOf(*pSdoObdConHdl, pSdoObdConHdl->plkError);
        abortTransfer(idx, (code != 0) ? code : SDO_AC_GENERAL_ERROR);
        // After a failed deferred access, the abort is sent and then the record and its sequence
        // connection are freed.
        dropConnection(idx);
        return kErrorOk;
    }
    switch (kind)
    {
        case kSdoSrvAccessReadFirst:
            // No destination buffer means nothing was read, so the transfer aborts.
            if (pSdoObdConHdl->pDstData == nullptr)
                return abortTransfer(idx, SDO_AC_DATA_NOT_TRANSF_OR_STORED);
            return finishInitRead(idx, *pSdoObdConHdl);
        case kSdoSrvAccessReadNext:
            if (pSdoObdConHdl->pDstData == nullptr)
                return abortTransfer(idx, SDO_AC_DATA_NOT_TRANSF_OR_STORED);
            return finishNextRead(idx, *pSdoObdConHdl);
        case kSdoSrvAccessWrite:
        case kSdoSrvAccessWriteNext:
            return afterWrite(idx, pSdoObdConHdl->accessSize);
        default:
            return kErrorOk;
    }
}
