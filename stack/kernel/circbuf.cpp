/*
 * Byte rings carry variable-length blocks between two sides of one process. circbuf_alloc creates
 * a ring under an id and records its memory in a process-wide table, and circbuf_connect gives the
 * other side a second instance on the same memory. Each block is a 4-byte length word followed by
 * the data padded to a multiple of 4, so every offset stays 4-aligned. Writers and readers
 * serialise on a per-ring mutex, while the block count is also kept atomically so it can be polled
 * without that mutex. After each write that adds a block, the writing instance calls its signal
 * callback if one is set.
 */
#include "stack/kernel/circbuf.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

namespace
{

// The memory of every allocated ring by id, so that the other side can
// connect to it. Both sides live in one process.
struct tCircBufTable
{
    // Guards apHeader, so allocating, connecting and freeing ids do not race; the ring contents
    // use the per-ring mutex instead.
    std::mutex lock;
    tCircBufHeader* apHeader[kCircBufIdCount] = {};
};

tCircBufTable& table()
{
    // Built on first call, so the table exists before any ring is allocated whatever the static
    // initialisation order.
    static tCircBufTable s_table;
    return s_table;
}

std::uint32_t roundUp4(std::size_t size)
{
    // Rounds up to a multiple of 4: 5 becomes 8, 8 stays 8. Ring sizes and block sizes both go
    // through it.
    return static_cast<std::uint32_t>((size + 3u) & ~static_cast<std::size_t>(3u));
}

std::string mutexName(std::uint8_t id)
{
    // The name depends only on the id, so the owning and the connecting instance of one ring pass
    // the same name to target_createMutex.
    return "Local\\circbufMutex" + std::to_string(id);
}

tCircBufInstance* createInstance(std::uint8_t id, tCircBufHeader* pHeader, bool fOwner)
{
    auto* pInstance = new (std::nothrow) tCircBufInstance();
    if (pInstance == nullptr)
        return nullptr;
    if (target_createMutex(mutexName(id).c_str(), &pInstance->lockMutex) != kErrorOk)
    {
        delete pInstance;
        return nullptr;
    }
    pInstance->pCircBufHeader = pHeader;
    // The data area starts right after the header in the same allocation.
    pInstance->pCircBuf = reinterpret_cast<std::uint8_t*>(pHeader + 1);
    pInstance->bufferId = id;
    pInstance->fOwner = fOwner;
    pInstance->pfnSigCb = nullptr;
    return pInstance;
}

// Locks in the constructor and unlocks in the destructor, so every early return inside a locked
// scope, such as kCircBufBufferFull, still releases the mutex.
class RingLock
{
public:
    explicit RingLock(tCircBufInstance* pInstance) : m_mutex(pInstance->lockMutex)
    {
        target_lockMutex(m_mutex);
    }
    ~RingLock() { target_unlockMutex(m_mutex); }
    RingLock(const RingLock&) = delete;
    RingLock& operator=(const RingLock&) = delete;

private:
    tMutexHdl m_mutex;
};

// Copies len bytes into the data area from offset on, wrapping at its end.
void copyIn(tCircBufInstance* pInstance, std::uint32_t offset, const void* pData, std::size_t len)
{
    // The absent second part of a write arrives as a null pointer with zero length; returning
    // early keeps memcpy away from it.
    if (len == 0)
        return;
    std::uint32_t bufferSize = pInstance->pCircBufHeader->bufferSize;
    // Splits at the end of the data area. With bufferSize 16, offset 12 and len 6, four bytes go
    // to 12..15 and two to 0..1.
    std::size_t first = std::min<std::size_t>(len, bufferSize - offset);
    std::memcpy(pInstance->pCircBuf + offset, pData, first);
    if (first < len)
        std::memcpy(pInstance->pCircBuf, static_cast<const std::uint8_t*>(pData) + first, len - first);
}

void copyOut(const tCircBufInstance* pInstance, std::uint32_t offset, void* pData, std::size_t len)
{
    std::uint32_t bufferSize = pInstance->pCircBufHeader->bufferSize;
    std::size_t first = std::min<std::size_t>(len, bufferSize - offset);
    std::memcpy(pData, pInstance->pCircBuf + offset, first);
    if (first < len)
        std::memcpy(static_cast<std::uint8_t*>(pData) + first, pInstance->pCircBuf, len - first);
}

std::uint32_t advance(std::uint32_t offset, std::uint32_t blockSize, std::uint32_t bufferSize)
{
    // One subtraction suffices because offset is below bufferSize and blockSize is at most
    // bufferSize.
    offset += blockSize;
    return offset >= bufferSize ? offset - bufferSize : offset;
}

// Length word of the oldest block; false for an empty ring. Under the lock.
bool oldestBlockLength(const tCircBufInstance* pInstance, std::uint32_t* pLength)
{
    const tCircBufHeader* pHeader = pInstance->pCircBufHeader;
    // Offsets alone cannot tell an empty ring from a full one, since both have readOffset equal to
    // writeOffset; freeSize decides.
    if (pHeader->freeSize == pHeader->bufferSize)
        return false;
    std::memcpy(pLength, pInstance->pCircBuf + pHeader->readOffset, sizeof(*pLength));
    return true;
}

// Moves the read offset behind the oldest block, whose data length is given.
void dropBlock(tCircBufHeader* pHeader, std::uint32_t length)
{
    // Frees the whole block, length word and padding included: length 5 frees 4 + 8 = 12 bytes.
    std::uint32_t blockSize = sizeof(length) + roundUp4(length);
    pHeader->readOffset = advance(pHeader->readOffset, blockSize, pHeader->bufferSize);
    pHeader->freeSize += blockSize;
    // Release order pairs with the acquire load in circbuf_getDataCount, which reads the count
    // without the ring lock.
    __atomic_sub_fetch(&pHeader->blockCount, 1u, __ATOMIC_RELEASE);
}

} // namespace

