// Static storage of the MN's object dictionary tables.
#include "stack/user/objdict.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "stack/user/objdictbuild.h"

// Each table has one slot beyond its object count for the terminator that objdict_endTable
// appends.
tObdEntry aObdTabGeneric_g[kObdNumGenericObjects + 1];
tObdEntry aObdTabManufacturer_g[kObdNumManufacturerObjects + 1];
tObdEntry aObdTabDevice_g[kObdNumDeviceObjects + 1];

namespace
{

constexpr std::size_t kGenericSubs = 560;
constexpr std::size_t kGenericData = 256 * 1024;
// Every device object takes exactly two sub-index entries, a constant count and one array entry,
// so twice the object count is an exact fit.
constexpr std::size_t kDeviceSubs = 2 * kObdNumDeviceObjects;
constexpr std::size_t kDeviceData = 832 * 1024;

tObdSubEntry aGenericSubs_l[kGenericSubs];
alignas(8) std::uint8_t aGenericData_l[kGenericData];
tObdSubEntry aDeviceSubs_l[kDeviceSubs];
alignas(8) std::uint8_t aDeviceData_l[kDeviceData];

// Builds one table: the pool starts with all counters at zero and maxEntries one above numObjects,
// and any count from the builder other than numObjects ends the program.
void buildOne(tObdEntry* pTable, std::size_t numObjects, tObdSubEntry* pSubs, std::size_t maxSubs,
              std::uint8_t* pData, std::size_t dataSize,
              std::size_t (*pfnBuild)(tObdTabPool*))
{
    tObdTabPool pool{pTable, numObjects + 1, 0, pSubs, maxSubs, 0, pData, dataSize, 0};
    if (pfnBuild(&pool) != numObjects)
    {
        std::fprintf(stderr, "object dictionary tables: object count differs\n");
        std::abort();
    }
}

} // namespace

void objdict_buildTables(void)
{
    // call_once makes concurrent first callers wait until all three tables are laid out; later
    // calls return without touching the current values.
    static std::once_flag built;
    std::call_once(built, [] {
        buildOne(aObdTabGeneric_g, kObdNumGenericObjects, aGenericSubs_l, kGenericSubs,
                 aGenericData_l, kGenericData, objdict_buildGeneric);
        // Without sub-index or data storage, the manufacturer builder can only write the
        // terminator.
        buildOne(aObdTabManufacturer_g, kObdNumManufacturerObjects, nullptr, 0, nullptr, 0,
                 objdict_buildManufacturer);
        buildOne(aObdTabDevice_g, kObdNumDeviceObjects, aDeviceSubs_l, kDeviceSubs,
                 aDeviceData_l, kDeviceData, objdict_buildDevice);
    });
}
