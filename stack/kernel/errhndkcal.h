// Error counters of the data link layer, shared by both layers.
//
// Every counted error kind has a triplet: the cumulative count, the threshold
// count (up 8 per error, down 1 per good cycle) and the threshold. Five
// triplets for the node's own errors, then one per CN for the MN's loss of
// its PRes. The kernel counts; the user layer shows the values as the error
// objects of the object dictionary and writes thresholds and reset
// cumulative counts back. Each value is one 32-bit word with one writer at a
// time.
#pragma once

#include <atomic>
#include <cstdint>

#include "stack/common/dlldefs.h"
#include "stack/common/errordefs.h"

struct tErrorCounterTriplet
{
    std::atomic<std::uint32_t> cumulativeCnt;
    std::atomic<std::uint32_t> thresholdCnt;
    std::atomic<std::uint32_t> threshold;
};
static_assert(sizeof(tErrorCounterTriplet) == 12, "a triplet is three 32-bit words");

struct tErrorCounterObjects
{
    tErrorCounterTriplet cnLossSoc;
    tErrorCounterTriplet cnLossPreq;
    tErrorCounterTriplet cnCrcErr;
    tErrorCounterTriplet mnCrcErr;
    tErrorCounterTriplet mnCycTimeExceed;
    tErrorCounterTriplet aMnCnLossPres[kDllMaxNodes];   // index node id - 1
};
static_assert(sizeof(tErrorCounterObjects) == 777 * 4, "counter record is 777 words");

// Error objects of the object dictionary and the triplets they show.
constexpr std::uint32_t kErrObjMnCrc            = 0x1C00;
constexpr std::uint32_t kErrObjMnCycTimeExceed  = 0x1C02;
constexpr std::uint32_t kErrObjMnCnLossPresCum  = 0x1C07;
constexpr std::uint32_t kErrObjMnCnLossPresCnt  = 0x1C08;
constexpr std::uint32_t kErrObjMnCnLossPresThr  = 0x1C09;
constexpr std::uint32_t kErrObjCnLossSoc        = 0x1C0B;
constexpr std::uint32_t kErrObjCnLossPreq       = 0x1C0D;
constexpr std::uint32_t kErrObjCnCrc            = 0x1C0F;

tPlkError errhndkcal_init(void);
tPlkError errhndkcal_exit(void);
void errhndkcal_initMemory(void);
tErrorCounterObjects* errhndkcal_getMemPtr(void);
// The kernel value behind an error object's sub-index: sub 1 to 3 of the
// five records, sub n (a node id) of 0x1C07, 0x1C08, 0x1C09. Null for any
// other place.
std::atomic<std::uint32_t>* errhndkcal_getCounter(std::uint32_t index, std::uint32_t subIndex);
