// Object dictionary: instance, lookup, value locations and the public functions.
#include "stack/user/obdu.h"

#include <cstring>

#include "stack/user/obduint.h"

namespace
{

// Partition bounds: 0x1000–0x1FFF generic, 0x2000–0x5FFF manufacturer, 0x6000–0xFFFE device.
constexpr std::uint32_t kObdGenericFirst = 0x1000;
constexpr std::uint32_t kObdGenericLast = 0x1FFF;
constexpr std::uint32_t kObdManufacturerLast = 0x5FFF;
constexpr std::uint32_t kObdDeviceLast = 0xFFFE;

constexpr unsigned kObdNumParts = 3;   // generic, manufacturer, device

struct tObdInstance
{
    // Table of each partition, in the order generic, manufacturer, device; each is searched by
    // binary search on index.
    tObdEntry* apPart[kObdNumParts];
    // Entry count of each table, counted up to the kObdTableEnd sentinel by obdu_init.
    std::uint32_t aNumEntries[kObdNumParts];
    // Set by obdu_init and cleared by obdu_exit; while null every OD event is accepted without a
    // call.
    tObdInitCb pfnCallback;
};

tObdInstance obdInstance_l;

tObdSize stringSize(const tObdLookup& lookup);
tObdSize domainSize(const tObdLookup& lookup);

// Size of each type, indexed by the type code; variable sizes come from a function.
struct tObdTypeInfo
{
    tObdSize size;
    tObdSize (*pfnSize)(const tObdLookup& lookup);
};

// Indexed directly by type code; where pfnSize is set, the size depends on the looked-up value and
// the fixed size is 0, so obdu_getTypeSize returns 0 for those types.
const tObdTypeInfo aTypeInfo_l[kObdTypeLast + 1] = {
    {0, nullptr},            // 0x00
    {1, nullptr},            // BOOLEAN
    {1, nullptr},            // INTEGER8
    {2, nullptr},            // INTEGER16
    {4, nullptr},            // INTEGER32
    {1, nullptr},            // UNSIGNED8
    {2, nullptr},            // UNSIGNED16
    {4, nullptr},            // UNSIGNED32
    {4, nullptr},            // REAL32
    {0, stringSize},         // VISIBLE_STRING
    {0, stringSize},         // OCTET_STRING
    {0, nullptr},            // UNICODE_STRING
    {6, nullptr},            // TIME_OF_DAY
    {6, nullptr},            // TIME_DIFFERENCE
    {0, nullptr},            // 0x0E
    {0, domainSize},         // DOMAIN
    {3, nullptr},            // INTEGER24
    {8, nullptr},            // REAL64
    {5, nullptr},            // INTEGER40
    {6, nullptr},            // INTEGER48
    {7, nullptr},            // INTEGER56
    {8, nullptr},            // INTEGER64
    {3, nullptr},            // UNSIGNED24
    {0, nullptr},            // 0x17
    {5, nullptr},            // UNSIGNED40
    {6, nullptr},            // UNSIGNED48
    {7, nullptr},            // UNSIGNED56
    {8, nullptr},            // UNSIGNED64
};

// Bytes between two elements of an array entry.
tObdSize elementStride(const tObdSubEntry* pSub)
{
    // Array elements are laid out by storage kind: variable entries and string records have their
    // own record sizes, numerical types use the type size.
    if ((pSub->access & kObdAccVar) != 0)
        return sizeof(tObdVarEntry);
    // Needed because obdu_getTypeSize gives 0 for string types, which would put every element at
    // the same address.
    if (obduint_isString(pSub->type))
        return sizeof(tObdString);
    return obdu_getTypeSize(pSub->type);
}

tObdSize stringSize(const tObdLookup& lookup)
{
    // Writable stored strings report the length held in their current record; constant and
    // variable ones, or those without current storage, fall back to the default's size, and else
    // 0.
    if ((lookup.pSub->access & (kObdAccConst | kObdAccVar)) == 0)
    {
        const auto* pString = static_cast<const tObdString*>(obduint_currentElem(lookup));
        if (pString != nullptr)
            return pString->size;
    }
    if (lookup.pSub->pDefault != nullptr)
        return static_cast<const tObdStringDef*>(lookup.pSub->pDefault)->size;
    return 0;
}

tObdSize domainSize(const tObdLookup& lookup)
{
    // Only variable entries carry a domain size; a domain without one reports 0.
    if ((lookup.pSub->access & kObdAccVar) == 0)
        return 0;
    const auto* pVarEntry = static_cast<const tObdVarEntry*>(obduint_currentElem(lookup));
    return (pVarEntry != nullptr) ? pVarEntry->size : 0;
}

// Partition of an index; kNumParts when outside every partition.
unsigned partOfIndex(std::uint32_t index)
{
    // Example: 0x2100 gives 1 (manufacturer), 0x6000 gives 2, 0x0FFF and 0xFFFF give kObdNumParts.
    if (index < kObdGenericFirst || index > kObdDeviceLast)
        return kObdNumParts;
    if (index <= kObdGenericLast)
        return 0;
    if (index <= kObdManufacturerLast)
        return 1;
    return 2;
}

tPlkError findSubEntry(tObdEntry* pEntry, std::uint32_t subIndex, tObdSubEntry** ppSub)
{
    const std::uint32_t count = pEntry->count;
    if (count == 0)
        return kErrorObdSubindexNotExist;

    // The physical entries end with the count or with an array entry.
    for (std::uint32_t i = 0; i < count; ++i)
    {
        tObdSubEntry* pSub = &pEntry->pSubIndex[i];
        if ((pSub->access & kObdAccArray) != 0)
        {
            // An array sub-entry stands for every sub-index from its own up to count - 1, e.g.
            // count 5 with an array at sub-index 1 covers 1 to 4, while 5 is not found.
            if (subIndex < count && subIndex >= pSub->subIndex)
            {
                *ppSub = pSub;
                return kErrorOk;
            }
            return kErrorObdSubindexNotExist;
        }
        if (pSub->subIndex == subIndex)
        {
            *ppSub = pSub;
            return kErrorOk;
        }
        // Early exit that relies on the sub-entries being in ascending sub-index order.
        if (subIndex < count && pSub->subIndex > subIndex)
            return kErrorObdSubindexNotExist;
    }
    return kErrorObdSubindexNotExist;
}

// A copy of the sub-index entry, found without the existence check.
tPlkError copySubEntry(std::uint32_t index, std::uint32_t subIndex, tObdSubEntry* pCopy)
{
    // Looks up the entry under the lock and returns a copy, so the caller reads type and access
    // after the lock is released.
    std::lock_guard<std::recursive_mutex> guard(obduint_mutex());
    tObdLookup lookup;
    const tPlkError ret = obduint_findEntry(index, subIndex, &lookup);
    if (ret == kErrorOk)
        *pCopy = *lookup.pSub;
    return ret;
}

} // namespace

