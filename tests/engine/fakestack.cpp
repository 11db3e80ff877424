// The scripted stack: every call is recorded under its name and answered
// with the scripted result. Callbacks into the engine run without the fake's
// lock held, as the stack calls its application.
#include "tests/engine/fakestack.h"

#include <algorithm>
#include <cstring>

namespace enginetest
{

void FakeStack::SetResult(const std::string& call, tPlkError result)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A later call for the same name replaces the earlier result; Record answers kErrorOk for any
    // name never set.
    m_results[call] = result;
}

std::vector<std::string> FakeStack::Calls() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Returns a copy, so the caller can read it after the lock is released.
    return m_calls;
}

bool FakeStack::Called(const std::string& call) const
{
    // Matches whole names only: an NMT command is recorded as "ExecNmtCommand:" followed by the
    // event's number, so "ExecNmtCommand" on its own never matches it.
    const std::vector<std::string> calls = Calls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

void FakeStack::ClearCalls()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_calls.clear();
}

void FakeStack::OnNmtCommand(std::function<void(tNmtEvent)> reaction)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_nmtReaction = std::move(reaction);
    // The flag is separate from the function on purpose: even an empty reaction counts as set, and
    // ExecNmtCommand then does nothing on switch-off instead of giving its default GsOff answer.
    m_hasReaction = true;
}

void FakeStack::SetLocalObject(unsigned int index, unsigned int subIndex, std::vector<std::uint8_t> bytes)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Replaces whatever bytes this index and subindex held before.
    m_objects[{index, subIndex}] = std::move(bytes);
}

std::vector<std::uint8_t> FakeStack::LocalObject(unsigned int index, unsigned int subIndex) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_objects.find({index, subIndex});
    // An object never set comes back as an empty vector, so ReadLocalObject copies no bytes for
    // it.
    return found != m_objects.end() ? found->second : std::vector<std::uint8_t>();
}

tStackInitParam FakeStack::LastRecord() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_record;
}

tPlkError FakeStack::Raise(tPlkApiEventType code, const tPlkApiEventArg& arg)
{
    tPlkApiCbEvent callback;
    void* user;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The callback and its argument are copied under the lock, and the callback runs after the
        // lock is released. An engine callback that calls back into the fake therefore cannot
        // deadlock on the non-recursive m_lock.
        callback = m_record.pfnCbEvent;
        user = m_record.pEventUserArg;
    }
    // Before any Create, m_record is zero-initialised, so no callback is set; the event is dropped
    // and kErrorOk is returned.
    return callback != nullptr ? callback(code, &arg, user) : kErrorOk;
}

tPlkError FakeStack::RaiseStateChange(std::uint16_t oldState, std::uint16_t newState, std::uint8_t nmtEvent)
{
    // The argument is value-initialised, so every field of the union not set here is zero.
    tPlkApiEventArg arg{};
    arg.nmtStateChange.oldNmtState = oldState;
    arg.nmtStateChange.newNmtState = newState;
    arg.nmtStateChange.nmtEvent = nmtEvent;
    return Raise(kPlkApiEventNmtStateChange, arg);
}

tPlkError FakeStack::RaiseNodeEvent(std::uint32_t nodeId, std::uint32_t nodeEvent, std::uint16_t state,
                                    std::uint16_t errorCode)
{
    tPlkApiEventArg arg{};
    arg.nodeEvent.nodeId = nodeId;
    arg.nodeEvent.nodeEvent = nodeEvent;
    arg.nodeEvent.nmtState = state;
    arg.nodeEvent.errorCode = errorCode;
    return Raise(kPlkApiEventNode, arg);
}

bool FakeStack::Receive(tPlkFrame* frame)
{
    tEdrvRawCallback rx;
    void* arg;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        rx = m_rx;
        arg = m_hookArg;
    }
    // The hooks are null before RawAttach and again after RawDetach.
    if (rx == nullptr)
        return false;
    rx(frame, arg);
    return true;
}

bool FakeStack::Transmit(tPlkFrame* frame, int* verdict)
{
    tEdrvRawCallback tx;
    void* arg;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        tx = m_tx;
        arg = m_hookArg;
    }
    if (tx == nullptr)
        return false;
    // The hook runs without the lock held, as Raise does, so it may call back into the fake.
    const int result = tx(frame, arg);
    if (verdict != nullptr)
        *verdict = result;
    return true;
}

void FakeStack::SetDriverFault(const std::string& text, tEdrvFaultKind kind)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_driverFault = text;
    m_driverFaultKind = kind;
}

