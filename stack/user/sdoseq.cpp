/*
 * Runs the SDO sequence layer over ASnd: a fixed array of connection records, each stepping
 * through Idle, Init1 to Init3, Connected and WaitAck as the peer's receive and send bytes arrive.
 * sdoseq_init must come first: it registers receiveFrame with the ASnd layer and
 * sdoseq_processEvent for timer events. receiveFrame binds each frame to a record and dispatches
 * it by state. sdoseq_sendData keeps each data frame in a ring history until the peer's receive
 * number covers it, repeating kept frames on a repeat request or a tick. Command data and
 * connection changes go up through the two callbacks. Every entry point holds the shared SDO lock.
 */
#include "stack/user/sdoseq.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "stack/user/eventu.h"
#include "stack/user/sdolock.h"
#include "stack/user/timeru.h"

namespace
{

// A kept frame: the 14 bytes of the Ethernet header and its 314-byte slot.
constexpr std::uint32_t kFrameBufSize = kSdoSeqCmdOffset - 8 + kSdoSeqHistorySlot;
// Receive byte, send byte and two reserved bytes; command data follows them, and kept sizes count
// from the receive byte.
constexpr std::uint32_t kSeqHeaderSize = 4;
// A sequence byte holds the number in its upper six bits and the connection code in the lower two,
// so one step adds 4; 0x0A is number 8 with code 2.
constexpr std::uint8_t kSeqNumMask = 0xFC;
constexpr std::uint8_t kCodeMask = 0x03;
constexpr std::uint8_t kSeqNumStep = 4;
// Offsets into the whole frame, Ethernet header included, unlike the header-relative bytes
// receiveFrame reads.
constexpr unsigned kOffRecv = 18;
constexpr unsigned kOffSend = 19;
constexpr unsigned kOffService = 17;

// Connection codes.
constexpr std::uint8_t kConNone = 0;
constexpr std::uint8_t kConInit = 1;
constexpr std::uint8_t kConValid = 2;
constexpr std::uint8_t kConAckOrError = 3;   // SCON: acknowledge request; RCON: repeat request

// Ring of sent data frames, copied whole so a repeat needs nothing from the caller; the kept count
// is the entry count minus freeEntries.
struct tHistory
{
    std::uint8_t freeEntries = kSdoSeqHistoryEntries;
    std::uint8_t writeIndex = 0;
    std::uint8_t ackIndex = 0;      // oldest unacknowledged frame
    std::array<std::array<std::uint8_t, kFrameBufSize>, kSdoSeqHistoryEntries> aFrame{};
    std::array<std::uint32_t, kSdoSeqHistoryEntries> aSize{};    // from byte 18
};

// One record per sequence connection; conHandle 0 marks it free for bindRecord and sdoseq_initCon.
struct tSdoSeqCon
{
    tSdoConHdl conHandle = 0;       // 0: record free
    std::uint32_t state = kSdoSeqStateIdle;
    std::uint8_t sendSeqNum = 0;
    std::uint8_t recvSeqNum = 0;
    tHistory history;
    tTimerHdl timerHdl = 0;
    std::uint32_t retryCount = 0;   // time-outs since the peer's last progress
    // Set to 1 when a record is bound; sdoseq_deleteCon frees the record when it drops to 0.
    std::uint32_t useCount = 0;
    // Set when the command layer answered busy: in-order frames are then left unacknowledged and a
    // tick sends a repeat request instead of counting toward the close.
    bool fCmdLayerBusy = false;
    std::uint32_t timeoutCount = 0; // time-outs since the last frame sent or accepted
    // Mutable so the const send helpers can count; deliver compares it to see whether a callback
    // already sent a frame.
    mutable std::uint32_t txCount = 0;  // frames handed down, to see whether one already acknowledged
};

struct tSdoSeqInstance
{
    std::array<tSdoSeqCon, kSdoSeqMaxConnections> aCon;
    tSdoSeqReceiveCb pfnReceiveCb = nullptr;
    tSdoSeqConStateCb pfnConStateCb = nullptr;
    // One tick is a third of the time-out; timeoutEvent closes on the third tick without progress.
    std::uint32_t tickMs = kSdoSeqDefaultTimeoutMs / 3;
};

// Reached only with the SDO lock held, except through the unlocked handle checks.
tSdoSeqInstance sdoSeqInstance_l;

std::uint8_t seqNum(std::uint8_t b) { return b & kSeqNumMask; }
std::uint8_t conCode(std::uint8_t b) { return b & kCodeMask; }
std::uint8_t withCode(std::uint8_t b, std::uint8_t code) { return seqNum(b) | code; }

// a is at most 24 numbers ahead of b (or equal).
bool isWithin24(std::uint8_t a, std::uint8_t b)
{
    // Numbers a up to 24 ahead count, since 24 steps of 4 are 96, the last value under 99; for a =
    // 0x08, b = 0xFC the difference is 0x0C (3 ahead) and holds, swapped it is 0xF4 and fails.
    return (static_cast<std::uint8_t>(a - b) & kSeqNumMask) <= 99;
}

tSdoSeqCon& con(unsigned idx) { return sdoSeqInstance_l.aCon[idx]; }
// indexOf undoes this by masking with kSdoHandleIndexMask.
tSdoSeqConHdl handleOf(unsigned idx) { return kSdoSeqHandle | idx; }

bool historyEmpty(const tHistory& h) { return h.freeEntries == kSdoSeqHistoryEntries; }
unsigned historyCount(const tHistory& h) { return kSdoSeqHistoryEntries - h.freeEntries; }

void emptyHistory(tHistory* pHistory)
{
    pHistory->freeEntries = kSdoSeqHistoryEntries;
    pHistory->writeIndex = 0;
    pHistory->ackIndex = 0;
}

// With nothing kept, the current send number stands in for the oldest, so acknowledgement checks
// still compare against something.
std::uint8_t oldestSendNum(const tSdoSeqCon& c)
{
    return historyEmpty(c.history) ? c.sendSeqNum : c.history.aFrame[c.history.ackIndex][kOffSend];
}

tPlkError sendRaw(const tSdoSeqCon& c, std::uint8_t* pBuf, std::uint32_t size)
{
    // Counted before the call, so a frame the transport refuses still counts as sent.
    ++c.txCount;
    return sdoasnd_sendData(c.conHandle, reinterpret_cast<tPlkFrame*>(pBuf), size);
}

tPlkError sendHeader(const tSdoSeqCon& c, std::uint8_t recvByte, std::uint8_t sendByte)
{
    // The zeroed buffer spans the minimum ASnd frame, but only the four sequence-header bytes are
    // counted in the size handed down.
    std::array<std::uint8_t, kSdoAsndMinFrameSize> buf{};
    buf[kOffService] = kAsndServiceSdo;
    buf[kOffRecv] = recvByte;
    buf[kOffSend] = sendByte;
    return sendRaw(c, buf.data(), kSeqHeaderSize);
}

// Send byte of a header frame: the number of the last frame the peer
// confirmed. A header never carries the number of a data frame that may have
// been lost: padded to the minimum frame size it would pass for that frame.
std::uint8_t headerSendByte(const tSdoSeqCon& c)
{
    if (historyEmpty(c.history))
        return c.sendSeqNum;
    // With a kept frame at number 8, the header reports number 4, the last confirmed one, under
    // the current send code.
    const std::uint8_t confirmed = static_cast<std::uint8_t>(oldestSendNum(c) - kSeqNumStep);
    return withCode(confirmed, conCode(c.sendSeqNum));
}

tPlkError sendHeader(const tSdoSeqCon& c)
{
    return sendHeader(c, c.recvSeqNum, headerSendByte(c));
}

// Sends a kept frame again with the current receive byte; forceScon >= 0
// replaces its send code.
tPlkError resendEntry(const tSdoSeqCon& c, unsigned entry, std::uint8_t recvByte, int forceScon)
{
    // A copy is sent so the kept frame keeps its original receive and send bytes.
    std::array<std::uint8_t, kFrameBufSize> buf = c.history.aFrame[entry];
    buf[kOffRecv] = recvByte;
    if (forceScon >= 0)
        buf[kOffSend] = withCode(buf[kOffSend], static_cast<std::uint8_t>(forceScon));
    return sendRaw(c, buf.data(), c.history.aSize[entry]);
}

// Every unacknowledged frame, oldest first; a full transmit queue ends the
// round without an error (the time-out repeats what is missing).
tPlkError resendHistory(const tSdoSeqCon& c)
{
    const unsigned count = historyCount(c.history);
    for (unsigned n = 0; n < count; ++n)
    {
        // Walks the ring from ackIndex, wrapping at the entry count.
        const unsigned entry = (c.history.ackIndex + n) % kSdoSeqHistoryEntries;
        const tPlkError ret = resendEntry(c, entry, c.recvSeqNum, -1);
        if (ret == kErrorDllAsyncTxBufferFull)
            return kErrorOk;
        if (ret != kErrorOk)
            return ret;
    }
    return kErrorOk;
}

// Frees the kept frames the peer's receive number r acknowledges.
void releaseAcked(tSdoSeqCon* pCon, std::uint8_t r)
{
    tHistory& h = pCon->history;
    // Frees oldest first and stops at the first frame r does not reach, so ackIndex always names
    // the oldest frame still unacknowledged.
    while (!historyEmpty(h) && isWithin24(r, h.aFrame[h.ackIndex][kOffSend]))
    {
        ++h.freeEntries;
        h.ackIndex = static_cast<std::uint8_t>((h.ackIndex + 1) % kSdoSeqHistoryEntries);
    }
}

tPlkError startTimer(unsigned idx)
{
    // The argument carries the record index; sdoseq_processEvent compares the handle to drop
    // expiries of replaced timers.
    const tTimerArg arg{EventSinkSdoAsySeq, idx};
    // Restarts the existing timer or creates one, so every call pushes the next tick a full tickMs
    // away.
    return timeru_modifyTimer(&con(idx).timerHdl, sdoSeqInstance_l.tickMs, &arg);
}

void deleteTimer(tSdoSeqCon* pCon)
{
    timeru_deleteTimer(&pCon->timerHdl);
}

tPlkError tellCmdLayer(unsigned idx, tSdoSeqConState conState)
{
    // After sdoseq_exit the callbacks are null and notifications are dropped.
    if (sdoSeqInstance_l.pfnConStateCb == nullptr)
        return kErrorOk;
    return sdoSeqInstance_l.pfnConStateCb(handleOf(idx), conState);
}

// Busy answers of the command layer hold frames back instead of failing.
tPlkError tellCmdLayerBusyAware(unsigned idx, tSdoSeqConState conState)
{
    const tPlkError ret = tellCmdLayer(idx, conState);
    // The flag is set or cleared by every notification made through here.
    con(idx).fCmdLayerBusy = (ret == kErrorSdoComHandleBusy);
    return con(idx).fCmdLayerBusy ? kErrorOk : ret;
}

tPlkError closeCon(unsigned idx, tSdoSeqConState conState)
{
    tSdoSeqCon& c = con(idx);
    c.state = kSdoSeqStateIdle;
    // Stripping both codes to 0 makes the header sent next a close for the peer; its send result
    // is ignored.
    c.sendSeqNum = seqNum(c.sendSeqNum);
    c.recvSeqNum = seqNum(c.recvSeqNum);
    sendHeader(c);
    deleteTimer(&c);
    return tellCmdLayer(idx, conState);
}

void dropCon(unsigned idx)
{
    tSdoSeqCon& c = con(idx);
    // Releases the transport connection and resets the record to free, timer included.
    sdoasnd_deleteCon(c.conHandle);
    deleteTimer(&c);
    c = tSdoSeqCon{};
}

tPlkError toIdle(unsigned idx, tSdoSeqConState conState, tPlkError result)
{
    tSdoSeqCon& c = con(idx);
    // Keeps the binding and the numbers and sends nothing; kErrorRetry as result tells
    // receiveFrame to run the same frame again on the now idle record.
    c.state = kSdoSeqStateIdle;
    deleteTimer(&c);
    const tPlkError ret = tellCmdLayer(idx, conState);
    return (result != kErrorOk) ? result : ret;
}

tPlkError becomeConnected(unsigned idx)
{
    tSdoSeqCon& c = con(idx);
    // Frames of the opening are not kept, so the data history starts empty.
    emptyHistory(&c.history);
    c.state = kSdoSeqStateConnected;
    c.retryCount = 0;
    c.timeoutCount = 0;
    startTimer(idx);
    return tellCmdLayer(idx, kSdoSeqConConnected);
}

// Hands the data of an in-order frame to the command layer; asks for a repeat
// when frames are missing; answers acknowledge requests.
tPlkError deliver(unsigned idx, std::uint8_t s, const std::uint8_t* pFrame, std::uint32_t size,
                  bool fNotifyReceived)
{
    tSdoSeqCon& c = con(idx);
    if (c.conHandle == 0)
        return kErrorOk;   // the command layer left the connection meanwhile
    const std::uint8_t expected = static_cast<std::uint8_t>(c.recvSeqNum + kSeqNumStep);
    // With recvSeqNum 0x0A, 0x0E is expected: s = 0x0E gives 0 (deliver), s = 0x16 gives 8 (two
    // missing, ask for a repeat), a repeated 0x0A gives 0xFC, past 96, so it is only acknowledged.
    const std::uint8_t ahead = static_cast<std::uint8_t>(s - expected) & kSeqNumMask;
    // Lets the acknowledgement check below skip the answer if a callback already sent a frame.
    const std::uint32_t txBefore = c.txCount;
    tPlkError ret = kErrorOk;
    if (ahead == 0)
    {
        // An in-order frame counts as progress even when the command layer cannot take it.
        c.timeoutCount = 0;
        // A busy command layer leaves recvSeqNum unchanged, so the frame stays unacknowledged and
        // comes again.
        if (!c.fCmdLayerBusy)
        {
            const std::uint8_t previous = c.recvSeqNum;
            // Advanced before the callback, so a frame the command layer sends from inside it
            // already acknowledges this one.
            c.recvSeqNum = withCode(s, kConValid);
            bool fTaken = true;
            if (sdoSeqInstance_l.pfnReceiveCb != nullptr)
            {
                ret = sdoSeqInstance_l.pfnReceiveCb(handleOf(idx), pFrame + kSeqHeaderSize,
                                                    size - kSeqHeaderSize);
                if (ret == kErrorSdoComHandleBusy)
                {
                    c.fCmdLayerBusy = true;
                    ret = kErrorOk;
                }
                else if (ret == kErrorSdoSeqInvalidFrame)
                {
                    // No command data (a bare acknowledgement, padded): the
                    // number belongs to a frame still to come.
                    c.recvSeqNum = previous;
                    fTaken = false;
                    ret = kErrorOk;
                }
            }
            // Only frames taken while connected are reported; a busy answer from this report does
            // not become an error.
            if (fTaken && fNotifyReceived && c.state >= kSdoSeqStateConnected)
            {
                const tPlkError retCb = tellCmdLayer(idx, kSdoSeqConFrameReceived);
                if (ret == kErrorOk && retCb != kErrorSdoComHandleBusy)
                    ret = retCb;
            }
        }
    }
    else if (ahead <= 96)
    {
        // Frames are missing: ask for a repeat, deliver nothing.
        sendHeader(c, withCode(c.recvSeqNum, kConAckOrError), headerSendByte(c));
        return kErrorOk;
    }
    // An acknowledge request needs an answer unless a frame went out meanwhile
    // (the command layer's answer carries the acknowledgement already).
    if (conCode(s) == kConAckOrError && c.state >= kSdoSeqStateConnected && c.txCount == txBefore)
        sendHeader(c, withCode(c.recvSeqNum, c.fCmdLayerBusy ? kConAckOrError : kConValid),
                   headerSendByte(c));
    return ret;
}

tPlkError frameIdle(unsigned idx, std::uint8_t r, std::uint8_t s)
{
    tSdoSeqCon& c = con(idx);
    // The peer's opening carries receive code 0 and send code 1.
    if (conCode(r) == kConNone && conCode(s) == kConInit)
    {
        // Takes the peer's receive number with code 1, so the answer says initialising; with r =
        // 0x00 and s = 0x05 the answer header is r 0x05, s 0x01.
        c.sendSeqNum = static_cast<std::uint8_t>(r + 1);
        c.recvSeqNum = s;
        sendHeader(c);
        c.fCmdLayerBusy = false;
        c.state = kSdoSeqStateInit2;
        startTimer(idx);
        return kErrorOk;
    }
    // Nothing opened this record: a stray frame of an old or foreign connection.
    if (c.useCount <= 1)
        dropCon(idx);
    return kErrorOk;
}

tPlkError frameInit(unsigned idx, std::uint8_t r, std::uint8_t s)
{
    tSdoSeqCon& c = con(idx);
    const std::uint8_t rcon = conCode(r);
    const std::uint8_t scon = conCode(s);
    const auto takeNumbers = [&](std::uint8_t sendByte) {
        c.sendSeqNum = sendByte;
        c.recvSeqNum = s;
    };

    // A fresh opening from the peer in the middle of ours ends this attempt; the retry replays the
    // frame in Idle, which answers it as a new opening.
    if ((c.state == kSdoSeqStateInit2 || c.state == kSdoSeqStateInit3) && rcon == kConNone
        && scon == kConInit)
        return toIdle(idx, kSdoSeqConPeerRestart, kErrorRetry);

    switch (c.state)
    {
        case kSdoSeqStateInit1:
            // Receive code 1 answers our opening and leads to Init3; receive code 0 is the peer
            // opening at the same time and leads to Init2, where our answer is awaited.
            if (scon == kConInit && (rcon == kConInit || rcon == kConNone))
            {
                takeNumbers(static_cast<std::uint8_t>(r + 1));
                sendHeader(c);
                c.state = (rcon == kConInit) ? kSdoSeqStateInit3 : kSdoSeqStateInit2;
                startTimer(idx);
                return kErrorOk;
            }
            // Neither an answer to our opening nor one of the peer's own: a
            // frame of an earlier connection still on its way (a repeat, an
            // acknowledgement, its close), sent before the peer saw our
            // opening. Its answer still comes; the tick ends an opening
            // nobody answers.
            if (scon != kConInit)
                return kErrorOk;
            break;
        case kSdoSeqStateInit2:
            // The peer confirmed our answer: the last confirmation goes out and data may flow.
            if (rcon == kConInit && scon == kConValid)
            {
                takeNumbers(static_cast<std::uint8_t>(r + 1));
                sendHeader(c);
                return becomeConnected(idx);
            }
            if (rcon == kConInit && scon == kConInit)
            {
                takeNumbers(static_cast<std::uint8_t>(r + 1));
                sendHeader(c);
                startTimer(idx);
                c.state = kSdoSeqStateInit3;
                return kErrorOk;
            }
            break;
        case kSdoSeqStateInit3:
            if (rcon == kConValid && scon == kConValid)
            {
                // Both valid already confirms our side, so no header is sent and our send number
                // is taken as the peer reports it.
                takeNumbers(r);
                return becomeConnected(idx);
            }
            // A repeat of the peer's answer while we wait for its confirmation is ignored.
            if (rcon == kConInit && scon == kConInit)
                return kErrorOk;
            if (rcon == kConInit && scon == kConValid)
            {
                takeNumbers(static_cast<std::uint8_t>(r + 1));
                sendHeader(c);
                return becomeConnected(idx);
            }
            break;
        default:
            break;
    }

    // Any other combination ends the opening; the peer is told with zero codes unless its own
    // frame was already a close.
    c.state = kSdoSeqStateIdle;
    deleteTimer(&c);
    if (rcon != kConNone || scon != kConNone)
    {
        c.sendSeqNum = seqNum(r);
        c.recvSeqNum = seqNum(s);
        sendHeader(c);
    }
    return tellCmdLayer(idx, kSdoSeqConInitError);
}

tPlkError frameConnected(unsigned idx, std::uint8_t r, std::uint8_t s, const std::uint8_t* pFrame,
                         std::uint32_t size)
{
    tSdoSeqCon& c = con(idx);
    // Send code 1 is a peer restart, replayed in Idle; send code 0 is its close.
    if (conCode(s) == kConInit)
        return toIdle(idx, kSdoSeqConPeerRestart, kErrorRetry);
    if (conCode(s) == kConNone)
        return toIdle(idx, kSdoSeqConClosed, kErrorOk);

    // Progress is a receive number within 24 behind our last send or at or past the oldest kept
    // frame; only then do the tick and the retry count restart.
    if (isWithin24(c.sendSeqNum, r) || isWithin24(r, oldestSendNum(c)))
    {
        startTimer(idx);
        c.retryCount = 0;
    }
    releaseAcked(&c, r);

    tPlkError ret = kErrorOk;
    // Receive code 3 is a repeat request: every kept frame goes out again, oldest first.
    if (conCode(r) == kConAckOrError)
    {
        startTimer(idx);
        c.retryCount = 0;
        ret = resendHistory(c);
    }
    const tPlkError retDeliver = deliver(idx, s, pFrame, size, true);
    // The repeat error wins over the delivery error.
    return (ret != kErrorOk) ? ret : retDeliver;
}

// The peer acknowledged: leave WaitAck when r covers the oldest kept frame.
tPlkError ackInWaitAck(unsigned idx, std::uint8_t r, bool fRestartTimer)
{
    tSdoSeqCon& c = con(idx);
    // An acknowledgement that does not reach the oldest kept frame leaves the record waiting.
    if (!isWithin24(r, oldestSendNum(c)))
        return kErrorOk;
    if (fRestartTimer)
    {
        startTimer(idx);
        c.retryCount = 0;
    }
    releaseAcked(&c, r);
    // Drops the acknowledge-request code that frameWaitAck set.
    c.sendSeqNum = withCode(c.sendSeqNum, kConValid);
    c.state = kSdoSeqStateConnected;
    return tellCmdLayerBusyAware(idx, kSdoSeqConAckReceived);
}

bool isExpected(const tSdoSeqCon& c, std::uint8_t s)
{
    return seqNum(s) == seqNum(static_cast<std::uint8_t>(c.recvSeqNum + kSeqNumStep));
}

tPlkError frameWaitAck(unsigned idx, std::uint8_t r, std::uint8_t s, const std::uint8_t* pFrame,
                       std::uint32_t size)
{
    tSdoSeqCon& c = con(idx);
    // While waiting, our send code is 3, so any frame or header sent asks the peer to acknowledge.
    c.sendSeqNum = withCode(c.sendSeqNum, kConAckOrError);
    if (conCode(s) == kConInit)
        return toIdle(idx, kSdoSeqConPeerRestart, kErrorRetry);
    // Here the receive code signals the close, unlike in Connected where a zero send code does.
    if (conCode(r) == kConNone)
        return toIdle(idx, kSdoSeqConClosed, kErrorOk);

    // Compared before ackInWaitAck changes anything; only the number matters, not the code.
    const bool fOutstanding = seqNum(r) != seqNum(c.sendSeqNum);
    if (conCode(r) == kConValid)
    {
        const tPlkError retAck = ackInWaitAck(idx, r, true);
        // Data arriving with the acknowledgement is delivered without a FrameReceived notice.
        const tPlkError ret = deliver(idx, s, pFrame, size, false);
        return (retAck != kErrorOk) ? retAck : ret;
    }
    if (conCode(r) == kConAckOrError)
    {
        const tPlkError retAck = ackInWaitAck(idx, r, false);
        c.retryCount = 0;
        startTimer(idx);
        tPlkError ret = kErrorOk;
        // On a repeat request: repeat kept frames if the peer lacks any, else answer with a header
        // when its frame is not the next one, else take the frame.
        if (fOutstanding)
            ret = resendHistory(c);
        else if (!isExpected(c, s))
        {
            // Takes the peer's receive number with code 2 as our send byte before answering.
            c.sendSeqNum = withCode(r, kConValid);
            ret = sendHeader(c);
        }
        else
            ret = deliver(idx, s, pFrame, size, false);
        return (retAck != kErrorOk) ? retAck : ret;
    }
    // Receive code 1 is ignored while waiting.
    return kErrorOk;
}

tPlkError frameEvent(unsigned idx, const std::uint8_t* pFrame, std::uint32_t size)
{
    // The frame starts at the sequence header: byte 0 is the peer's receive byte, byte 1 its send
    // byte.
    const std::uint8_t r = pFrame[0];
    const std::uint8_t s = pFrame[1];
    switch (con(idx).state)
    {
        case kSdoSeqStateIdle:
            return frameIdle(idx, r, s);
        case kSdoSeqStateInit1:
        case kSdoSeqStateInit2:
        case kSdoSeqStateInit3:
            return frameInit(idx, r, s);
        case kSdoSeqStateConnected:
            return frameConnected(idx, r, s, pFrame, size);
        case kSdoSeqStateWaitAck:
            return frameWaitAck(idx, r, s, pFrame, size);
        default:
            return kErrorOk;
    }
}

tPlkError timeoutEvent(unsigned idx)
{
    tSdoSeqCon& c = con(idx);
    switch (c.state)
    {
        // An opening gets a single tick: unanswered, it is closed.
        case kSdoSeqStateInit1:
        case kSdoSeqStateInit2:
        case kSdoSeqStateInit3:
            return closeCon(idx, kSdoSeqConInitError);
        case kSdoSeqStateConnected:
        case kSdoSeqStateWaitAck:
            break;
        default:
            return kErrorOk;
    }

    // Not busy: a tick with both counts at 0 goes to 1 and repeats, the second to 2, the third
    // closes, so about the set time-out passes without progress.
    std::uint8_t rcon = kConValid;
    if (!c.fCmdLayerBusy)
    {
        if (c.timeoutCount > 1)
            return closeCon(idx, kSdoSeqConTimeout);
        ++c.timeoutCount;
        if (c.retryCount > 1)
            return closeCon(idx, kSdoSeqConTimeout);
    }
    else
    {
        // Busy: only retries count, and receive code 3 asks the peer to repeat what was held back.
        if (c.retryCount > 1)
            return closeCon(idx, kSdoSeqConTimeout);
        rcon = kConAckOrError;
    }
    // The new code stays in recvSeqNum, so every later frame carries it until a delivery changes
    // it.
    c.recvSeqNum = withCode(c.recvSeqNum, rcon);
    ++c.retryCount;
    const tPlkError ret = startTimer(idx);
    if (ret != kErrorOk)
        return ret;

    // With nothing kept, a bare header asks for an acknowledgement; else the oldest kept frame is
    // repeated with send code 3.
    if (historyEmpty(c.history))
        return sendHeader(c, c.recvSeqNum, withCode(c.sendSeqNum, kConAckOrError));
    const tPlkError retSend = resendEntry(c, c.history.ackIndex, c.recvSeqNum, kConAckOrError);
    return (retSend == kErrorDllAsyncTxBufferFull) ? kErrorOk : retSend;
}

tPlkError sendEvent(unsigned idx, std::uint32_t dataSize, tPlkFrame* pFrame)
{
    tSdoSeqCon& c = con(idx);
    // The tick restarts before any check, so a refused send still postpones the time-out.
    tPlkError ret = startTimer(idx);
    if (ret != kErrorOk)
        return ret;
    // A null frame sends only a header with the current numbers.
    if (pFrame == nullptr)
        return sendHeader(c);
    if (dataSize > kSdoSeqMaxCmdData)
        return kErrorSdoSeqFrameSizeError;
    tHistory& h = c.history;
    if (h.freeEntries == 0)
        return kErrorSdoSeqNoFreeHistory;

    // One step forward; the send code stays as it was.
    c.sendSeqNum = static_cast<std::uint8_t>(c.sendSeqNum + kSeqNumStep);
    auto* pBytes = reinterpret_cast<std::uint8_t*>(pFrame);
    pBytes[kOffService] = kAsndServiceSdo;
    pBytes[kOffRecv] = c.recvSeqNum;
    pBytes[kOffSend] = c.sendSeqNum;
    // Bytes 20 and 21 are the reserved header bytes and go out as zero.
    pBytes[20] = 0;
    pBytes[21] = 0;
    // Keeps the frame from its Ethernet header through the command data; the kept size counts from
    // byte 18 only.
    std::memcpy(h.aFrame[h.writeIndex].data(), pBytes, kSdoSeqCmdOffset + dataSize);
    h.aSize[h.writeIndex] = dataSize + kSeqHeaderSize;
    --h.freeEntries;
    h.writeIndex = static_cast<std::uint8_t>((h.writeIndex + 1) % kSdoSeqHistoryEntries);

    // Only the new frame goes out: the unacknowledged ones are repeated when
    // the peer asks (RCON 3) or at the time-out, not with every new frame.
    const unsigned newest = (h.writeIndex + kSdoSeqHistoryEntries - 1) % kSdoSeqHistoryEntries;
    ret = resendEntry(c, newest, c.recvSeqNum, -1);
    // A full transmit queue is not an error: the frame is kept and a repeat request or tick sends
    // it.
    if (ret != kErrorOk && ret != kErrorDllAsyncTxBufferFull)
        return ret;
    // With at most one slot left, sending stops in WaitAck until an acknowledgement frees slots;
    // sdoseq_sendData refuses until then.
    if (h.freeEntries < 2)
        c.state = kSdoSeqStateWaitAck;
    return tellCmdLayerBusyAware(idx, kSdoSeqConFrameSent);
}

bool indexOf(tSdoSeqConHdl hdl, unsigned* pIdx)
{
    // Checks only the range; callers still test conHandle for a free record.
    const unsigned idx = hdl & kSdoHandleIndexMask;
    if (idx >= kSdoSeqMaxConnections)
        return false;
    *pIdx = idx;
    return true;
}

// The record bound to the transport connection, else the first free one,
// bound now; -1 when none is free.
int bindRecord(tSdoConHdl conHdl)
{
    int firstFree = -1;
    for (unsigned idx = 0; idx < kSdoSeqMaxConnections; ++idx)
    {
        if (con(idx).conHandle == conHdl)
            return static_cast<int>(idx);
        if (con(idx).conHandle == 0 && firstFree < 0)
            firstFree = static_cast<int>(idx);
    }
    if (firstFree >= 0)
    {
        // A fresh record starts Idle, so its first frame goes through frameIdle.
        con(firstFree) = tSdoSeqCon{};
        con(firstFree).conHandle = conHdl;
        con(firstFree).useCount = 1;
    }
    return firstFree;
}

tPlkError receiveFrame(tSdoConHdl conHdl, const std::uint8_t* pFrame, std::uint32_t size)
{
    // Checked before the lock is taken.
    if (pFrame == nullptr || size < kSeqHeaderSize)
        return kErrorSdoSeqInvalidFrame;
    tSdoLockGuard guard(sdolock_mutex());
    tPlkError ret = kErrorRetry;
    // A peer that opens anew is handled once more on the record it left idle.
    for (int round = 0; round < 2 && ret == kErrorRetry; ++round)
    {
        const int idx = bindRecord(conHdl);
        if (idx < 0)
            return kErrorSdoSeqNoFreeHandle;
        ret = frameEvent(static_cast<unsigned>(idx), pFrame, size);
    }
    // A retry still pending after both rounds is not reported.
    return (ret == kErrorRetry) ? kErrorOk : ret;
}

} // namespace