// ---- internals shared with the other OD files --------------------------------

std::recursive_mutex& obduint_mutex(void)
{
    // Recursive because locked public functions call other locked ones, e.g. obdu_setNodeId holds
    // it while calling obdu_writeEntry.
    static std::recursive_mutex mutex;
    return mutex;
}

bool obduint_isString(tObdType type)
{
    return type == kObdTypeVString || type == kObdTypeOString;
}

bool obduint_isNumerical(tObdType type)
{
    return !obduint_isString(type) && type != kObdTypeDomain;
}

tObdEntry* obduint_partTable(std::uint32_t index)
{
    const unsigned part = partOfIndex(index);
    return (part < kObdNumParts) ? obdInstance_l.apPart[part] : nullptr;
}

tPlkError obduint_findEntry(std::uint32_t index, std::uint32_t subIndex, tObdLookup* pLookup)
{
    const unsigned part = partOfIndex(index);
    if (part >= kObdNumParts)
        return kErrorObdIllegalPart;
    tObdEntry* pTable = obdInstance_l.apPart[part];
    const std::uint32_t numEntries = obdInstance_l.aNumEntries[part];
    // A missing table or an empty one is reported as a missing index, not as an illegal partition.
    if (pTable == nullptr || numEntries == 0)
        return kErrorObdIndexNotExist;

    std::uint32_t low = 0;
    std::uint32_t high = numEntries - 1;
    tObdEntry* pEntry = nullptr;
    while (low <= high)
    {
        // Written as low + half the range so the sum cannot overflow.
        const std::uint32_t middle = low + (high - low) / 2;
        if (pTable[middle].index == index)
        {
            pEntry = &pTable[middle];
            break;
        }
        if (pTable[middle].index < index)
            low = middle + 1;
        else if (middle == 0)
            break;
        else
            high = middle - 1;
    }
    if (pEntry == nullptr)
        return kErrorObdIndexNotExist;

    tObdSubEntry* pSub = nullptr;
    const tPlkError ret = findSubEntry(pEntry, subIndex, &pSub);
    if (ret != kErrorOk)
        return ret;
    pLookup->pEntry = pEntry;
    pLookup->pSub = pSub;
    pLookup->subIndex = subIndex;
    return kErrorOk;
}