void FakeStack::ReportDriverFault(const std::string& text, tEdrvFaultKind kind)
{
    // As the driver does: the first text stays, the hook hears each fault
    // and runs under the lock that removing it takes.
    std::lock_guard<std::mutex> guard(m_faultLock);
    {
        std::lock_guard<std::mutex> textGuard(m_lock);
        // Only the first fault's text is kept: a later report leaves it alone until SetDriverFault
        // overwrites it, for example with "" to clear it.
        if (m_driverFault.empty())
        {
            m_driverFault = text;
            m_driverFaultKind = kind;
        }
    }
    // The hook hears every reported fault, even one whose text was not kept. It runs with
    // m_faultLock held but m_lock released, so SetDriverFaultHook waits for a running call before
    // it removes the hook. The note it may fill is discarded.
    std::string note;
    if (m_faultHook != nullptr)
        m_faultHook(text.c_str(), kind, m_faultHookArg, &note);
}

void FakeStack::SetDriverFaultHook(tEdrvFaultHook hook, void* arg)
{
    std::lock_guard<std::mutex> guard(m_faultLock);
    m_faultHook = hook;
    m_faultHookArg = arg;
}

bool FakeStack::HasDriverFaultHook() const
{
    std::lock_guard<std::mutex> guard(m_faultLock);
    return m_faultHook != nullptr;
}

std::string FakeStack::DriverFault()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_driverFault;
}

tEdrvFaultKind FakeStack::DriverFaultKind()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_driverFaultKind;
}

void FakeStack::SetRefusedPriorityThreads(const std::string& names)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_refusedPriority = names;
}

std::string FakeStack::RefusedPriorityThreads()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_refusedPriority;
}

void FakeStack::SetNodeSilence(const tEdrvNodeSilence& silence)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_silence = silence;
}

void FakeStack::SetCarrier(bool up)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_carrier = up;
}

void FakeStack::SetThreadsLeftBehind(int threads)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_threadsLeftBehind = threads;
}

int FakeStack::ThreadsLeftBehind()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_threadsLeftBehind;
}

void FakeStack::SetLastSendNs(std::int64_t ns)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_lastSendNs = ns;
}

std::int64_t FakeStack::LastSendNs()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lastSendNs;
}

bool FakeStack::CarrierUp()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_carrier;
}

tEdrvNodeSilence FakeStack::NodeSilence(std::uint8_t nodeId)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Only node 1 has a silence record; any other id gets a zeroed one.
    return nodeId == 1 ? m_silence : tEdrvNodeSilence{};
}

void FakeStack::NoteAsked(std::uint8_t type, std::uint8_t service, std::int64_t timeNs)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A firstUnansweredNs of 0 means no request is open. The first request stays first until
    // ResetNodeSilence, while the last one is updated on every call: asked at 10 and then at 20
    // gives first 10, last 20.
    if (m_silence.firstUnansweredNs == 0)
    {
        m_silence.firstUnansweredNs = timeNs;
        m_silence.firstUnansweredType = type;
        m_silence.firstUnansweredService = service;
    }
    m_silence.lastAskedNs = timeNs;
    m_silence.lastAskedType = type;
    m_silence.lastAskedService = service;
}

void FakeStack::ResetNodeSilence()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_silence = tEdrvNodeSilence{};
}

std::uint32_t FakeStack::Filter() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_filter;
}

void FakeStack::SetFrameCount(std::uint32_t count)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_frameCount = count;
}

tPlkError FakeStack::Record(const std::string& call)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The name is appended and its result looked up under one lock, so a concurrent SetResult
    // applies either wholly before or wholly after this call.
    m_calls.push_back(call);
    const auto found = m_results.find(call);
    return found != m_results.end() ? found->second : kErrorOk;
}

tPlkError FakeStack::InitObd(tObdInitParam*)
{
    return Record("InitObd");
}

tPlkError FakeStack::Initialize()
{
    return Record("Initialize");
}

tPlkError FakeStack::Create(const tStackInitParam* initParam)
{
    // The call is recorded first; the record is then stored even when the scripted result is an
    // error, so LastRecord shows what a failed Create was given.
    const tPlkError result = Record("Create");
    std::lock_guard<std::mutex> guard(m_lock);
    m_record = *initParam;
    return result;
}

tPlkError FakeStack::Destroy()
{
    const tPlkError result = Record("Destroy");
    std::function<void()> reaction;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The reaction runs without the lock held, after Destroy has been recorded, so it can use
        // the fake freely.
        reaction = m_destroyReaction;
    }
    if (reaction)
        reaction();
    return result;
}

void FakeStack::OnDestroy(std::function<void()> reaction)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_destroyReaction = std::move(reaction);
}

tPlkError FakeStack::Exit()
{
    return Record("Exit");
}

tPlkError FakeStack::SetCdcBuffer(const std::uint8_t*, std::uint32_t)
{
    return Record("SetCdcBuffer");
}

tPlkError FakeStack::AllocProcessImage(unsigned int, unsigned int)
{
    return Record("AllocProcessImage");
}

tPlkError FakeStack::FreeProcessImage()
{
    return Record("FreeProcessImage");
}

void FakeStack::SetSkipDiagnosticNode(bool skip)
{
    // Recorded even though it returns nothing, so tests can see the call in the run's sequence.
    Record("SetSkipDiagnosticNode");
    std::lock_guard<std::mutex> guard(m_lock);
    m_skipDiagnosticNode = skip;
}

