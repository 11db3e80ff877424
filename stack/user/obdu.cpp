// Object dictionary: lookup, host-order and little-endian read and write.
#include "stack/user/obdu.h"

#include <cstring>

#include "stack/kernel/ami.h"
#include "stack/user/obduint.h"

namespace
{

constexpr std::uint32_t kObdGenericFirst = 0x1000;
constexpr std::uint32_t kObdGenericLast = 0x1FFF;
constexpr std::uint32_t kObdManufacturerLast = 0x5FFF;
constexpr std::uint32_t kObdDeviceLast = 0xFFFE;

constexpr unsigned kObdNumParts = 3;   // generic, manufacturer, device

struct tObdInstance
{
    tObdEntry* apPart[kObdNumParts];
    std::uint32_t aNumEntries[kObdNumParts];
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
    if ((pSub->access & kObdAccVar) != 0)
        return sizeof(tObdVarEntry);
    if (obduint_isString(pSub->type))
        return sizeof(tObdString);
    return obdu_getTypeSize(pSub->type);
}

tObdSize stringSize(const tObdLookup& lookup)
{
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
    if ((lookup.pSub->access & kObdAccVar) == 0)
        return 0;
    const auto* pVarEntry = static_cast<const tObdVarEntry*>(obduint_currentElem(lookup));
    return (pVarEntry != nullptr) ? pVarEntry->size : 0;
}

// Partition of an index; kNumParts when outside every partition.
unsigned partOfIndex(std::uint32_t index)
{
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
        if (subIndex < count && pSub->subIndex > subIndex)
            return kErrorObdSubindexNotExist;
    }
    return kErrorObdSubindexNotExist;
}

// Little-endian <-> host conversion of one numerical value.
void convertFromLe(tObdType type, const void* pLe, void* pHost, tObdSize size)
{
    if (type == kObdTypeTimeOfDay || type == kObdTypeTimeDiff)
    {
        tTimeOfDay time;
        ami_getTimeOfDay(pLe, &time);
        std::memcpy(pHost, &time.msec, 4);
        std::memcpy(static_cast<std::uint8_t*>(pHost) + 4, &time.days, 2);
        return;
    }
    switch (size)
    {
        case 2: { std::uint16_t v = ami_getUint16Le(pLe); std::memcpy(pHost, &v, 2); break; }
        case 3: { std::uint32_t v = ami_getUint24Le(pLe); std::memcpy(pHost, &v, 3); break; }
        case 4: { std::uint32_t v = ami_getUint32Le(pLe); std::memcpy(pHost, &v, 4); break; }
        case 5: { std::uint64_t v = ami_getUint40Le(pLe); std::memcpy(pHost, &v, 5); break; }
        case 6: { std::uint64_t v = ami_getUint48Le(pLe); std::memcpy(pHost, &v, 6); break; }
        case 7: { std::uint64_t v = ami_getUint56Le(pLe); std::memcpy(pHost, &v, 7); break; }
        case 8: { std::uint64_t v = ami_getUint64Le(pLe); std::memcpy(pHost, &v, 8); break; }
        default: std::memcpy(pHost, pLe, size); break;
    }
}

void convertToLe(tObdType type, const void* pHost, void* pLe, tObdSize size)
{
    if (type == kObdTypeTimeOfDay || type == kObdTypeTimeDiff)
    {
        tTimeOfDay time;
        std::memcpy(&time.msec, pHost, 4);
        std::memcpy(&time.days, static_cast<const std::uint8_t*>(pHost) + 4, 2);
        ami_setTimeOfDay(pLe, &time);
        return;
    }
    std::uint64_t v = 0;
    if (size <= sizeof(v))
        std::memcpy(&v, pHost, size);   // the host value is the low bytes
    switch (size)
    {
        case 2: ami_setUint16Le(pLe, static_cast<std::uint16_t>(v)); break;
        case 3: ami_setUint24Le(pLe, static_cast<std::uint32_t>(v)); break;
        case 4: ami_setUint32Le(pLe, static_cast<std::uint32_t>(v)); break;
        case 5: ami_setUint40Le(pLe, v); break;
        case 6: ami_setUint48Le(pLe, v); break;
        case 7: ami_setUint56Le(pLe, v); break;
        case 8: ami_setUint64Le(pLe, v); break;
        default: std::memcpy(pLe, pHost, size); break;
    }
}