tPlkError obduint_lookup(std::uint32_t index, std::uint32_t subIndex, tObdLookup* pLookup)
{
    tPlkError ret = obduint_findEntry(index, subIndex, pLookup);
    if (ret != kErrorOk)
        return ret;
    // The OD callback can hide an existing entry; any error from its existence check becomes a
    // missing index.
    if (obduint_callback(*pLookup, kObdEvCheckExist, nullptr, nullptr) != kErrorOk)
        return kErrorObdIndexNotExist;
    return kErrorOk;
}

tPlkError obduint_callback(const tObdLookup& lookup, tObdEvent obdEvent, void* pArg,
                           std::uint32_t* pAbortCode)
{
    // Without a registered callback every event is accepted.
    if (obdInstance_l.pfnCallback == nullptr)
        return kErrorOk;
    tObdCbParam param{};
    param.obdEvent = obdEvent;
    param.index = lookup.pEntry->index;
    param.subIndex = lookup.subIndex;
    param.pArg = pArg;
    const tPlkError ret = obdInstance_l.pfnCallback(&param, lookup.pEntry->fCallback);
    // The abort code is passed on only when the callback failed and set a non-zero code, so a
    // caller's preset value otherwise stays.
    if (ret != kErrorOk && pAbortCode != nullptr && param.abortCode != 0)
        *pAbortCode = param.abortCode;
    return ret;
}

void* obduint_currentElem(const tObdLookup& lookup)
{
    const tObdSubEntry* pSub = lookup.pSub;
    if (pSub->pCurrent == nullptr)
        return nullptr;
    auto* pCurrent = static_cast<std::uint8_t*>(pSub->pCurrent);
    // Element address is base + (subIndex - first array sub-index) × stride, e.g. UNSIGNED16
    // elements starting at sub-index 1 put sub-index 3 at byte offset 2 × 2 = 4.
    if ((pSub->access & kObdAccArray) != 0)
        pCurrent += static_cast<std::size_t>(lookup.subIndex - pSub->subIndex) * elementStride(pSub);
    return pCurrent;
}

void* obduint_valuePtr(const tObdLookup& lookup)
{
    const tObdSubEntry* pSub = lookup.pSub;
    // Constant entries are read from their default; for strings that is the default text, not the
    // string record.
    if ((pSub->access & kObdAccConst) != 0)
    {
        if (pSub->pDefault == nullptr)
            return nullptr;
        if (obduint_isString(pSub->type))
            return const_cast<void*>(static_cast<const tObdStringDef*>(pSub->pDefault)->pDefString);
        return const_cast<void*>(pSub->pDefault);
    }
    void* pCurrent = obduint_currentElem(lookup);
    if (pCurrent == nullptr)
        return nullptr;
    // Variable entries point to their data, strings to their text buffer, other types to the
    // stored value itself.
    if ((pSub->access & kObdAccVar) != 0)
        return static_cast<tObdVarEntry*>(pCurrent)->pData;
    if (obduint_isString(pSub->type))
        return static_cast<tObdString*>(pCurrent)->pString;
    return pCurrent;
}

tObdSize obduint_objSize(const tObdLookup& lookup)
{
    const tObdType type = lookup.pSub->type;
    // Type codes beyond the table have no known size and give 0.
    if (type > kObdTypeLast)
        return 0;
    if (aTypeInfo_l[type].pfnSize != nullptr)
        return aTypeInfo_l[type].pfnSize(lookup);
    return aTypeInfo_l[type].size;
}

// ---- public functions ---------------------------------------------------------

tPlkError obdu_init(const tObdInitParam* pInitParam, tObdInitCb pfnCallback)
{
    // All three tables and the callback are required; no state changes on a refused call.
    if (pInitParam == nullptr || pInitParam->pGenericPart == nullptr ||
        pInitParam->pManufacturerPart == nullptr || pInitParam->pDevicePart == nullptr ||
        pfnCallback == nullptr)
        return kErrorApiInvalidParam;

    std::lock_guard<std::recursive_mutex> guard(obduint_mutex());
    tObdEntry* const apTable[kObdNumParts] = {pInitParam->pGenericPart,
                                              pInitParam->pManufacturerPart,
                                              pInitParam->pDevicePart};
    for (unsigned part = 0; part < kObdNumParts; ++part)
    {
        std::uint32_t numEntries = 0;
        // Each table must end with a kObdTableEnd sentinel entry, or counting runs past it.
        while (apTable[part][numEntries].index != kObdTableEnd)
            ++numEntries;
        obdInstance_l.apPart[part] = apTable[part];
        obdInstance_l.aNumEntries[part] = numEntries;
    }
    obdInstance_l.pfnCallback = pfnCallback;
    // Once the tables and callback are in place, every partition is initialised in one pass.
    return obdu_accessOdPart(kObdPartAll, kObdDirInit);
}

