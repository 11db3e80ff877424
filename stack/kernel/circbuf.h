// Circular buffers: byte rings of variable-length blocks shared by two sides.
//
// One side allocates a ring under a small id, the other connects to it by the
// same id; both lock it through the named mutex "Local\circbufMutex<id>".
// A block is a 32-bit length word, the data and fill up to a multiple of 4.
// The length word never wraps; the data may run from the end of the data
// area on at its start. The rings carry the stack events and the DLL's
// transmit and request queues.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stack/os/target.h"

// Ring ids.
enum : std::uint8_t
{
    kCircBufIdUserToKernel      = 0,
    kCircBufIdKernelToUser      = 1,
    kCircBufIdKernelInternal    = 2,
    kCircBufIdUserInternal      = 3,
    kCircBufIdDllTxGen          = 4,
    kCircBufIdDllTxNmt          = 5,
    kCircBufIdDllTxSync         = 6,
    kCircBufIdDllReqFirst       = 7,   // 7 to 10: DLL request queues
    kCircBufIdVethTx            = 11,  // never created
    kCircBufIdCount             = 20,  // ids 0 to 19 are valid
};

// Result codes of the ring functions (not stack error codes).
enum eCircBufError : std::uint32_t
{
    kCircBufOk                  = 0,
    kCircBufNoReadableData      = 1,   // ring empty
    kCircBufReadSizeTooSmall    = 2,   // target smaller than the block; block stays
    kCircBufBufferFull          = 3,
    kCircBufInvalidArg          = 9,
    kCircBufNoResource          = 20,
};
typedef eCircBufError tCircBufError;

// Lies at the start of the ring's memory, shared by both sides.
struct tCircBufHeader
{
    std::uint32_t bufferSize;          // bytes of the data area, a multiple of 4
    std::uint32_t writeOffset;
    std::uint32_t readOffset;
    std::uint32_t freeSize;
    std::uint32_t blockCount;
};
static_assert(sizeof(tCircBufHeader) == 20, "ring header is five 32-bit words");

// Called on the writing thread after a block was stored, outside the lock.
typedef void (*tCircBufSigCb)(void);

// One side's handle of a ring.
struct tCircBufInstance
{
    tCircBufHeader* pCircBufHeader;
    std::uint8_t* pCircBuf;            // data area behind the header
    tMutexHdl lockMutex;
    std::uint8_t bufferId;
    bool fOwner;                       // allocated (not connected) by this side
    tCircBufSigCb pfnSigCb;
};

tCircBufError circbuf_alloc(std::uint8_t id, std::size_t size, tCircBufInstance** ppInstance);
void circbuf_free(tCircBufInstance* pInstance);
tCircBufError circbuf_connect(std::uint8_t id, tCircBufInstance** ppInstance);
void circbuf_disconnect(tCircBufInstance* pInstance);
void circbuf_reset(tCircBufInstance* pInstance);

// Stores one block. A size of 0 stores nothing (kCircBufOk); data missing for
// a non-zero size is kCircBufInvalidArg.
tCircBufError circbuf_writeData(tCircBufInstance* pInstance, const void* pData, std::size_t size);
// Stores one block made of two parts one after the other; each part is
// refused as above when its data is missing for a non-zero size.
tCircBufError circbuf_writeMultipleData(tCircBufInstance* pInstance,
                                        const void* pData, std::size_t size,
                                        const void* pData2, std::size_t size2);
// Takes the oldest block into pData (up to size bytes) and reports its length.
tCircBufError circbuf_readData(tCircBufInstance* pInstance, void* pData, std::size_t size,
                               std::size_t* pDataBlockSize);
// Drops the oldest block unread (one that no reader's target can hold).
tCircBufError circbuf_discardData(tCircBufInstance* pInstance);
// Blocks stored; read without the lock, a hint only.
std::uint32_t circbuf_getDataCount(const tCircBufInstance* pInstance);
tCircBufError circBuf_setSignaling(tCircBufInstance* pInstance, tCircBufSigCb pfnSigCb);