tPlkError sdoseq_init(tSdoSeqReceiveCb pfnReceiveCb, tSdoSeqConStateCb pfnConStateCb)
{
    // Both callbacks are required; nothing is reset when one is missing.
    if (pfnReceiveCb == nullptr || pfnConStateCb == nullptr)
        return kErrorSdoSeqMissCb;
    {
        tSdoLockGuard guard(sdolock_mutex());
        for (tSdoSeqCon& c : sdoSeqInstance_l.aCon)
            c = tSdoSeqCon{};
        sdoSeqInstance_l.pfnReceiveCb = pfnReceiveCb;
        sdoSeqInstance_l.pfnConStateCb = pfnConStateCb;
    }
    // Timer expiries come back through sdoseq_processEvent; sdoasnd_init registers receiveFrame
    // for incoming frames.
    eventu_registerHandler(EventSinkSdoAsySeq, sdoseq_processEvent);
    return sdoasnd_init(receiveFrame);
}

tPlkError sdoseq_exit(void)
{
    {
        tSdoLockGuard guard(sdolock_mutex());
        for (tSdoSeqCon& c : sdoSeqInstance_l.aCon)
        {
            // Timers are deleted only for bound records before every record is reset.
            if (c.conHandle != 0)
                deleteTimer(&c);
            c = tSdoSeqCon{};
        }
        sdoSeqInstance_l.pfnReceiveCb = nullptr;
        sdoSeqInstance_l.pfnConStateCb = nullptr;
    }
    eventu_registerHandler(EventSinkSdoAsySeq, nullptr);
    return sdoasnd_exit();
}

