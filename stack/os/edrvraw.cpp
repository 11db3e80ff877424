// Raw-frame hooks, frame counter and dummy frame.

#include "stack/os/edrvraw.h"

#include <atomic>
#include <chrono>
#include <cstring>

#include "stack/os/edrv.h"
#include "stack/os/edrvinternal.h"
#include "stack/os/target.h"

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
constexpr std::uint32_t kOffsetAsndService = 17;
constexpr std::uint32_t kOffsetNmtCommand = 18;
constexpr std::uint32_t kOffsetNmtNodeList = 20;
constexpr std::uint32_t kNmtNodeListSize = 32;
constexpr std::uint8_t kNodeBroadcast = 0xFF;
constexpr const char* kHookMutexName = "/edrvRawMutex";

// Filter bit of each message type; types of 16 and more have none.
constexpr std::uint32_t s_tMsgTypeMap[16] = {
    0, kEdrvRawFilterSoc, 0, kEdrvRawFilterPreq, kEdrvRawFilterPres, kEdrvRawFilterSoa,
    kEdrvRawFilterAsnd, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

tEdrvRawCallback s_callbackRX = nullptr;
tEdrvRawCallback s_callbackTX = nullptr;
void* s_callbackArgument = nullptr;
std::atomic<std::uint32_t> s_filter{0};
std::atomic<std::uint32_t> s_frmcnt{0};
std::atomic<bool> s_mutexValid{false};
tMutexHdl s_mutex = nullptr;

std::uint8_t repfrm[kEdrvRawDummyBufferSize];
std::uint32_t s_dummySize = kEdrvRawDummyDefaultSize;
// Written and read under the hook mutex only, by the capture thread.
std::uint32_t s_rxSize = 0;

// Written on the frame path of every request and every frame heard, so no
// lock. A request is unanswered when it is later than the node's last frame;
// the sending threads write only the request entries, serialised by the
// driver's list lock (edrv_raw_note_sent runs under it), and the capture
// thread only the time heard, so the two never undo each other's writes.
// Each request entry is one word, its time and its kind packed together: a
// reader never pairs one request's time with another's kind. A reader may
// see a request and an answer a few microseconds apart in either order: no
// decision rests on that.
//
// The capture reads the clock before it stores the time heard. A request
// noted in between is later than that time, yet it was noted while an
// earlier request still counted as unanswered, so it did not become the
// first. Once the earlier one turns out answered and the latest request not,
// the latest stands for the first unanswered (for the next request and for
// a reader): never none while a request waits. When several were noted in
// that gap it is the latest of them, so a silence is never made longer than
// it was. Outlives the hook mutex, which goes with the stack.
//
// The MN's NMT commands are kept the same way, one word each (wire time and
// command id packed), written on the same path under the same lock. A
// command to all nodes is written once, to its own slot (node 255), and a
// reader takes the later of the node's own and that one.
struct tSilenceSlot
{
    std::atomic<std::int64_t> lastHeardNs{0};
    std::atomic<std::uint64_t> firstUnanswered{0};  // packed; 0: none
    std::atomic<std::uint64_t> lastAsked{0};        // packed; 0: none
    std::atomic<std::uint64_t> lastReset{0};        // packed command; 0: none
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
// packed entry (its two low bits; 0: none).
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

std::uint64_t packAsked(std::int64_t timeNs, unsigned code)
{
    return static_cast<std::uint64_t>(timeNs) << 2 | code;
}

std::int64_t askedTime(std::uint64_t entry)
{
    return static_cast<std::int64_t>(entry >> 2);
}

const tAskedKind& askedKind(std::uint64_t entry)
{
    return s_askedKinds[entry & 3];
}

std::uint64_t packCommand(std::int64_t timeNs, std::uint8_t command)
{
    return static_cast<std::uint64_t>(timeNs) << 8 | command;
}

std::int64_t commandTime(std::uint64_t entry)
{
    return static_cast<std::int64_t>(entry >> 8);
}

std::uint8_t commandId(std::uint64_t entry)
{
    return static_cast<std::uint8_t>(entry & 0xFF);
}

// The later of two packed commands.
std::uint64_t laterCommand(std::uint64_t a, std::uint64_t b)
{
    return commandTime(a) >= commandTime(b) ? a : b;
}

bool isResetCommand(std::uint8_t command)
{
    return (command >= 0x28 && command <= 0x2B) || (command >= 0x48 && command <= 0x4B);
}

bool isStateCommand(std::uint8_t command)
{
    return (command >= 0x21 && command <= 0x24) || (command >= 0x41 && command <= 0x44);
}

// An NMT command the MN sent: its reset or state command noted for every
// node it names. Caller holds the driver's list lock, as for the requests.
void noteCommand(const std::uint8_t* pFrame, std::uint32_t frameSize, std::int64_t now)
{
    if (pFrame[kOffsetMessageType] != kMsgTypeAsnd || frameSize <= kOffsetNmtCommand
        || pFrame[kOffsetAsndService] != kAsndServiceNmtCommand)
        return;
    const std::uint8_t command = pFrame[kOffsetNmtCommand];
    const bool reset = isResetCommand(command);
    if (!reset && !isStateCommand(command))
        return;
    const std::uint64_t entry = packCommand(now, command);
    const auto note = [&](std::uint8_t node) {
        (reset ? s_silence[node].lastReset : s_silence[node].lastStateCommand)
            .store(entry, std::memory_order_release);
    };
    // Extended commands name their nodes in a bit list (node n: byte n / 8,
    // bit n % 8); a list cut short names none of the nodes it lacks.
    if (command >= 0x40)
    {
        for (std::uint32_t node = 1; node < kNodeBroadcast; ++node)
        {
            const std::uint32_t at = kOffsetNmtNodeList + node / 8;
            if (at < frameSize && at < kOffsetNmtNodeList + kNmtNodeListSize && (pFrame[at] >> (node % 8) & 1) != 0)
                note(static_cast<std::uint8_t>(node));
        }
        return;
    }
    const std::uint8_t destination = pFrame[kOffsetDestination];
    if (destination != 0)
        note(destination);
}

// The request of two entries that is still unanswered, the first first; 0
// when both were answered.
std::uint64_t firstUnanswered(std::uint64_t first, std::uint64_t last, std::int64_t heardNs)
{
    if (askedTime(first) > heardNs)
        return first;
    return askedTime(last) > heardNs ? last : 0;
}

std::int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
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

// Caller holds the driver's list lock: the request entries have one writer
// at a time.
void noteAsked(const std::uint8_t* pFrame, std::uint32_t frameSize, std::int64_t now)
{
    unsigned code = 0;
    const std::uint8_t node = askedNode(pFrame, frameSize, code);
    if (node == 0)
        return;
    tSilenceSlot& slot = s_silence[node];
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

bool lockHooks()
{
    return s_mutexValid && target_lockMutex(s_mutex) == 0;
}

void unlockHooks()
{
    target_unlockMutex(s_mutex);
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
    if (!lockHooks())
        return 0;
    s_callbackRX = pfnRx;
    s_callbackTX = pfnTx;
    s_callbackArgument = pArg;
    unlockHooks();
    return 1;
}

int edrv_raw_detach(void)
{
    if (!lockHooks())
        return 0;
    s_callbackRX = nullptr;
    s_callbackTX = nullptr;
    unlockHooks();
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
    silence.captureSeenNs = edrv_getWireSeenNs();
    if (nodeId != kNodeBroadcast)
    {
        const tSilenceSlot& all = s_silence[kNodeBroadcast];
        const std::uint64_t reset = laterCommand(slot.lastReset.load(std::memory_order_acquire),
                                                 all.lastReset.load(std::memory_order_acquire));
        const std::uint64_t state = laterCommand(slot.lastStateCommand.load(std::memory_order_acquire),
                                                 all.lastStateCommand.load(std::memory_order_acquire));
        silence.lastResetNs = commandTime(reset);
        silence.lastResetCommand = commandId(reset);
        silence.lastStateCommandNs = commandTime(state);
        silence.lastStateCommand = commandId(state);
    }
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
    s_mutexValid = target_createMutex(kHookMutexName, &s_mutex) == kErrorOk;
    return s_mutexValid ? 1 : 0;
}

void edrv_raw_exit(void)
{
    if (!s_mutexValid)
        return;
    if (lockHooks())
    {
        s_callbackRX = nullptr;
        s_callbackTX = nullptr;
        unlockHooks();
    }
    s_mutexValid = false;
    target_destroyMutex(s_mutex);
}

int edrv_raw_sendframe(std::uint8_t* pFrame, std::uint32_t frameSize)
{
    if (frameSize < kPlkHeaderSize || !isPlkFrame(pFrame))
        return kEdrvRawSend;
    // Without the hook mutex no hook can run: the frame goes out as it is
    // (suppressing it would report an unsent frame as sent).
    if (!lockHooks())
        return kEdrvRawSend;
    int verdict = kEdrvRawSend;
    if (s_callbackTX != nullptr && typeSelected(pFrame))
    {
        int result = s_callbackTX(reinterpret_cast<tPlkFrame*>(pFrame), s_callbackArgument);
        if (result == kEdrvRawDrop || result == kEdrvRawSendDummy)
            verdict = result;
    }
    unlockHooks();
    return verdict;
}

bool edrv_raw_recvframe(std::uint8_t* pFrame, std::uint32_t frameSize)
{
    ++s_frmcnt;
    if (frameSize < kEthHeaderSize)
        return false;
    if (!isPlkFrame(pFrame))
        return true;
    // A POWERLINK frame without a complete header goes nowhere.
    if (frameSize < kPlkHeaderSize)
        return false;
    edrv_raw_note_heard(pFrame[kOffsetSource], steadyNs());
    if (!lockHooks())
        return false;
    if (s_callbackRX != nullptr && typeSelected(pFrame))
    {
        s_rxSize = frameSize;
        s_callbackRX(reinterpret_cast<tPlkFrame*>(pFrame), s_callbackArgument);
        s_rxSize = 0;
    }
    unlockHooks();
    return true;
}

void edrv_raw_note_sent(const std::uint8_t* pFrame, std::uint32_t frameSize, std::int64_t sentNs)
{
    if (frameSize >= kPlkHeaderSize && isPlkFrame(pFrame))
    {
        noteAsked(pFrame, frameSize, sentNs);
        noteCommand(pFrame, frameSize, sentNs);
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