tCircBufError circbuf_alloc(std::uint8_t id, std::size_t size, tCircBufInstance** ppInstance)
{
    // The size cap keeps the rounded ring size inside a uint32_t.
    if (id >= kCircBufIdCount || size == 0 || ppInstance == nullptr || size > 0x7FFFFFF0u)
        return kCircBufInvalidArg;

    std::uint32_t bufferSize = roundUp4(size);
    tCircBufTable& ringTable = table();
    // Held through the whole allocation, so two calls for one id cannot both succeed.
    std::lock_guard<std::mutex> guard(ringTable.lock);
    if (ringTable.apHeader[id] != nullptr)
        return kCircBufNoResource;  // id in use

    void* pMemory = ::operator new(sizeof(tCircBufHeader) + bufferSize, std::nothrow);
    if (pMemory == nullptr)
        return kCircBufNoResource;
    auto* pHeader = static_cast<tCircBufHeader*>(pMemory);
    *pHeader = tCircBufHeader{bufferSize, 0, 0, bufferSize, 0};

    tCircBufInstance* pInstance = createInstance(id, pHeader, true);
    if (pInstance == nullptr)
    {
        ::operator delete(pMemory);
        return kCircBufNoResource;
    }
    // Published only after the instance exists, so a failed allocation leaves the id free.
    ringTable.apHeader[id] = pHeader;
    *ppInstance = pInstance;
    return kCircBufOk;
}

void circbuf_free(tCircBufInstance* pInstance)
{
    if (pInstance == nullptr)
        return;
    // Only the owner frees the ring memory. Connected instances point into that memory, so they
    // must be disconnected before this call.
    if (pInstance->fOwner)
    {
        tCircBufTable& ringTable = table();
        std::lock_guard<std::mutex> guard(ringTable.lock);
        // The slot is cleared only while it still holds this ring's header.
        if (ringTable.apHeader[pInstance->bufferId] == pInstance->pCircBufHeader)
            ringTable.apHeader[pInstance->bufferId] = nullptr;
        ::operator delete(pInstance->pCircBufHeader);
    }
    target_destroyMutex(pInstance->lockMutex);
    delete pInstance;
}

tCircBufError circbuf_connect(std::uint8_t id, tCircBufInstance** ppInstance)
{
    if (id >= kCircBufIdCount || ppInstance == nullptr)
        return kCircBufInvalidArg;

    tCircBufTable& ringTable = table();
    std::lock_guard<std::mutex> guard(ringTable.lock);
    if (ringTable.apHeader[id] == nullptr)
        return kCircBufNoResource;  // nothing allocated under this id
    // The new instance shares the owner's header and data but has fOwner false, so freeing it
    // leaves the memory alone.
    tCircBufInstance* pInstance = createInstance(id, ringTable.apHeader[id], false);
    if (pInstance == nullptr)
        return kCircBufNoResource;
    *ppInstance = pInstance;
    return kCircBufOk;
}

void circbuf_disconnect(tCircBufInstance* pInstance)
{
    if (pInstance == nullptr)
        return;
    target_destroyMutex(pInstance->lockMutex);
    delete pInstance;
}

void circbuf_reset(tCircBufInstance* pInstance)
{
    RingLock lock(pInstance);
    tCircBufHeader* pHeader = pInstance->pCircBufHeader;
    pHeader->writeOffset = 0;
    pHeader->readOffset = 0;
    pHeader->freeSize = pHeader->bufferSize;
    // Leaves the data bytes as they are and calls no signal callback; the next write starts at
    // offset 0.
    __atomic_store_n(&pHeader->blockCount, 0u, __ATOMIC_RELEASE);
}

tCircBufError circbuf_writeData(tCircBufInstance* pInstance, const void* pData, std::size_t size)
{
    return circbuf_writeMultipleData(pInstance, pData, size, nullptr, 0);
}