tPlkError sdoseq_initCon(tSdoSeqConHdl* pSdoSeqConHdl, unsigned int nodeId, tSdoType sdoType)
{
    // Only ASnd is served; other types fail before anything is allocated.
    if (sdoType != kSdoTypeAsnd)
        return kErrorSdoSeqUnsupportedProt;
    if (pSdoSeqConHdl == nullptr)
        return kErrorApiInvalidParam;
    tSdoLockGuard guard(sdolock_mutex());
    tSdoConHdl conHdl = 0;
    // The transport may return the handle of a record already bound, which is then reused.
    tPlkError ret = sdoasnd_initCon(&conHdl, nodeId);
    if (ret != kErrorOk)
        return ret;

    int found = -1;
    int highestFree = -1;
    // A new binding takes the highest free index, while bindRecord takes the lowest.
    for (unsigned idx = 0; idx < kSdoSeqMaxConnections; ++idx)
    {
        if (con(idx).conHandle == conHdl)
            found = static_cast<int>(idx);
        else if (con(idx).conHandle == 0)
            highestFree = static_cast<int>(idx);
    }
    const bool fBoundNow = found < 0;
    if (fBoundNow)
    {
        if (highestFree < 0)
        {
            ret = sdoasnd_deleteCon(conHdl);
            return (ret != kErrorOk) ? ret : kErrorSdoSeqNoFreeHandle;
        }
        found = highestFree;
        con(found).conHandle = conHdl;
        con(found).useCount = 1;
    }
    const unsigned idx = static_cast<unsigned>(found);
    *pSdoSeqConHdl = handleOf(idx);

    tSdoSeqCon& c = con(idx);
    // A record already opening or connected is shared: its handle is returned without a new
    // opening.
    if (c.state != kSdoSeqStateIdle)
        return kErrorOk;
    // The opening frame carries number 0 with send code 1 and receive code 0.
    c.sendSeqNum = kConInit;
    c.recvSeqNum = kConNone;
    c.fCmdLayerBusy = false;
    c.retryCount = 0;
    c.timeoutCount = 0;
    emptyHistory(&c.history);
    ret = sendHeader(c);
    if (ret != kErrorOk)
    {
        // The opening never left (a full transmit queue): the caller hears
        // it now, instead of a peer that seems not to answer a tick later.
        if (fBoundNow)
            dropCon(idx);
        return ret;
    }
    // Init1 is set only after the opening left, so a failed send leaves the record Idle.
    c.state = kSdoSeqStateInit1;
    return startTimer(idx);
}