tPlkError obdu_exit(void)
{
    std::lock_guard<std::recursive_mutex> guard(obduint_mutex());
    // Only the callback is cleared; table pointers stay, so later lookups still work without OD
    // events.
    obdInstance_l.pfnCallback = nullptr;
    return kErrorOk;
}

tPlkError obdu_writeEntry(std::uint32_t index, std::uint32_t subIndex, const void* pSrcData,
                          tObdSize size)
{
    std::lock_guard<std::recursive_mutex> guard(obduint_mutex());
    return obduint_write(index, subIndex, pSrcData, size, false, nullptr);
}

tPlkError obdu_readEntry(std::uint32_t index, std::uint32_t subIndex, void* pDstData,
                         tObdSize* pSize)
{
    std::lock_guard<std::recursive_mutex> guard(obduint_mutex());
    return obduint_read(index, subIndex, pDstData, pSize, false, nullptr);
}

tPlkError obdu_writeEntryFromLe(std::uint32_t index, std::uint32_t subIndex,
                                const void* pSrcData, tObdSize size)
{
    std::lock_guard<std::recursive_mutex> guard(obduint_mutex());
    return obduint_write(index, subIndex, pSrcData, size, true, nullptr);
}

tPlkError obdu_readEntryToLe(std::uint32_t index, std::uint32_t subIndex, void* pDstData,
                             tObdSize* pSize)
{
    std::lock_guard<std::recursive_mutex> guard(obduint_mutex());
    return obduint_read(index, subIndex, pDstData, pSize, true, nullptr);
}

tPlkError obdu_defineVar(const tObdVarParam* pVarParam)
{
    if (pVarParam == nullptr)
        return kErrorApiInvalidParam;
    std::lock_guard<std::recursive_mutex> guard(obduint_mutex());

    tObdVarEntry* pVarEntry = nullptr;
    tPlkError ret = obdu_searchVarEntry(pVarParam->index, pVarParam->subIndex, &pVarEntry);
    if (ret != kErrorOk)
        return ret;
    tObdType type = kObdTypeDomain;
    // The result is not checked: if the type cannot be read, the type stays domain and the size
    // check below is skipped.
    obdu_getType(pVarParam->index, pVarParam->subIndex, &type);

    if ((pVarParam->validFlag & kObdVarValidSize) != 0)
    {
        // Domains accept any size; other types accept only their exact type size.
        if (type == kObdTypeDomain)
            pVarEntry->size = pVarParam->size;
        else if (pVarParam->size != obdu_getTypeSize(type))
            return kErrorObdValueLengthError;
    }
    if ((pVarParam->validFlag & kObdVarValidData) != 0)
    {
        // A null data pointer for a non-domain type points the entry back at its own inline
        // storage.
        if (pVarParam->pData == nullptr && type != kObdTypeDomain)
            obdu_initVarEntry(pVarEntry, type, obdu_getTypeSize(type));
        else
            pVarEntry->pData = pVarParam->pData;
    }
    return kErrorOk;
}

void* obdu_getObjectDataPtr(std::uint32_t index, std::uint32_t subIndex)
{
    std::lock_guard<std::recursive_mutex> guard(obduint_mutex());
    tObdLookup lookup;
    if (obduint_findEntry(index, subIndex, &lookup) != kErrorOk)
        return nullptr;
    return obduint_valuePtr(lookup);
}

void obdu_initVarEntry(tObdVarEntry* pVarEntry, tObdType type, tObdSize size)
{
    if (pVarEntry == nullptr)
        return;
    if (type == kObdTypeDomain)
    {
        pVarEntry->pData = nullptr;
        pVarEntry->size = 0;
        return;
    }
    pVarEntry->pData = pVarEntry->aOwnData;
    // Inline storage holds at most kObdVarEntryOwnSize bytes, so larger type sizes are cut to
    // that.
    pVarEntry->size = (size < kObdVarEntryOwnSize) ? size : kObdVarEntryOwnSize;
}

