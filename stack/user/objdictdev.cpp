// The MN's manufacturer partition (empty) and device partition: the
// process-image objects the application links its PDO variables to.
#include "stack/user/objdict.h"
#include "stack/user/objdictbuild.h"

namespace
{

// Each process-image object's sub-index 0 holds this value as a constant, and its single array
// entry spans that many elements.
constexpr std::uint32_t kProcessImageElements = 252;   // sub-indices 1 .. 252

struct tProcessImageFamily
{
    std::uint32_t firstIndex;
    std::uint32_t numObjects;
    tObdType type;
    tObdAccess access;
};

// Both kinds are PDO-mappable and by reference, so each element uses its own storage until the
// application links a variable; only outputs accept writes.
constexpr tObdAccess kIn = kObdAccRead | kObdAccPdo | kObdAccVar;
constexpr tObdAccess kOut = kObdAccRW | kObdAccPdo | kObdAccVar;

// In ascending index order: inputs (read-only) first, then outputs.
const tProcessImageFamily aFamilies_l[] = {
    {0xA000, 16, kObdTypeInt8, kIn},
    {0xA040, 16, kObdTypeUInt8, kIn},
    {0xA0C0, 8, kObdTypeInt16, kIn},
    {0xA100, 8, kObdTypeUInt16, kIn},
    {0xA1C0, 4, kObdTypeInt32, kIn},
    {0xA200, 4, kObdTypeUInt32, kIn},
    {0xA240, 8, kObdTypeReal32, kIn},
    {0xA400, 2, kObdTypeInt64, kIn},
    {0xA440, 2, kObdTypeUInt64, kIn},
    {0xA480, 16, kObdTypeInt8, kOut},
    {0xA4C0, 16, kObdTypeUInt8, kOut},
    {0xA540, 8, kObdTypeInt16, kOut},
    {0xA580, 8, kObdTypeUInt16, kOut},
    {0xA640, 4, kObdTypeInt32, kOut},
    {0xA680, 4, kObdTypeUInt32, kOut},
    {0xA6C0, 8, kObdTypeReal32, kOut},
    {0xA880, 2, kObdTypeInt64, kOut},
    {0xA8C0, 2, kObdTypeUInt64, kOut},
};

} // namespace

// Only the terminator is written, so 0 objects are returned, matching kObdNumManufacturerObjects.
std::size_t objdict_buildManufacturer(tObdTabPool* pPool)
{
    return objdict_endTable(pPool);
}

std::size_t objdict_buildDevice(tObdTabPool* pPool)
{
    // Families, and the objects within one family, come in ascending index order, as the table
    // must be sorted; the counts sum to 68 per direction, 136 in all, which buildOne checks
    // against kObdNumDeviceObjects.
    for (const tProcessImageFamily& family : aFamilies_l)
    {
        for (std::uint32_t i = 0; i < family.numObjects; ++i)
        {
            objdict_beginObject(pPool, family.firstIndex + i);
            objdict_addValue(pPool, 0, kObdTypeUInt8, kObdAccConstRead, kProcessImageElements);
            // Every object uses two sub-index entries, the figure that kDeviceSubs is sized by.
            objdict_addArray(pPool, 1, kProcessImageElements, family.type, family.access, nullptr);
        }
    }
    return objdict_endTable(pPool);
}
