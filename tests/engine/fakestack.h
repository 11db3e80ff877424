// A scripted stand-in for the MN stack behind the engine's seam, for tests
// without a network. It records every call by name, answers each with a
// scripted result (0 unless told otherwise), keeps the MN's local objects in
// a map, calls the engine's event callback as the stack would, and runs the
// attached raw-frame hooks with frames the test builds.
//
// Switching the MN off posts the state change to GsOff, as the stack does,
// so the engine's drain sees its stack go quiet.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/stackport.h"

namespace enginetest
{

class FakeStack : public Quarvel::StackPort
{
public:
    // Result of the named call ("Create", "Destroy", ...) from now on.
    void SetResult(const std::string& call, tPlkError result);
    std::vector<std::string> Calls() const;
    bool Called(const std::string& call) const;
    void ClearCalls();
    // Called after the NMT event was recorded (replaces the GsOff answer).
    void OnNmtCommand(std::function<void(tNmtEvent)> reaction);
    // Runs inside Destroy, after it was recorded (a stop that holds).
    void OnDestroy(std::function<void()> reaction);
    // The MN's local object.
    void SetLocalObject(unsigned int index, unsigned int subIndex, std::vector<std::uint8_t> bytes);
    std::vector<std::uint8_t> LocalObject(unsigned int index, unsigned int subIndex) const;

    // The record of the last Create.
    tStackInitParam LastRecord() const;
    // Delivers an API event to the engine's callback; returns its answer.
    tPlkError Raise(tPlkApiEventType code, const tPlkApiEventArg& arg);
    tPlkError RaiseStateChange(std::uint16_t oldState, std::uint16_t newState, std::uint8_t nmtEvent);
    tPlkError RaiseNodeEvent(std::uint32_t nodeId, std::uint32_t nodeEvent, std::uint16_t state,
                             std::uint16_t errorCode = 0);
    // Runs the attached hooks; false when none is attached.
    bool Receive(tPlkFrame* frame);
    bool Transmit(tPlkFrame* frame, int* verdict = nullptr);
    std::uint32_t Filter() const;
    void SetFrameCount(std::uint32_t count);
    // What DriverFault and DriverFaultKind answer from now on.
    void SetDriverFault(const std::string& text, tEdrvFaultKind kind = kEdrvFaultInterface);
    // What RefusedPriorityThreads answers from now on.
    void SetRefusedPriorityThreads(const std::string& names);
    // The same, and the engine's fault hook is called with it, as the
    // driver does on the thread that met the fault.
    void ReportDriverFault(const std::string& text, tEdrvFaultKind kind = kEdrvFaultInterface);
    bool HasDriverFaultHook() const;
    // What NodeSilence answers from now on.
    void SetNodeSilence(const tEdrvNodeSilence& silence);
    // What CarrierUp answers from now on (true at first).
    void SetCarrier(bool up);
    // What ThreadsLeftBehind answers from now on (0 at first).
    void SetThreadsLeftBehind(int threads);
    // What LastSendNs answers from now on (-1 at first: no driver).
    void SetLastSendNs(std::int64_t ns);
    // A request to node 1 at `timeNs`, noted as the driver does: the first
    // unanswered one stays first.
    void NoteAsked(std::uint8_t type, std::uint8_t service, std::int64_t timeNs);

    tPlkError InitObd(tObdInitParam* obdInitParam) override;
    tPlkError Initialize() override;
    tPlkError Create(const tStackInitParam* initParam) override;
    tPlkError Destroy() override;
    tPlkError Exit() override;
    tPlkError SetCdcBuffer(const std::uint8_t* cdc, std::uint32_t size) override;
    tPlkError AllocProcessImage(unsigned int sizeIn, unsigned int sizeOut) override;
    tPlkError FreeProcessImage() override;
    void SetSkipDiagnosticNode(bool skip) override;
    bool SkipDiagnosticNode() const;
    void SetLogHook(tStackLogHook hook) override;
    // The hook the engine set last; null when none or cleared.
    tStackLogHook LogHook() const;
    tPlkError ExecNmtCommand(tNmtEvent event) override;
    tPlkError TriggerMnStateChange(unsigned int nodeId, tNmtNodeCommand command) override;
    tPlkError ReadLocalObject(unsigned int index, unsigned int subIndex, void* dst, unsigned int* size) override;
    tPlkError WriteLocalObject(unsigned int index, unsigned int subIndex, const void* src,
                               unsigned int size) override;
    tPlkError ReadObject(tSdoComConHdl* handle, unsigned int nodeId, unsigned int index, unsigned int subIndex,
                         void* dst, unsigned int* size, std::uint32_t sdoType, void* userArg) override;
    tPlkError WriteObject(tSdoComConHdl* handle, unsigned int nodeId, unsigned int index, unsigned int subIndex,
                          const void* src, unsigned int size, std::uint32_t sdoType, void* userArg) override;
    tPlkError FreeSdoChannel(tSdoComConHdl handle) override;
    tPlkError AbortSdo(tSdoComConHdl handle, std::uint32_t abortCode) override;
    void RawSetFilter(std::uint32_t filterMask) override;
    int RawAttach(tEdrvRawCallback rx, tEdrvRawCallback tx, void* arg) override;
    int RawDetach() override;
    std::uint8_t* RawGetDummyFrame(std::uint32_t size) override;
    void RawResetDummyFrame() override;
    std::uint32_t GetFrameCount() override;
    void ResetFrameCount() override;
    std::string DriverFault() override;
    tEdrvFaultKind DriverFaultKind() override;
    std::string RefusedPriorityThreads() override;
    void SetDriverFaultHook(tEdrvFaultHook hook, void* arg) override;
    tEdrvNodeSilence NodeSilence(std::uint8_t nodeId) override;
    bool CarrierUp() override;
    // Clears what NodeSilence answers, as the driver does.
    void ResetNodeSilence() override;
    int ThreadsLeftBehind() override;
    std::int64_t LastSendNs() override;

private:
    tPlkError Record(const std::string& call);

    mutable std::mutex m_lock;
    std::vector<std::string> m_calls;
    std::map<std::string, tPlkError> m_results;
    std::map<std::pair<unsigned int, unsigned int>, std::vector<std::uint8_t>> m_objects;
    std::function<void(tNmtEvent)> m_nmtReaction;
    std::function<void()> m_destroyReaction;
    bool m_hasReaction = false;
    tStackInitParam m_record{};
    bool m_skipDiagnosticNode = true;
    tStackLogHook m_logHook = nullptr;
    tEdrvRawCallback m_rx = nullptr;
    tEdrvRawCallback m_tx = nullptr;
    void* m_hookArg = nullptr;
    std::uint32_t m_filter = 0;
    std::uint32_t m_frameCount = 0;
    std::string m_driverFault;
    tEdrvFaultKind m_driverFaultKind = kEdrvFaultInterface;
    std::string m_refusedPriority;
    mutable std::mutex m_faultLock;
    tEdrvFaultHook m_faultHook = nullptr;
    void* m_faultHookArg = nullptr;
    tEdrvNodeSilence m_silence{};
    bool m_carrier = true;
    int m_threadsLeftBehind = 0;
    std::int64_t m_lastSendNs = -1;
    std::uint8_t m_dummy[kEdrvRawDummyBufferSize] = {};
};

} // namespace enginetest
