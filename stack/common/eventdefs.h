// Stack events: types, sinks, sources, the event record and the error event.
//
// Modules never call each other across the kernel/user border or from the
// time-critical threads; they post an event to a sink instead. The sink
// decides the layer (kernel or user) and so the queue the event takes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stack/common/errordefs.h"

enum eEventType : std::uint8_t
{
    EventTypeNmtEvent               = 1,
    EventTypePdoRx                  = 2,
    EventTypePdoTx                  = 3,
    EventTypePdoSoa                 = 4,
    EventTypeSync                   = 5,
    EventTypeTimer                  = 6,
    EventTypeHeartbeat              = 7,
    EventTypeHistoryEntry           = 8,
    EventTypeDllkFlag1              = 9,
    EventTypeDllkFillTx             = 10,
    EventTypeDllkPresReady          = 11,
    EventTypeError                  = 12,
    EventTypeNmtStateChange         = 13,
    EventTypeDllError               = 14,
    EventTypeAsndRx                 = 15,
    EventTypeDllkServFilter         = 16,
    EventTypeDllkIdentity           = 17,
    EventTypeDllkConfig             = 18,
    EventTypeDllkIssueReq           = 19,
    EventTypeDllkAddNode            = 20,
    EventTypeDllkDelNode            = 21,
    EventTypeDllkConfigNode         = 22,
    EventTypeDllkStartReducedCycle  = 23,
    EventTypeNmtMnuNmtCmdSent       = 24,
    EventTypeApiUserDef             = 25,
    EventTypeDllkCycleFinish        = 26,
    // 27 to 31 are not assigned
    EventTypePdokAlloc              = 32,
    EventTypePdokConfig             = 33,
    EventTypeNmtMnuNodeCmd          = 34,
    EventTypeGw309AsciiReq          = 35,
    EventTypeNmtMnuNodeAdded        = 36,
    EventTypePdokSetupPdoBuf        = 37,
    EventTypePdokControlSync        = 38,
    EventTypeReleaseRxFrame         = 39,
    EventTypeASndNotRx              = 40,
    EventTypeAsndRxInKernelBuffer   = 41,
    EventTypeAmniReceived           = 42,
    EventTypeReceivedPres           = 48,
    EventTypeRequestPresForward     = 49,
    EventTypeSdoTest                = 50,
};
typedef eEventType tEventType;

// The module that receives an event.
enum eEventSink : std::uint8_t
{
    EventSinkSync                   = 0,   // kernel, no handler
    EventSinkNmtk                   = 1,
    EventSinkDllk                   = 2,
    EventSinkDlluCal                = 3,
    EventSinkDllkCal                = 4,
    EventSinkPdok                   = 5,   // kernel, no handler
    EventSinkNmtu                   = 6,
    EventSinkErrk                   = 7,
    EventSinkErru                   = 8,
    EventSinkSdoAsySeq              = 9,
    EventSinkNmtMnu                 = 10,
    // 11, 13 and 14 have no module
    EventSinkPdokCal                = 12,
    EventSinkApi                    = 15,
    EventSinkSdoTest                = 16,  // reached from the user layer only
    EventSinkTimesynck              = 17,
};
typedef eEventSink tEventSink;

constexpr unsigned kEventSinkCount = 18;           // sinks 0 to 17
constexpr std::uint32_t kEventSinksKernel = 0x000210B7;  // 0, 1, 2, 4, 5, 7, 12, 17
constexpr std::uint32_t kEventSinksUser   = 0x00008748;  // 3, 6, 8, 9, 10, 15

// The module named in an error event.
enum eEventSource : std::uint8_t
{
    EventSourceDllk                 = 1,
    EventSourceNmtk                 = 2,
    EventSourceObdk                 = 3,
    EventSourcePdok                 = 4,
    EventSourceTimerk               = 5,
    EventSourceEventk               = 6,
    EventSourceSyncCb               = 7,
    EventSourceErrk                 = 8,
    EventSourceDllu                 = 16,
    EventSourceNmtu                 = 17,
    EventSourceNmtCnu               = 18,
    EventSourceNmtMnu               = 19,
    EventSourceObdu                 = 20,
    EventSourceSdoUdp               = 21,
    EventSourceSdoAsnd              = 22,
    EventSourceSdoAsySeq            = 23,
    EventSourceSdoCom               = 24,
    EventSourceTimeru               = 25,
    EventSourceCfgMau               = 26,
    EventSourceEventu               = 27,
    EventSourcePlkApi               = 28,
    EventSourceGw309Ascii           = 30,
    EventSourceErru                 = 31,
    EventSourceSdoTest              = 32,
    EventSourceTimesynck            = 33,
};
typedef eEventSource tEventSource;