template <typename T>
T loadValue(const void* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

// A 5- to 8-byte host value as 64-bit number, signed ones sign-extended.
std::int64_t loadWideSigned(const void* p, tObdSize size)
{
    std::uint64_t v = 0;
    std::memcpy(&v, p, size);
    const unsigned shift = 64 - 8 * size;
    return static_cast<std::int64_t>(v << shift) >> shift;
}

std::uint64_t loadWideUnsigned(const void* p, tObdSize size)
{
    std::uint64_t v = 0;
    std::memcpy(&v, p, size);
    return v;
}

// -1 below, 1 above, 0 inside [min, max], compared as T.
template <typename T>
int compareRange(const void* pValue, const void* pMin, const void* pMax)
{
    const T value = loadValue<T>(pValue);
    if (value < loadValue<T>(pMin))
        return -1;
    if (value > loadValue<T>(pMax))
        return 1;
    return 0;
}

template <typename T>
int compareWide(T (*pfnLoad)(const void*, tObdSize), const void* pValue, const void* pMin,
                const void* pMax, tObdSize size)
{
    const T value = pfnLoad(pValue, size);
    if (value < pfnLoad(pMin, size))
        return -1;
    if (value > pfnLoad(pMax, size))
        return 1;
    return 0;
}

tPlkError checkRange(const tObdSubEntry* pSub, const void* pValue)
{
    const tObdSize size = obdu_getTypeSize(pSub->type);
    const auto* pMin = static_cast<const std::uint8_t*>(pSub->pDefault) + size;
    const auto* pMax = pMin + size;
    int cmp = 0;
    switch (pSub->type)
    {
        case kObdTypeInt8: cmp = compareRange<std::int8_t>(pValue, pMin, pMax); break;
        case kObdTypeInt16: cmp = compareRange<std::int16_t>(pValue, pMin, pMax); break;
        case kObdTypeInt32: cmp = compareRange<std::int32_t>(pValue, pMin, pMax); break;
        case kObdTypeUInt8: cmp = compareRange<std::uint8_t>(pValue, pMin, pMax); break;
        case kObdTypeUInt16: cmp = compareRange<std::uint16_t>(pValue, pMin, pMax); break;
        case kObdTypeUInt32: cmp = compareRange<std::uint32_t>(pValue, pMin, pMax); break;
        case kObdTypeReal32: cmp = compareRange<float>(pValue, pMin, pMax); break;
        case kObdTypeReal64: cmp = compareRange<double>(pValue, pMin, pMax); break;
        case kObdTypeInt40:
        case kObdTypeInt48:
        case kObdTypeInt56:
        case kObdTypeInt64:
            cmp = compareWide(loadWideSigned, pValue, pMin, pMax, size);
            break;
        case kObdTypeUInt40:
        case kObdTypeUInt48:
        case kObdTypeUInt56:
        case kObdTypeUInt64:
            cmp = compareWide(loadWideUnsigned, pValue, pMin, pMax, size);
            break;
        case kObdTypeTimeOfDay:
        case kObdTypeTimeDiff:
            return kErrorOk;
        default:
            return kErrorObdUnknownObjectType;
    }
    if (cmp < 0)
        return kErrorObdValueTooLow;
    if (cmp > 0)
        return kErrorObdValueTooHigh;
    return kErrorOk;
}

} // namespace

// ---- internals shared with the other OD files --------------------------------