void FakeStack::SetLogHook(tStackLogHook hook)
{
    // Not among the recorded calls: it is the stack's wiring, not its use.
    std::lock_guard<std::mutex> guard(m_lock);
    m_logHook = hook;
}

tStackLogHook FakeStack::LogHook() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_logHook;
}

bool FakeStack::SkipDiagnosticNode() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_skipDiagnosticNode;
}

tPlkError FakeStack::ExecNmtCommand(tNmtEvent event)
{
    const tPlkError result = Record("ExecNmtCommand:" + std::to_string(static_cast<unsigned>(event)));
    std::function<void(tNmtEvent)> reaction;
    bool hasReaction;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        reaction = m_nmtReaction;
        hasReaction = m_hasReaction;
    }
    // A scripted failure skips both the reaction and the default GsOff answer.
    if (result != kErrorOk)
        return result;
    if (hasReaction)
    {
        if (reaction)
            reaction(event);
    }
    else if (event == kNmtEventSwitchOff)
        RaiseStateChange(kNmtMsPreOperational1, kNmtGsOff, kNmtEventSwitchOff);
    return result;
}

tPlkError FakeStack::TriggerMnStateChange(unsigned int nodeId, tNmtNodeCommand command)
{
    return Record("TriggerMnStateChange:" + std::to_string(nodeId) + ":" + std::to_string(command));
}

tPlkError FakeStack::ReadLocalObject(unsigned int index, unsigned int subIndex, void* dst, unsigned int* size)
{
    const tPlkError result = Record("ReadLocalObject");
    if (result != kErrorOk)
        return result;
    const std::vector<std::uint8_t> bytes = LocalObject(index, subIndex);
    // Copies the smaller of the caller's buffer and the stored bytes, and *size reports what was
    // copied: a 4-byte buffer and 2 stored bytes give 2.
    const unsigned int n = std::min<unsigned int>(*size, static_cast<unsigned int>(bytes.size()));
    std::memcpy(dst, bytes.data(), n);
    *size = n;
    return kErrorOk;
}

tPlkError FakeStack::WriteLocalObject(unsigned int index, unsigned int subIndex, const void* src,
                                      unsigned int size)
{
    const tPlkError result = Record("WriteLocalObject");
    // The bytes are stored only when the scripted result is kErrorOk.
    if (result == kErrorOk)
    {
        const auto* bytes = static_cast<const std::uint8_t*>(src);
        SetLocalObject(index, subIndex, std::vector<std::uint8_t>(bytes, bytes + size));
    }
    return result;
}

tPlkError FakeStack::ReadObject(tSdoComConHdl*, unsigned int, unsigned int, unsigned int, void*, unsigned int*,
                                std::uint32_t, void*)
{
    // Remote SDO reads and writes are only recorded; the buffer, size and handle stay untouched.
    return Record("ReadObject");
}

tPlkError FakeStack::WriteObject(tSdoComConHdl*, unsigned int, unsigned int, unsigned int, const void*,
                                 unsigned int, std::uint32_t, void*)
{
    return Record("WriteObject");
}

tPlkError FakeStack::FreeSdoChannel(tSdoComConHdl)
{
    return Record("FreeSdoChannel");
}

tPlkError FakeStack::AbortSdo(tSdoComConHdl, std::uint32_t)
{
    return Record("AbortSdo");
}

// Not recorded as a call; it only stores the mask that Filter reports.
void FakeStack::RawSetFilter(std::uint32_t filterMask)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_filter = filterMask;
}

int FakeStack::RawAttach(tEdrvRawCallback rx, tEdrvRawCallback tx, void* arg)
{
    Record("RawAttach");
    std::lock_guard<std::mutex> guard(m_lock);
    m_rx = rx;
    m_tx = tx;
    m_hookArg = arg;
    return 0;
}

int FakeStack::RawDetach()
{
    Record("RawDetach");
    std::lock_guard<std::mutex> guard(m_lock);
    m_rx = nullptr;
    m_tx = nullptr;
    m_hookArg = nullptr;
    return 0;
}

std::uint8_t* FakeStack::RawGetDummyFrame(std::uint32_t)
{
    Record("RawGetDummyFrame");
    // Hands out the same zeroed internal buffer on every call, whatever size is asked for; it
    // lives as long as the fake does.
    return m_dummy;
}

void FakeStack::RawResetDummyFrame()
{
    Record("RawResetDummyFrame");
}

// Not recorded, so polling the count does not fill the call list; ResetFrameCount is recorded and
// sets the count to 0.
std::uint32_t FakeStack::GetFrameCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_frameCount;
}

void FakeStack::ResetFrameCount()
{
    Record("ResetFrameCount");
    std::lock_guard<std::mutex> guard(m_lock);
    m_frameCount = 0;
}

} // namespace enginetest
