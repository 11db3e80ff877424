// Buffers and handlers shared by the Ethernet driver, the cyclic transmission
// and the data link layer.
//
// The data link layer owns its transmit buffers; the driver only takes and
// frees their frame memory, links a sent buffer into its list of frames that
// await their loop-back, and calls the buffer's completion handler once the
// frame counts as sent.
#pragma once

#include <cstdint>

#include "stack/common/errordefs.h"

struct tTxFrameBuffer;
struct tRxFrameBuffer;

// Completion of a sent frame; called under the handler lock.
typedef tPlkError (*tEdrvTxHandler)(tTxFrameBuffer* pTxBuffer);

// Reception of a frame of another station; called under the handler lock.
// Returns 1 when the data link layer keeps the frame, else 0 (the driver
// reuses its receive area either way).
typedef int (*tEdrvRxHandler)(tRxFrameBuffer* pRxBuffer);

// The largest frame memory the driver hands out (and the receive area).
constexpr std::uint32_t kEdrvMaxFrameSize = 1536;

struct tTxFrameBuffer
{
    std::uint32_t txFrameSize;     // bytes of the frame
    std::uint32_t timeOffsetNs;    // send this long after the list reached it
    std::uint32_t txBufferNumber;  // the data link layer's index of the buffer
    tEdrvTxHandler pfnTxHandler;   // completion, may be none
    tTxFrameBuffer* pNext;         // next buffer awaiting its loop-back
    bool fAwaitsLoopback;          // on the driver's list (the tail's link is none)
    std::uint8_t* pBuffer;         // the frame memory
    std::uint32_t maxBufferSize;   // its capacity
    std::int64_t sentTimeNs;       // driver: when it was sent or suppressed (monotonic)
    std::int64_t wireTimeNs;       // driver: when its loop-back passed the interface, as the
                                   // kernel stamped it (monotonic); 0 when completed without
                                   // one (suppressed, or completed by the watchdog)
};

// The receive buffer holds the whole frame.
constexpr std::uint32_t kEdrvBufferLastInFrame = 4;

struct tRxFrameBuffer
{
    std::uint32_t bufferInFrame;   // always kEdrvBufferLastInFrame
    std::uint32_t rxFrameSize;     // captured length
    std::uint8_t* pBuffer;         // the frame, zero-filled to kEdrvMaxFrameSize
    std::int64_t wireTimeNs;       // when it came in on the interface, as the kernel stamped
                                   // it (monotonic, the clock of edrv_getTimeNs); 0: not known
};