tPlkError sdoseq_sendData(tSdoSeqConHdl sdoSeqConHdl, std::uint32_t dataSize, tPlkFrame* pFrame)
{
    unsigned idx = 0;
    if (!indexOf(sdoSeqConHdl, &idx))
        return kErrorSdoSeqInvalidHdl;
    tSdoLockGuard guard(sdolock_mutex());
    tSdoSeqCon& c = con(idx);
    if (c.conHandle == 0)
        return kErrorSdoSeqInvalidHdl;
    // Refuses in WaitAck and during an opening; the caller tries again after an acknowledgement or
    // the connection.
    if (c.state != kSdoSeqStateConnected)
        return kErrorSdoSeqConnectionBusy;
    // Sending counts as progress for the time-out.
    c.timeoutCount = 0;
    return sendEvent(idx, dataSize, pFrame);
}

tPlkError sdoseq_deleteCon(tSdoSeqConHdl sdoSeqConHdl)
{
    unsigned idx = 0;
    if (!indexOf(sdoSeqConHdl, &idx))
        return kErrorSdoSeqInvalidHdl;
    tSdoLockGuard guard(sdolock_mutex());
    tSdoSeqCon& c = con(idx);
    // A record already released returns success.
    if (c.useCount == 0)
        return kErrorOk;
    --c.useCount;
    if (c.useCount > 0)
        return c.useCount;
    // Only a live connection is told with a zero-code header before the record is released.
    if (c.state == kSdoSeqStateConnected || c.state == kSdoSeqStateWaitAck)
    {
        c.state = kSdoSeqStateIdle;
        c.sendSeqNum = seqNum(c.sendSeqNum);
        c.recvSeqNum = seqNum(c.recvSeqNum);
        sendHeader(c);
    }
    dropCon(idx);
    return kErrorOk;
}

