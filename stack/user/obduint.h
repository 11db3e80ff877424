// Internals shared by the object dictionary's source files.
#pragma once

#include <cstdint>
#include <mutex>

#include "stack/user/obdutypes.h"

// One access to one sub-index: the entry it resolved to and the sub-index
// asked for. Kept per access, so concurrent accesses to one array object
// never see each other's element.
struct tObdLookup
{
    tObdEntry* pEntry;
    tObdSubEntry* pSub;
    std::uint32_t subIndex;
};

// The lock every public OD function holds for the whole access.
std::recursive_mutex& obduint_mutex(void);

// Table of the partition holding the index; null when none is set.
tObdEntry* obduint_partTable(std::uint32_t index);

// Lookup without and with the existence check (phase 6).
tPlkError obduint_findEntry(std::uint32_t index, std::uint32_t subIndex, tObdLookup* pLookup);
tPlkError obduint_lookup(std::uint32_t index, std::uint32_t subIndex, tObdLookup* pLookup);

// Runs one access phase; the abort code the callback set is stored in
// *pAbortCode (when given) if the phase fails.
tPlkError obduint_callback(const tObdLookup& lookup, tObdEvent obdEvent, void* pArg,
                           std::uint32_t* pAbortCode);

// The current-value record of the accessed element (array aware); null when none.
void* obduint_currentElem(const tObdLookup& lookup);
// Where the value lives; null when nowhere.
void* obduint_valuePtr(const tObdLookup& lookup);
// Object size from the type table and the size functions.
tObdSize obduint_objSize(const tObdLookup& lookup);

bool obduint_isString(tObdType type);
bool obduint_isNumerical(tObdType type);

// Host-order write and read, optionally converting from / to little-endian.
tPlkError obduint_write(std::uint32_t index, std::uint32_t subIndex, const void* pSrcData,
                        tObdSize size, bool fFromLe, std::uint32_t* pAbortCode);
tPlkError obduint_read(std::uint32_t index, std::uint32_t subIndex, void* pDstData,
                       tObdSize* pSize, bool fToLe, std::uint32_t* pAbortCode);

// Written-size phase of strings and domains: lets the callback hand a new
// buffer, adopts it into the string object or variable entry and returns the
// object size in *pObjSize.
tPlkError obduint_prepareStringDomain(const tObdLookup& lookup, tObdSize requestedSize,
                                      tObdSize* pObjSize, std::uint32_t* pAbortCode);