std::recursive_mutex& obduint_mutex(void)
{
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
    if (pTable == nullptr || numEntries == 0)
        return kErrorObdIndexNotExist;

    std::uint32_t low = 0;
    std::uint32_t high = numEntries - 1;
    tObdEntry* pEntry = nullptr;
    while (low <= high)
    {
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
    if (obduint_callback(*pLookup, kObdEvCheckExist, nullptr, nullptr) != kErrorOk)
        return kErrorObdIndexNotExist;
    return kErrorOk;
}

tPlkError obduint_callback(const tObdLookup& lookup, tObdEvent obdEvent, void* pArg,
                           std::uint32_t* pAbortCode)
{
    if (obdInstance_l.pfnCallback == nullptr)
        return kErrorOk;
    tObdCbParam param{};
    param.obdEvent = obdEvent;
    param.index = lookup.pEntry->index;
    param.subIndex = lookup.subIndex;
    param.pArg = pArg;
    const tPlkError ret = obdInstance_l.pfnCallback(&param, lookup.pEntry->fCallback);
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
    if ((pSub->access & kObdAccArray) != 0)
        pCurrent += static_cast<std::size_t>(lookup.subIndex - pSub->subIndex) * elementStride(pSub);
    return pCurrent;
}

void* obduint_valuePtr(const tObdLookup& lookup)
{
    const tObdSubEntry* pSub = lookup.pSub;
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
    if ((pSub->access & kObdAccVar) != 0)
        return static_cast<tObdVarEntry*>(pCurrent)->pData;
    if (obduint_isString(pSub->type))
        return static_cast<tObdString*>(pCurrent)->pString;
    return pCurrent;
}

tObdSize obduint_objSize(const tObdLookup& lookup)
{
    const tObdType type = lookup.pSub->type;
    if (type > kObdTypeLast)
        return 0;
    if (aTypeInfo_l[type].pfnSize != nullptr)
        return aTypeInfo_l[type].pfnSize(lookup);
    return aTypeInfo_l[type].size;
}

tPlkError obduint_prepareStringDomain(const tObdLookup& lookup, tObdSize requestedSize,
                                      tObdSize* pObjSize, std::uint32_t* pAbortCode)
{
    const tObdSubEntry* pSub = lookup.pSub;
    tObdVStringDomain arg{};
    arg.downloadSize = requestedSize;
    arg.objSize = obduint_objSize(lookup);
    arg.pData = obduint_valuePtr(lookup);
    tPlkError ret = obduint_callback(lookup, kObdEvWrStringDomain, &arg, pAbortCode);
    if (ret != kErrorOk)
        return ret;

    if (pSub->type == kObdTypeDomain)
    {
        if ((pSub->access & kObdAccVar) == 0)
            return kErrorObdVarEntryNotExist;
        auto* pVarEntry = static_cast<tObdVarEntry*>(obduint_currentElem(lookup));
        if (pVarEntry == nullptr)
            return kErrorObdVarEntryNotExist;
        pVarEntry->pData = arg.pData;
        pVarEntry->size = arg.objSize;
    }
    else if ((pSub->access & kObdAccVar) == 0)
    {
        auto* pString = static_cast<tObdString*>(obduint_currentElem(lookup));
        if (pString != nullptr)
        {
            pString->pString = arg.pData;
            pString->size = arg.objSize;
        }
    }
    *pObjSize = arg.objSize;
    return kErrorOk;
}

tPlkError obduint_write(std::uint32_t index, std::uint32_t subIndex, const void* pSrcData,
                        tObdSize size, bool fFromLe, std::uint32_t* pAbortCode)
{
    if (pSrcData == nullptr && size != 0)
        return kErrorApiInvalidParam;

    tObdLookup lookup;
    tPlkError ret = obduint_lookup(index, subIndex, &lookup);
    if (ret != kErrorOk)
        return ret;
    const tObdSubEntry* pSub = lookup.pSub;
    const tObdType type = pSub->type;
    if ((pSub->access & kObdAccConst) != 0)
        return kErrorObdWriteViolation;

    tObdSize objSize = obdu_getTypeSize(type);
    const bool fString = obduint_isString(type);
    if (fString || type == kObdTypeDomain)
    {
        // A VISIBLE_STRING needs room for its terminator.
        const tObdSize requested = (type == kObdTypeVString) ? size + 1 : size;
        ret = obduint_prepareStringDomain(lookup, requested, &objSize, pAbortCode);
        if (ret != kErrorOk)
            return ret;
    }

    void* pDst = obduint_valuePtr(lookup);
    if (pDst == nullptr)
        return kErrorObdAccessViolation;

    ret = obduint_callback(lookup, kObdEvCheckSize, &objSize, pAbortCode);
    if (ret != kErrorOk)
        return ret;
    if (size > objSize)
        return kErrorObdValueLengthError;

    tObdSize copySize = size;
    if (type == kObdTypeVString)
    {
        if (size > 0 && static_cast<const std::uint8_t*>(pSrcData)[size - 1] == 0)
            copySize = size - 1;
        else if (size >= objSize)
            return kErrorObdValueLengthError;
    }
    else if (!fString && type != kObdTypeDomain && size != obdu_getTypeSize(type))
    {
        return kErrorObdValueLengthError;
    }

    // Numerical values are checked and handed on in host order.
    alignas(8) std::uint8_t aHostValue[8];
    const void* pData = pSrcData;
    if (fFromLe && obduint_isNumerical(type) && size <= sizeof(aHostValue))
    {
        convertFromLe(type, pSrcData, aHostValue, size);
        pData = aHostValue;
    }

    if ((pSub->access & kObdAccRange) != 0)
    {
        if (pSub->pDefault == nullptr)
            return kErrorObdUnknownObjectType;
        ret = checkRange(pSub, pData);
        if (ret != kErrorOk)
            return ret;
    }

    ret = obduint_callback(lookup, kObdEvPreWrite, const_cast<void*>(pData), pAbortCode);
    if (ret != kErrorOk)
        return ret;

    if (copySize > 0)
        std::memmove(pDst, pData, copySize);
    if (type == kObdTypeVString)
        static_cast<std::uint8_t*>(pDst)[copySize] = 0;

    return obduint_callback(lookup, kObdEvPostWrite, pDst, pAbortCode);
}

tPlkError obduint_read(std::uint32_t index, std::uint32_t subIndex, void* pDstData,
                       tObdSize* pSize, bool fToLe, std::uint32_t* pAbortCode)
{
    if (pDstData == nullptr || pSize == nullptr)
        return kErrorApiInvalidParam;

    tObdLookup lookup;
    tPlkError ret = obduint_lookup(index, subIndex, &lookup);
    if (ret != kErrorOk)
        return ret;
    const tObdType type = lookup.pSub->type;

    void* pSrc = obduint_valuePtr(lookup);
    if (pSrc == nullptr)
        return kErrorObdReadViolation;

    ret = obduint_callback(lookup, kObdEvPreRead, pSrc, pAbortCode);
    if (ret != kErrorOk)
        return ret;

    tObdSize size = obduint_objSize(lookup);
    if (type == kObdTypeVString)
        size = static_cast<tObdSize>(strnlen(static_cast<const char*>(pSrc), size));
    if (*pSize < size)
        return kErrorObdValueLengthError;

    if (fToLe && obduint_isNumerical(type))
        convertToLe(type, pSrc, pDstData, size);
    else if (size > 0)
        std::memmove(pDstData, pSrc, size);

    if (type == kObdTypeVString && *pSize > size)
    {
        static_cast<std::uint8_t*>(pDstData)[size] = 0;
        ++size;
    }
    *pSize = size;

    return obduint_callback(lookup, kObdEvPostRead, pDstData, pAbortCode);
}

// ---- public functions ---------------------------------------------------------

tPlkError obdu_init(const tObdInitParam* pInitParam, tObdInitCb pfnCallback)
{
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
        while (apTable[part][numEntries].index != kObdTableEnd)
            ++numEntries;
        obdInstance_l.apPart[part] = apTable[part];
        obdInstance_l.aNumEntries[part] = numEntries;
    }
    obdInstance_l.pfnCallback = pfnCallback;
    return obdu_accessOdPart(kObdPartAll, kObdDirInit);
}

