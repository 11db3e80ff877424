// Every call the engine and the test cases make into the POWERLINK stack:
// its life cycle, NMT and object access, SDO transfers, the driver's
// raw-frame hooks and frame counter, and the diagnostic-node switch.
//
// The engine reaches the stack only through this interface, so the test
// thread, the waits and the run control can be driven by a scripted stand-in
// without a network. The stack's text tables (debugstr_*) are pure look-ups
// and are called directly. RealStackPort() is the one implementation the
// program uses; it forwards each call unchanged.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "stack/os/edrv.h"
#include "stack/os/edrvraw.h"
#include "stack/user/api.h"
#include "stack/user/apiservices.h"

namespace Quarvel
{

struct StackStop;
class StackPort;
StackStop StopStack(StackPort& stack, bool freeProcessImage, std::chrono::milliseconds limit);

class StackPort
{
public:
    virtual ~StackPort() = default;

    // Life cycle (obdcreate_initObd, plk_initialize, plk_create, ...).
    virtual tPlkError InitObd(tObdInitParam* obdInitParam) = 0;
    virtual tPlkError Initialize() = 0;
    virtual tPlkError Create(const tStackInitParam* initParam) = 0;
    virtual tPlkError Destroy() = 0;
    virtual tPlkError Exit() = 0;
    virtual tPlkError SetCdcBuffer(const std::uint8_t* cdc, std::uint32_t size) = 0;
    virtual tPlkError AllocProcessImage(unsigned int sizeIn, unsigned int sizeOut) = 0;
    virtual tPlkError FreeProcessImage() = 0;
    // g_plink_skip_diagnostic_node: while false the MN adds node 253.
    virtual void SetSkipDiagnosticNode(bool skip) = 0;
    // Where the stack's own diagnostic lines go (plk_setLogHook); null drops
    // them. A stand-in without a stack has no lines to give.
    virtual void SetLogHook(tStackLogHook /*hook*/) {}

    // NMT.
    virtual tPlkError ExecNmtCommand(tNmtEvent event) = 0;
    virtual tPlkError TriggerMnStateChange(unsigned int nodeId, tNmtNodeCommand command) = 0;

    // The MN's own object dictionary.
    virtual tPlkError ReadLocalObject(unsigned int index, unsigned int subIndex, void* dst, unsigned int* size) = 0;
    virtual tPlkError WriteLocalObject(unsigned int index, unsigned int subIndex, const void* src,
                                       unsigned int size) = 0;

    // Other nodes by SDO; completions arrive as API event 0x62.
    virtual tPlkError ReadObject(tSdoComConHdl* handle, unsigned int nodeId, unsigned int index,
                                 unsigned int subIndex, void* dst, unsigned int* size, std::uint32_t sdoType,
                                 void* userArg) = 0;
    virtual tPlkError WriteObject(tSdoComConHdl* handle, unsigned int nodeId, unsigned int index,
                                  unsigned int subIndex, const void* src, unsigned int size, std::uint32_t sdoType,
                                  void* userArg) = 0;
    virtual tPlkError FreeSdoChannel(tSdoComConHdl handle) = 0;
    virtual tPlkError AbortSdo(tSdoComConHdl handle, std::uint32_t abortCode) = 0;

