// The MN's static object dictionary tables.
//
// aObdTabGeneric_g (207 objects), aObdTabManufacturer_g (none) and
// aObdTabDevice_g (136 objects) are arrays of index entries closed by an entry
// with index 0xFFFF. They are laid out once, by objdict_buildTables(), before
// the stack uses them, and then live for the whole program: their current
// values survive a stack restart and are set up again by obdu_init().
#pragma once

#include <cstddef>

#include "stack/user/obdutypes.h"

struct tObdTabPool;

constexpr std::size_t kObdNumGenericObjects = 207;
constexpr std::size_t kObdNumManufacturerObjects = 0;
constexpr std::size_t kObdNumDeviceObjects = 136;

extern tObdEntry aObdTabGeneric_g[kObdNumGenericObjects + 1];
extern tObdEntry aObdTabManufacturer_g[kObdNumManufacturerObjects + 1];
extern tObdEntry aObdTabDevice_g[kObdNumDeviceObjects + 1];

// Lays the tables out on the first call; later calls do nothing. Thread-safe.
void objdict_buildTables(void);

// Describe one partition into a pool; return the number of objects.
std::size_t objdict_buildGeneric(tObdTabPool* pPool);
std::size_t objdict_buildManufacturer(tObdTabPool* pPool);
std::size_t objdict_buildDevice(tObdTabPool* pPool);
