// Memory the kernel's time synchronisation shares with the user layer.
//
// Two triple buffers in one 192-byte record: the SoC time of every cycle goes
// from the kernel to the user layer, the PC's system time goes once from the
// user layer to the kernel to start the MN's net time. Each side owns one
// index, the third names the latest complete record; the owner writes its
// record and then swaps its index with the latest one, atomically, so the
// indices stay a permutation of 0, 1, 2 and neither side ever reads a record
// the other is writing. The new-data mark travels in the latest index
// (kTimesyncNewData), so a read racing a write never takes a record twice.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "stack/common/errordefs.h"

struct tTimesyncSocTimeRecord
{
    std::uint32_t netTimeSec;
    std::uint32_t netTimeNsec;
    std::uint64_t relTime;                  // microseconds
    std::uint8_t fValidRelTime;
    std::uint8_t aFill[7];
};
static_assert(sizeof(tTimesyncSocTimeRecord) == 24, "SoC time record is 24 bytes");

struct tTimesyncSysTimeRecord
{
    std::uint32_t sec;
    std::uint32_t nsec;
    std::uint8_t aFill[16];
};
static_assert(sizeof(tTimesyncSysTimeRecord) == 24, "system time record is 24 bytes");

// One triple buffer's indices and its new-data flag (16 bytes).
struct tTimesyncTripleBuf
{
    std::atomic<std::uint32_t> writeIdx;
    std::atomic<std::uint32_t> readIdx;
    std::atomic<std::uint32_t> latestIdx;
    std::atomic<std::uint8_t> fNewData;     // unused: the mark is in latestIdx
    std::uint8_t aFill[3];
};
constexpr std::uint32_t kTimesyncNewData = 0x100;
constexpr std::uint32_t kTimesyncIdxMask = 0x3;
static_assert(sizeof(tTimesyncTripleBuf) == 16, "triple-buffer indices are 16 bytes");
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "index exchange is lock-free");

struct tTimesyncSharedMemory
{
    tTimesyncTripleBuf socTime;             // kernel writes, user reads
    std::uint8_t aFill1[8];
    tTimesyncSocTimeRecord aSocTime[3];     // 24
    tTimesyncTripleBuf sysTime;             // 96: user writes, kernel reads
    std::uint8_t aFill2[8];
    tTimesyncSysTimeRecord aSysTime[3];     // 120
};
static_assert(sizeof(tTimesyncSharedMemory) == 192, "time sync memory is 192 bytes");
static_assert(offsetof(tTimesyncSharedMemory, aSocTime) == 24, "SoC records at 24");
static_assert(offsetof(tTimesyncSharedMemory, sysTime) == 96, "system time indices at 96");
static_assert(offsetof(tTimesyncSharedMemory, aSysTime) == 120, "system time records at 120");

// The application's sync callback, reached through the user layer.
typedef tPlkError (*tTimesyncCbSync)(void);

tPlkError timesynckcal_init(void);
tPlkError timesynckcal_exit(void);
tPlkError timesynckcal_controlSync(bool fEnable);
// Calls the sync callback; none set: 0.
tPlkError timesynckcal_sendSyncEvent(void);
// Set by the user layer's time synchronisation (null removes it).
void timesynckcal_setSyncCallback(tTimesyncCbSync pfnSyncCb);
// The shared memory while the time synchronisation runs, else null.
tTimesyncSharedMemory* timesynckcal_getSharedMemory(void);

// Triple-buffer steps for both sides. The writer swaps its index with the
// latest one after writing; the reader takes the latest one only when there
// is new data.
// The writer's swap after writing its record, and the reader's swap before
// reading (false: nothing new, the reader's record stays).
void timesyncshm_publish(tTimesyncTripleBuf& buf);
bool timesyncshm_take(tTimesyncTripleBuf& buf);
void timesyncshm_writeSysTime(tTimesyncSharedMemory* pShm, std::uint32_t sec, std::uint32_t nsec);
// False when no SoC time came since the last read (the record is the old one).
bool timesyncshm_readSocTime(tTimesyncSharedMemory* pShm, tTimesyncSocTimeRecord* pRecord);