tCircBufError circbuf_writeMultipleData(tCircBufInstance* pInstance,
                                        const void* pData, std::size_t size,
                                        const void* pData2, std::size_t size2)
{
    if (pInstance == nullptr || (size != 0 && pData == nullptr) || (size2 != 0 && pData2 == nullptr))
        return kCircBufInvalidArg;
    std::size_t length = size + size2;
    if (length == 0)
        return kCircBufOk;

    {
        RingLock lock(pInstance);
        tCircBufHeader* pHeader = pInstance->pCircBufHeader;
        // Checked before roundUp4, whose cast to 32 bits would otherwise cut a very large size_t
        // length.
        if (length > pHeader->bufferSize)
            return kCircBufBufferFull;
        std::uint32_t blockSize = sizeof(std::uint32_t) + roundUp4(length);
        // On an empty ring with bufferSize 32, parts of 5 and 3 bytes give length 8 and blockSize
        // 12, leaving writeOffset 12, freeSize 20 and blockCount 1.
        if (pHeader->freeSize < blockSize)
            return kCircBufBufferFull;

        // Offsets are multiples of 4 and below the size: the length word fits.
        std::uint32_t lengthWord = static_cast<std::uint32_t>(length);
        std::memcpy(pInstance->pCircBuf + pHeader->writeOffset, &lengthWord, sizeof(lengthWord));
        std::uint32_t dataOffset = advance(pHeader->writeOffset, sizeof(lengthWord), pHeader->bufferSize);
        copyIn(pInstance, dataOffset, pData, size);
        // The second part starts right behind the first, so a reader gets both parts as one block.
        copyIn(pInstance, advance(dataOffset, static_cast<std::uint32_t>(size), pHeader->bufferSize),
               pData2, size2);

        pHeader->writeOffset = advance(pHeader->writeOffset, blockSize, pHeader->bufferSize);
        pHeader->freeSize -= blockSize;
        __atomic_add_fetch(&pHeader->blockCount, 1u, __ATOMIC_RELEASE);
    }

    // Runs after the lock scope has ended, so the callback runs without the ring mutex held; a
    // failed or empty write calls nothing.
    if (pInstance->pfnSigCb != nullptr)
        pInstance->pfnSigCb();
    return kCircBufOk;
}

tCircBufError circbuf_readData(tCircBufInstance* pInstance, void* pData, std::size_t size,
                               std::size_t* pDataBlockSize)
{
    if (pInstance == nullptr || pDataBlockSize == nullptr)
        return kCircBufInvalidArg;
    *pDataBlockSize = 0;
    // A null or zero-size destination returns Ok with size 0 and leaves the ring as it is, unlike
    // an empty ring, which gives kCircBufNoReadableData.
    if (pData == nullptr || size == 0)
        return kCircBufOk;

    RingLock lock(pInstance);
    tCircBufHeader* pHeader = pInstance->pCircBufHeader;
    std::uint32_t length;
    if (!oldestBlockLength(pInstance, &length))
        return kCircBufNoReadableData;
    // A block larger than the destination stays in the ring, so the caller can retry with a larger
    // buffer or discard it.
    if (length > size)
        return kCircBufReadSizeTooSmall;

    // Only length bytes are copied; dropBlock skips the padding up to the next multiple of 4.
    copyOut(pInstance, advance(pHeader->readOffset, sizeof(length), pHeader->bufferSize), pData, length);
    dropBlock(pHeader, length);
    *pDataBlockSize = length;
    return kCircBufOk;
}

tCircBufError circbuf_discardData(tCircBufInstance* pInstance)
{
    if (pInstance == nullptr)
        return kCircBufInvalidArg;

    RingLock lock(pInstance);
    tCircBufHeader* pHeader = pInstance->pCircBufHeader;
    std::uint32_t length;
    if (!oldestBlockLength(pInstance, &length))
        return kCircBufNoReadableData;
    // Drops the oldest block without copying it, for example after kCircBufReadSizeTooSmall.
    dropBlock(pHeader, length);
    return kCircBufOk;
}

std::uint32_t circbuf_getDataCount(const tCircBufInstance* pInstance)
{
    if (pInstance == nullptr)
        return 0;
    // Lock-free read; the count may already be stale by the time the caller uses it.
    return __atomic_load_n(&pInstance->pCircBufHeader->blockCount, __ATOMIC_ACQUIRE);
}

tCircBufError circBuf_setSignaling(tCircBufInstance* pInstance, tCircBufSigCb pfnSigCb)
{
    if (pInstance == nullptr)
        return kCircBufInvalidArg;
    // Stored without the ring lock. The callback then runs on the thread of each later write made
    // through this instance.
    pInstance->pfnSigCb = pfnSigCb;
    return kCircBufOk;
}
