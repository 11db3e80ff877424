// Raw-frame hooks, frame counter and dummy frame.
//
// A hook runs under the hook lock, so that detaching waits for a call in
// progress. No wait for that lock lasts for good: a hook stuck past
// kHookLockDeadline jams the lock, frames then pass the hooks by (sent as
// they are) until it returns, and the driver's stop leaves it behind. Each
// opening has a lock of its own, which a caller holds a share of while it
// is in the hooks: a hook left behind releases its own opening's lock, and
// the next opening takes a new one.

#include "stack/os/edrvraw.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "stack/common/stacklog.h"
#include "stack/os/edrv.h"
#include "stack/os/edrvinternal.h"

namespace {

constexpr std::uint32_t kEthHeaderSize = 14;
constexpr std::uint32_t kPlkHeaderSize = 17;  // through the source node
constexpr std::uint32_t kOffsetEtherType = 12;
constexpr std::uint32_t kOffsetMessageType = 14;
constexpr std::uint32_t kOffsetDestination = 15;
constexpr std::uint32_t kOffsetSource = 16;
constexpr std::uint32_t kOffsetSoaService = 20;
constexpr std::uint32_t kOffsetSoaTarget = 21;
constexpr std::uint32_t kSoaHeaderSize = 22;
// A hook returns within microseconds (a log line may take milliseconds on a
// busy machine); one that holds the lock this long is stuck.
constexpr auto kHookLockDeadline = std::chrono::milliseconds(2000);
constexpr std::uint32_t kLogDriverError = 0x00000001;  // COM, error
constexpr std::uint32_t kOffsetAsndService = 17;
constexpr std::uint32_t kOffsetNmtCommand = 18;
constexpr std::uint32_t kOffsetNmtNodeList = 20;
constexpr std::uint32_t kNmtNodeListSize = 32;
constexpr std::uint8_t kNodeBroadcast = 0xFF;

// Filter bit of each message type; types of 16 and more have none.
constexpr std::uint32_t s_tMsgTypeMap[16] = {
    0, kEdrvRawFilterSoc, 0, kEdrvRawFilterPreq, kEdrvRawFilterPres, kEdrvRawFilterSoa,
    kEdrvRawFilterAsnd, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

struct tHookLock
{
    std::recursive_timed_mutex mutex;
    // A caller waited past the deadline: the next ones do not wait. Cleared
    // when the holder lets go.
    std::atomic<bool> fJammed{false};
};

// Set, read and cleared under the hook lock, except that a stop past its
// deadline clears them without it (a hook left behind reads them no more).
std::atomic<tEdrvRawCallback> s_callbackRX{nullptr};
std::atomic<tEdrvRawCallback> s_callbackTX{nullptr};
std::atomic<void*> s_callbackArgument{nullptr};
std::atomic<std::uint32_t> s_filter{0};
std::atomic<std::uint32_t> s_frmcnt{0};
// edrv_raw_last_send_ns's; written on the sending thread after the hook.
std::atomic<std::int64_t> s_lastSendNs{0};
// The opening's hook lock; null while the driver is down. Read and replaced
// with std::atomic_load and std::atomic_store.
std::shared_ptr<tHookLock> s_pHookLock;

std::uint8_t repfrm[kEdrvRawDummyBufferSize];
std::uint32_t s_dummySize = kEdrvRawDummyDefaultSize;
// Written and read under the hook lock only, by the capture thread.
std::uint32_t s_rxSize = 0;

// Written on the frame path, so no lock: by the capture thread alone, in the
// order it reads the wire (the MN's requests and commands from their
// loop-back, the node's frames as they come in), each with its wire time.
// A request is unanswered when it is later than the node's last frame.
// Each request entry is one word, its time and its kind packed together: a
// reader never pairs one request's time with another's kind. A reader may
// see a request and an answer a few microseconds apart in either order: no
// decision rests on that.
//
// Two stamps of the wire may come out of order by a hair (the kernel stamps
// sent and received frames on different paths). A node heard at a time
// older than a request noted before it did not answer that request, yet the
// request was noted while an earlier one still counted as unanswered, so it
// did not become the first. Once the earlier one turns out answered and the
// latest request not, the latest stands for the first unanswered (for the
// next request and for a reader): never none while a request waits. When
// several were noted in that gap it is the latest of them, so a silence is
// never made longer than it was. Outlives the hook lock, which goes with
// the stack.
//
// The MN's NMT commands are kept the same way, one word each (wire time and
// command packed), for every node they name: the latest reset, the first
// reset since the node's last frame, and the latest state command.
struct tSilenceSlot
{
    std::atomic<std::int64_t> lastHeardNs{0};
    std::atomic<std::uint64_t> firstUnanswered{0};  // packed; 0: none
    std::atomic<std::uint64_t> lastAsked{0};        // packed; 0: none
    std::atomic<std::uint64_t> lastReset{0};        // packed command; 0: none
    std::atomic<std::uint64_t> firstReset{0};       // packed command; 0: none
    std::atomic<std::uint64_t> lastStateCommand{0}; // packed command; 0: none
};
tSilenceSlot s_silence[256];
std::atomic<void (*)(void)> s_silenceReadProbe{nullptr};

// Where a reader may be preempted between two loads of the record.
void silenceReadStep()
{
    if (void (*pfnProbe)(void) = s_silenceReadProbe.load(std::memory_order_relaxed))
        pfnProbe();
}

// The kinds of request a node must answer at once, by their code in a
// packed entry (0: none).
struct tAskedKind
{
    std::uint8_t type;
    std::uint8_t service;
};
constexpr tAskedKind s_askedKinds[4] = {
    {0, 0},
    {kMsgTypePreq, 0},
    {kMsgTypeSoa, kSoaServiceIdentRequest},
    {kMsgTypeSoa, kSoaServiceStatusRequest},
};

// The NMT commands the record keeps, by their code in a packed entry (its
// index here plus one): the resets, then the state commands.
constexpr std::uint8_t s_commands[16] = {
    0x28, 0x29, 0x2A, 0x2B, 0x48, 0x49, 0x4A, 0x4B,  // resets, plain and extended
    0x21, 0x22, 0x23, 0x24, 0x41, 0x42, 0x43, 0x44,  // state commands
};

// A packed entry: the time, as nanoseconds from the record's epoch (signed),
// above a five-bit code. The epoch is the steady clock as the program
// started, so the time keeps all its bits however long the machine has run
// (or wherever a time namespace set the clock): 2^58 ns, some nine years,
// to either side of the epoch.
constexpr unsigned kCodeBits = 5;
const std::int64_t s_epochNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count();

std::uint64_t pack(std::int64_t timeNs, unsigned code)
{
    return static_cast<std::uint64_t>(timeNs - s_epochNs) << kCodeBits | code;
}

// 0 for an empty entry.
std::int64_t entryTime(std::uint64_t entry)
{
    if (entry == 0)
        return 0;
    // An arithmetic shift: times before the epoch come back as they were.
    return (static_cast<std::int64_t>(entry) >> kCodeBits) + s_epochNs;
}

unsigned entryCode(std::uint64_t entry)
{
    return static_cast<unsigned>(entry & ((1u << kCodeBits) - 1));
}

std::uint64_t packAsked(std::int64_t timeNs, unsigned code)
{
    return pack(timeNs, code);
}

std::int64_t askedTime(std::uint64_t entry)
{
    return entryTime(entry);
}

const tAskedKind& askedKind(std::uint64_t entry)
{
    return s_askedKinds[entryCode(entry) & 3];
}

// The code of a command the record keeps; 0 for any other.
unsigned commandCode(std::uint8_t command)
{
    for (unsigned index = 0; index < 16; ++index)
        if (s_commands[index] == command)
            return index + 1;
    return 0;
}

std::int64_t commandTime(std::uint64_t entry)
{
    return entryTime(entry);
}

std::uint8_t commandId(std::uint64_t entry)
{
    const unsigned code = entryCode(entry);
    return code == 0 ? 0 : s_commands[code - 1];
}

bool isResetCommand(std::uint8_t command)
{
    return (command >= 0x28 && command <= 0x2B) || (command >= 0x48 && command <= 0x4B);
}

// The entry of two that is later than the node's last frame, the first
// first; 0 when neither is.
std::uint64_t firstSince(std::uint64_t first, std::uint64_t last, std::int64_t heardNs)
{
    if (entryTime(first) > heardNs)
        return first;
    return entryTime(last) > heardNs ? last : 0;
}

// A reset of the node: the latest, and the first since its last frame.
void noteReset(tSilenceSlot& slot, std::uint64_t entry)
{
    const std::int64_t heard = slot.lastHeardNs.load(std::memory_order_relaxed);
    const std::uint64_t first = slot.firstReset.load(std::memory_order_relaxed);
    slot.lastReset.store(entry, std::memory_order_release);
    if (entryTime(first) <= heard)
        slot.firstReset.store(entry, std::memory_order_release);
}

// An NMT command the MN sent: its reset or state command noted for every
// node it names. On the capture thread, as every write of the record.
void noteCommand(const std::uint8_t* pFrame, std::uint32_t frameSize, std::int64_t now)
{
    if (pFrame[kOffsetMessageType] != kMsgTypeAsnd || frameSize <= kOffsetNmtCommand
        || pFrame[kOffsetAsndService] != kAsndServiceNmtCommand)
        return;
    const std::uint8_t command = pFrame[kOffsetNmtCommand];
    const unsigned code = commandCode(command);
    if (code == 0)
        return;
    const bool reset = isResetCommand(command);
    const std::uint64_t entry = pack(now, code);
    const auto note = [&](std::uint8_t node) {
        if (reset)
            noteReset(s_silence[node], entry);
        else
            s_silence[node].lastStateCommand.store(entry, std::memory_order_release);
    };
    // Extended commands name their nodes in a bit list (node n: byte n / 8,
    // bit n % 8); a list cut short names none of the nodes it lacks. A
    // command to all nodes is noted for each (rare: a few per run).
    const std::uint8_t destination = pFrame[kOffsetDestination];
    if (command >= 0x40 || destination == kNodeBroadcast)
    {
        for (std::uint32_t node = 1; node < kNodeBroadcast; ++node)
        {
            const std::uint32_t at = kOffsetNmtNodeList + node / 8;
            if (command < 0x40
                || (at < frameSize && at < kOffsetNmtNodeList + kNmtNodeListSize && (pFrame[at] >> (node % 8) & 1) != 0))
                note(static_cast<std::uint8_t>(node));
        }
        return;
    }
    if (destination != 0)
        note(destination);
}

// The request of two entries that is still unanswered, the first first; 0
// when both were answered.
std::uint64_t firstUnanswered(std::uint64_t first, std::uint64_t last, std::int64_t heardNs)
{
    return firstSince(first, last, heardNs);
}

// The node a sent frame asks for an immediate answer (0 for none) and the
// code of what it asks.
std::uint8_t askedNode(const std::uint8_t* pFrame, std::uint32_t frameSize, unsigned& code)
{
    const std::uint8_t type = pFrame[kOffsetMessageType];
    if (type == kMsgTypePreq)
    {
        code = 1;
        return pFrame[kOffsetDestination];
    }
    if (type != kMsgTypeSoa || frameSize < kSoaHeaderSize)
        return 0;
    const std::uint8_t service = pFrame[kOffsetSoaService];
    for (code = 2; code < 4; ++code)
        if (s_askedKinds[code].service == service)
            return pFrame[kOffsetSoaTarget];
    return 0;
}

// Whether the MN's latest state command to the node, later than its latest
// reset, was a stop.
bool nodeStopped(std::uint8_t node)
{
    const tSilenceSlot& slot = s_silence[node];
    const std::uint64_t reset = slot.lastReset.load(std::memory_order_acquire);
    const std::uint64_t state = slot.lastStateCommand.load(std::memory_order_acquire);
    const std::uint8_t command = commandId(state);
    return (command == 0x22 || command == 0x42) && commandTime(state) > commandTime(reset);
}

// On the capture thread: the request entries have one writer.
void noteAsked(const std::uint8_t* pFrame, std::uint32_t frameSize, std::int64_t now)
{
    unsigned code = 0;
    const std::uint8_t node = askedNode(pFrame, frameSize, code);
    if (node == 0)
        return;
    tSilenceSlot& slot = s_silence[node];
    // A PReq to a node the MN stopped (NMTStopNode after its last reset)
    // asks for nothing: a STOPPED node sends no PRes.
    if (code == 1 && nodeStopped(node))
        return;
    const std::uint64_t asked = packAsked(now, code);
    const std::uint64_t previous = slot.lastAsked.load(std::memory_order_relaxed);
    const std::uint64_t first = slot.firstUnanswered.load(std::memory_order_relaxed);
    const std::int64_t heard = slot.lastHeardNs.load(std::memory_order_acquire);
    // The latest before the first: a reader that sees this first sees this
    // latest too (it reads them the other way round).
    slot.lastAsked.store(asked, std::memory_order_release);
    if (askedTime(first) <= heard)
    {
        const std::uint64_t waiting = firstUnanswered(first, previous, heard);
        slot.firstUnanswered.store(waiting != 0 ? waiting : asked, std::memory_order_release);
    }
}

// The hook lock taken, or null: no driver, or a hook stuck in it.
std::shared_ptr<tHookLock> lockHooks()
{
    std::shared_ptr<tHookLock> pLock = std::atomic_load(&s_pHookLock);
    if (!pLock)
        return nullptr;
    if (pLock->fJammed ? pLock->mutex.try_lock() : pLock->mutex.try_lock_for(kHookLockDeadline))
        return pLock;
    if (!pLock->fJammed.exchange(true))
    {
        const long long limitMs = kHookLockDeadline.count();
        std::fprintf(stderr, "edrv: a frame hook has held the hook lock for %lld ms; frames pass the hooks by\n",
                     limitMs);
        stacklog_write(kLogDriverError,
                       "Ethernet driver: a frame hook has not returned for %lld ms; frames pass the hooks by until "
                       "it does",
                       limitMs);
    }
    return nullptr;
}

void unlockHooks(tHookLock& lock)
{
    lock.fJammed = false;
    lock.mutex.unlock();
}

bool isPlkFrame(const std::uint8_t* pFrame)
{
    return pFrame[kOffsetEtherType] == 0x88 && pFrame[kOffsetEtherType + 1] == 0xAB;
}

bool typeSelected(const std::uint8_t* pFrame)
{
    std::uint8_t type = pFrame[kOffsetMessageType];
    return type < 16 && (s_tMsgTypeMap[type] & s_filter.load()) != 0;
}

void buildDefaultDummy()
{
    std::memset(repfrm, 0, sizeof(repfrm));
    std::memset(repfrm, 0xFF, 6);  // broadcast destination, source MAC zero
    repfrm[12] = 0x88;
    repfrm[13] = 0xAB;
    repfrm[14] = 0x00;  // message type
    repfrm[15] = 0x01;  // destination node
    repfrm[16] = 0xF0;  // source node: the MN
    s_dummySize = kEdrvRawDummyDefaultSize;
}

}  // namespace

void edrv_raw_setfilter(std::uint32_t filterMask)
{
    s_filter = filterMask;
}

int edrv_raw_attach(tEdrvRawCallback pfnRx, tEdrvRawCallback pfnTx, void* pArg)
{
    const std::shared_ptr<tHookLock> pLock = lockHooks();
    if (!pLock)
        return 0;
    s_callbackRX = pfnRx;
    s_callbackTX = pfnTx;
    s_callbackArgument = pArg;
    unlockHooks(*pLock);
    return 1;
}

int edrv_raw_detach(void)
{
    const std::shared_ptr<tHookLock> pLock = lockHooks();
    // A hook stuck in the lock: no later frame reaches the hooks; the call
    // in progress cannot be waited for.
    s_callbackRX = nullptr;
    s_callbackTX = nullptr;
    if (!pLock)
        return 0;
    unlockHooks(*pLock);
    return 1;
}

std::uint8_t* edrv_raw_get_dummy_frame(std::uint32_t size)
{
    // Never let a send read past the dummy's buffer.
    s_dummySize = size > kEdrvRawDummyBufferSize ? kEdrvRawDummyBufferSize : size;
    return repfrm;
}

void edrv_raw_reset_dummy_frame(void)
{
    buildDefaultDummy();
}

std::uint32_t edrv_raw_rx_size(void)
{
    return s_rxSize;
}

std::uint32_t edrv_get_frmcnt(void)
{
    return s_frmcnt.load();
}

void edrv_raw_get_node_silence(std::uint8_t nodeId, tEdrvNodeSilence* pSilence)
{
    if (pSilence == nullptr)
        return;
    const tSilenceSlot& slot = s_silence[nodeId];
    tEdrvNodeSilence silence{};
    // The capture's position first: every answer it had read by then is in
    // the record read after it. The other way round, an answer read in
    // between is missing from the record yet lies behind the position, and
    // its request would count as unanswered.
    silence.captureSeenNs = edrv_getWireSeenNs();
    silenceReadStep();
    silence.lastHeardNs = slot.lastHeardNs.load(std::memory_order_acquire);
    silenceReadStep();
    // The first before the latest: the latest read is then the one written
    // with that first, or a later one.
    const std::uint64_t noted = slot.firstUnanswered.load(std::memory_order_acquire);
    silenceReadStep();
    const std::uint64_t last = slot.lastAsked.load(std::memory_order_acquire);
    // Requests the node answered since are no longer unanswered.
    const std::uint64_t first = firstUnanswered(noted, last, silence.lastHeardNs);
    if (first != 0)
    {
        silence.firstUnansweredNs = askedTime(first);
        silence.firstUnansweredType = askedKind(first).type;
        silence.firstUnansweredService = askedKind(first).service;
    }
    if (askedTime(last) > silence.lastHeardNs)
    {
        silence.lastAskedNs = askedTime(last);
        silence.lastAskedType = askedKind(last).type;
        silence.lastAskedService = askedKind(last).service;
    }
    // The first before the latest, as for the requests.
    const std::uint64_t notedReset = slot.firstReset.load(std::memory_order_acquire);
    const std::uint64_t reset = slot.lastReset.load(std::memory_order_acquire);
    const std::uint64_t firstReset = firstSince(notedReset, reset, silence.lastHeardNs);
    const std::uint64_t state = slot.lastStateCommand.load(std::memory_order_acquire);
    silence.lastResetNs = commandTime(reset);
    silence.lastResetCommand = commandId(reset);
    silence.firstResetNs = commandTime(firstReset);
    silence.lastStateCommandNs = commandTime(state);
    silence.lastStateCommand = commandId(state);
    *pSilence = silence;
}

void edrv_raw_set_silence_read_probe(void (*pfnProbe)(void))
{
    s_silenceReadProbe = pfnProbe;
}

void edrv_raw_reset_node_silence(void)
{
    for (tSilenceSlot& slot : s_silence)
    {
        slot.firstUnanswered.store(0, std::memory_order_relaxed);
        slot.lastAsked.store(0, std::memory_order_relaxed);
        slot.lastHeardNs.store(0, std::memory_order_relaxed);
        slot.lastReset.store(0, std::memory_order_relaxed);
        slot.firstReset.store(0, std::memory_order_relaxed);
        slot.lastStateCommand.store(0, std::memory_order_relaxed);
    }
}

std::uint32_t edrv_frmcnt_reset(void)
{
    return s_frmcnt.exchange(0);
}

int edrv_raw_init(void)
{
    buildDefaultDummy();
    try
    {
        std::atomic_store(&s_pHookLock, std::make_shared<tHookLock>());
    }
    catch (const std::bad_alloc&)
    {
        return 0;
    }
    return 1;
}

void edrv_raw_exit(void)
{
    const std::shared_ptr<tHookLock> pLock = lockHooks();
    s_callbackRX = nullptr;
    s_callbackTX = nullptr;
    const bool fOpen = static_cast<bool>(std::atomic_load(&s_pHookLock));
    std::atomic_store(&s_pHookLock, std::shared_ptr<tHookLock>());
    if (pLock)
    {
        unlockHooks(*pLock);
        return;
    }
    if (!fOpen)
        return;
    // The stuck hook keeps its share of this lock and lets go of it when
    // it returns; nothing else takes it again.
    const long long limitMs = kHookLockDeadline.count();
    std::fprintf(stderr, "edrv: a frame hook held the hook lock for %lld ms at the stop; left behind\n", limitMs);
    stacklog_write(kLogDriverError,
                   "Stack stop: a frame hook held the hook lock for %lld ms or more at the stop; it was left behind "
                   "and no frame reaches the hooks any more",
                   limitMs);
}

int edrv_raw_sendframe(std::uint8_t* pFrame, std::uint32_t frameSize)
{
    if (frameSize < kPlkHeaderSize || !isPlkFrame(pFrame))
        return kEdrvRawSend;
    // Without the hook lock no hook can run: the frame goes out as it is
    // (suppressing it would report an unsent frame as sent).
    const std::shared_ptr<tHookLock> pLock = lockHooks();
    if (!pLock)
    {
        s_lastSendNs.store(edrv_getTimeNs(), std::memory_order_relaxed);
        return kEdrvRawSend;
    }
    int verdict = kEdrvRawSend;
    const tEdrvRawCallback pfnTx = s_callbackTX;
    if (pfnTx != nullptr && typeSelected(pFrame))
    {
        int result = pfnTx(reinterpret_cast<tPlkFrame*>(pFrame), s_callbackArgument);
        if (result == kEdrvRawDrop || result == kEdrvRawSendDummy)
            verdict = result;
    }
    unlockHooks(*pLock);
    s_lastSendNs.store(edrv_getTimeNs(), std::memory_order_relaxed);
    return verdict;
}

std::int64_t edrv_raw_last_send_ns(void)
{
    return s_lastSendNs.load(std::memory_order_relaxed);
}

bool edrv_raw_recvframe(std::uint8_t* pFrame, std::uint32_t frameSize, std::int64_t wireNs)
{
    ++s_frmcnt;
    if (frameSize < kEthHeaderSize)
        return false;
    if (!isPlkFrame(pFrame))
        return true;
    // A POWERLINK frame without a complete header goes nowhere.
    if (frameSize < kPlkHeaderSize)
        return false;
    edrv_raw_note_heard(pFrame[kOffsetSource], wireNs);
    const std::shared_ptr<tHookLock> pLock = lockHooks();
    if (!pLock)
        return false;
    const tEdrvRawCallback pfnRx = s_callbackRX;
    if (pfnRx != nullptr && typeSelected(pFrame))
    {
        s_rxSize = frameSize;
        pfnRx(reinterpret_cast<tPlkFrame*>(pFrame), s_callbackArgument);
        s_rxSize = 0;
    }
    unlockHooks(*pLock);
    return true;
}

bool edrv_raw_isForeignMnFrame(const std::uint8_t* pFrame, std::uint32_t frameSize)
{
    if (frameSize < kPlkHeaderSize || !isPlkFrame(pFrame))
        return false;
    const std::uint8_t type = pFrame[kOffsetMessageType];
    if (type != kMsgTypeSoc && type != kMsgTypePreq && type != kMsgTypeSoa)
        return false;
    // The dummy a hook sends instead of a frame of the MN comes back through
    // the capture with the dummy's source address (none by default).
    static const std::uint8_t noMac[6] = {};
    return std::memcmp(pFrame + 6, noMac, 6) != 0 && std::memcmp(pFrame + 6, repfrm + 6, 6) != 0;
}

void edrv_raw_note_sent(const std::uint8_t* pFrame, std::uint32_t frameSize, std::int64_t wireNs)
{
    if (frameSize >= kPlkHeaderSize && isPlkFrame(pFrame))
    {
        noteAsked(pFrame, frameSize, wireNs);
        noteCommand(pFrame, frameSize, wireNs);
    }
}

void edrv_raw_note_heard(std::uint8_t node, std::int64_t heardNs)
{
    s_silence[node].lastHeardNs.store(heardNs, std::memory_order_release);
}

void edrv_raw_after_send(int verdict)
{
    ++s_frmcnt;
    if (verdict == kEdrvRawSendDummy)
    {
        edrv_transmitFrame(repfrm, s_dummySize);
        ++s_frmcnt;
    }
}