tPlkError sdoseq_processEvent(const tStackEvent* pEvent)
{
    if (pEvent == nullptr || pEvent->eventType != EventTypeTimer)
        return kErrorSdoSeqInvalidEvent;
    if (pEvent->pEventArg == nullptr || pEvent->eventArgSize < sizeof(tTimerEventArg))
        return kErrorSdoSeqInvalidEvent;
    tTimerEventArg arg;
    std::memcpy(&arg, pEvent->pEventArg, sizeof(arg));

    tSdoLockGuard guard(sdolock_mutex());
    // An index out of range is ignored.
    if (arg.argument >= kSdoSeqMaxConnections)
        return kErrorOk;
    tSdoSeqCon& c = con(arg.argument);
    // A free record or a timer handle not the current one means the expiry is stale.
    if (c.conHandle == 0 || c.timerHdl != arg.timerHdl)
    {
        // A timer replaced or deleted since it expired.
        tTimerHdl stale = arg.timerHdl;
        // The current timer is never deleted here, only the stale handle.
        if (stale != c.timerHdl)
            timeru_deleteTimer(&stale);
        return kErrorOk;
    }
    return timeoutEvent(arg.argument);
}

tPlkError sdoseq_setTimeout(std::uint32_t timeoutMs)
{
    tSdoLockGuard guard(sdolock_mutex());
    // Clamped to kSdoSeqMaxTimeoutMs, then a third: 3000 ms gives a 1000 ms tick.
    sdoSeqInstance_l.tickMs = std::min(timeoutMs, kSdoSeqMaxTimeoutMs) / 3;
    return kErrorOk;
}

std::uint32_t sdoseq_getTick(void)
{
    tSdoLockGuard guard(sdolock_mutex());
    return sdoSeqInstance_l.tickMs;
}

std::uint32_t sdoseq_getState(tSdoSeqConHdl sdoSeqConHdl)
{
    unsigned idx = 0;
    // An index out of range reads as Idle.
    if (!indexOf(sdoSeqConHdl, &idx))
        return kSdoSeqStateIdle;
    tSdoLockGuard guard(sdolock_mutex());
    return con(idx).state;
}

unsigned int sdoseq_getNodeId(tSdoSeqConHdl sdoSeqConHdl)
{
    unsigned idx = 0;
    if (!indexOf(sdoSeqConHdl, &idx))
        return 0;
    tSdoLockGuard guard(sdolock_mutex());
    // A free record or an index out of range gives node 0.
    return (con(idx).conHandle == 0) ? 0 : sdoasnd_getNodeId(con(idx).conHandle);
}
