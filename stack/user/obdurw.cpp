// Object dictionary: the write and read sequences with their phases, size
// rules, range checks and little-endian conversion.
#include <cstring>

#include "stack/common/ami.h"
#include "stack/user/obdu.h"
#include "stack/user/obduint.h"

namespace
{

// Little-endian <-> host conversion of one numerical value.
void convertFromLe(tObdType type, const void* pLe, void* pHost, tObdSize size)
{
    // TIME_OF_DAY and TIME_DIFF ignore size and always fill six host bytes: the 4-byte msec first,
    // then the 2-byte days, as ami_getTimeOfDay unpacks them.
    if (type == kObdTypeTimeOfDay || type == kObdTypeTimeDiff)
    {
        tTimeOfDay time;
        ami_getTimeOfDay(pLe, &time);
        std::memcpy(pHost, &time.msec, 4);
        std::memcpy(static_cast<std::uint8_t*>(pHost) + 4, &time.days, 2);
        return;
    }
    // Sizes 2 to 8 are read as little-endian numbers and their low size bytes stored. For example,
    // size 3 with bytes 01 02 03 gives 0x030201. Size 1 and any other size are copied unchanged.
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

// The reverse of convertFromLe. A time value is rebuilt from its six host bytes (msec, then days)
// before ami_setTimeOfDay packs it.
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
    // v stays zero above 8 bytes, so such sizes skip the load and reach the plain copy in the
    // default case.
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
    // Shifting the top byte to bit 63 and back sign-extends. For size 5 the shift is 24, so five
    // 0xFF bytes become -1, while 0x7F in the top byte stays positive.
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

// The range record is three values of the type size, back to back at pDefault: the default, the
// minimum, then the maximum. For UInt16, the minimum is at offset 2 and the maximum at offset 4.
// The value must already be in host order.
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
        // Time types carry no range, so any value passes.
        case kObdTypeTimeOfDay:
        case kObdTypeTimeDiff:
            return kErrorOk;
        // A range flag on any other type, such as a string, is reported as an unknown object type.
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

// The callback gets the requested size, the current object size and the storage. It may replace
// the storage and the size. A DOMAIN must be a by-reference entry and adopts the result into its
// variable entry. A non-variable string adopts it into its string record. A by-reference string
// adopts nothing. Every successful path reports the callback's objSize.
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
    // A null source is accepted only for an empty write.
    if (pSrcData == nullptr && size != 0)
        return kErrorApiInvalidParam;

    tObdLookup lookup;
    tPlkError ret = obduint_lookup(index, subIndex, &lookup);
    if (ret != kErrorOk)
        return ret;
    const tObdSubEntry* pSub = lookup.pSub;
    const tObdType type = pSub->type;
    // Constant objects reject writes only after the lookup, so a missing object reports its lookup
    // error first.
    if ((pSub->access & kObdAccConst) != 0)
        return kErrorObdWriteViolation;

    // Fixed-size types start from the type table. For strings and domains, the written-size phase
    // replaces this value.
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

    // The check-size phase receives objSize by pointer and may change the limit before the length
    // checks.
    ret = obduint_callback(lookup, kObdEvCheckSize, &objSize, pAbortCode);
    if (ret != kErrorOk)
        return ret;
    if (size > objSize)
        return kErrorObdValueLengthError;

    // A VISIBLE_STRING drops one trailing zero; otherwise it must leave room for the terminator.
    // With objSize 10, ten bytes ending in zero copy 9 and terminate at 9, ten bytes without a
    // zero fail, and nine bytes succeed.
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
    // Only numerical values of at most 8 bytes are converted. Strings, domains and host-order
    // calls pass the source through unchanged.
    if (fFromLe && obduint_isNumerical(type) && size <= sizeof(aHostValue))
    {
        convertFromLe(type, pSrcData, aHostValue, size);
        pData = aHostValue;
    }

    // The range check sees the host-order copy, so little-endian input is compared correctly.
    if ((pSub->access & kObdAccRange) != 0)
    {
        if (pSub->pDefault == nullptr)
            return kErrorObdUnknownObjectType;
        ret = checkRange(pSub, pData);
        if (ret != kErrorOk)
            return ret;
    }

    // A failing pre-write phase leaves the object unchanged, because nothing has been copied yet.
    ret = obduint_callback(lookup, kObdEvPreWrite, const_cast<void*>(pData), pAbortCode);
    if (ret != kErrorOk)
        return ret;

    // memmove keeps the copy correct when the caller passes the object's own storage as the
    // source.
    if (copySize > 0)
        std::memmove(pDst, pData, copySize);
    if (type == kObdTypeVString)
        static_cast<std::uint8_t*>(pDst)[copySize] = 0;

    // The value is already stored, so a post-write failure is only reported; it does not undo the
    // write.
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

    // The pre-read phase runs before the size is taken, so the callback can refresh the value or
    // the string length first.
    ret = obduint_callback(lookup, kObdEvPreRead, pSrc, pAbortCode);
    if (ret != kErrorOk)
        return ret;

    // A VISIBLE_STRING reports its length up to the first zero within the object size, not its
    // buffer size.
    tObdSize size = obduint_objSize(lookup);
    if (type == kObdTypeVString)
        size = static_cast<tObdSize>(strnlen(static_cast<const char*>(pSrc), size));
    // The caller's room must hold the value but not necessarily the terminator. "abc" with room 3
    // returns 3 bytes without a zero; with room 5 it returns 4 bytes including the zero.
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

    // The post-read phase sees the caller's copy, after any conversion.
    return obduint_callback(lookup, kObdEvPostRead, pDstData, pAbortCode);
}
