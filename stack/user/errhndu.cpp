/*
 * Exposes the error counters as object dictionary entries by linking each entry's sub-index to a
 * 32-bit variable in a user-side copy of the counter record, and keeps that copy in step with the
 * kernel when the entries are accessed. errhndu_init clears the copy, passes its address to
 * errhnducal_init and then links the entries, so errhnducal must be initialised before linkObjects
 * runs. After that the two access callbacks copy single values on each access: kernel to user
 * before a read, and user to kernel after a write or a reset to the default value.
 */
#include "stack/user/errhndu.h"

#include <algorithm>
#include <iterator>

#include "stack/user/obdu.h"

namespace
{

// The user copy whose fields the dictionary entries point at; errhnducal keeps its address between
// errhndu_init and errhndu_exit.
tErrhnduObjects userObjects_l;

constexpr std::uint32_t kRecordObjects[] = {kErrObjCnLossSoc, kErrObjCnLossPreq, kErrObjCnCrc, kErrObjMnCrc,
                                            kErrObjMnCycTimeExceed};
constexpr std::uint32_t kNodeObjects[] = {kErrObjMnCnLossPresCum, kErrObjMnCnLossPresCnt,
                                          kErrObjMnCnLossPresThr};

tPlkError linkVar(std::uint32_t index, std::uint32_t subIndex)
{
    tObdVarParam param{};
    param.validFlag = kObdVarValidAll;
    param.index = index;
    param.subIndex = subIndex;
    param.size = sizeof(std::uint32_t);
    // The variable is found through errhnducal, so this works only after errhnducal_init has been
    // given userObjects_l.
    param.pData = errhnducal_getUserVar(index, subIndex);
    return obdu_defineVar(&param);
}

tPlkError linkObjects()
{
    for (std::uint32_t index : kRecordObjects)
    {
        // Each record object is linked at sub-indices 1, 2 and 3, so the five records give fifteen
        // variables.
        for (std::uint32_t sub = 1; sub <= 3; ++sub)
        {
            tPlkError ret = linkVar(index, sub);
            if (ret != kErrorOk)
                return ret;
        }
    }
    // The number of per-node sub-indices linked is the smallest sub-index 0 count among the three
    // arrays, capped at kDllMaxNodes. For example, counts of 254, 10 and 20 give 10 nodes (if
    // kDllMaxNodes is at least 10), and a count of 0 stops linking with kErrorObdIndexNotExist.
    std::uint32_t nodes = kDllMaxNodes;
    for (std::uint32_t index : kNodeObjects)
    {
        std::uint8_t count = 0;
        tObdSize size = sizeof(count);
        if (obdu_readEntry(index, 0, &count, &size) != kErrorOk || count == 0)
            return kErrorObdIndexNotExist;
        nodes = std::min<std::uint32_t>(nodes, count);
    }
    for (std::uint32_t n = 1; n <= nodes; ++n)
    {
        for (std::uint32_t index : kNodeObjects)
        {
            tPlkError ret = linkVar(index, n);
            if (ret != kErrorOk)
                return ret;
        }
    }
    return kErrorOk;
}

// Copy between the user variable and the kernel as the phase asks.
void exchange(std::uint32_t index, std::uint32_t subIndex, bool fToKernel)
{
    // Null when errhnducal knows no counter for this index and sub-index, or has no user record;
    // in that case nothing is copied.
    std::uint32_t* pVar = errhnducal_getUserVar(index, subIndex);
    if (pVar == nullptr)
        return;
    if (fToKernel)
        errhnducal_writeErrorObject(index, subIndex, pVar);
    else
        errhnducal_readErrorObject(index, subIndex, pVar);
}

} // namespace

tPlkError errhndu_init(void)
{
    // Zeroes every counter in the copy before any entry is linked to it.
    userObjects_l = tErrhnduObjects{};
    tPlkError ret = errhnducal_init(&userObjects_l);
    if (ret != kErrorOk)
        return ret;
    ret = linkObjects();
    // A failed link undoes errhnducal_init, but entries linked before the failure stay defined.
    if (ret != kErrorOk)
        errhnducal_exit();
    return ret;
}

tPlkError errhndu_exit(void)
{
    errhnducal_exit();
    return kErrorOk;
}

bool errhndu_isRecordObject(std::uint32_t index)
{
    return std::find(std::begin(kRecordObjects), std::end(kRecordObjects), index) != std::end(kRecordObjects);
}

bool errhndu_isNodeObject(std::uint32_t index)
{
    // This is a range check, not a lookup in kNodeObjects, so any index from the first per-node
    // object to the last one counts.
    return index >= kErrObjMnCnLossPresCum && index <= kErrObjMnCnLossPresThr;
}

tPlkError errhndu_cbObdAccess(tObdCbParam* pParam)
{
    if (pParam == nullptr)
        return kErrorOk;
    const std::uint32_t sub = pParam->subIndex;
    switch (pParam->obdEvent)
    {
        case kObdEvPreRead:
            // Sub-indices 1 and 2 are refreshed from the kernel before each read. Sub-index 3 is
            // read from the user copy as it stands.
            if (sub == 1 || sub == 2)
                exchange(pParam->index, sub, false);
            break;
        case kObdEvPostWrite:
            if (sub == 1 || sub == 3)
                exchange(pParam->index, sub, true);
            break;
        // Resetting to the default value pushes only sub-index 3 to the kernel.
        case kObdEvPostDefault:
            if (sub == 3)
                exchange(pParam->index, sub, true);
            break;
        default:
            break;
    }
    return kErrorOk;
}

tPlkError errhndu_mnCnLossPresCbObdAccess(tObdCbParam* pParam)
{
    // Sub-index 0 holds the entry count and is never copied to or from the kernel.
    if (pParam == nullptr || pParam->subIndex == 0)
        return kErrorOk;
    const std::uint32_t index = pParam->index;
    switch (pParam->obdEvent)
    {
        case kObdEvPreRead:
            if (index == kErrObjMnCnLossPresCum || index == kErrObjMnCnLossPresCnt)
                exchange(index, pParam->subIndex, false);
            break;
        case kObdEvPostWrite:
            if (index == kErrObjMnCnLossPresCum || index == kErrObjMnCnLossPresThr)
                exchange(index, pParam->subIndex, true);
            break;
        case kObdEvPostDefault:
            if (index == kErrObjMnCnLossPresThr)
                exchange(index, pParam->subIndex, true);
            break;
        default:
            break;
    }
    return kErrorOk;
}
