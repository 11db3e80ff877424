// The MN's generic partition (0x1000 - 0x1FFF): communication objects of DS301.
#include "stack/user/objdict.h"
#include "stack/user/objdictbuild.h"

namespace
{

// kC entries are constant: reads give the default and no current storage is allocated; kRef marks
// entries that the owning module links by reference.
constexpr tObdAccess kR = kObdAccRead;
constexpr tObdAccess kRW = kObdAccRW;
constexpr tObdAccess kC = kObdAccConstRead;
constexpr tObdAccess kRef = kObdAccVar;

// Node lists therefore span array elements 1 .. 254 and get count 255.
constexpr std::uint32_t kNumNodes = 254;          // node IDs 1 .. 254
constexpr std::uint32_t kNumPdoChannels = 40;     // 0x1400 .. 0x1427 and alike
constexpr std::uint32_t kPdoMappingEntries = 254;

// An object whose sub-index 0 is a constant number of entries.
void beginRecord(tObdTabPool* pPool, std::uint32_t index, std::uint32_t numEntries)
{
    // The constant count in sub-index 0 must agree with the sub-indices the caller adds next, 1 ..
    // numEntries in order; the entry's count itself follows the last one added.
    objdict_beginObject(pPool, index);
    objdict_addValue(pPool, 0, kObdTypeUInt8, kC, numEntries);
}

void addSimple(tObdTabPool* pPool, std::uint32_t index, tObdType type, tObdAccess access,
               std::uint64_t defaultValue)
{
    // A single-value object with only sub-index 0; it has current storage unless access is
    // constant, as for 0x1F83.
    objdict_beginObject(pPool, index);
    objdict_addValue(pPool, 0, type, access, defaultValue);
}

// Per-node list: sub-index 0 is 254 (constant or writable), 1 .. 254 one element per node.
void addNodeListOf(tObdTabPool* pPool, std::uint32_t index, tObdAccess sub0Access, tObdType type,
                   tObdAccess access, const std::uint64_t* pDefault)
{
    objdict_beginObject(pPool, index);
    // With kRW, the count in sub-index 0 gets current storage and can be written; with kC it stays
    // at 254.
    objdict_addValue(pPool, 0, kObdTypeUInt8, sub0Access, kNumNodes);
    // A null pDefault leaves the array without a default, as for the by-reference lists 0x1C07 ..
    // 0x1C09.
    objdict_addArray(pPool, 1, kNumNodes, type, access, pDefault);
}

void addNodeList(tObdTabPool* pPool, std::uint32_t index, tObdAccess sub0Access, tObdType type,
                 tObdAccess access, std::uint64_t defaultValue)
{
    // Passing the address of the local is enough, because objdict_addArray copies the default into
    // the pool before returning.
    addNodeListOf(pPool, index, sub0Access, type, access, &defaultValue);
}

// DLL error counter: cumulative count, threshold count, threshold; linked by the error handler.
void addErrorCounter(tObdTabPool* pPool, std::uint32_t index, std::uint32_t threshold)
{
    beginRecord(pPool, index, 3);
    // All three are by reference: each current value is a tObdVarEntry rather than the number,
    // while the defaults, 0 or the threshold, stay in the pool.
    objdict_addValue(pPool, 1, kObdTypeUInt32, kRW | kRef, 0);
    objdict_addValue(pPool, 2, kObdTypeUInt32, kR | kRef, 0);
    objdict_addValue(pPool, 3, kObdTypeUInt32, kRW | kRef, threshold);
}

void addPdoCommParams(tObdTabPool* pPool, std::uint32_t firstIndex)
{
    for (std::uint32_t i = 0; i < kNumPdoChannels; ++i)
    {
        beginRecord(pPool, firstIndex + i, 2);
        // Sub-index 1 carries a range, so its default points at three UInt8 values 0, 0, 254; each
        // channel adds three sub-index entries.
        objdict_addRange(pPool, 1, kObdTypeUInt8, kRW, 0, 0, 254);   // node ID
        objdict_addValue(pPool, 2, kObdTypeUInt8, kRW, 0);           // mapping version
    }
}

void addPdoMappings(tObdTabPool* pPool, std::uint32_t firstIndex)
{
    // One default is shared by all 254 elements of every mapping; the local may go out of scope
    // because it is copied into the pool.
    const std::uint64_t zero = 0;
    for (std::uint32_t i = 0; i < kNumPdoChannels; ++i)
    {
        objdict_beginObject(pPool, firstIndex + i);
        // Unlike beginRecord, sub-index 0 here is writable with default 0, while the count still
        // ends at 255 through the array entry.
        objdict_addValue(pPool, 0, kObdTypeUInt8, kRW, 0);
        objdict_addArray(pPool, 1, kPdoMappingEntries, kObdTypeUInt64, kRW, &zero);
    }
}

void addIdentity(tObdTabPool* pPool)
{
    addSimple(pPool, 0x1000, kObdTypeUInt32, kR, 0);   // device type
    addSimple(pPool, 0x1001, kObdTypeUInt8, kR, 0);    // error register
    addSimple(pPool, 0x1006, kObdTypeUInt32, kRW, 0);  // cycle length, us
    objdict_beginObject(pPool, 0x1008);
    // Each identity string has a 32-byte buffer; its default is copied, zero-padded, into a second
    // 32-byte block.
    objdict_addString(pPool, 0, kObdTypeVString, kR, 32, "Quarvel MN device");
    objdict_beginObject(pPool, 0x1009);
    objdict_addString(pPool, 0, kObdTypeVString, kR, 32, "1.00");
    objdict_beginObject(pPool, 0x100A);
    objdict_addString(pPool, 0, kObdTypeVString, kR, 32, "PLK V1.0.0");

    beginRecord(pPool, 0x1018, 4);                      // vendor, product, revision, serial
    objdict_addValue(pPool, 1, kObdTypeUInt32, kR, 0);
    objdict_addValue(pPool, 2, kObdTypeUInt32, kR, 0);
    objdict_addValue(pPool, 3, kObdTypeUInt32, kR, 0x00020007);
    objdict_addValue(pPool, 4, kObdTypeUInt32, kR, 0);

    beginRecord(pPool, 0x1020, 2);                      // configuration date and time
    objdict_addValue(pPool, 1, kObdTypeUInt32, kRW, 0);
    objdict_addValue(pPool, 2, kObdTypeUInt32, kRW, 0);

    beginRecord(pPool, 0x1030, 9);                      // interface group
    objdict_addRange(pPool, 1, kObdTypeUInt16, kR, 1, 1, 10);
    objdict_addString(pPool, 2, kObdTypeVString, kR, 32, "Interface 1");
    objdict_addValue(pPool, 3, kObdTypeUInt8, kR, 6);
    objdict_addValue(pPool, 4, kObdTypeUInt16, kR, 1518);
    // An OCTET_STRING of 6 bytes with no default, so pDefString stays null.
    objdict_addString(pPool, 5, kObdTypeOString, kR, 6, nullptr);
    objdict_addString(pPool, 6, kObdTypeVString, kR, 32, "Interface 1");
    objdict_addRange(pPool, 7, kObdTypeUInt8, kR, 1, 0, 1);
    objdict_addRange(pPool, 8, kObdTypeUInt8, kRW, 1, 0, 1);
    objdict_addValue(pPool, 9, kObdTypeBool, kRW, 1);

    objdict_beginObject(pPool, 0x1300);                 // SDO sequence-layer timeout, ms
    // A single range value: default 15000, minimum 100, maximum the full UInt32 range.
    objdict_addRange(pPool, 0, kObdTypeUInt32, kRW, 15000, 100, 0xFFFFFFFF);
}

void addDllObjects(tObdTabPool* pPool)
{
    // The counters differ only in their threshold default: 15 for 0x1C00 and 0x1C0F, 0 for the
    // rest.
    addErrorCounter(pPool, 0x1C00, 15);                 // MN CRC error
    addErrorCounter(pPool, 0x1C02, 0);                  // MN cycle time exceeded
    // Per-node counterparts of the record counters: constant count, by-reference elements, no
    // default.
    addNodeListOf(pPool, 0x1C07, kC, kObdTypeUInt32, kRW | kRef, nullptr);   // loss of PRes, cumulative
    addNodeListOf(pPool, 0x1C08, kC, kObdTypeUInt32, kR | kRef, nullptr);   // threshold count
    addNodeListOf(pPool, 0x1C09, kC, kObdTypeUInt32, kRW | kRef, nullptr);   // threshold
    addErrorCounter(pPool, 0x1C0B, 0);                  // CN loss of SoC
    addErrorCounter(pPool, 0x1C0D, 0);                  // CN loss of PReq
    addErrorCounter(pPool, 0x1C0F, 15);                 // CN CRC error
    addSimple(pPool, 0x1C12, kObdTypeUInt32, kRW, 1);
    addSimple(pPool, 0x1C14, kObdTypeUInt32, kRW, 100000);   // loss-of-frame tolerance, ns
    // Read-only arrays still get current storage, because objdict_addArray allocates elements
    // regardless of access.
    addNodeList(pPool, 0x1C16, kC, kObdTypeUInt32, kR, 0);
    addNodeList(pPool, 0x1C17, kC, kObdTypeUInt32, kRW, 15);

    beginRecord(pPool, 0x1E40, 5);                      // IP group
    objdict_addValue(pPool, 1, kObdTypeUInt16, kR, 1);
    objdict_addValue(pPool, 2, kObdTypeUInt32, kR, 0xC0A86401);
    objdict_addValue(pPool, 3, kObdTypeUInt32, kR, 0xFFFFFF00);
    objdict_addValue(pPool, 4, kObdTypeUInt16, kR, 50000);
    objdict_addValue(pPool, 5, kObdTypeUInt32, kRW, 0xC0A864FE);   // default gateway

    beginRecord(pPool, 0x1E4A, 3);
    objdict_addValue(pPool, 1, kObdTypeBool, kRW, 0);
    objdict_addValue(pPool, 2, kObdTypeUInt16, kRW, 0x40);
    objdict_addValue(pPool, 3, kObdTypeUInt32, kR, 0);
}

void addNmtObjects(tObdTabPool* pPool)
{
    objdict_beginObject(pPool, 0x1F22);                 // concise configuration per node
    objdict_addValue(pPool, 0, kObdTypeUInt8, kC, kNumNodes);
    // 254 by-reference DOMAIN elements without a default take 254 × 24 = 6096 bytes of current
    // storage.
    objdict_addArray(pPool, 1, kNumNodes, kObdTypeDomain, kRW | kRef, nullptr);
    addNodeList(pPool, 0x1F26, kC, kObdTypeUInt32, kRW, 0);      // expected configuration date
    addNodeList(pPool, 0x1F27, kC, kObdTypeUInt32, kRW, 0);      // expected configuration time

    addSimple(pPool, 0x1F80, kObdTypeUInt32, kRW, 0x00000800);   // NMT start-up
    // Node assignment and expected device types have a writable count in sub-index 0.
    addNodeList(pPool, 0x1F81, kRW, kObdTypeUInt32, kRW, 0);     // node assignment
    addSimple(pPool, 0x1F82, kObdTypeUInt32, kR, 0x00000367);    // feature flags
    // Constant: the builder allocates no current value, only the default.
    addSimple(pPool, 0x1F83, kObdTypeUInt8, kC, 0x20);           // POWERLINK version
    addNodeList(pPool, 0x1F84, kRW, kObdTypeUInt32, kRW, 0);     // expected device types

    beginRecord(pPool, 0x1F89, 5);                                // boot timers, us
    objdict_addValue(pPool, 1, kObdTypeUInt32, kRW, 1000000);
    objdict_addValue(pPool, 2, kObdTypeUInt32, kRW, 500000);
    objdict_addValue(pPool, 3, kObdTypeUInt32, kRW, 500000);
    objdict_addValue(pPool, 4, kObdTypeUInt32, kRW, 5000000);
    objdict_addValue(pPool, 5, kObdTypeUInt32, kRW, 500000);

    beginRecord(pPool, 0x1F8A, 2);                                // MN timeouts, ns
    objdict_addValue(pPool, 1, kObdTypeUInt32, kRW, 1000);
    objdict_addRange(pPool, 2, kObdTypeUInt32, kRW, 100000, 250, 0xFFFFFFFF);

    addNodeList(pPool, 0x1F8B, kRW, kObdTypeUInt16, kRW, 36);    // PReq payload limits
    addSimple(pPool, 0x1F8C, kObdTypeUInt8, kR, 0x1C);           // own NMT state
    addNodeList(pPool, 0x1F8D, kRW, kObdTypeUInt16, kRW, 36);    // PRes payload limits
    addNodeList(pPool, 0x1F8E, kC, kObdTypeUInt8, kR, 0x1C);     // current node states
    addNodeList(pPool, 0x1F8F, kC, kObdTypeUInt8, kR, 0x1C);     // expected node states
    addNodeList(pPool, 0x1F92, kRW, kObdTypeUInt32, kRW, 25000); // PRes timeouts, ns

    beginRecord(pPool, 0x1F93, 2);                                // own node ID
    objdict_addValue(pPool, 1, kObdTypeUInt8, kR, 0);
    objdict_addValue(pPool, 2, kObdTypeBool, kR, 0);

    beginRecord(pPool, 0x1F98, 9);                                // cycle timing
    objdict_addValue(pPool, 1, kObdTypeUInt16, kR, 0);
    objdict_addValue(pPool, 2, kObdTypeUInt16, kR, 0);
    objdict_addValue(pPool, 3, kObdTypeUInt32, kR, 0);
    objdict_addValue(pPool, 4, kObdTypeUInt16, kRW, 36);
    objdict_addValue(pPool, 5, kObdTypeUInt16, kRW, 36);
    objdict_addValue(pPool, 6, kObdTypeUInt32, kR, 0);
    objdict_addValue(pPool, 7, kObdTypeUInt8, kRW, 0);
    // Here the default equals the minimum: 300 within 300 .. 1500.
    objdict_addRange(pPool, 8, kObdTypeUInt16, kRW, 300, 300, 1500);
    objdict_addRange(pPool, 9, kObdTypeUInt16, kRW, 2, 0, 1000);

    addSimple(pPool, 0x1F99, kObdTypeUInt32, kRW, 5000000);
    objdict_beginObject(pPool, 0x1F9A);                           // host name
    // The host name buffer is 34 bytes, larger than the 32 bytes of the identity strings.
    objdict_addString(pPool, 0, kObdTypeVString, kRW, 34, "");
    addNodeList(pPool, 0x1F9B, kRW, kObdTypeUInt8, kRW, 0);      // multiplexed cycle assignment
    addSimple(pPool, 0x1F9E, kObdTypeUInt8, kRW, 0xFF);          // NMT reset command

    beginRecord(pPool, 0x1F9F, 4);                                // NMT request
    objdict_addValue(pPool, 1, kObdTypeBool, kRW, 0);            // release
    objdict_addValue(pPool, 2, kObdTypeUInt8, kRW, 0xFF);        // command ID
    objdict_addValue(pPool, 3, kObdTypeUInt8, kRW, 0);           // target node
    // The command data is a by-reference DOMAIN, so sub-index 4 has no default and a tObdVarEntry
    // as its current value until a module links its buffer.
    objdict_addDomain(pPool, 4, kRW);                            // command data
}

} // namespace

// The call order sets the index order, which must stay ascending since the table is sorted; the
// calls add 207 objects, the number buildOne requires, and use 527 of the 560 sub-index entries
// that kGenericSubs offers.
std::size_t objdict_buildGeneric(tObdTabPool* pPool)
{
    addIdentity(pPool);
    addPdoCommParams(pPool, 0x1400);
    addPdoMappings(pPool, 0x1600);
    addPdoCommParams(pPool, 0x1800);
    addPdoMappings(pPool, 0x1A00);
    addDllObjects(pPool);
    addNmtObjects(pPool);
    return objdict_endTable(pPool);
}