// Network time as carried by the SoC.
struct tNetTime
{
    std::uint32_t sec;
    std::uint32_t nsec;
};
static_assert(sizeof(tNetTime) == 8, "net time is two 32-bit words");

// The largest argument an event may carry.
constexpr std::uint32_t kEventMaxArgSize = 2048;

// One stack event. In a queue an event is one block: these 24 header bytes
// directly followed by the argument; the reader points pEventArg behind the
// header (none for an argument size of 0). The pointer slot is 8 bytes wide
// on every platform so that the header size is fixed.
struct tStackEvent
{
    tEventType eventType;
    tEventSink eventSink;
    std::uint8_t aFill[2];
    tNetTime netTime;                  // posting modules leave it zero
    std::uint32_t eventArgSize;        // bytes behind pEventArg
    union
    {
        void* pEventArg;
        std::uint64_t eventArgSlot;
    };
};
static_assert(sizeof(tStackEvent) == 24, "event header is 24 bytes");
static_assert(offsetof(tStackEvent, netTime) == 4, "net time at byte 4");
static_assert(offsetof(tStackEvent, eventArgSize) == 12, "argument size at byte 12");
static_assert(offsetof(tStackEvent, pEventArg) == 16, "argument pointer at byte 16");

// The one way to build an event: the sink, the type and an argument the
// poster owns until the post returns (the queue copies it). Posting modules
// use eventk_post or eventu_post, which build it here.
inline tStackEvent stackevent_make(tEventSink sink, tEventType type, const void* pArg, std::uint32_t argSize)
{
    tStackEvent event{};
    event.eventType = type;
    event.eventSink = sink;
    event.eventArgSize = argSize;
    event.pEventArg = const_cast<void*>(pArg);
    return event;
}

// Largest queue block: header plus the largest argument.
constexpr std::uint32_t kEventMaxBlockSize = sizeof(tStackEvent) + kEventMaxArgSize;

// Argument of EventTypeError (always to EventSinkApi): the source in a 32-bit
// field, the error code, then up to 8 bytes of error argument. The event's
// argument size is 8 plus the bytes of error argument used.
constexpr std::uint32_t kEventErrorMaxArgSize = 8;

struct tEventError
{
    std::uint32_t eventSource;         // tEventSource in the low byte
    tPlkError errorCode;
    std::uint8_t aErrorArg[kEventErrorMaxArgSize];
};
static_assert(sizeof(tEventError) == 16, "error event argument is 16 bytes");

// Handler of the events of one sink.
typedef tPlkError (*tProcessEventCb)(const tStackEvent* pEvent);

// API event codes: the first argument of the application's event callback.
enum ePlkApiEventType : std::uint32_t
{
    kPlkApiEventUserDef             = 0x00,
    kPlkApiEventNmtStateChange      = 0x10,
    kPlkApiEventCriticalError       = 0x12,
    kPlkApiEventWarning             = 0x13,
    kPlkApiEventHistoryEntry        = 0x14,
    kPlkApiEventNode                = 0x20,
    kPlkApiEventBoot                = 0x21,
    kPlkApiEventSdo                 = 0x62,
    kPlkApiEventObdAccess           = 0x69,
    kPlkApiEventCfmProgress         = 0x71,
    kPlkApiEventCfmResult           = 0x72,
    kPlkApiEventReceivedAsnd        = 0x73,
    kPlkApiEventPdoChange           = 0x74,
    kPlkApiEventReceivedPres        = 0x80,
    kPlkApiEventUserObdAccess       = 0x85,
};
typedef ePlkApiEventType tPlkApiEventType;

// Event queues, numbered alike on both layers.
enum eEventQueue : std::uint32_t
{
    kEventQueueKernelToUser     = 0,  // ring 1, signals the user event thread
    kEventQueueKernelInternal   = 1,  // ring 2, signals the kernel event thread
    kEventQueueUserToKernel     = 2,  // ring 0, signals the kernel event thread
    kEventQueueUserInternal     = 3,  // ring 3, user side only
    kEventQueueNum              = 5,  // 4 is reserved
};
typedef eEventQueue tEventQueue;

// Names of the two wake-up semaphores (count limit kEventSemaphoreMaxCount).
constexpr const char* kEventSemNameUser   = "Local\\semUserEvent";
constexpr const char* kEventSemNameKernel = "Local\\semKernelEvent";
constexpr std::uint32_t kEventSemaphoreMaxCount = 100;
