// Ethernet driver on libpcap.
//
// How a sent frame is known to be sent: the capture handle sees it pass on the
// interface and the first buffer on the list of sent buffers (same destination
// MAC) is completed. Linux never shows a packet socket its own transmissions,
// so frames go out through a second socket (AF_PACKET, protocol 0, receives
// nothing) and the capture handle sees each of them as outgoing traffic. A
// frame with our own source MAC is therefore a loop-back; any other frame is
// from another station and goes to the data link layer. A frame the kernel
// drops before the capture (no carrier) never loops back: it is completed
// after a time-out, or it would hold up every completion behind it. A late
// loop-back is no fault by itself: a busy machine may hold the capture thread
// for longer than that. The link counts as failed only when the kernel says
// so (the interface not up or not running) or when loop-backs stay away
// while the capture has caught up with everything received. A capture that
// reads nothing for seconds while frames wait is no fault of the link but of
// the tester itself: every answer it holds would be judged missing.
// Each captured frame carries the kernel's time stamp of when it passed the
// interface (its wire time): the data link layer judges an answer by it, not
// by when the capture thread got round to reading it.
//
// Stopping never waits for good: a capture thread that has not ended some
// time after its loop was broken (stuck in a handler, or in a read the break
// does not wake) is left behind. It owns its capture handle from then on and
// closes it when it ends at last, and it reads neither the handle nor the
// name of the instance, which the next start takes anew. What it counts and
// keeps (frames read, the handler it is in, the clocks' offset, the frame
// it hands on) is its own opening's, so its late writes reach no later
// opening; once left behind it hands no frame on and moves no shared mark.
// The delay thread is stopped the same way (stackthread.h).

#include "stack/os/edrv.h"

#include <pcap/pcap.h>

#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "stack/common/stacklog.h"
#include "stack/os/edrvadapters.h"
#include "stack/os/edrvinternal.h"
#include "stack/os/edrvraw.h"
#include "stack/os/stackthread.h"
#include "stack/os/target.h"

namespace {

constexpr std::uint32_t kEthHeaderSize = 14;
constexpr std::uint32_t kEthMinFrameSize = 60;
constexpr std::uint32_t kOffsetMessageType = 14;
constexpr std::uint32_t kOffsetSourceNode = 16;
constexpr int kCaptureBufferBytes = 4 * 1024 * 1024;
// A suppressed frame counts as sent this long after the hook suppressed it.
constexpr auto kParkDelay = std::chrono::milliseconds(1);
// For tests of a loaded machine: the longest random stall (in ms) the delay
// thread makes before it completes parked frames; read once per opening.
constexpr const char* kDelayStallVariable = "QUARVEL_EDRV_DELAY_STALL_MS";
constexpr unsigned kDelayStallLimitMs = 10000;
// Places for suppressed frames per frame buffer handed out: the delay thread
// may be held back while a buffer is sent and suppressed this many times
// (the data link layer sends its cycle's frames from pairs of buffers, so
// eight cycles on end); a loaded machine holds it a cycle or two at most.
constexpr std::size_t kParkedPerBuffer = 4;
// A sent frame whose loop-back has not come by then was lost on the way out
// (a link without carrier drops frames before the capture sees them).
constexpr auto kLoopbackTimeout = std::chrono::milliseconds(20);
// While received frames wait unread the loop-back may be among them: the
// capture completes it in its order, after the frames read before it (a
// device's answer sent before the next SoC). Completing it early would judge
// that answer missing. Past this age it is completed all the same, so a
// capture that never catches up cannot hold the cycle.
constexpr auto kLoopbackUnreadTimeout = std::chrono::milliseconds(500);
// A frame or two late past the watchdog is a busy machine, not a pulled cable:
// only this many in a row, with no loop-back between them, may make a fault,
// unless the kernel says the interface is down or has lost its carrier.
constexpr unsigned kStaleFramesForFault = 10;
constexpr auto kSweepPeriod = std::chrono::milliseconds(5);
// A capture thread ends within a millisecond or two of pcap_breakloop: the
// read wakes at once (or times out after 1 ms) and a handler takes
// microseconds. Past this time it is stuck, and edrv_exit leaves it behind
// rather than hold the stack's tear-down for good. Long beside the stalls of
// a loaded VM (about 100 ms at most seen), short beside the 10 s the tester
// gives the stack's last events before it shuts the stack down.
constexpr auto kCaptureJoinDeadline = std::chrono::milliseconds(2000);
constexpr std::uint32_t kLogDriverError = 0x00000001;  // COM, error

// What a capture thread shares with edrv_exit and the delay thread: its
// handle, its interface's name, the word of its end, and the record of its
// opening that it writes. A thread left behind keeps its share.
struct tCaptureControl
{
    pcap_t* pPcap = nullptr;
    std::string devName;
    std::mutex lock;
    std::condition_variable endedCond;
    bool fEnded = false;
    bool fLeftBehind = false;  // the thread closes pPcap itself
    // Set by edrv_exit before it leaves the thread behind: read by the
    // thread without the lock, on its way back from a handler.
    std::atomic<bool> fAbandoned{false};