tPlkError obdu_exit(void)
{
    std::lock_guard<std::recursive_mutex> guard(obduint_mutex());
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
    obdu_getType(pVarParam->index, pVarParam->subIndex, &type);

    if ((pVarParam->validFlag & kObdVarValidSize) != 0)
    {
        if (type == kObdTypeDomain)
            pVarEntry->size = pVarParam->size;
        else if (pVarParam->size != obdu_getTypeSize(type))
            return kErrorObdValueLengthError;
    }
    if ((pVarParam->validFlag & kObdVarValidData) != 0)
    {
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
        size = (pValue != nullptr) ? static_cast<tObdSize>(strnlen(static_cast<const char*>(pValue), size)) : 0;
    }
    return size;
}

std::uint32_t obdu_getNodeId(void)
{
    std::uint8_t nodeId = 0;
    tObdSize size = sizeof(nodeId);
    if (obdu_readEntry(0x1F93, 1, &nodeId, &size) != kErrorOk)
        return 0;
    return nodeId;
}

tPlkError obdu_setNodeId(std::uint32_t nodeId, tObdNodeIdType nodeIdType)
{
    if (nodeId == 0)
        return kErrorInvalidNodeId;
    std::lock_guard<std::recursive_mutex> guard(obduint_mutex());
    const std::uint8_t nodeIdByte = static_cast<std::uint8_t>(nodeId);
    tPlkError ret = obdu_writeEntry(0x1F93, 1, &nodeIdByte, sizeof(nodeIdByte));
    if (ret != kErrorOk)
        return ret;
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
    std::lock_guard<std::recursive_mutex> guard(obduint_mutex());
    tObdLookup lookup;
    const tPlkError ret = obduint_findEntry(index, subIndex, &lookup);
    if (ret == kErrorOk)
        *pType = lookup.pSub->type;
    return ret;
}

tPlkError obdu_getAccessType(std::uint32_t index, std::uint32_t subIndex, tObdAccess* pAccessType)
{
    if (pAccessType == nullptr)
        return kErrorApiInvalidParam;
    std::lock_guard<std::recursive_mutex> guard(obduint_mutex());
    tObdLookup lookup;
    const tPlkError ret = obduint_findEntry(index, subIndex, &lookup);
    if (ret == kErrorOk)
        *pAccessType = lookup.pSub->access;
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
    if ((lookup.pSub->access & kObdAccVar) == 0 || lookup.pSub->pCurrent == nullptr)
        return kErrorObdVarEntryNotExist;
    *ppVarEntry = static_cast<tObdVarEntry*>(obduint_currentElem(lookup));
    return kErrorOk;
}

tObdSize obdu_getTypeSize(tObdType type)
{
    return (type <= kObdTypeLast) ? aTypeInfo_l[type].size : 0;
}
