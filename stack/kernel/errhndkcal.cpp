/*
 * Holds the one shared counter record and maps object dictionary index and sub-index pairs onto
 * its atomic 32-bit words. kRecordObjects pairs the five record indices with member pointers, and
 * both clearing and lookup walk it; the per-CN loss-of-PRes array is handled apart, with the index
 * choosing the field and the sub-index the node.
 */
#include "stack/kernel/errhndkcal.h"

#include <array>

namespace
{

tErrorCounterObjects errhndk_errorObjects_l;

struct tRecordObject
{
    std::uint32_t index;
    // A member pointer lets one table serve both errhndkcal_initMemory and errhndkcal_getCounter.
    tErrorCounterTriplet tErrorCounterObjects::*pTriplet;
};

constexpr std::array<tRecordObject, 5> kRecordObjects = {{
    {kErrObjCnLossSoc, &tErrorCounterObjects::cnLossSoc},
    {kErrObjCnLossPreq, &tErrorCounterObjects::cnLossPreq},
    {kErrObjCnCrc, &tErrorCounterObjects::cnCrcErr},
    {kErrObjMnCrc, &tErrorCounterObjects::mnCrcErr},
    {kErrObjMnCycTimeExceed, &tErrorCounterObjects::mnCycTimeExceed},
}};

void clearTriplet(tErrorCounterTriplet& triplet)
{
    triplet.cumulativeCnt = 0;
    triplet.thresholdCnt = 0;
    triplet.threshold = 0;
}

std::atomic<std::uint32_t>* tripletField(tErrorCounterTriplet& triplet, std::uint32_t field)
{
    switch (field)
    {
        // Sub 1 is the cumulative count, 2 the threshold count, 3 the threshold; anything else
        // gives null.
        case 1: return &triplet.cumulativeCnt;
        case 2: return &triplet.thresholdCnt;
        case 3: return &triplet.threshold;
        default: return nullptr;
    }
}

} // namespace

tPlkError errhndkcal_init(void)
{
    errhndkcal_initMemory();
    return kErrorOk;
}

tPlkError errhndkcal_exit(void)
{
    // Exit clears every value just as init does.
    errhndkcal_initMemory();
    return kErrorOk;
}

void errhndkcal_initMemory(void)
{
    tErrorCounterObjects& obj = errhndk_errorObjects_l;
    for (const tRecordObject& rec : kRecordObjects)
        clearTriplet(obj.*(rec.pTriplet));
    for (tErrorCounterTriplet& triplet : obj.aMnCnLossPres)
        clearTriplet(triplet);
}

tErrorCounterObjects* errhndkcal_getMemPtr(void)
{
    return &errhndk_errorObjects_l;
}

std::atomic<std::uint32_t>* errhndkcal_getCounter(std::uint32_t index, std::uint32_t subIndex)
{
    tErrorCounterObjects& obj = errhndk_errorObjects_l;
    for (const tRecordObject& rec : kRecordObjects)
    {
        // For example 0x1C0B sub 2 gives cnLossSoc.thresholdCnt.
        if (rec.index == index)
            return tripletField(obj.*(rec.pTriplet), subIndex);
    }
    if (index < kErrObjMnCnLossPresCum || index > kErrObjMnCnLossPresThr)
        return nullptr;
    if (subIndex < 1 || subIndex > kDllMaxNodes)
        return nullptr;
    // For example 0x1C08 sub 5 gives aMnCnLossPres[4] with field 0x1C08 - 0x1C07 + 1 = 2, its
    // threshold count.
    return tripletField(obj.aMnCnLossPres[subIndex - 1], index - kErrObjMnCnLossPresCum + 1);
}
