// Object dictionary: setting up a partition and restoring its defaults.
#include <cstring>

#include "stack/user/obdu.h"
#include "stack/user/obduint.h"

namespace
{

// String storage back to its buffer of the maximum size, filled with the
// default: a VISIBLE_STRING up to its first zero byte (cut to leave room for
// the terminator), an OCTET_STRING over the whole maximum size.
void loadStringDefault(tObdType type, const tObdStringDef* pDef, tObdString* pString)
{
    pString->size = pDef->size;
    pString->pString = pDef->pString;
    if (pDef->pString == nullptr || pDef->size == 0)
        return;
    auto* pBuffer = static_cast<std::uint8_t*>(pDef->pString);
    if (type == kObdTypeVString)
    {
        std::size_t length = 0;
        if (pDef->pDefString != nullptr)
            length = strnlen(static_cast<const char*>(pDef->pDefString), pDef->size);
        if (length >= pDef->size)
            length = pDef->size - 1;
        if (length > 0)
            std::memcpy(pBuffer, pDef->pDefString, length);
        std::memset(pBuffer + length, 0, pDef->size - length);
    }
    else if (pDef->pDefString != nullptr)
    {
        std::memcpy(pBuffer, pDef->pDefString, pDef->size);
    }
    else
    {
        std::memset(pBuffer, 0, pDef->size);
    }
}

void processSubIndex(const tObdLookup& lookup, tObdDir direction)
{
    const tObdSubEntry* pSub = lookup.pSub;
    const tObdType type = pSub->type;
    const tObdSize typeSize = obdu_getTypeSize(type);
    const bool fConst = (pSub->access & kObdAccConst) != 0;
    void* pCurrent = fConst ? nullptr : obduint_currentElem(lookup);

    if ((pSub->access & kObdAccVar) != 0)
    {
        auto* pVarEntry = static_cast<tObdVarEntry*>(pCurrent);
        if (direction == kObdDirInit)
        {
            // Unlinked entries keep the default in their own storage; no
            // phase runs until the owner has linked its variable.
            if (pVarEntry != nullptr)
            {
                obdu_initVarEntry(pVarEntry, type, typeSize);
                if (pSub->pDefault != nullptr && type != kObdTypeDomain)
                    std::memcpy(pVarEntry->aOwnData, pSub->pDefault, pVarEntry->size);
            }
            return;
        }
        if (pVarEntry != nullptr && pVarEntry->pData != nullptr && pSub->pDefault != nullptr &&
            type != kObdTypeDomain)
            std::memcpy(pVarEntry->pData, pSub->pDefault, typeSize);
    }
    else if (obduint_isString(type))
    {
        if (pCurrent != nullptr && pSub->pDefault != nullptr)
            loadStringDefault(type, static_cast<const tObdStringDef*>(pSub->pDefault),
                              static_cast<tObdString*>(pCurrent));
    }
    else if (pCurrent != nullptr && pSub->pDefault != nullptr)
    {
        std::memcpy(pCurrent, pSub->pDefault, typeSize);
    }

    // The owners of the objects are told; their answer changes nothing here.
    obduint_callback(lookup, kObdEvPostDefault, obduint_valuePtr(lookup), nullptr);
}

void processPart(tObdEntry* pTable, tObdDir direction)
{
    for (tObdEntry* pEntry = pTable; pEntry->index != kObdTableEnd; ++pEntry)
    {
        for (std::uint32_t i = 0; i < pEntry->count; ++i)
        {
            tObdSubEntry* pSub = &pEntry->pSubIndex[i];
            tObdLookup lookup{pEntry, pSub, pSub->subIndex};
            if ((pSub->access & kObdAccArray) == 0)
            {
                processSubIndex(lookup, direction);
                continue;
            }
            for (std::uint32_t sub = pSub->subIndex; sub < pEntry->count; ++sub)
            {
                lookup.subIndex = sub;
                processSubIndex(lookup, direction);
            }
            break;   // an array entry is the last entry of its object
        }
    }
}

} // namespace

tPlkError obdu_accessOdPart(tObdPart partBits, tObdDir direction)
{
    static const std::uint32_t aFirstIndex[] = {0x1000, 0x2000, 0x6000};
    static const tObdPart aPartBit[] = {kObdPartGen, kObdPartMan, kObdPartDev};

    std::lock_guard<std::recursive_mutex> guard(obduint_mutex());
    bool fProcessed = false;
    for (unsigned part = 0; part < 3; ++part)
    {
        if ((partBits & aPartBit[part]) == 0)
            continue;
        tObdEntry* pTable = obduint_partTable(aFirstIndex[part]);
        if (pTable == nullptr)
            continue;
        fProcessed = true;
        if (direction == kObdDirInit || direction == kObdDirRestore)
            processPart(pTable, direction);
    }
    return fProcessed ? kErrorOk : kErrorObdIllegalPart;
}