    // The capture thread is the only writer of what follows.
    // Frames it took up: the delay thread tells a stuck capture by this
    // count standing still.
    std::atomic<std::uint32_t> framesRead{0};
    // A frame of another station is in the hooks or the handler.
    std::atomic<bool> fRxHandling{false};
    // The kernel stamps frames with the wall clock (in nanoseconds where
    // libpcap offers them); the stack times on the monotonic clock. One
    // lead converts every frame, so that the order of two stamps is never
    // changed by the conversion.
    bool fNanoStamps = false;
    std::int64_t wallLeadNs = 0;
    std::int64_t wallLeadCheckedNs = 0;  // wall-clock stamp of the last check
    // Frames of other stations are copied here, so that hooks and the data
    // link layer may read fixed offsets of short frames.
    std::uint8_t aRxArea[kEdrvMaxFrameSize] = {};
};

// The wire time of the latest frame the capture took up (capture thread
// writes, anyone reads). Kept across the stack's re-creation, as the node
// record is: it only ever grows.
std::atomic<std::int64_t> wireSeenNs_l{0};

// Capture threads edrv_exit left behind that have not ended yet.
std::atomic<int> capturesLeftBehind_l{0};
// A capture that has read no frame for this long while frames wait is stuck,
// not slow: the tester's fault. Well above kLoopbackUnreadTimeout, the time
// a capture may fall behind and the cycle still wait for it; and above the
// stalls of a busy machine (tens of milliseconds, a tenth of a second at
// worst). A stall of the whole machine does not count anyway: the delay
// thread must have watched the capture all the while (kWatchGapLimit).
constexpr auto kCaptureStuckLimit = std::chrono::seconds(2);
// Sweeps this far apart mean the delay thread did not run either: what it
// saw of the capture before says nothing, the watch starts again.
constexpr auto kWatchGapLimit = std::chrono::milliseconds(250);

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t nsOf(const timespec& ts)
{
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The wall clock's lead over the monotonic one: both run at the same rate
// (NTP slews both), so the lead changes only when the wall clock is set. A
// reading is taken between two readings of the wall clock; `spreadNs` tells
// how far apart they were (a preemption in between spoils the reading).
std::int64_t readWallLeadNs(std::int64_t& spreadNs)
{
    timespec wallBefore{}, monotonic{}, wallAfter{};
    clock_gettime(CLOCK_REALTIME, &wallBefore);
    clock_gettime(CLOCK_MONOTONIC, &monotonic);
    clock_gettime(CLOCK_REALTIME, &wallAfter);
    const std::int64_t before = nsOf(wallBefore);
    spreadNs = nsOf(wallAfter) - before;
    return before + spreadNs / 2 - nsOf(monotonic);
}

// The lead as the capture starts: the tightest of a few readings.
std::int64_t firstWallLeadNs()
{
    std::int64_t best = 0;
    std::int64_t bestSpread = INT64_MAX;
    for (int reading = 0; reading < 16 && bestSpread > 1000; ++reading)
    {
        std::int64_t spread = 0;
        const std::int64_t lead = readWallLeadNs(spread);
        if (spread < bestSpread)
        {
            best = lead;
            bestSpread = spread;
        }
    }
    return best;
}

// The wall clock set while the capture runs: a lead this far from the last.
// The lead is read again when a frame's stamp is this far from the last
// reading (or before it), not for every frame.
constexpr std::int64_t kWallClockSetNs = 1000000;
constexpr std::int64_t kWallLeadSpreadNs = 20000;
constexpr std::int64_t kWallLeadCheckNs = 100000000;

// A suppressed frame and when it was suppressed: a buffer sent again (and
// suppressed again) before its earlier suppression was completed is parked
// twice and completed twice, once for each time the data link layer sent it.
struct tParkedFrame
{
    tTxFrameBuffer* pBuffer;  // null: freed while parked
    std::int64_t parkedNs;
};

struct tEdrvInstance
{
    std::uint8_t aMacAddr[6] = {};
    tEdrvRxHandler pfnRxHandler = nullptr;
    std::string devName;
    std::uint32_t devNum = 0;

    // Sent buffers awaiting their loop-back, oldest first.
    tTxFrameBuffer* pTxBufFirst = nullptr;
    tTxFrameBuffer* pTxBufLast = nullptr;
    std::mutex listLock;

    pcap_t* pPcap = nullptr;
    int txSocket = -1;
    // The current opening's capture; read with std::atomic_load by the
    // threads that ask whether frames wait.
    std::shared_ptr<tCaptureControl> pCapture;
    std::thread captureThread;
    tStackThread delayThread;

    // Suppressed frames awaiting their delayed completion, oldest first: a
    // ring with kParkedPerBuffer places for every frame buffer handed out,
    // since each frame the data link layer sends may be suppressed before
    // the delay thread gets round to the ones before it. Grown as buffers
    // are handed out, never on the frame path. Under listLock.
    std::vector<tParkedFrame> parkedRing;
    std::size_t parkedFirst = 0;
    std::size_t parkedCount = 0;
    std::size_t buffersOut = 0;  // frame memories handed out and not freed
    std::condition_variable parkedCond;
    // A test holds the delay thread back (edrv_holdDelayThread).
    std::atomic<bool> fDelayHeld{false};
    bool fParkFaultTold = false;  // once per opening
    std::atomic<bool> fShutdown{false};
    std::atomic<bool> fSendFaultReported{false};
    bool fForeignSenderTold = false;  // capture thread, once per opening
    std::atomic<unsigned> staleInARow{0};
    std::atomic<bool> fCaptureHeld{false};
    bool fRawInit = false;

    // A process that ends without edrv_exit must not abort on running threads.
    ~tEdrvInstance()
    {
        if (captureThread.joinable())
            captureThread.detach();
    }
};

tEdrvInstance edrvInstance_l;
// The interface last opened, by index (0: none yet): its carrier is asked
// by any thread, whether the driver runs or not.
std::atomic<unsigned> carrierIfIndex_l{0};
// A wait of edrv_lockHandlerWithin ran out: the lock's holder is stuck.
std::atomic<bool> handlerLockStuck_l{false};
// edrv_setRxWaitingProbe's, for tests.
std::atomic<void (*)(void)> pfnRxWaitingProbe_l{nullptr};

pthread_mutex_t* handlerLock()
{
    static pthread_mutex_t mutex;
    static std::once_flag once;
    std::call_once(once, [] {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        // A time-critical thread may wait on this lock while a normal one holds it.
        pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
        pthread_mutex_init(&mutex, &attr);
        pthread_mutexattr_destroy(&attr);
    });
    return &mutex;
}

// Why the interface could not be opened, or the first fault it showed since:
// the program may run without a console, so the text is kept for the engine
// to show, not only written to standard error.
std::mutex faultLock_l;
std::string faultText_l;
tEdrvFaultKind faultKind_l = kEdrvFaultInterface;
tEdrvFaultHook pfnFaultHook_l = nullptr;
void* pFaultHookArg_l = nullptr;

void clearFault()
{
    std::lock_guard<std::mutex> guard(faultLock_l);
    faultText_l.clear();
    faultKind_l = kEdrvFaultInterface;
}

void tellFault(tEdrvFaultKind kind, const char* pFormat, va_list args)
{
    char text[PCAP_ERRBUF_SIZE + 256];
    std::vsnprintf(text, sizeof(text), pFormat, args);
    std::lock_guard<std::mutex> guard(faultLock_l);
    if (faultText_l.empty())
    {
        faultText_l = text;
        faultKind_l = kind;
    }
    // Under the lock, so that removing the hook waits for a call in progress.
    std::string note;
    const bool fExcused = pfnFaultHook_l != nullptr && pfnFaultHook_l(text, kind, pFaultHookArg_l, &note);
    // An excused loss is no fault: it is said as what it was taken for.
    if (!fExcused)
        std::fprintf(stderr, "edrv: %s\n", text);
    else if (!note.empty())
        std::fprintf(stderr, "edrv: %s\n", note.c_str());
}

void reportFault(const char* pFormat, ...) __attribute__((format(printf, 1, 2)));
void reportFault(const char* pFormat, ...)
{
    va_list args;
    va_start(args, pFormat);
    tellFault(kEdrvFaultInterface, pFormat, args);
    va_end(args);
}

// A fault that is not the interface's own: frames that no longer pass, or
// the tester's capture that stopped reading.
void reportFaultOfKind(tEdrvFaultKind kind, const char* pFormat, ...) __attribute__((format(printf, 2, 3)));
void reportFaultOfKind(tEdrvFaultKind kind, const char* pFormat, ...)
{
    va_list args;
    va_start(args, pFormat);
    tellFault(kind, pFormat, args);
    va_end(args);
}

// `wireNs`: when its loop-back passed the interface; 0 when it did not.
void completeBuffer(tTxFrameBuffer* pBuffer, std::int64_t wireNs)
{
    edrv_lockHandler();
    pBuffer->wireTimeNs = wireNs;
    if (pBuffer->pfnTxHandler != nullptr)
        pBuffer->pfnTxHandler(pBuffer);
    edrv_unlockHandler();
}

// Takes the buffer off the loop-back list; caller holds the list lock.
void unlinkBuffer(tTxFrameBuffer* pBuffer)
{
    tEdrvInstance& inst = edrvInstance_l;
    tTxFrameBuffer* pPrev = nullptr;
    for (tTxFrameBuffer* p = inst.pTxBufFirst; p != nullptr; pPrev = p, p = p->pNext)
    {
        if (p != pBuffer)
            continue;
        if (pPrev == nullptr)
            inst.pTxBufFirst = p->pNext;
        else
            pPrev->pNext = p->pNext;
        if (inst.pTxBufLast == p)
            inst.pTxBufLast = pPrev;
        break;
    }
    pBuffer->pNext = nullptr;
    pBuffer->fAwaitsLoopback = false;
}

void handleLoopback(const std::uint8_t* pData, std::int64_t wireNs)
{
    tEdrvInstance& inst = edrvInstance_l;
    tTxFrameBuffer* pBuffer = nullptr;
    {
        std::lock_guard<std::mutex> guard(inst.listLock);
        pBuffer = inst.pTxBufFirst;
        if (pBuffer == nullptr || pBuffer->pBuffer == nullptr ||
            std::memcmp(pData, pBuffer->pBuffer, 6) != 0)
            return;
        unlinkBuffer(pBuffer);
    }
    completeBuffer(pBuffer, wireNs);
}

// Another station sends what only the MN may send: the MN, rightly, does
// not start while it does, and a running one starts its communication
// again. Told with the first such frame, by its kind and sender.
void tellForeignSender(tEdrvInstance& inst, const std::uint8_t* pData)
{
    inst.fForeignSenderTold = true;
    const std::uint8_t node = pData[kOffsetSourceNode];
    const char* pKind = pData[kOffsetMessageType] == kMsgTypeSoc    ? "SoC"
                        : pData[kOffsetMessageType] == kMsgTypePreq ? "PReq"
                                                                    : "SoA";
    const bool fDevice = node >= 1 && node < kNodeIdMn;
    reportFaultOfKind(kEdrvFaultForeignSender, "%s from node %u (MAC %02x:%02x:%02x:%02x:%02x:%02x) on %s: %s", pKind,
                      static_cast<unsigned>(node), pData[6], pData[7], pData[8], pData[9], pData[10], pData[11],
                      inst.devName.c_str(),
                      fDevice ? "a device sending frames only an MN may send" : "another Managing Node on this network");
}

void handleForeignFrame(tCaptureControl& control, const std::uint8_t* pData, std::uint32_t size,
                        std::int64_t wireNs)
{
    tEdrvInstance& inst = edrvInstance_l;
    if (!inst.fForeignSenderTold && edrv_raw_isForeignMnFrame(pData, size))
        tellForeignSender(inst, pData);
    std::memcpy(control.aRxArea, pData, size);
    std::memset(control.aRxArea + size, 0, kEdrvMaxFrameSize - size);
    const bool fHandOn = edrv_raw_recvframe(control.aRxArea, size, wireNs);
    // Left behind in a hook: the record and the handler may be another
    // opening's by now.
    if (control.fAbandoned)
        return;
    // Only once its sender is noted as heard: whoever reads this position
    // then finds that answer in the node record too.
    wireSeenNs_l.store(wireNs, std::memory_order_release);
    if (!fHandOn)
        return;

    tRxFrameBuffer rxBuffer{kEdrvBufferLastInFrame, size, control.aRxArea, wireNs};
    edrv_lockHandler();
    if (inst.pfnRxHandler != nullptr)
        inst.pfnRxHandler(&rxBuffer);
    edrv_unlockHandler();
}

// When the frame passed the interface, on the monotonic clock.
std::int64_t wireTimeOf(tCaptureControl& control, const timeval& stamp)
{
    const std::int64_t fraction =
        control.fNanoStamps ? stamp.tv_usec : static_cast<std::int64_t>(stamp.tv_usec) * 1000;
    const std::int64_t wallNs = static_cast<std::int64_t>(stamp.tv_sec) * 1000000000 + fraction;
    if (wallNs < control.wallLeadCheckedNs || wallNs - control.wallLeadCheckedNs > kWallLeadCheckNs)
    {
        control.wallLeadCheckedNs = wallNs;
        std::int64_t spread = 0;
        const std::int64_t lead = readWallLeadNs(spread);
        if (spread < kWallLeadSpreadNs && std::abs(lead - control.wallLeadNs) > kWallClockSetNs)
            control.wallLeadNs = lead;
    }
    return wallNs - control.wallLeadNs;
}

void packetHandler(u_char* pUser, const pcap_pkthdr* pHeader, const u_char* pData)
{
    tCaptureControl& control = *reinterpret_cast<tCaptureControl*>(pUser);
    // One writer: a plain add, no locked instruction on the frame path.
    control.framesRead.store(control.framesRead.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    while (edrvInstance_l.fCaptureHeld.load(std::memory_order_relaxed) && !control.fAbandoned &&
           !edrvInstance_l.fShutdown)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Runts cannot be told apart, and frames beyond the receive area are
    // no POWERLINK frames: both are ignored before anything reads them.
    std::uint32_t size = pHeader->caplen;
    if (size < kEthHeaderSize || size > kEdrvMaxFrameSize || control.fAbandoned)
        return;
    const std::int64_t wireNs = wireTimeOf(control, pHeader->ts);
    if (std::memcmp(pData + 6, edrvInstance_l.aMacAddr, 6) != 0)
    {
        control.fRxHandling = true;
        handleForeignFrame(control, pData, size, wireNs);
        control.fRxHandling = false;
    }
    else
    {
        wireSeenNs_l.store(wireNs, std::memory_order_release);
        // Our own frame passed the interface, even one whose buffer the
        // watchdog completed already: the link works.
        edrvInstance_l.staleInARow = 0;
        handleLoopback(pData, wireNs);
        // What the MN asked and commanded, by the time it passed the wire:
        // the same time domain and order as the frames it hears. After the
        // buffer's completion, which the cycle waits for; a reader that saw
        // the position move before the request was noted only misses a
        // request, never counts an answer as missing.
        edrv_raw_note_sent(pData, size, wireNs);
    }
}

void captureThreadMain(std::shared_ptr<tCaptureControl> pControl)
{
    edrv_raiseThreadPriority("capture");
    if (pcap_loop(pControl->pPcap, -1, packetHandler, reinterpret_cast<u_char*>(pControl.get())) == PCAP_ERROR)
        reportFault("capture on %s ended: %s", pControl->devName.c_str(), pcap_geterr(pControl->pPcap));
    std::lock_guard<std::mutex> guard(pControl->lock);
    pControl->fEnded = true;
    if (pControl->fLeftBehind)
    {
        pcap_close(pControl->pPcap);
        pControl->pPcap = nullptr;
        --capturesLeftBehind_l;
    }
    pControl->endedCond.notify_all();
}

// Waits for the capture thread to end, up to kCaptureJoinDeadline; then
// joins it, or leaves it behind with its handle. True when it ended.
bool stopCaptureThread(tEdrvInstance& inst)
{
    if (!inst.captureThread.joinable())
        return true;
    tCaptureControl& control = *inst.pCapture;
    {
        std::unique_lock<std::mutex> lock(control.lock);
        if (!control.endedCond.wait_for(lock, kCaptureJoinDeadline, [&] { return control.fEnded; }))
        {
            control.fAbandoned = true;
            control.fLeftBehind = true;
            ++capturesLeftBehind_l;
        }
    }
    if (!control.fLeftBehind)
    {
        inst.captureThread.join();
        return true;
    }
    inst.captureThread.detach();
    const long long limitMs = std::chrono::duration_cast<std::chrono::milliseconds>(kCaptureJoinDeadline).count();
    std::fprintf(stderr, "edrv: the capture thread of %s did not end within %lld ms; left behind\n",
                 control.devName.c_str(), limitMs);
    stacklog_write(kLogDriverError,
                   "Ethernet driver: the capture thread of %s did not end within %lld ms of the stop; it was left "
                   "behind and closes its capture when it ends",
                   control.devName.c_str(), limitMs);
    return false;
}

// Why frames sent on the interface no longer pass, by the kernel's word on
// it: the tester's own port (set down, removed) or one that sends nothing
// though up with a carrier (its driver) is the interface's fault; a lost
// carrier is the link's: the cable, or the device at its other end switched
// off or restarting.
void tellFramesLost(const tEdrvInstance& inst)
{
    ifreq request{};
    std::strncpy(request.ifr_name, inst.devName.c_str(), IFNAMSIZ - 1);
    if (ioctl(inst.txSocket, SIOCGIFFLAGS, &request) != 0)
        reportFault("frames sent on %s do not pass: the interface is gone (%s)", inst.devName.c_str(),
                    std::strerror(errno));
    else if ((request.ifr_flags & IFF_UP) == 0)
        reportFault("frames sent on %s do not pass: the interface was set down on the tester", inst.devName.c_str());
    else if ((request.ifr_flags & IFF_RUNNING) == 0)
        reportFaultOfKind(kEdrvFaultNoCarrier,
                          "no carrier on %s: the cable is pulled, or the device is switched off or restarting",
                          inst.devName.c_str());
    else
        reportFault("frames sent on %s do not pass the interface, though it is up with a carrier (its driver?)",
                    inst.devName.c_str());
}

// The kernel's word on the link: the interface up and running (carrier).
bool interfaceRunning(const tEdrvInstance& inst)
{
    ifreq request{};
    std::strncpy(request.ifr_name, inst.devName.c_str(), IFNAMSIZ - 1);
    if (ioctl(inst.txSocket, SIOCGIFFLAGS, &request) != 0)
        return false;
    return (request.ifr_flags & IFF_UP) != 0 && (request.ifr_flags & IFF_RUNNING) != 0;
}

// Frames lost on the way out, not merely read late: the kernel says the link
// is down, or the capture has read everything and their loop-backs were not
// among it.
bool framesLost(const tEdrvInstance& inst)
{
    return !interfaceRunning(inst) || !edrv_rxWaiting();
}

// What the delay thread sees of the capture from sweep to sweep: whether it
// took up a frame since the last sweep and, when it did not while frames
// wait, since when.
struct CaptureWatch
{
    std::uint32_t framesRead = 0;
    std::int64_t lastSweepNs = 0;
    std::int64_t stuckSinceNs = 0;  // 0: the capture reads, or nothing waits
    bool fTold = false;

    // True when the capture took up no frame since the last sweep, and that
    // sweep was recent enough to tell (a stalled machine stalls this thread
    // too: the watch starts again).
    bool idle(const tCaptureControl& capture, std::int64_t now)
    {
        const std::uint32_t count = capture.framesRead.load(std::memory_order_relaxed);
        const bool fGap =
            now - lastSweepNs > std::chrono::duration_cast<std::chrono::nanoseconds>(kWatchGapLimit).count();
        lastSweepNs = now;
        if (count == framesRead && !fGap)
            return true;
        framesRead = count;
        stuckSinceNs = 0;
        return false;
    }

    // After an idle sweep: frames waiting all the while for the limit make
    // the tester's fault, once per opening.
    void judge(const tEdrvInstance& inst, bool fWaiting, std::int64_t now)
    {
        if (!fWaiting)
        {
            stuckSinceNs = 0;
            return;
        }
        if (stuckSinceNs == 0)
            stuckSinceNs = now;
        const auto limit = std::chrono::duration_cast<std::chrono::nanoseconds>(kCaptureStuckLimit).count();
        if (fTold || now - stuckSinceNs < limit)
            return;
        fTold = true;
        reportFaultOfKind(kEdrvFaultTester,
                          "the capture on %s has read no frame for %lld s while frames wait: the test PC fell behind",
                          inst.devName.c_str(), static_cast<long long>(kCaptureStuckLimit.count()));
    }
};

// The longest random stall the delay thread makes before it completes parked
// frames, from the environment: 0 (none) unless a test sets it.
unsigned delayStallFromEnvironment()
{
    const char* pValue = std::getenv(kDelayStallVariable);
    if (pValue == nullptr || pValue[0] == '\0')
        return 0;
    char* pEnd = nullptr;
    const unsigned long value = std::strtoul(pValue, &pEnd, 10);
    if (*pEnd != '\0' || value == 0)
        return 0;
    const unsigned stallMs = static_cast<unsigned>(std::min<unsigned long>(value, kDelayStallLimitMs));
    std::fprintf(stderr, "edrv: %s=%u: the delay thread stalls up to %u ms at random before it completes parked frames\n",
                 kDelayStallVariable, stallMs, stallMs);
    return stallMs;
}

// Parks a suppressed frame for its delayed completion; false when every
// place is taken. Caller holds the list lock.
bool parkFrame(tEdrvInstance& inst, tTxFrameBuffer* pBuffer)
{
    if (inst.parkedCount == inst.parkedRing.size())
        return false;
    pBuffer->sentTimeNs = nowNs();
    inst.parkedRing[(inst.parkedFirst + inst.parkedCount) % inst.parkedRing.size()] = {pBuffer, pBuffer->sentTimeNs};
    ++inst.parkedCount;
    return true;
}

// Places for parked frames for one frame buffer more handed out: the ring
// grown in order (the oldest parked first). False when the memory is not
// there.
bool makeParkingPlace(tEdrvInstance& inst)
{
    std::lock_guard<std::mutex> guard(inst.listLock);
    const std::size_t places = (inst.buffersOut + 1) * kParkedPerBuffer;
    if (places > inst.parkedRing.size())
    {
        try
        {
            std::vector<tParkedFrame> ring(places, tParkedFrame{nullptr, 0});
            for (std::size_t i = 0; i < inst.parkedCount; ++i)
                ring[i] = inst.parkedRing[(inst.parkedFirst + i) % inst.parkedRing.size()];
            inst.parkedRing.swap(ring);
            inst.parkedFirst = 0;
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
    }
    ++inst.buffersOut;
    return true;
}

// Completes the parked frames that are due, oldest first, each kParkDelay
// after it was parked. Takes the lock back before it returns, unless told to
// stop (false then).
bool completeDueFrames(tEdrvInstance& inst, const std::atomic<bool>& fStop, std::unique_lock<std::mutex>& lock)
{
    const std::int64_t delayNs = std::chrono::duration_cast<std::chrono::nanoseconds>(kParkDelay).count();
    while (inst.parkedCount != 0)
    {
        const tParkedFrame parked = inst.parkedRing[inst.parkedFirst];
        if (parked.parkedNs + delayNs > nowNs())
            break;
        inst.parkedFirst = (inst.parkedFirst + 1) % inst.parkedRing.size();
        --inst.parkedCount;
        if (parked.pBuffer == nullptr)
            continue;
        lock.unlock();
        completeBuffer(parked.pBuffer, 0);
        if (fStop)
            return false;
        lock.lock();
    }
    return true;
}

// How long the delay thread may sleep before it has work: until the oldest
// parked frame is due, or a sweep period without one.
std::chrono::nanoseconds untilNextWork(const tEdrvInstance& inst)
{
    if (inst.parkedCount == 0)
        return kSweepPeriod;
    const std::int64_t dueNs = inst.parkedRing[inst.parkedFirst].parkedNs +
                               std::chrono::duration_cast<std::chrono::nanoseconds>(kParkDelay).count();
    return std::chrono::nanoseconds(std::max<std::int64_t>(dueNs - nowNs(), 0));
}

// Completes each suppressed frame 1 ms after it was parked, in the order they
// were parked, however many wait.
// Also completes a sent frame whose loop-back never came: left on the list it
// would hold up every later loop-back behind it, and the cycle with them.
// And watches the capture: one that stopped reading is the tester's fault.
// Whether received frames wait unread is asked (a poll) outside the list
// lock, which the real-time sender takes twice per frame.
// Its stop word is its own: left behind in a completion (the handler lock
// held by a stuck thread), it ends when the completion returns, whatever a
// new start set up meanwhile.
void delayThreadMain(const std::atomic<bool>& fStop, std::shared_ptr<tCaptureControl> pCapture,
                     unsigned stallMaxMs)
{
    tEdrvInstance& inst = edrvInstance_l;
    bool fWarned = false;
    CaptureWatch watch;
    watch.lastSweepNs = nowNs();
    std::minstd_rand stallRandom(static_cast<std::minstd_rand::result_type>(nowNs()));
    std::uniform_int_distribution<unsigned> stallMs(0, stallMaxMs);
    std::unique_lock<std::mutex> lock(inst.listLock);
    for (;;)
    {
        // Nothing parked: the first frame parked wakes it. Parked: the oldest
        // is due first, every later one after it.
        const bool fParked = inst.parkedCount != 0;
        inst.parkedCond.wait_for(lock, untilNextWork(inst), [&] {
            return fStop || inst.fDelayHeld || (!fParked && inst.parkedCount != 0);
        });
        if (fStop)
            return;
        // Held back, as a loaded machine may keep it from running.
        if (inst.fDelayHeld)
        {
            inst.parkedCond.wait_for(lock, kSweepPeriod, [&] { return fStop || !inst.fDelayHeld; });
            if (fStop)
                return;
            continue;
        }
        if (inst.parkedCount != 0 && untilNextWork(inst).count() == 0)
        {
            if (stallMaxMs != 0)
                inst.parkedCond.wait_for(lock, std::chrono::milliseconds(stallMs(stallRandom)),
                                         [&] { return fStop.load(); });
            if (fStop || !completeDueFrames(inst, fStop, lock))
                return;
        }
        // Frames pass again (the device is back, the cable plugged in): a
        // later loss is a fault of its own.
        if (fWarned && inst.staleInARow == 0)
            fWarned = false;
        const std::int64_t now = nowNs();
        const std::int64_t staleBefore =
            now - std::chrono::duration_cast<std::chrono::nanoseconds>(kLoopbackTimeout).count();
        const std::int64_t lostBefore =
            now - std::chrono::duration_cast<std::chrono::nanoseconds>(kLoopbackUnreadTimeout).count();
        const bool fStale = inst.pTxBufFirst != nullptr && inst.pTxBufFirst->sentTimeNs < staleBefore;
        const bool fIdle = watch.idle(*pCapture, now);
        if (!fStale && !fIdle)
            continue;
        lock.unlock();
        const bool fWaiting = edrv_rxWaiting();
        if (fIdle)
            watch.judge(inst, fWaiting, now);
        lock.lock();
        while (inst.pTxBufFirst != nullptr && inst.pTxBufFirst->sentTimeNs < staleBefore)
        {
            if (inst.pTxBufFirst->sentTimeNs >= lostBefore && fWaiting)
                break;
            tTxFrameBuffer* pBuffer = inst.pTxBufFirst;
            unlinkBuffer(pBuffer);
            lock.unlock();
            // The kernel's word that the link is down needs no count: at a
            // slow cycle ten frames take a second.
            const bool fCounted = ++inst.staleInARow >= kStaleFramesForFault;
            if (!fWarned && (fCounted ? framesLost(inst) : !interfaceRunning(inst)))
            {
                fWarned = true;
                tellFramesLost(inst);
            }
            completeBuffer(pBuffer, 0);
            if (fStop)
                return;
            lock.lock();
        }
    }
}

bool openCapture(tEdrvInstance& inst)
{
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    inst.pPcap = pcap_create(inst.devName.c_str(), errbuf);
    if (inst.pPcap == nullptr)
    {
        reportFault("cannot open %s: %s", inst.devName.c_str(), errbuf);
        return false;
    }
    pcap_set_snaplen(inst.pPcap, 65535);
    pcap_set_promisc(inst.pPcap, 1);
    pcap_set_timeout(inst.pPcap, 1);
    // Deliver each frame at once instead of in blocks.
    pcap_set_immediate_mode(inst.pPcap, 1);
    pcap_set_buffer_size(inst.pPcap, kCaptureBufferBytes);
    // Microseconds where the kernel offers no more.
    pcap_set_tstamp_precision(inst.pPcap, PCAP_TSTAMP_PRECISION_NANO);
    const int status = pcap_activate(inst.pPcap);
    if (status < 0)
    {
        // Some failures leave no text of their own ("That device is not up").
        const char* pText = pcap_geterr(inst.pPcap);
        if (pText == nullptr || pText[0] == '\0')
            pText = pcap_statustostr(status);
        reportFault("cannot capture on %s: %s%s", inst.devName.c_str(), pText,
                    status == PCAP_ERROR_PERM_DENIED
                        ? " (it needs the capabilities cap_net_raw and cap_net_admin: give them to the executable "
                          "with setcap rather than running it as root)"
                        : "");
        return false;
    }
    return true;
}

bool openTransmitSocket(tEdrvInstance& inst)
{
    unsigned int ifIndex = if_nametoindex(inst.devName.c_str());
    if (ifIndex == 0)
    {
        reportFault("cannot send on %s: %s", inst.devName.c_str(), std::strerror(errno));
        return false;
    }
    inst.txSocket = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    if (inst.txSocket < 0)
    {
        reportFault("cannot send on %s: socket: %s", inst.devName.c_str(), std::strerror(errno));
        return false;
    }
    sockaddr_ll addr{};
    addr.sll_family = AF_PACKET;
    addr.sll_protocol = 0;  // receive nothing on this socket
    addr.sll_ifindex = static_cast<int>(ifIndex);
    if (bind(inst.txSocket, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
    {
        reportFault("cannot send on %s: bind: %s", inst.devName.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

void edrv_raiseThreadPriority(const char* pThreadName)
{
    // Where even the fallback is refused, the target services warn themselves.
    if (target_raiseThreadPriority(kTargetThreadPriorityTimeCritical, pThreadName) == kErrorOk &&
        sched_getscheduler(0) != SCHED_FIFO)
        std::fprintf(stderr, "warning: %s thread runs without real-time priority (SCHED_FIFO refused)\n",
                     pThreadName);
}

void edrv_lockHandler(void)
{
    pthread_mutex_lock(handlerLock());
}

void edrv_unlockHandler(void)
{
    pthread_mutex_unlock(handlerLock());
}

bool edrv_lockHandlerWithin(std::uint32_t limitMs)
{
    if (handlerLockStuck_l.load())
    {
        if (pthread_mutex_trylock(handlerLock()) != 0)
            return false;
        handlerLockStuck_l = false;
        return true;
    }
    // The wait of a priority-inheriting lock runs on the wall clock only.
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += limitMs / 1000;
    until.tv_nsec += static_cast<long>(limitMs % 1000) * 1000000;
    if (until.tv_nsec >= 1000000000)
    {
        ++until.tv_sec;
        until.tv_nsec -= 1000000000;
    }
    if (pthread_mutex_timedlock(handlerLock(), &until) == 0)
        return true;
    handlerLockStuck_l = true;
    return false;
}

tPlkError edrv_init(const tEdrvStartParam* pEdrvInitParam)
{
    tEdrvInstance& inst = edrvInstance_l;
    edrv_exit();
    clearFault();
    if (pEdrvInitParam == nullptr || pEdrvInitParam->pDevName == nullptr ||
        pEdrvInitParam->pDevName[0] == '\0')
    {
        reportFault("no network interface chosen");
        return kErrorEdrvInit;
    }

    std::memcpy(inst.aMacAddr, pEdrvInitParam->aMacAddr, sizeof(inst.aMacAddr));
    inst.pfnRxHandler = pEdrvInitParam->pfnRxHandler;
    inst.devName = pEdrvInitParam->pDevName;
    inst.devNum = pEdrvInitParam->devNum;
    carrierIfIndex_l.store(if_nametoindex(inst.devName.c_str()));

    static const std::uint8_t zeroMac[6] = {};
    if (std::memcmp(inst.aMacAddr, zeroMac, 6) == 0)
        edrv_findMacAddr(inst.devName.c_str(), inst.aMacAddr);

    if (!openCapture(inst) || !openTransmitSocket(inst))
        return kErrorEdrvInit;

    handlerLock();
    inst.fShutdown = false;
    inst.fSendFaultReported = false;
    inst.fForeignSenderTold = false;
    inst.staleInARow = 0;
    {
        std::lock_guard<std::mutex> guard(inst.listLock);
        inst.parkedFirst = 0;
        inst.parkedCount = 0;
        inst.fParkFaultTold = false;
    }
    try
    {
        auto pCapture = std::make_shared<tCaptureControl>();
        pCapture->pPcap = inst.pPcap;
        pCapture->devName = inst.devName;
        pCapture->fNanoStamps = pcap_get_tstamp_precision(inst.pPcap) == PCAP_TSTAMP_PRECISION_NANO;
        pCapture->wallLeadNs = firstWallLeadNs();
        std::atomic_store(&inst.pCapture, pCapture);
        inst.captureThread = std::thread(captureThreadMain, pCapture);
        const unsigned stallMaxMs = delayStallFromEnvironment();
        if (stackthread_start(&inst.delayThread, [pCapture, stallMaxMs](const std::atomic<bool>& fStop) {
                delayThreadMain(fStop, pCapture, stallMaxMs);
            }) != kErrorOk)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    catch (const std::system_error& e)
    {
        reportFault("cannot start the threads of %s: %s", inst.devName.c_str(), e.what());
        return kErrorEdrvInit;
    }
    inst.fRawInit = edrv_raw_init() != 0;
    if (!inst.fRawInit)
        reportFault("cannot create the frame hook lock of %s", inst.devName.c_str());
    return inst.fRawInit ? kErrorOk : kErrorEdrvInit;
}

tPlkError edrv_exit(void)
{
    tEdrvInstance& inst = edrvInstance_l;
    if (inst.fRawInit)
        edrv_raw_exit();
    inst.fRawInit = false;
    {
        std::lock_guard<std::mutex> guard(inst.listLock);
        inst.fShutdown = true;
        stackthread_askStop(&inst.delayThread);
    }
    inst.parkedCond.notify_all();
    if (inst.pPcap != nullptr)
        pcap_breakloop(inst.pPcap);
    // A capture left behind still reads its handle: it closes it itself.
    const bool fCaptureEnded = stopCaptureThread(inst);
    // A delay thread left behind reads only the instance, which stays.
    stackthread_join(&inst.delayThread, kStackThreadStopDeadline, "Ethernet driver's delay");
    std::atomic_store(&inst.pCapture, std::shared_ptr<tCaptureControl>());
    if (inst.pPcap != nullptr && fCaptureEnded)
        pcap_close(inst.pPcap);
    if (inst.txSocket >= 0)
        close(inst.txSocket);

    // Frames still parked are dropped without completion; buffers still
    // awaiting their loop-back are released from the list.
    {
        std::lock_guard<std::mutex> guard(inst.listLock);
        while (inst.pTxBufFirst != nullptr)
            unlinkBuffer(inst.pTxBufFirst);
        inst.parkedFirst = 0;
        inst.parkedCount = 0;
    }
    inst.pPcap = nullptr;
    inst.txSocket = -1;
    std::memset(inst.aMacAddr, 0, sizeof(inst.aMacAddr));
    inst.pfnRxHandler = nullptr;
    inst.devName.clear();
    inst.devNum = 0;
    return kErrorOk;
}

std::string edrv_getFaultText(void)
{
    std::lock_guard<std::mutex> guard(faultLock_l);
    return faultText_l;
}

tEdrvFaultKind edrv_getFaultKind(void)
{
    std::lock_guard<std::mutex> guard(faultLock_l);
    return faultKind_l;
}

void edrv_setFaultHook(tEdrvFaultHook pfnHook, void* pArg)
{
    std::lock_guard<std::mutex> guard(faultLock_l);
    pfnFaultHook_l = pfnHook;
    pFaultHookArg_l = pArg;
}

void edrv_reportFault(tEdrvFaultKind kind, const char* pText)
{
    reportFaultOfKind(kind, "%s", pText != nullptr ? pText : "");
}

bool edrv_carrierUp(void)
{
    const unsigned index = carrierIfIndex_l.load();
    if (index == 0)
        return true;
    ifreq request{};
    if (if_indextoname(index, request.ifr_name) == nullptr)
        return false;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return true;  // cannot ask: the sends will tell
    const bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_UP) != 0
                    && (request.ifr_flags & IFF_RUNNING) != 0;
    close(fd);
    return up;
}

const std::uint8_t* edrv_getMacAddr(void)
{
    return edrvInstance_l.aMacAddr;
}

tPlkError edrv_allocTxBuffer(tTxFrameBuffer* pBuffer)
{
    if (pBuffer == nullptr || pBuffer->txFrameSize > kEdrvMaxFrameSize)
        return kErrorEdrvNoFreeBufEntry;
    // Every frame memory is a whole frame long and zero-filled: transmit hooks
    // read fixed offsets without knowing the frame's size.
    pBuffer->pBuffer = new (std::nothrow) std::uint8_t[kEdrvMaxFrameSize]();
    if (pBuffer->pBuffer == nullptr)
        return kErrorEdrvNoFreeBufEntry;
    if (!makeParkingPlace(edrvInstance_l))
    {
        delete[] pBuffer->pBuffer;
        pBuffer->pBuffer = nullptr;
        return kErrorEdrvNoFreeBufEntry;
    }
    pBuffer->maxBufferSize = kEdrvMaxFrameSize;
    pBuffer->pNext = nullptr;
    pBuffer->fAwaitsLoopback = false;
    return kErrorOk;
}

tPlkError edrv_freeTxBuffer(tTxFrameBuffer* pBuffer)
{
    if (pBuffer == nullptr)
        return kErrorOk;
    {
        tEdrvInstance& inst = edrvInstance_l;
        std::lock_guard<std::mutex> guard(inst.listLock);
        if (pBuffer->fAwaitsLoopback)
            unlinkBuffer(pBuffer);
        for (std::size_t i = 0; i < inst.parkedCount; ++i)
        {
            tParkedFrame& parked = inst.parkedRing[(inst.parkedFirst + i) % inst.parkedRing.size()];
            if (parked.pBuffer == pBuffer)
                parked.pBuffer = nullptr;
        }
        if (pBuffer->pBuffer != nullptr && inst.buffersOut != 0)
            --inst.buffersOut;
    }
    delete[] pBuffer->pBuffer;
    pBuffer->pBuffer = nullptr;
    pBuffer->maxBufferSize = 0;
    return kErrorOk;
}

bool edrv_transmitFrame(const std::uint8_t* pFrame, std::uint32_t frameSize)
{
    int sock = edrvInstance_l.txSocket;
    if (sock < 0 || pFrame == nullptr || frameSize == 0)
        return false;
    // A network card pads short frames; veth does not, so pad here.
    std::uint8_t padded[kEthMinFrameSize];
    if (frameSize < kEthMinFrameSize)
    {
        std::memcpy(padded, pFrame, frameSize);
        std::memset(padded + frameSize, 0, kEthMinFrameSize - frameSize);
        pFrame = padded;
        frameSize = kEthMinFrameSize;
    }
    ssize_t sent = send(sock, pFrame, frameSize, MSG_NOSIGNAL);
    if (sent == static_cast<ssize_t>(frameSize))
        return true;
    // Once per opening: the cycle would repeat it every few milliseconds.
    const int error = errno;
    if (!edrvInstance_l.fSendFaultReported.exchange(true))
        reportFault("sending on %s failed: %s", edrvInstance_l.devName.c_str(),
                    sent < 0 ? std::strerror(error) : "frame cut short");
    return false;
}

tPlkError edrv_sendTxBuffer(tTxFrameBuffer* pBuffer)
{
    tEdrvInstance& inst = edrvInstance_l;
    if (pBuffer == nullptr || pBuffer->pBuffer == nullptr)
        return kErrorInvalidOperation;
    {
        std::lock_guard<std::mutex> guard(inst.listLock);
        if (pBuffer->fAwaitsLoopback)
            return kErrorInvalidOperation;
    }

    std::uint32_t size = std::min(pBuffer->txFrameSize, pBuffer->maxBufferSize);
    int verdict = edrv_raw_sendframe(pBuffer->pBuffer, size);
    if (verdict == kEdrvRawDrop)
    {
        bool fParked = false;
        bool fFirst = false;
        bool fTell = false;
        std::int64_t waitedNs = 0;
        {
            std::lock_guard<std::mutex> guard(inst.listLock);
            fFirst = inst.parkedCount == 0;
            fParked = parkFrame(inst, pBuffer);
            if (!fParked && !inst.fParkFaultTold)
            {
                inst.fParkFaultTold = true;
                fTell = true;
                waitedNs = inst.parkedCount != 0 ? nowNs() - inst.parkedRing[inst.parkedFirst].parkedNs : 0;
            }
        }
        if (fParked)
        {
            // A frame parked behind others is due after them: the delay
            // thread waits for the oldest already.
            if (fFirst)
                inst.parkedCond.notify_one();
            return kErrorOk;
        }
        // No place left: the delay thread has not run for as long as every
        // buffer took to be sent and suppressed. The frame goes out as the
        // data link layer sent it (refused, it would break the cycle), and
        // the test that suppressed it cannot be judged: the tester's fault.
        if (fTell)
            reportFaultOfKind(kEdrvFaultTester,
                              "a frame hook on %s suppressed a frame with all %zu places for suppressed frames taken "
                              "(the oldest for %lld ms): the test PC fell behind, and the frame was sent instead",
                              inst.devName.c_str(), inst.parkedRing.size(),
                              static_cast<long long>(waitedNs / 1000000));
        verdict = kEdrvRawSend;
    }

    {
        // Append and send under one lock: the capture sees frames in the
        // order they were sent, and each loop-back is matched with the first
        // buffer on the list, so both orders must be the same.
        std::lock_guard<std::mutex> guard(inst.listLock);
        if (pBuffer->fAwaitsLoopback)
            return kErrorInvalidOperation;
        pBuffer->pNext = nullptr;
        pBuffer->fAwaitsLoopback = true;
        pBuffer->sentTimeNs = nowNs();
        if (inst.pTxBufLast == nullptr)
            inst.pTxBufFirst = pBuffer;
        else
            inst.pTxBufLast->pNext = pBuffer;
        inst.pTxBufLast = pBuffer;
        if (!edrv_transmitFrame(pBuffer->pBuffer, size))
        {
            // Never leave a failed frame on the list: it would block every
            // later loop-back behind it and every later send of this buffer.
            unlinkBuffer(pBuffer);
            return kErrorInvalidOperation;
        }
    }
    edrv_raw_after_send(verdict);
    return kErrorOk;
}

tPlkError edrv_sendTxBufferdummy(tTxFrameBuffer* pBuffer)
{
    if (pBuffer != nullptr && pBuffer->pBuffer != nullptr)
        edrv_transmitFrame(pBuffer->pBuffer, std::min(pBuffer->txFrameSize, pBuffer->maxBufferSize));
    return kErrorOk;
}

void edrv_holdCapture(bool fHold)
{
    edrvInstance_l.fCaptureHeld = fHold;
}

void edrv_holdDelayThread(bool fHold)
{
    tEdrvInstance& inst = edrvInstance_l;
    {
        std::lock_guard<std::mutex> guard(inst.listLock);
        inst.fDelayHeld = fHold;
    }
    inst.parkedCond.notify_all();
}

bool edrv_rxInHandler(void)
{
    const std::shared_ptr<tCaptureControl> pCapture = std::atomic_load(&edrvInstance_l.pCapture);
    return pCapture && pCapture->fRxHandling;
}

int edrv_capturesLeftBehind(void)
{
    return capturesLeftBehind_l.load();
}

void edrv_setRxWaitingProbe(void (*pfnProbe)(void))
{
    pfnRxWaitingProbe_l = pfnProbe;
}

std::int64_t edrv_getTimeNs(void)
{
    return nowNs();
}

std::int64_t edrv_getWireSeenNs(void)
{
    return wireSeenNs_l.load(std::memory_order_acquire);
}

void edrv_setWireSeenNs(std::int64_t wireNs)
{
    wireSeenNs_l.store(wireNs, std::memory_order_release);
}

bool edrv_rxWaiting(void)
{
    if (void (*pfnProbe)(void) = pfnRxWaitingProbe_l.load(std::memory_order_relaxed))
        pfnProbe();
    tEdrvInstance& inst = edrvInstance_l;
    const std::shared_ptr<tCaptureControl> pCapture = std::atomic_load(&inst.pCapture);
    if (pCapture && pCapture->fRxHandling)
        return true;
    const int fd = inst.pPcap != nullptr ? pcap_get_selectable_fd(inst.pPcap) : -1;
    if (fd < 0)
        return false;
    pollfd waiting{fd, POLLIN, 0};
    return poll(&waiting, 1, 0) > 0 && (waiting.revents & POLLIN) != 0;
}

tPlkError edrv_changeRxFilter(void*, unsigned int, unsigned int, unsigned int)
{
    return kErrorOk;
}

tPlkError edrv_clearRxMulticastMacAddr(const std::uint8_t*)
{
    return kErrorOk;
}

tPlkError edrv_setRxMulticastMacAddr(const std::uint8_t*)
{
    return kErrorOk;
}