tObdSize obdu_getDataSize(std::uint32_t index, std::uint32_t subIndex)
{
    std::lock_guard<std::recursive_mutex> guard(obduint_mutex());
    tObdLookup lookup;
    if (obduint_findEntry(index, subIndex, &lookup) != kErrorOk)
        return 0;
    tObdSize size = obduint_objSize(lookup);
    if (lookup.pSub->type == kObdTypeVString)
    {
        const void* pValue = obduint_valuePtr(lookup);
        // A visible string reports its text length up to the stored size, e.g. size 10 holding
        // "abc" followed by a zero byte gives 3.
        size = (pValue != nullptr) ? static_cast<tObdSize>(strnlen(static_cast<const char*>(pValue), size)) : 0;
    }
    return size;
}

std::uint32_t obdu_getNodeId(void)
{
    std::uint8_t nodeId = 0;
    tObdSize size = sizeof(nodeId);
    // A failed read gives 0, which obdu_setNodeId never stores.
    if (obdu_readEntry(0x1F93, 1, &nodeId, &size) != kErrorOk)
        return 0;
    return nodeId;
}

tPlkError obdu_setNodeId(std::uint32_t nodeId, tObdNodeIdType nodeIdType)
{
    if (nodeId == 0)
        return kErrorInvalidNodeId;
    std::lock_guard<std::recursive_mutex> guard(obduint_mutex());
    // Only the low byte is stored, so values above 255 are cut.
    const std::uint8_t nodeIdByte = static_cast<std::uint8_t>(nodeId);
    tPlkError ret = obdu_writeEntry(0x1F93, 1, &nodeIdByte, sizeof(nodeIdByte));
    if (ret != kErrorOk)
        return ret;
    // The second sub-index records whether the ID came from hardware: 1 for kObdNodeIdHardware,
    // else 0.
    const std::uint8_t fHardware = (nodeIdType == kObdNodeIdHardware) ? 1 : 0;
    return obdu_writeEntry(0x1F93, 2, &fHardware, sizeof(fHardware));
}

tPlkError obdu_isNumerical(std::uint32_t index, std::uint32_t subIndex, bool* pfEntryNumerical)
{
    if (pfEntryNumerical == nullptr)
        return kErrorApiInvalidParam;
    tObdType type = 0;
    const tPlkError ret = obdu_getType(index, subIndex, &type);
    if (ret != kErrorOk)
        return ret;
    *pfEntryNumerical = obduint_isNumerical(type);
    return kErrorOk;
}

tPlkError obdu_getType(std::uint32_t index, std::uint32_t subIndex, tObdType* pType)
{
    if (pType == nullptr)
        return kErrorApiInvalidParam;
    tObdSubEntry sub;
    // Uses the lookup without the existence callback, so type and access can be read even for
    // entries the callback hides.
    const tPlkError ret = copySubEntry(index, subIndex, &sub);
    if (ret == kErrorOk)
        *pType = sub.type;
    return ret;
}

tPlkError obdu_getAccessType(std::uint32_t index, std::uint32_t subIndex, tObdAccess* pAccessType)
{
    if (pAccessType == nullptr)
        return kErrorApiInvalidParam;
    tObdSubEntry sub;
    const tPlkError ret = copySubEntry(index, subIndex, &sub);
    if (ret == kErrorOk)
        *pAccessType = sub.access;
    return ret;
}

tPlkError obdu_searchVarEntry(std::uint32_t index, std::uint32_t subIndex, tObdVarEntry** ppVarEntry)
{
    if (ppVarEntry == nullptr)
        return kErrorApiInvalidParam;
    std::lock_guard<std::recursive_mutex> guard(obduint_mutex());
    tObdLookup lookup;
    const tPlkError ret = obduint_lookup(index, subIndex, &lookup);
    if (ret != kErrorOk)
        return ret;
    // Only variable entries that have current storage give a record; for array entries it is the
    // element at the requested sub-index.
    if ((lookup.pSub->access & kObdAccVar) == 0 || lookup.pSub->pCurrent == nullptr)
        return kErrorObdVarEntryNotExist;
    *ppVarEntry = static_cast<tObdVarEntry*>(obduint_currentElem(lookup));
    return kErrorOk;
}

tObdSize obdu_getTypeSize(tObdType type)
{
    // Variable-size types report 0 here; their real size needs a lookup through obduint_objSize.
    return (type <= kObdTypeLast) ? aTypeInfo_l[type].size : 0;
}
