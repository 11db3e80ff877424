// Object dictionary: accesses of the SDO server, one segment at a time.
//
// Numerical objects travel in one piece and go through the little-endian
// write and read. Strings and domains may come in segments: the first segment
// sizes the object (written-size phase), every segment is copied at its
// offset, and only the last one ends with the post-write phase. A
// VISIBLE_STRING is terminated after its last segment, so a shorter string
// never keeps the tail of a longer one.
#include <cstring>

#include "stack/user/obdu.h"
#include "stack/user/obduint.h"

namespace
{

// The lookup errors the SDO server distinguishes.
tPlkError sdoLookupError(tPlkError ret)
{
    // Any other lookup failure is reported as a missing index.
    return (ret == kErrorObdSubindexNotExist) ? ret : kErrorObdIndexNotExist;
}

// The terminator goes only where room remains. Filling a 10-byte string with 10 bytes writes none.
void terminateString(const tObdLookup& lookup, void* pValue, std::uint64_t writtenSize,
                     tObdSize objSize)
{
    if (lookup.pSub->type == kObdTypeVString && writtenSize < objSize)
        static_cast<std::uint8_t*>(pValue)[writtenSize] = 0;
}

// The first lookup skips the existence phase so that the access rights can be classified first.
// Without write access, readable or constant objects give a write violation and all others an
// access violation.
tPlkError writeFirstSegment(tSdoObdConHdl* pSdoHdl)
{
    tObdLookup lookup;
    tPlkError ret = obduint_findEntry(pSdoHdl->index, pSdoHdl->subIndex, &lookup);
    if (ret != kErrorOk)
        return sdoLookupError(ret);
    const tObdAccess access = lookup.pSub->access;
    if ((access & kObdAccWrite) == 0)
        return ((access & (kObdAccRead | kObdAccConst)) != 0) ? kErrorObdWriteViolation
                                                               : kErrorObdAccessViolation;

    // Numerical objects go whole through the little-endian write. That write repeats the lookup
    // with the existence phase and runs every phase, including the range check.
    if (obduint_isNumerical(lookup.pSub->type))
    {
        // A numerical value never comes in segments.
        if (pSdoHdl->accessSize != pSdoHdl->totalPendSize)
            return kErrorObdValueLengthError;
        return obduint_write(pSdoHdl->index, pSdoHdl->subIndex, pSdoHdl->pSrcData,
                             pSdoHdl->totalPendSize, true, &pSdoHdl->abortCode);
    }

    ret = obduint_lookup(pSdoHdl->index, pSdoHdl->subIndex, &lookup);
    if (ret != kErrorOk)
        return ret;
    tObdSize objSize = 0;
    // totalPendSize counts the bytes still to come, including this segment. Unlike
    // obdu_writeEntry, no extra byte is requested for the terminator.
    ret = obduint_prepareStringDomain(lookup, pSdoHdl->totalPendSize, &objSize, &pSdoHdl->abortCode);
    if (ret != kErrorOk)
        return ret;
    void* pDst = obduint_valuePtr(lookup);
    if (pDst == nullptr)
        return kErrorObdAccessViolation;
    ret = obduint_callback(lookup, kObdEvCheckSize, &objSize, &pSdoHdl->abortCode);
    if (ret != kErrorOk)
        return ret;
    // The whole transfer must fit before any byte is copied.
    if (objSize < pSdoHdl->totalPendSize)
        return kErrorObdValueLengthError;

    if (pSdoHdl->accessSize > 0)
        std::memcpy(pDst, pSdoHdl->pSrcData, pSdoHdl->accessSize);
    // For a 100-byte transfer in 40-byte segments, the calls carry (offset, pending, access) =
    // (0,100,40), (40,60,40), (80,20,20). Only the last, where pending equals access, ends the
    // write.
    if (pSdoHdl->totalPendSize != pSdoHdl->accessSize)
        return kErrorOk;
    terminateString(lookup, pDst, pSdoHdl->accessSize, objSize);
    return obduint_callback(lookup, kObdEvPostWrite, pDst, &pSdoHdl->abortCode);
}

tPlkError writeLaterSegment(tSdoObdConHdl* pSdoHdl)
{
    tObdLookup lookup;
    tPlkError ret = obduint_lookup(pSdoHdl->index, pSdoHdl->subIndex, &lookup);
    if (ret != kErrorOk)
        return ret;
    // Later segments run no written-size phase, so they re-check the constant flag and reject
    // numerical objects themselves.
    if ((lookup.pSub->access & kObdAccConst) != 0)
        return kErrorObdWriteViolation;
    if (obduint_isNumerical(lookup.pSub->type))
        return kErrorObdValueLengthError;
    void* pDst = obduint_valuePtr(lookup);
    if (pDst == nullptr)
        return kErrorObdAccessViolation;

    tObdSize objSize = obduint_objSize(lookup);
    ret = obduint_callback(lookup, kObdEvCheckSize, &objSize, &pSdoHdl->abortCode);
    if (ret != kErrorOk)
        return ret;
    // Offset plus remaining bytes is the end of the whole transfer, computed in 64 bits so the sum
    // cannot wrap. In the example above it is 100 on every later segment.
    const std::uint64_t end = std::uint64_t{pSdoHdl->dataOffset} + pSdoHdl->totalPendSize;
    if (end > objSize)
        return kErrorObdValueLengthError;

    if (pSdoHdl->accessSize > 0)
        std::memcpy(static_cast<std::uint8_t*>(pDst) + pSdoHdl->dataOffset, pSdoHdl->pSrcData,
                    pSdoHdl->accessSize);
    if (pSdoHdl->totalPendSize != pSdoHdl->accessSize)
        return kErrorOk;
    terminateString(lookup, pDst, end, objSize);
    return obduint_callback(lookup, kObdEvPostWrite, pDst, &pSdoHdl->abortCode);
}

tPlkError readFirstSegment(tSdoObdConHdl* pSdoHdl)
{
    tObdLookup lookup;
    tPlkError ret = obduint_findEntry(pSdoHdl->index, pSdoHdl->subIndex, &lookup);
    if (ret != kErrorOk)
        return sdoLookupError(ret);
    const tObdAccess access = lookup.pSub->access;
    if ((access & (kObdAccRead | kObdAccConst)) == 0)
        return ((access & kObdAccWrite) != 0) ? kErrorObdReadViolation : kErrorObdAccessViolation;

    // The pending size starts as the current data size; a VISIBLE_STRING reports its length.
    pSdoHdl->totalPendSize = obdu_getDataSize(pSdoHdl->index, pSdoHdl->subIndex);
    // When the value fits in one segment, the full little-endian read runs with its phases. Both
    // sizes become the bytes stored, which may include a string terminator when room is left.
    if (pSdoHdl->accessSize >= pSdoHdl->totalPendSize)
    {
        tObdSize size = pSdoHdl->accessSize;
        ret = obduint_read(pSdoHdl->index, pSdoHdl->subIndex, pSdoHdl->pDstData, &size, true,
                           &pSdoHdl->abortCode);
        if (ret != kErrorOk)
            return ret;
        pSdoHdl->totalPendSize = size;
        pSdoHdl->accessSize = size;
        return kErrorOk;
    }

    // Larger than the segment: the SDO layer fetches the rest segment by segment.
    const void* pSrc = obduint_valuePtr(lookup);
    if (pSrc == nullptr)
        return kErrorObdReadViolation;
    std::memcpy(pSdoHdl->pDstData, pSrc, pSdoHdl->accessSize);
    return kErrorOk;
}

tPlkError readLaterSegment(tSdoObdConHdl* pSdoHdl)
{
    tObdLookup lookup;
    tPlkError ret = obduint_lookup(pSdoHdl->index, pSdoHdl->subIndex, &lookup);
    if (ret != kErrorOk)
        return ret;
    const void* pSrc = obduint_valuePtr(lookup);
    if (pSrc == nullptr)
        return kErrorObdIndexNotExist;
    // totalPendSize is the remaining amount here, and the segment is clipped to it.
    if (pSdoHdl->totalPendSize < pSdoHdl->accessSize)
        pSdoHdl->accessSize = pSdoHdl->totalPendSize;
    // The segment must lie inside the current object size; no phases run for later read segments.
    const std::uint64_t end = std::uint64_t{pSdoHdl->dataOffset} + pSdoHdl->accessSize;
    if (end > obduint_objSize(lookup))
        return kErrorObdValueLengthError;
    std::memcpy(pSdoHdl->pDstData, static_cast<const std::uint8_t*>(pSrc) + pSdoHdl->dataOffset,
                pSdoHdl->accessSize);
    return kErrorOk;
}

} // namespace

