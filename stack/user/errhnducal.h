// User end of the error counters: copies single values between the user
// layer's record, which the object dictionary shows, and the kernel's.
#pragma once

#include <cstdint>

#include "stack/kernel/errhndkcal.h"

struct tErrhnduTriplet
{
    std::uint32_t cumulativeCnt;
    std::uint32_t thresholdCnt;
    std::uint32_t threshold;
};

// The user layer's copy, laid out as the kernel's record.
struct tErrhnduObjects
{
    tErrhnduTriplet cnLossSoc;
    tErrhnduTriplet cnLossPreq;
    tErrhnduTriplet cnCrcErr;
    tErrhnduTriplet mnCrcErr;
    tErrhnduTriplet mnCycTimeExceed;
    tErrhnduTriplet aMnCnLossPres[kDllMaxNodes];
};
static_assert(sizeof(tErrhnduObjects) == sizeof(tErrorCounterObjects), "user and kernel records alike");

tPlkError errhnducal_init(tErrhnduObjects* pUserObjects);
void errhnducal_exit(void);
// The user record's value behind an error object's sub-index (null: none).
std::uint32_t* errhnducal_getUserVar(std::uint32_t index, std::uint32_t subIndex);
// User variable → kernel, and kernel → user variable.
tPlkError errhnducal_writeErrorObject(std::uint32_t index, std::uint32_t subIndex, const std::uint32_t* pVar);
tPlkError errhnducal_readErrorObject(std::uint32_t index, std::uint32_t subIndex, std::uint32_t* pVar);
