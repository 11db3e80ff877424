// Raw-frame hooks, frame counter and dummy frame.

#include "stack/os/edrvraw.h"

#include <atomic>
#include <chrono>
#include <cstring>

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
// lock: each field is an atomic of its own. A request is unanswered when it
// is later than the node's last frame; the sending threads write only the
// request fields and the capture thread only the time heard, so the two
// never undo each other's writes. A reader may see a request and an answer
// a few microseconds apart in either order: no decision rests on that.
// Outlives the hook mutex, which goes with the stack.
struct tSilenceSlot
{
    std::atomic<std::int64_t> lastHeardNs{0};
    std::atomic<std::int64_t> firstUnansweredNs{0};
    std::atomic<std::int64_t> lastAskedNs{0};
    std::atomic<std::uint16_t> firstAsked{0};  // message type << 8 | service
    std::atomic<std::uint16_t> lastAsked{0};
};
tSilenceSlot s_silence[256];

std::int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The node a sent frame asks for an immediate answer; 0 for none.
std::uint8_t askedNode(const std::uint8_t* pFrame, std::uint32_t frameSize)
{
    const std::uint8_t type = pFrame[kOffsetMessageType];
    if (type == kMsgTypePreq)
        return pFrame[kOffsetDestination];
    if (type != kMsgTypeSoa || frameSize < kSoaHeaderSize)
        return 0;
    const std::uint8_t service = pFrame[kOffsetSoaService];
    if (service != kSoaServiceIdentRequest && service != kSoaServiceStatusRequest)
        return 0;
    return pFrame[kOffsetSoaTarget];
}

void noteAsked(const std::uint8_t* pFrame, std::uint32_t frameSize, std::int64_t now)
{
    const std::uint8_t node = askedNode(pFrame, frameSize);
    if (node == 0)
        return;
    const std::uint16_t asked =
        static_cast<std::uint16_t>(pFrame[kOffsetMessageType] << 8 | pFrame[kOffsetSoaService]);
    tSilenceSlot& slot = s_silence[node];
    // The kind before the time: a reader that sees the time sees its kind.
    if (slot.firstUnansweredNs.load(std::memory_order_relaxed) <= slot.lastHeardNs.load(std::memory_order_relaxed))
    {
        slot.firstAsked.store(asked, std::memory_order_relaxed);
        slot.firstUnansweredNs.store(now, std::memory_order_release);
    }
    slot.lastAsked.store(asked, std::memory_order_relaxed);
    slot.lastAskedNs.store(now, std::memory_order_release);
}

void noteHeard(const std::uint8_t* pFrame)
{
    s_silence[pFrame[kOffsetSource]].lastHeardNs.store(steadyNs(), std::memory_order_release);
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
    const std::int64_t first = slot.firstUnansweredNs.load(std::memory_order_acquire);
    const std::uint16_t firstAsked = slot.firstAsked.load(std::memory_order_relaxed);
    const std::int64_t last = slot.lastAskedNs.load(std::memory_order_acquire);
    const std::uint16_t lastAsked = slot.lastAsked.load(std::memory_order_relaxed);
    // Requests the node answered since are no longer unanswered.
    if (first > silence.lastHeardNs)
    {
        silence.firstUnansweredNs = first;
        silence.firstUnansweredType = static_cast<std::uint8_t>(firstAsked >> 8);
        silence.firstUnansweredService = static_cast<std::uint8_t>(firstAsked);
    }
    if (last > silence.lastHeardNs)
    {
        silence.lastAskedNs = last;
        silence.lastAskedType = static_cast<std::uint8_t>(lastAsked >> 8);
        silence.lastAskedService = static_cast<std::uint8_t>(lastAsked);
    }
    *pSilence = silence;
}

void edrv_raw_reset_node_silence(void)
{
    for (tSilenceSlot& slot : s_silence)
    {
        slot.firstUnansweredNs.store(0, std::memory_order_relaxed);
        slot.lastAskedNs.store(0, std::memory_order_relaxed);
        slot.lastHeardNs.store(0, std::memory_order_relaxed);
        slot.firstAsked.store(0, std::memory_order_relaxed);
        slot.lastAsked.store(0, std::memory_order_relaxed);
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
    noteHeard(pFrame);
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
        noteAsked(pFrame, frameSize, sentNs);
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
