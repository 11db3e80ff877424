// Builder of the static object dictionary tables.
#include "stack/user/objdictbuild.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "stack/user/obdu.h"

namespace
{

// The tables are sized at compile time; a table that does not fit, or asks for
// what the builder does not offer, is a mistake in the program itself.
[[noreturn]] void buildFailed(const char* why)
{
    std::fprintf(stderr, "object dictionary tables: %s\n", why);
    std::abort();
}

void* allocData(tObdTabPool* pPool, std::size_t size)
{
    // Rounds the used size up to a multiple of 8, so with the 8-aligned pool every value starts
    // 8-aligned; for example, dataUsed 13 gives offset 16, and a 4-byte value then leaves dataUsed
    // at 20.
    const std::size_t offset = (pPool->dataUsed + 7) & ~std::size_t{7};
    if (offset + size > pPool->dataSize)
        buildFailed("too many values");
    pPool->dataUsed = offset + size;
    return pPool->pData + offset;
}

// Stores a default in the pool, taking as many leading bytes of the 64-bit argument as
// obdu_getTypeSize reports for the type.
void* storeValue(tObdTabPool* pPool, tObdType type, std::uint64_t value)
{
    const tObdSize size = obdu_getTypeSize(type);
    void* p = allocData(pPool, size);
    std::memcpy(p, &value, size);   // low bytes: the host value on this target
    return p;
}

// Precondition: objdict_beginObject has run on this pool, since the last begun entry is found as
// numEntries - 1.
tObdEntry* currentEntry(tObdTabPool* pPool)
{
    return &pPool->pEntries[pPool->numEntries - 1];
}

tObdSubEntry* addSub(tObdTabPool* pPool, std::uint32_t subIndex, tObdType type, tObdAccess access,
                     std::uint32_t lastSub)
{
    if (pPool->numSubs >= pPool->maxSubs)
        buildFailed("too many sub-index entries");
    tObdSubEntry* pSub = &pPool->pSubs[pPool->numSubs++];
    *pSub = tObdSubEntry{subIndex, type, access, nullptr, nullptr};
    // Each added sub-index rewrites the object's count, so count follows the last one added and
    // entries must come in ascending sub-index order; an array 1 .. 254 leaves count 255.
    currentEntry(pPool)->count = lastSub + 1;
    return pSub;
}

std::size_t elementSize(tObdType type, tObdAccess access)
{
    // A by-reference element holds a tObdVarEntry instead of the value itself.
    return ((access & kObdAccVar) != 0) ? sizeof(tObdVarEntry) : obdu_getTypeSize(type);
}

} // namespace

void objdict_beginObject(tObdTabPool* pPool, std::uint32_t index)
{
    // The + 1 keeps the last slot free for the terminator: with maxEntries 208, at most 207
    // objects fit.
    if (pPool->numEntries + 1 >= pPool->maxEntries)
        buildFailed("too many objects");
    // pSubIndex takes the next free sub-index slot, and since later entries are placed
    // contiguously they all belong to this object.
    tObdEntry* pEntry = &pPool->pEntries[pPool->numEntries++];
    *pEntry = tObdEntry{index, 0, &pPool->pSubs[pPool->numSubs], 0, 0};
}

void objdict_addValue(tObdTabPool* pPool, std::uint32_t subIndex, tObdType type,
                      tObdAccess access, std::uint64_t defaultValue)
{
    tObdSubEntry* pSub = addSub(pPool, subIndex, type, access, subIndex);
    pSub->pDefault = storeValue(pPool, type, defaultValue);
    if ((access & kObdAccConst) == 0)
        pSub->pCurrent = allocData(pPool, elementSize(type, access));
}

void objdict_addRange(tObdTabPool* pPool, std::uint32_t subIndex, tObdType type,
                      tObdAccess access, std::uint64_t defaultValue, std::uint64_t minValue,
                      std::uint64_t maxValue)
{
    tObdSubEntry* pSub = addSub(pPool, subIndex, type, access | kObdAccRange, subIndex);
    // Default, minimum and maximum lie back to back.
    const tObdSize size = obdu_getTypeSize(type);
    // For a UInt16 this is 6 bytes: default at offset 0, minimum at 2, maximum at 4.
    auto* p = static_cast<std::uint8_t*>(allocData(pPool, 3 * size));
    std::memcpy(p, &defaultValue, size);
    std::memcpy(p + size, &minValue, size);
    std::memcpy(p + 2 * size, &maxValue, size);
    pSub->pDefault = p;
    if ((access & kObdAccConst) == 0)
        pSub->pCurrent = allocData(pPool, elementSize(type, access));
}

void objdict_addString(tObdTabPool* pPool, std::uint32_t subIndex, tObdType type,
                       tObdAccess access, tObdSize maxSize, const char* pDefault)
{
    tObdSubEntry* pSub = addSub(pPool, subIndex, type, access, subIndex);
    auto* pDef = static_cast<tObdStringDef*>(allocData(pPool, sizeof(tObdStringDef)));
    *pDef = tObdStringDef{maxSize, 0, nullptr, allocData(pPool, maxSize)};
    if (pDefault != nullptr)
    {
        // Default bytes cover the whole maximum size (an OCTET_STRING copies all).
        auto* pText = static_cast<char*>(allocData(pPool, maxSize));
        // strncpy zero-pads a shorter text to maxSize, so "1.00" in 32 bytes gives 4 characters
        // and 28 zero bytes.
        std::strncpy(pText, pDefault, maxSize);
        pDef->pDefString = pText;
    }
    pSub->pDefault = pDef;
    if ((access & kObdAccConst) == 0)
        pSub->pCurrent = allocData(pPool, sizeof(tObdString));
}

void objdict_addDomain(tObdTabPool* pPool, std::uint32_t subIndex, tObdAccess access)
{
    tObdSubEntry* pSub = addSub(pPool, subIndex, kObdTypeDomain, access | kObdAccVar, subIndex);
    // A DOMAIN always gets a variable entry as current value, even with constant access, and keeps
    // a null default.
    pSub->pCurrent = allocData(pPool, sizeof(tObdVarEntry));
}

void objdict_addArray(tObdTabPool* pPool, std::uint32_t firstSub, std::uint32_t lastSub,
                      tObdType type, tObdAccess access, const std::uint64_t* pDefault)
{
    if (type == kObdTypeVString || type == kObdTypeOString)
        buildFailed("arrays of strings are not offered");
    tObdSubEntry* pSub = addSub(pPool, firstSub, type, access | kObdAccArray, lastSub);
    if (pDefault != nullptr)
        pSub->pDefault = storeValue(pPool, type, *pDefault);
    const std::size_t numElements = lastSub - firstSub + 1;
    // Room for every element: sub-indices 1 .. 252 by reference take 252 × 24 = 6048 bytes.
    pSub->pCurrent = allocData(pPool, numElements * elementSize(type, access));
}

std::size_t objdict_endTable(tObdTabPool* pPool)
{
    // The count is taken before the terminator goes in, so the terminator is not counted; its slot
    // is the one objdict_beginObject keeps free.
    const std::size_t numObjects = pPool->numEntries;
    pPool->pEntries[pPool->numEntries++] = tObdEntry{kObdTableEnd, 0, nullptr, 0, 0};
    return numObjects;
}
