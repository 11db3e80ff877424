// Ethernet driver of the stack.
//
// Opens one network interface for raw POWERLINK traffic, hands every frame of
// another station to the data link layer and puts the data link layer's frames
// on the wire. A sent frame counts as sent when the capture sees it pass on the
// interface; then the buffer's completion handler runs. All calls into the data
// link layer (reception and both kinds of completion) are serialised by the
// handler lock, which is also the data link layer's own lock.
#pragma once

#include <cstdint>
#include <string>

#include "stack/os/edrvtypes.h"

// Driver start record.
struct tEdrvStartParam
{
    std::uint8_t aMacAddr[6];     // all zero: the driver takes the interface's own
    tEdrvRxHandler pfnRxHandler;  // called for every frame of another station
    const char* pDevName;         // plain Linux interface name, e.g. "eth0"
    std::uint32_t devNum;
};

tPlkError edrv_init(const tEdrvStartParam* pEdrvInitParam);
tPlkError edrv_exit(void);
const std::uint8_t* edrv_getMacAddr(void);
// Why the last edrv_init failed ("cannot capture on eth1: That device is not
// up"), or the first fault since it opened (capture ended, sent frames no
// longer pass, the capture stopped reading, another station sends what only
// the MN may); empty when there was none. Each edrv_init
// starts without one. Also written to standard error when it happens.
std::string edrv_getFaultText(void);
// Whose fault it is.
enum tEdrvFaultKind : int
{
    // The tester's own interface: cannot open, send or capture; set down or
    // removed; up with a carrier, yet frames sent do not pass.
    kEdrvFaultInterface = 0,
    // The carrier is lost, so frames no longer pass: a pulled cable looks
    // so, and so does a device switched off or restarting at the other end
    // of the cable.
    kEdrvFaultNoCarrier = 1,
    // The tester itself: its capture stopped reading while frames wait, so
    // nothing it receives is judged in time any more.
    kEdrvFaultTester = 2,
    // Another station sends frames only the MN may send (SoC, PReq, SoA):
    // another MN, or a device that behaves as one. The MN does not start
    // while it does.
    kEdrvFaultForeignSender = 3,
};
// The kind of the fault edrv_getFaultText keeps.
tEdrvFaultKind edrv_getFaultKind(void);
// Called with the text of each fault as it happens, on the thread that met
// it (a sending, the capture or the delay thread, or the caller of
// edrv_init): it must return at once and must not call into the stack.
// Frames that no longer pass are told again once frames have passed in
// between; the other faults once per opening. Stays set across edrv_exit and
// edrv_init; null removes it, and once that call returned the hook runs no
// more. The hook returns true for a fault it excuses (a carrier lost while
// the device restarts as it was told to), and may say in `pNote` what it
// took it for: standard error then gets that note, not the fault's text.
// The driver keeps an excused fault's text all the same.
typedef bool (*tEdrvFaultHook)(const char* pText, tEdrvFaultKind kind, void* pArg, std::string* pNote);
void edrv_setFaultHook(tEdrvFaultHook pfnHook, void* pArg);
// A fault a layer above the driver met (the data link layer could not judge
// the wire for too long: kEdrvFaultTester), told as the driver tells its
// own: kept if it is the first of this opening, and given to the hook. Any
// thread, also under the handler lock.
void edrv_reportFault(tEdrvFaultKind kind, const char* pText);

// The kernel's word on the link of the interface last opened, now: up and
// with a carrier. True before any was opened; false once it is gone. Any
// thread, opened or not (a carrier lost by a device restarting is watched
// across the stack's restart).
bool edrv_carrierUp(void);

tPlkError edrv_allocTxBuffer(tTxFrameBuffer* pBuffer);
tPlkError edrv_freeTxBuffer(tTxFrameBuffer* pBuffer);
tPlkError edrv_sendTxBuffer(tTxFrameBuffer* pBuffer);
tPlkError edrv_sendTxBufferdummy(tTxFrameBuffer* pBuffer);

// The interface runs promiscuous and receives everything: these do nothing.
tPlkError edrv_changeRxFilter(void* pFilter, unsigned int count, unsigned int entryChanged,
                               unsigned int changeFlags);
tPlkError edrv_clearRxMulticastMacAddr(const std::uint8_t* pMacAddr);
tPlkError edrv_setRxMulticastMacAddr(const std::uint8_t* pMacAddr);

// True while a received frame waits unread in the capture or is being
// handled: a slot judged unanswered now could miss an answer already here.
bool edrv_rxWaiting(void);
// The clock of the driver's frame times (sent, wire): monotonic nanoseconds.
// A frame's wire time is when the kernel saw it pass the interface, however
// late the capture thread reads it: answers are judged by it.
std::int64_t edrv_getTimeNs(void);
// The wire time (steady clock) of the latest frame the capture took up, any
// sender's, our own loop-backs included; 0 before the first. Any thread.
std::int64_t edrv_getWireSeenNs(void);

// The handler lock: recursive and priority-inheriting, exists for the whole
// process life, so the data link layer and the cycle ticks can take it whether
// or not the driver runs.
void edrv_lockHandler(void);
void edrv_unlockHandler(void);
// Takes the handler lock unless another thread holds it for `limitMs`
// longer (a thread stuck in a handler or a frame hook): false then. Once a
// wait ran out, later calls do not wait again until the lock was taken. For
// the stack's stop and start, which must not wait for good.
bool edrv_lockHandlerWithin(std::uint32_t limitMs);
// A thread holds the handler lock for microseconds; past this at the stack's
// stop or start it is stuck (in a frame handler or a test's frame hook).
constexpr std::uint32_t kEdrvHandlerLockDeadlineMs = 2000;
