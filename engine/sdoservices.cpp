// SDO and object-dictionary services of the test-case base: blocking reads
// and writes of the device's objects, the dummy read and the abort that SDO
// frame hooks act on, the encoding of a test-list entry into an SDO buffer,
// and look-ups in the device description and the test lists.
//
// The hard decision: a transfer's completion is recognised by a marker unique
// to the call, passed as the stack's user argument, never by handle or
// object, so a completion of a transfer the stack still had running for an
// earlier wait is never taken for this one. A wait that gives up frees its
// own transfer's channel, so no transfer runs on into the next step and the
// stack never writes into a buffer its caller has already released.
#include "engine/testcasebase.h"
#include "engine/runtimeaccount.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "device/network.h"
#include "device/odtestobjects.h"
#include "device/objectdictionary.h"
#include "engine/devicesilence.h"
#include "engine/eventqueue.h"
#include "engine/stackport.h"
#include "result/convert.h"
#include "result/failedodentry.h"
#include "stack/common/debugstr.h"
#include "stack/common/sdodefs.h"

namespace Quarvel
{

namespace
{

constexpr tPlkError kErrorTransferRunning = kErrorSdoComHandleBusy;  // 119
constexpr int kChannelRetries = 4000;
constexpr int kChannelRetryMs = 5;
constexpr int kWriteWaitMs = 30000;
constexpr int kHookWaitMs = 10000;
constexpr std::uint32_t kAbortTimeOut = 0x05040000;  // SDO_AC_TIME_OUT
constexpr std::uint16_t kErrorNoStatusResponse = 0xF002;
constexpr std::uint32_t kSdoTypeAsnd = 2;
constexpr std::uint16_t kDummyIndex = 0x03E8;
constexpr std::uint32_t kTestAbortCode = 0x2A;

// The dummy read's target: it may still be written after its wait ended.
std::uint8_t s_dummyBuffer[4];

void* NewMarker()
{
    static std::atomic<std::uintptr_t> counter{0};
    return reinterpret_cast<void*>(++counter);
}

// Whole text as an unsigned number, base from its prefix ("0x", "0", else 10).
bool ConvertWhole(const std::string& text, std::uint64_t& value)
{
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(start, &end, 0);
    return end != start && *end == '\0' && errno != ERANGE;
}

// Starts a transfer, again every 5 ms while the channel is busy, at most
// kChannelRetries starts. Busy is the configuration manager holding the
// node's channel (324), or a transfer still running on it that this call did
// not start (119): a node has one channel, shared by the manager's download
// and the tests, and the manager may start its first write for a node it
// has just found between the stack's look at the manager and our start on
// the channel. That transfer ends by itself (answer, abort or the lower
// layer's time-out); it is never ours to cut short.
bool ChannelBusy(tPlkError ret)
{
    return ret == kErrorSdoChannelInUse || ret == kErrorTransferRunning;
}

// The user's Stop (or a fault that ends the run) ends the wait for the
// channel at once: the start then answers busy, and its caller sees the abort.
tPlkError StartTransfer(const std::function<tPlkError()>& start, const char* what, EventQueue& queue)
{
    for (int attempt = 1;; ++attempt)
    {
        const tPlkError ret = start();
        if (!ChannelBusy(ret) || attempt >= kChannelRetries)
            return ret;
        if (attempt == 1 && ret == kErrorTransferRunning)
            LogDebug::Log(kLogTcxWrn, "%s: another transfer still runs on the channel: waiting", what);
        RunTimeAccount account(RunTimePart::FixedSleep);
        if (queue.WaitForAbort(kChannelRetryMs))
            return ret;
    }
}

// The MN's configuration manager, starting on a node it has just found,
// aborts a transfer running on the node's channel on our side with "local
// control": the device never judged that request, so it is started again
// (the start waits while the configuration holds the channel).
constexpr int kTakeOverRepeats = 3;
bool TakenOverLocally(const tSdoComFinished& done)
{
    return done.sdoComConState == kSdoComTransferTxAborted
           && done.abortCode == SDO_AC_DATA_NOT_TRANSF_DUE_LOCAL_CONTROL;
}

// What a transfer's own completion leaves for the caller.
void RecordCompletion(const tSdoComFinished& done, std::uint32_t& abortCode, tSdoComFinished* finished,
                      FailedOdEntry* entry)
{
    abortCode = done.abortCode;
    if (finished != nullptr)
        *finished = done;
    if (entry != nullptr)
    {
        entry->sdoComConState = done.sdoComConState;
        entry->sdoAbortCode = done.abortCode;
    }
}

// "writing 0x1011/01 (restore default parameters)": the transfer as a
// failure text names it; the objects the base itself writes get their names.
std::string TransferLabel(bool write, std::uint16_t index, std::uint8_t subIndex)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%s 0x%04X/%02X", write ? "writing" : "reading", index, subIndex);
    std::string label = text;
    if (index == 0x1011 && subIndex == 1)
        label += " (restore default parameters)";
    else if (index == 0x1010 && subIndex == 1)
        label += " (store parameters)";
    return label;
}

// "15", "0.1": to a tenth of a second.
std::string SecondsOfNs(std::int64_t ns)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%g", static_cast<double>((ns + 50000000) / 100000000) / 10);
    return text;
}

