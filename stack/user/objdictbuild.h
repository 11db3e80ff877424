// Builder of the static object dictionary tables.
//
// The MN's tables hold families of alike objects (40 PDO channels of each
// kind, per-node lists, process-image objects), so they are described object
// by object in code and laid out once into static storage before the stack
// first uses them. Every sub-index entry added after another lies right
// behind it; an object's entries therefore end with its count or with its
// array entry, which is what the lookup relies on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stack/user/obdutypes.h"

// Static storage one table is built into.
struct tObdTabPool
{
    tObdEntry* pEntries;
    std::size_t maxEntries;        // including the terminator
    std::size_t numEntries;
    tObdSubEntry* pSubs;
    std::size_t maxSubs;
    std::size_t numSubs;
    std::uint8_t* pData;           // defaults, current values, strings
    std::size_t dataSize;
    std::size_t dataUsed;
};

void objdict_beginObject(tObdTabPool* pPool, std::uint32_t index);

// A value with a default (stored in the type's size, host order). Constant
// entries get no current value.
void objdict_addValue(tObdTabPool* pPool, std::uint32_t subIndex, tObdType type,
                      tObdAccess access, std::uint64_t defaultValue);
// A value with default, minimum and maximum.
void objdict_addRange(tObdTabPool* pPool, std::uint32_t subIndex, tObdType type,
                      tObdAccess access, std::uint64_t defaultValue, std::uint64_t minValue,
                      std::uint64_t maxValue);
// A VISIBLE_STRING or OCTET_STRING of a maximum size; pDefault may be null.
void objdict_addString(tObdTabPool* pPool, std::uint32_t subIndex, tObdType type,
                       tObdAccess access, tObdSize maxSize, const char* pDefault);
// A by-reference DOMAIN without default.
void objdict_addDomain(tObdTabPool* pPool, std::uint32_t subIndex, tObdAccess access);
// An array entry for sub-indices firstSub .. lastSub; pDefault null: none.
void objdict_addArray(tObdTabPool* pPool, std::uint32_t firstSub, std::uint32_t lastSub,
                      tObdType type, tObdAccess access, const std::uint64_t* pDefault);

// Closes the table with its terminator; returns the number of objects.
std::size_t objdict_endTable(tObdTabPool* pPool);