// Parameter checks run before taking the lock. A segment larger than the bytes still pending is
// refused.
tPlkError obdu_processWrite(tSdoObdConHdl* pSdoHdl)
{
    if (pSdoHdl == nullptr)
        return kErrorApiInvalidParam;
    if (pSdoHdl->pSrcData == nullptr && pSdoHdl->accessSize != 0)
        return kErrorObdOutOfMemory;
    if (pSdoHdl->accessSize > pSdoHdl->totalPendSize)
        return kErrorObdValueLengthError;

    std::lock_guard<std::recursive_mutex> guard(obduint_mutex());
    // The abort code is cleared on every call, so it reflects only this segment. An offset of 0
    // marks the first segment.
    pSdoHdl->abortCode = 0;
    return (pSdoHdl->dataOffset == 0) ? writeFirstSegment(pSdoHdl) : writeLaterSegment(pSdoHdl);
}

tPlkError obdu_processRead(tSdoObdConHdl* pSdoHdl)
{
    if (pSdoHdl == nullptr)
        return kErrorApiInvalidParam;
    // Every read needs a buffer and a segment of at least one byte.
    if (pSdoHdl->pDstData == nullptr || pSdoHdl->accessSize == 0)
        return kErrorObdOutOfMemory;

    std::lock_guard<std::recursive_mutex> guard(obduint_mutex());
    pSdoHdl->abortCode = 0;
    return (pSdoHdl->dataOffset == 0) ? readFirstSegment(pSdoHdl) : readLaterSegment(pSdoHdl);
}
