// Object dictionary of the stack.
//
// Holds every parameter of the MN as DS301 objects and serves them to the
// stack modules (host byte order), to the concise configuration loader and the
// local API (little-endian), and to the SDO server (little-endian, segmented).
// Every access reports its phases to one access callback (the user control
// module), which gives objects their behaviour (NMT reset, NMT request, error
// counters, PDO checks, configuration storage).
//
// One recursive lock serialises all accesses, callbacks included: the test
// thread and the user event thread use the OD at the same time, and a callback
// may access the OD again. The sub-index of an array access is carried per
// access; the tables are never written by a lookup. Because callbacks run
// under the lock, a module must not wait, while it holds a lock of its own,
// for a thread that may be inside the OD (the SDO layers may call the OD with
// their lock held only on the user event thread).
#pragma once

#include <cstdint>

#include "stack/user/obdutypes.h"

tPlkError obdu_init(const tObdInitParam* pInitParam, tObdInitCb pfnCallback);
tPlkError obdu_exit(void);

// Host byte order. *pSize: in the room of pDstData, out the bytes stored.
tPlkError obdu_writeEntry(std::uint32_t index, std::uint32_t subIndex,
                          const void* pSrcData, tObdSize size);
tPlkError obdu_readEntry(std::uint32_t index, std::uint32_t subIndex,
                         void* pDstData, tObdSize* pSize);

// Little-endian data (configuration loader, local API).
tPlkError obdu_writeEntryFromLe(std::uint32_t index, std::uint32_t subIndex,
                                const void* pSrcData, tObdSize size);
tPlkError obdu_readEntryToLe(std::uint32_t index, std::uint32_t subIndex,
                             void* pDstData, tObdSize* pSize);

// Initialise (kObdDirInit) or restore defaults (kObdDirRestore) of the
// partitions selected by the kObdPart bits.
tPlkError obdu_accessOdPart(tObdPart partBits, tObdDir direction);

// Links a variable to a by-reference entry. A null data pointer for a type
// other than DOMAIN links the entry back to its own storage.
tPlkError obdu_defineVar(const tObdVarParam* pVarParam);

// Where the value lives (constant: the default; strings: the text); null when
// the entry does not exist. No callback phases.
void* obdu_getObjectDataPtr(std::uint32_t index, std::uint32_t subIndex);

void obdu_initVarEntry(tObdVarEntry* pVarEntry, tObdType type, tObdSize size);

// Current size in bytes (VISIBLE_STRING: its length); 0 when missing.
tObdSize obdu_getDataSize(std::uint32_t index, std::uint32_t subIndex);

// Own node ID from 0x1F93/1; 0 on any failure.
std::uint32_t obdu_getNodeId(void);
tPlkError obdu_setNodeId(std::uint32_t nodeId, tObdNodeIdType nodeIdType);

tPlkError obdu_isNumerical(std::uint32_t index, std::uint32_t subIndex, bool* pfEntryNumerical);
tPlkError obdu_getType(std::uint32_t index, std::uint32_t subIndex, tObdType* pType);
tPlkError obdu_getAccessType(std::uint32_t index, std::uint32_t subIndex, tObdAccess* pAccessType);
tPlkError obdu_searchVarEntry(std::uint32_t index, std::uint32_t subIndex, tObdVarEntry** ppVarEntry);

// SDO server accesses (one segment each).
tPlkError obdu_processWrite(tSdoObdConHdl* pSdoHdl);
tPlkError obdu_processRead(tSdoObdConHdl* pSdoHdl);

// Size of a type from the type table (0 for variable-size and unknown types).
tObdSize obdu_getTypeSize(tObdType type);
