/*
 * Holds the address of the user-side counter record and finds the variable inside it that matches
 * a kernel counter. It uses the same byte offset, which the static_assert on the two records'
 * sizes supports. Reads and writes copy one value between that variable, or any caller pointer,
 * and the kernel's atomic counter.
 */
#include "stack/user/errhnducal.h"

namespace
{

tErrhnduObjects* pUserObjects_l = nullptr;

} // namespace

tPlkError errhnducal_init(tErrhnduObjects* pUserObjects)
{
    if (pUserObjects == nullptr)
        return kErrorInvalidInstanceParam;
    // A second call replaces the stored address without any check.
    pUserObjects_l = pUserObjects;
    return kErrorOk;
}

void errhnducal_exit(void)
{
    // After this, errhnducal_getUserVar returns null for every entry.
    pUserObjects_l = nullptr;
}

std::uint32_t* errhnducal_getUserVar(std::uint32_t index, std::uint32_t subIndex)
{
    std::atomic<std::uint32_t>* pKernel = errhndkcal_getCounter(index, subIndex);
    if (pKernel == nullptr || pUserObjects_l == nullptr)
        return nullptr;
    // Both records have one layout: the same offset names the same value.
    auto offset = reinterpret_cast<const std::uint8_t*>(pKernel) -
                  reinterpret_cast<const std::uint8_t*>(errhndkcal_getMemPtr());
    // For example, a kernel counter 12 bytes into the kernel record maps to byte 12 of the user
    // record, which is cnLossPreq.cumulativeCnt, because each triplet is three 4-byte values.
    return reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(pUserObjects_l) + offset);
}

tPlkError errhnducal_writeErrorObject(std::uint32_t index, std::uint32_t subIndex, const std::uint32_t* pVar)
{
    std::atomic<std::uint32_t>* pKernel = errhndkcal_getCounter(index, subIndex);
    // An unknown index or sub-index and a null pointer both give kErrorObdSubindexNotExist.
    if (pKernel == nullptr || pVar == nullptr)
        return kErrorObdSubindexNotExist;
    *pKernel = *pVar;
    return kErrorOk;
}

tPlkError errhnducal_readErrorObject(std::uint32_t index, std::uint32_t subIndex, std::uint32_t* pVar)
{
    std::atomic<std::uint32_t>* pKernel = errhndkcal_getCounter(index, subIndex);
    if (pKernel == nullptr || pVar == nullptr)
        return kErrorObdSubindexNotExist;
    *pVar = *pKernel;
    return kErrorOk;
}