    // The driver's raw-frame hooks (edrv_raw_*) and frame counter.
    virtual void RawSetFilter(std::uint32_t filterMask) = 0;
    virtual int RawAttach(tEdrvRawCallback rx, tEdrvRawCallback tx, void* arg) = 0;
    virtual int RawDetach() = 0;
    virtual std::uint8_t* RawGetDummyFrame(std::uint32_t size) = 0;
    virtual void RawResetDummyFrame() = 0;
    virtual std::uint32_t GetFrameCount() = 0;
    virtual void ResetFrameCount() = 0;
    // Inside the receive hook: the length of the frame it runs for
    // (edrv_raw_rx_size); 0 when not known.
    virtual std::uint32_t RawReceivedSize() { return 0; }
    // Why the driver could not open the interface, or the first fault the
    // interface showed since it was opened (edrv_getFaultText); empty when
    // there was none.
    virtual std::string DriverFault() { return std::string(); }
    // Whose fault that is (edrv_getFaultKind): the interface's, a lost
    // carrier, or the tester's own (its capture stopped reading).
    virtual tEdrvFaultKind DriverFaultKind() { return kEdrvFaultInterface; }
    // The stack's threads that were refused real-time priority since the
    // stack was created (target_getRefusedPriorityThreads), joined by ", ";
    // empty when every one got it.
    virtual std::string RefusedPriorityThreads() { return std::string(); }
    // Called with the text and kind of each of the driver's faults as it
    // happens, on a thread of the stack (edrv_setFaultHook); the hook
    // answers whether it excuses the fault, and what it took it for; null
    // removes it.
    virtual void SetDriverFaultHook(tEdrvFaultHook /*hook*/, void* /*arg*/) {}
    // The kernel's word on the driver's interface now (edrv_carrierUp): up
    // with a carrier; true where there is no driver.
    virtual bool CarrierUp() { return true; }
    // What the driver saw of a node's answers (edrv_raw_get_node_silence);
    // all zero, a node never asked, where there is no driver.
    virtual tEdrvNodeSilence NodeSilence(std::uint8_t /*nodeId*/) { return tEdrvNodeSilence{}; }
    // Forgets what the driver saw of every node (edrv_raw_reset_node_silence):
    // a run judges only what it asked itself.
    virtual void ResetNodeSilence() {}
    // Threads of the stack that a stop left behind by their own deadline and
    // that have not ended yet (stackthread_leftBehind, and the driver's
    // capture threads): each may still be inside its module. None where
    // there is no stack.
    virtual int ThreadsLeftBehind() { return 0; }
    // When the MN last handed a frame to the driver and its transmit hook
    // returned (edrv_raw_last_send_ns, steady clock): a cycle that sends
    // nothing shows here. -1 where there is no driver to ask.
    virtual std::int64_t LastSendNs() { return -1; }

    // Set for good by a stop that missed its deadline (StopStack): the stack
    // was left behind as it stood, a thread of it stuck, and the tester calls
    // it no more; empty while the stack may be used. The text says why.
    std::string LeftBehind() const;
    void MarkLeftBehind(const std::string& why);
    // Stops of this stack still running, one left behind included: a
    // process that ends (a test) waits for them after letting the stuck
    // thread go, so that none runs into what the process frees.
    int StopsRunning() const { return m_stopsRunning.load(); }

private:
    friend StackStop StopStack(StackPort&, bool, std::chrono::milliseconds);
    mutable std::mutex m_leftBehindLock;
    std::string m_leftBehind;
    std::atomic<int> m_stopsRunning{0};
};

// The stack's whole stop, no longer than this: longer than the deadlines of
// the stack's own thread stops it may meet on the way put together, since a
// stop that leaves one thread behind still ends.
constexpr std::chrono::milliseconds kStackStopDeadline{10000};

// How a stop ended.
struct StackStop
{
    bool ended = true;  // false: left behind at the deadline
    tPlkError freed = kErrorOk;
    tPlkError destroyed = kErrorOk;
};

// Runs the stack's whole stop on a thread of its own: the process image
// freed (when asked), Destroy (the user layer's and the kernel's exit, in
// their order) and Exit. A thread of the stack stuck with a lock that the
// stop takes (a frame hook that never returns holds the data link layer's)
// would hold it, and the tester, for good: past `limit` the stop thread is
// left where it is, the port is marked left behind and the debug log says
// so. A port already left behind is not called at all. A stop may also end
// in time with a thread of the stack left behind by that thread's own
// deadline (ThreadsLeftBehind): it may still be inside its module, so no
// start (a run's, a restart's) sets the stack up again until it has ended.
StackStop StopStack(StackPort& stack, bool freeProcessImage, std::chrono::milliseconds limit = kStackStopDeadline);
// The text of a stop that missed its deadline, for the logs and the refusal.
std::string StackLeftBehindText(std::chrono::milliseconds limit = kStackStopDeadline);
// Why no start is taken while threads of the stack that a stop left behind
// by their own deadline still run.
std::string StackThreadsLeftBehindText(int threads);

// The stack itself; one for the process.
StackPort& RealStackPort();

} // namespace Quarvel