void PutLittleEndian(std::uint8_t* buffer, std::uint64_t value, std::uint32_t size)
{
    for (std::uint32_t i = 0; i < size; ++i)
        buffer[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

// The wait of one transfer for its own completion.
struct TestCaseBase::SdoWait
{
    const char* op;            // "plk_readObject" or "plk_writeObject"
    const char* missedStatus;  // line for a missed StatusResponse
    std::uint8_t node;
    std::uint16_t index;
    std::uint8_t subIndex;
    void* marker;
    tSdoComConHdl handle;
    bool freeChannel;
    int timeoutMs;
    std::string label;  // TransferLabel
    std::int64_t startNs = 0;
    std::int64_t beganNs = 0;  // before the start that went through: what came earlier is not this transfer's
    tSdoComFinished finished{};
};

void TestCaseBase::ReleaseSdoChannel()
{
    if (!m_sdoOpen)
        return;
    m_stack->FreeSdoChannel(m_sdoHandle);
    m_sdoOpen = false;
}

int TestCaseBase::WaitOnSdoCompletion(SdoWait& w)
{
    for (;;)
    {
        Event* event = m_queue->Next(w.timeoutMs);
        int status = -1;
        if (event == nullptr)
            status = TC_RET_FAILED;
        else
        {
            LogEvent(event);
            if (IsAbort(event))
                status = TC_RET_USER_ABORT;
        }
        if (status != -1)
        {
            delete event;
            LogDebug::Log(kLogTcxErr, "%s(%d,0x%4X%2X) WaitOnEvent failed: %d", w.op, w.node, w.index, w.subIndex,
                          status);
            if (status == TC_RET_FAILED)
                NoteFailure(w.label + " got no SDO answer in " + SecondsOfNs(GetTimeInNS() - w.startNs) + " s");
            // Nothing may run on, nor write into the caller's buffer later.
            m_stack->FreeSdoChannel(w.handle);
            if (m_sdoOpen && m_sdoHandle == w.handle)
                m_sdoOpen = false;
            return status;
        }
        if (event->kind == EVENT_STACK && event->value == kPlkApiEventSdo)
        {
            const tSdoComFinished finished = event->apiArg.sdoInfo;
            delete event;
            const bool own = finished.pUserArg == w.marker;
            m_sdoHandle = finished.sdoComConHdl;
            m_sdoOpen = true;
            // The end of an earlier transfer on the channel this one now
            // runs on (a node has one): freeing it would end ours unanswered.
            if (w.freeChannel && (own || finished.sdoComConHdl != w.handle))
                ReleaseSdoChannel();
            if (!own)
                continue;
            w.finished = finished;
            if (finished.sdoComConState != kSdoComTransferLowerLayerAbort)
                return TC_RET_OK;
            LogDebug::Log(kLogTcxWrn, "%s(%d,0x%4X%2X) Event received but State == kSdoComTransferLowerLayerAbort",
                          w.op, w.node, w.index, w.subIndex);
            if (finished.abortCode == kAbortTimeOut)
                return TC_RET_OK;
            LogDebug::Log(kLogTcxErr,
                          "%s(%d,0x%4X%2X) Event received; kSdoComTransferLowerLayerAbort and not SDO_AC_TIME_OUT; "
                          "Realtime error",
                          w.op, w.node, w.index, w.subIndex);
            if (finished.abortCode == 0)
                NoteFailure(w.label + " was aborted: the SDO connection was closed");
            else
            {
                char code[16];
                std::snprintf(code, sizeof(code), "0x%08X", finished.abortCode);
                NoteFailure(w.label + " was aborted with " + code + ": " +
                            debugstr_getAbortCodeStr(finished.abortCode));
            }
            return TC_RET_FAILED;
        }
        const bool missed = event->kind == EVENT_STACK && event->value == kPlkApiEventNode
                            && event->apiArg.nodeEvent.nodeEvent == kNmtNodeEventError
                            && event->apiArg.nodeEvent.errorCode == kErrorNoStatusResponse;
        const std::int64_t raisedNs = event->raisedNs;
        const unsigned missedNode = event->apiArg.nodeEvent.nodeId;
        delete event;
        // Raised before the transfer began (in a pause, before a boot-up
        // queued behind it): the node's miss, told for what it was; the
        // transfer goes by its own answer.
        if (missed && raisedNs < w.beganNs)
        {
            char before[32];
            std::snprintf(before, sizeof(before), "%.3f", static_cast<double>(w.beganNs - raisedNs) / 1e9);
            Log(LogTestLevel::WARN, kLogTcxWrn,
                "Node %u missed its StatusResponse (a StatusRequest of the MN unanswered) at %s, %s s before %s "
                "began: not held against it",
                missedNode, WallClockText(raisedNs, true).c_str(), before, w.label.c_str());
            continue;
        }
        if (missed)
        {
            LogDebug::Log(kLogTcxErr, "%s", w.missedStatus);
            NoteFailure(w.label + " got no SDO answer: node " + std::to_string(w.node) +
                        " missed its StatusResponse");
            m_stack->FreeSdoChannel(w.handle);
            if (m_sdoOpen && m_sdoHandle == w.handle)
                m_sdoOpen = false;
            return TC_RET_FAILED;
        }
    }
}

int TestCaseBase::WaitOnReadSDOObject(std::uint16_t index, std::uint8_t subIndex, std::uint32_t sdoType,
                                      void* buffer, std::uint32_t bufferSize, std::uint32_t& readSize,
                                      std::uint32_t& abortCode, std::uint8_t node, tSdoComFinished* finished,
                                      bool freeChannel, FailedOdEntry* entry, int timeoutMs)
{
    if (entry != nullptr)
    {
        entry->index = index;
        entry->subIndex = subIndex;
        entry->sdoTransferMode = sdoType;
    }
    for (int attempt = 1;; ++attempt)
    {
        void* marker = NewMarker();
        tSdoComConHdl handle = 0;
        std::int64_t beganNs = 0;
        const tPlkError ret = StartTransfer(
            [&] {
                unsigned int size = bufferSize;
                beganNs = GetTimeInNS();
                return m_stack->ReadObject(&handle, node, index, subIndex, buffer, &size, sdoType, marker);
            },
            "plk_readObject", *m_queue);
        if (ret == kErrorOk)
            return TC_RET_OK;
        if (ChannelBusy(ret) && m_queue->AbortWaiting())
            return TC_RET_USER_ABORT;
        if (ret != kErrorTaskDeferred)
        {
            LogDebug::Log(kLogTcxErr, "plk_readObject(%d,0x%04X:%02X) failed: %d", node, index, subIndex,
                          static_cast<int>(ret));
            NoteFailure(TransferLabel(false, index, subIndex) + " could not be started (" +
                        debugstr_getRetValStr(ret) + ")");
            return TC_RET_INTERNAL_ERROR;
        }
        const std::int64_t startNs = GetTimeInNS();
        SdoWait wait{"plk_readObject", "Missed status response during SDO transfer; Realtime error", node, index,
                     subIndex, marker, handle, freeChannel, timeoutMs, TransferLabel(false, index, subIndex),
                     startNs};
        wait.beganNs = beganNs;
        const int status = WaitOnSdoCompletion(wait);
        if (status == TC_RET_OK && TakenOverLocally(wait.finished) && attempt < kTakeOverRepeats)
        {
            LogDebug::Log(kLogTcxWrn, "plk_readObject(%d,0x%04X:%02X) taken over by the configuration: again", node,
                          index, subIndex);
            continue;
        }
        if (wait.finished.pUserArg == marker)
        {
            readSize = wait.finished.transferredBytes;
            RecordCompletion(wait.finished, abortCode, finished, entry);
            // The bytes that arrived, not the whole buffer.
            if (entry != nullptr)
                entry->valueOnDevice = Convert::BufToHex(static_cast<const std::uint8_t*>(buffer),
                                                         std::min(wait.finished.transferredBytes, bufferSize));
        }
        if (entry != nullptr)
            entry->sdoTimeoutNs = static_cast<std::uint64_t>(GetTimeInNS() - startNs);
        return status;
    }
}

int TestCaseBase::WaitOnWriteSDOObject(std::uint16_t index, std::uint8_t subIndex, std::uint32_t sdoType,
                                       const void* data, std::uint32_t size, std::uint32_t& abortCode,
                                       std::uint8_t node, tSdoComFinished* finished, bool freeChannel,
                                       FailedOdEntry* entry)
{
    if (entry != nullptr)
    {
        entry->index = index;
        entry->subIndex = subIndex;
        entry->sdoTransferMode = sdoType;
        entry->valueToWrite = Convert::BufToHex(static_cast<const std::uint8_t*>(data), size);
    }
    for (int attempt = 1;; ++attempt)
    {
        void* marker = NewMarker();
        tSdoComConHdl handle = 0;
        std::int64_t beganNs = 0;
        const tPlkError ret = StartTransfer(
            [&] {
                beganNs = GetTimeInNS();
                return m_stack->WriteObject(&handle, node, index, subIndex, data, size, sdoType, marker);
            },
            "plk_writeObject", *m_queue);
        if (ret == kErrorOk)
            return TC_RET_OK;
        if (ChannelBusy(ret) && m_queue->AbortWaiting())
            return TC_RET_USER_ABORT;
        if (ret != kErrorTaskDeferred)
        {
            LogDebug::Log(kLogTcxErr, "plk_writeObject(%d,0x%4X%2X) failed: %d", node, index, subIndex,
                          static_cast<int>(ret));
            NoteFailure(TransferLabel(true, index, subIndex) + " could not be started (" +
                        debugstr_getRetValStr(ret) + ")");
            return TC_RET_INTERNAL_ERROR;
        }
        const std::int64_t startNs = GetTimeInNS();
        SdoWait wait{"plk_writeObject", "Realtime error; missed Status response; during SDO transfer", node, index,
                     subIndex, marker, handle, freeChannel, kWriteWaitMs, TransferLabel(true, index, subIndex),
                     startNs};
        wait.beganNs = beganNs;
        const int status = WaitOnSdoCompletion(wait);
        if (status == TC_RET_OK && TakenOverLocally(wait.finished) && attempt < kTakeOverRepeats)
        {
            LogDebug::Log(kLogTcxWrn, "plk_writeObject(%d,0x%04X:%02X) taken over by the configuration: again", node,
                          index, subIndex);
            continue;
        }
        if (wait.finished.pUserArg == marker)
            RecordCompletion(wait.finished, abortCode, finished, entry);
        if (entry != nullptr)
            entry->sdoTimeoutNs = static_cast<std::uint64_t>(GetTimeInNS() - startNs);
        return status;
    }
}

int TestCaseBase::WriteRestoreSignature(const std::uint8_t* data, std::uint32_t size)
{
    std::uint32_t abortCode = 0;
    tSdoComFinished finished{};
    FailedOdEntry entry;
    // The device's own answer (an abort of the restore) is not examined.
    const int status =
        WaitOnWriteSDOObject(0x1011, 1, kSdoTypeAsnd, data, size, abortCode, kDutNodeId, &finished, true, &entry);
    // A restore that the lower layer gave up on goes on, but the test log says so.
    if (status == TC_RET_OK && finished.sdoComConState == kSdoComTransferLowerLayerAbort)
        Log(LogTestLevel::WARN, kLogTcxWrn, "%s got no SDO answer in %s s: the test goes on without it",
            TransferLabel(true, 0x1011, 1).c_str(),
            SecondsOfNs(static_cast<std::int64_t>(entry.sdoTimeoutNs)).c_str());
    return status;
}

int TestCaseBase::SendDummySDOAndWaitOnTestEvent(std::uint8_t node, int& value, std::uint32_t /*unusedType*/,
                                                 bool freeChannel)
{
    tSdoComConHdl handle = 0;
    void* marker = nullptr;
    const auto start = [&] {
        marker = NewMarker();
        return StartTransfer(
            [&] {
                unsigned int size = sizeof(s_dummyBuffer);
                return m_stack->ReadObject(&handle, node, kDummyIndex, 0, s_dummyBuffer, &size, kSdoTypeAsnd,
                                           marker);
            },
            "dummy plk_readObject", *m_queue);
    };
    const tPlkError ret = start();
    if (ret == kErrorOk)
        return TC_RET_OK;
    if (ChannelBusy(ret) && m_queue->AbortWaiting())
        return TC_RET_USER_ABORT;
    if (ret != kErrorTaskDeferred)
    {
        LogDebug::Log(kLogTcxErr, "dummy call of plk_readObject() failed: %d", static_cast<int>(ret));
        return TC_RET_INTERNAL_ERROR;
    }
    int repeats = 1;
    for (;;)
    {
        Event* event = nullptr;
        const int status = WaitOnEvent(event, kHookWaitMs);
        if (status != TC_RET_OK)
        {
            LogDebug::Log(kLogTcxErr, "WaitOnEvent failed: %d", status);
            // The read may still run: released now, or at the latest when
            // the test ends, so the next transfer finds the channel free.
            m_sdoHandle = handle;
            m_sdoOpen = true;
            if (freeChannel)
                ReleaseSdoChannel();
            return status;
        }
        const bool test = event->kind == EVENT_TEST;
        const bool sdo = event->kind == EVENT_STACK && event->value == kPlkApiEventSdo;
        const bool takenOver = sdo && event->apiArg.sdoInfo.pUserArg == marker
                               && TakenOverLocally(event->apiArg.sdoInfo);
        if (test)
            value = static_cast<int>(event->value);
        delete event;
        if (takenOver && repeats < kTakeOverRepeats)
        {
            // Before any hook saw the request: the configuration had the channel.
            LogDebug::Log(kLogTcxWrn, "dummy read taken over by the configuration: again");
            ++repeats;
            const tPlkError again = start();
            if (again != kErrorTaskDeferred)
            {
                LogDebug::Log(kLogTcxErr, "dummy call of plk_readObject() failed: %d", static_cast<int>(again));
                return TC_RET_INTERNAL_ERROR;
            }
            continue;
        }
        if (test)
        {
            LogDebug::Log(kLogTcxMsg, "test event catched");
            if (freeChannel)
            {
                const tPlkError freed = m_stack->FreeSdoChannel(handle);
                if (freed != kErrorOk)
                    LogDebug::Log(kLogTcxMsg, "SDO event received:%d", static_cast<int>(freed));
                if (m_sdoOpen && m_sdoHandle == handle)
                    m_sdoOpen = false;
            }
            else
            {
                m_sdoHandle = handle;
                m_sdoOpen = true;
            }
            return TC_RET_OK;
        }
        if (sdo)
        {
            if (freeChannel)
            {
                const tPlkError freed = m_stack->FreeSdoChannel(handle);
                if (freed != kErrorOk)
                    LogDebug::Log(kLogTcxWrn, "plk_freeSdoChannel() failed:%d", static_cast<int>(freed));
            }
            else
            {
                m_sdoHandle = handle;
                m_sdoOpen = true;
            }
        }
    }
}

int TestCaseBase::SendSDOAbortAndWaitOnTestEvent(bool freeChannel)
{
    if (!m_sdoOpen)
    {
        LogDebug::Log(kLogTcxErr, "Abort on closed channel => internal error");
        return TC_RET_INTERNAL_ERROR;
    }
    const tPlkError ret = m_stack->AbortSdo(m_sdoHandle, kTestAbortCode);
    if (ret != kErrorOk)
    {
        LogDebug::Log(kLogTcxErr, "plk_abortSdo(0x%X) failed: %d", m_sdoHandle, static_cast<int>(ret));
        return TC_RET_INTERNAL_ERROR;
    }
    for (;;)
    {
        Event* event = nullptr;
        const int status = WaitOnEvent(event, kHookWaitMs);
        if (status != TC_RET_OK)
        {
            LogDebug::Log(kLogTcxErr, "WaitOnEvent failed: %d", status);
            return status;
        }
        const bool test = event->kind == EVENT_TEST;
        const bool sdo = event->kind == EVENT_STACK && event->value == kPlkApiEventSdo;
        delete event;
        if ((test || sdo) && freeChannel)
            ReleaseSdoChannel();
        if (test)
        {
            LogDebug::Log(kLogTcxMsg, "test event catched");
            return TC_RET_OK;
        }
    }
}

bool TestCaseBase::ODEntryToSDOBuffer(const FailedOdEntry& entry, ODTestType which, std::uint8_t* buffer,
                                      std::uint32_t& size, bool& skip, bool quiet)
{
    skip = false;
    // A size given on entry is the buffer's capacity: a text of the device
    // description never runs past it.
    const std::uint32_t capacity = size;
    const unsigned index = entry.index;
    const unsigned sub = entry.subIndex;
    const auto skipWith = [&](const char* what) {
        LogDebug::Log(kLogTcxMsg, "0x%04X:%2X %s", index, sub, what);
        skip = true;
        return true;
    };

    std::string text;
    std::uint64_t number = 0;
    bool valid = true;
    switch (which)
    {
    case OD_DEFAULT:
        text = entry.defaultValue;
        if (text.empty())
        {
            if (quiet)
                return skipWith("default not defined => skip");
            LogDebug::Log(kLogTcxErr, "0x%04X:%2X default not defined", index, sub);
            return false;
        }
        valid = ConvertWhole(text, number);
        break;
    case OD_VALUE_TO_WRITE:
        text = entry.valueToWrite;
        if (text.empty())
        {
            LogDebug::Log(kLogTcxErr, "0x%04X:%2X value to write not defined", index, sub);
            return false;
        }
        valid = ConvertWhole(text, number);
        break;
    case OD_LOW_LIMIT:
        number = entry.lowLimit;
        break;
    case OD_HIGH_LIMIT:
        number = entry.highLimit;
        break;
    default:
        break;
    }
    const bool fromText = which == OD_DEFAULT || which == OD_VALUE_TO_WRITE;

    switch (entry.dataType)
    {
    case 0x01:  // BOOLEAN
        if (!fromText)
            return skipWith("skip boolean");
        size = 1;
        buffer[0] = text == "true" ? 1 : text == "false" ? 0 : static_cast<std::uint8_t>(number);
        return true;
    case 0x09:  // VISIBLE_STRING
    case 0x0A:  // OCTET_STRING
    case 0x0B:  // UNICODE_STRING
        if (!fromText)
            return skipWith("skip (string)");
        if (capacity != 0 && text.size() + 1 > capacity)
        {
            LogDebug::Log(kLogTcxErr, "0x%04X:%2X value does not fit the buffer (%u bytes)", index, sub, capacity);
            return false;
        }
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        size = static_cast<std::uint32_t>(text.size());
        return true;
    case 0x402:  // IP_ADDRESS
        if (which == OD_TYPE_MAX)
            number = ~0ull;
        else if (which == OD_ZERO)
            number = 0;
        size = 6;
        PutLittleEndian(buffer, number, size);
        return skipWith("skip IP Address");
    case 0x05:
    case 0x06:
    case 0x07:
    case 0x1B:
        break;
    default:
        LogDebug::Log(kLogTcxErr, "0x%04X:%2X unknown ObjectType:0x%X", index, sub, entry.dataType);
        return false;
    }

    const std::uint32_t width = entry.dataType == 0x05 ? 1 : entry.dataType == 0x06 ? 2 : entry.dataType == 0x07 ? 4 : 8;
    const std::uint64_t typeMax = width == 8 ? ~0ull : (1ull << (8 * width)) - 1;
    if (which == OD_ZERO)
    {
        if (entry.lowLimit == 0)
            return skipWith("skip already 0");
        number = 0;
    }
    else if (which == OD_TYPE_MAX)
    {
        if (entry.highLimit == typeMax)
            return skipWith("skip already max");
        number = typeMax;
    }
    size = width;
    PutLittleEndian(buffer, number, width);
    return fromText ? valid : true;
}

bool TestCaseBase::GetOBDDefaultValue(const std::string& index, std::uint32_t& value) const
{
    const Object* object = m_network != nullptr ? m_network->GetDictionaryObject(index) : nullptr;
    std::uint64_t number = 0;
    if (object == nullptr || object->defaultValue.empty() || !ParseXddNumber(object->defaultValue, number)
        || number > 0xFFFFFFFFull)
        return false;
    value = static_cast<std::uint32_t>(number);
    return true;
}

bool TestCaseBase::GetOBDDefaultString(const std::string& index, std::string& value) const
{
    const Object* object = m_network != nullptr ? m_network->GetDictionaryObject(index) : nullptr;
    if (object == nullptr || object->dataType != "0009")
        return false;
    value = object->defaultValue;
    return true;
}

bool TestCaseBase::GetOBDDefaultSubValue(const std::string& index, const std::string& subIndex,
                                         std::uint32_t& value) const
{
    const Object* object = m_network != nullptr ? m_network->GetDictionaryObject(index) : nullptr;
    if (object == nullptr)
        return false;
    for (const _subObject& sub : object->subObjects)
    {
        if (sub.subIndexText != subIndex)
            continue;
        std::uint64_t number = 0;
        if (sub.defaultValue.empty() || !ParseXddNumber(sub.defaultValue, number))
            return false;
        value = static_cast<std::uint32_t>(number);
        return true;
    }
    return false;
}

std::string TestCaseBase::GetVendorId() const
{
    if (m_network == nullptr)
    {
        LogDebug::Log(kLogTcxErr, "Accessing Vendor ID without set parsed Network");
        return std::string();
    }
    return m_network->GetNodeVendorID();
}

std::map<std::string, std::string> TestCaseBase::GetGeneralFeatures() const
{
    return m_network != nullptr
               ? m_network->GetCNDescription().deviceDescription.networkManagement.generalFeatureValues
               : std::map<std::string, std::string>();
}

std::map<std::string, std::string> TestCaseBase::GetMNFeatures() const
{
    return m_network != nullptr ? m_network->GetCNDescription().deviceDescription.networkManagement.mnFeatureValues
                                : std::map<std::string, std::string>();
}

std::map<std::string, std::string> TestCaseBase::GetCNFeatures() const
{
    return m_network != nullptr ? m_network->GetCNDescription().deviceDescription.networkManagement.cnFeatureValues
                                : std::map<std::string, std::string>();
}

const std::vector<Object>& TestCaseBase::GetODObjects(XddODSource source) const
{
    static const std::vector<Object> empty;
    if (source == XDD_REFERENCE)
        return ObjectDictionary::gi();
    if (source == XDD_EMPTY || m_network == nullptr)
        return empty;
    return m_network->GetDictionaryObjects();
}

bool TestCaseBase::ExistsODObject(std::uint16_t index, std::uint8_t subIndex) const
{
    for (const Object& object : GetODObjects(XDD_DEVICE))
    {
        if (object.index != index)
            continue;
        if (object.subObjects.empty())
            return subIndex == 0;
        return std::any_of(object.subObjects.begin(), object.subObjects.end(),
                           [subIndex](const _subObject& sub) { return sub.subIndex == subIndex; });
    }
    return false;
}

ODTestObjects* TestCaseBase::UpdatedList(ODTestObjects* list)
{
    if (list == nullptr || m_network == nullptr)
        return nullptr;
    list->UpdateTestObjects(GetODObjects(XDD_DEVICE), *m_network);
    return list->valid ? list : nullptr;
}

ODTestObjects* TestCaseBase::GetReadTestObjects() { return UpdatedList(ObjectDictionary::ReadODTestObjects()); }
ODTestObjects* TestCaseBase::GetWriteTestObjects() { return UpdatedList(ObjectDictionary::WriteODTestObjects()); }
ODTestObjects* TestCaseBase::GetWriteTestObjectsT3_1() { return UpdatedList(ObjectDictionary::WriteODT3_1TestObjects()); }
ODTestObjects* TestCaseBase::GetWriteTestObjectsT3_2() { return UpdatedList(ObjectDictionary::WriteODT3_2TestObjects()); }
ODTestObjects* TestCaseBase::GetWriteTestObjectsT3_3() { return UpdatedList(ObjectDictionary::WriteODT3_3TestObjects()); }
ODTestObjects* TestCaseBase::GetWriteTestObjectsT3_4() { return UpdatedList(ObjectDictionary::WriteODT3_4TestObjects()); }
ODTestObjects* TestCaseBase::GetStoreTestObjectsHigh() { return UpdatedList(ObjectDictionary::StoreODHighTestObjects()); }
ODTestObjects* TestCaseBase::GetStoreTestObjectsLow() { return UpdatedList(ObjectDictionary::StoreODLowTestObjects()); }

} // namespace Quarvel
