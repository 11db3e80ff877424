// The stack behind the engine's seam: each call goes unchanged to the stack's
// own function of the same meaning.
#include "engine/stackport.h"

#include "stack/os/edrv.h"
#include "stack/os/edrvinternal.h"
#include "stack/os/stackthread.h"
#include "stack/os/target.h"
#include "stack/user/nmtmnu.h"
#include "stack/user/obdcreate.h"

namespace Quarvel
{

namespace
{

// Implements the engine's StackPort interface by forwarding every call to the protocol stack's or
// Ethernet driver's C function, passing arguments and return codes through unchanged. The class
// has no fields; all state lives in the stack and driver, so a call through this object sees the
// same state as a direct call. Three members adapt rather than forward: SetSkipDiagnosticNode
// writes a stack global, NodeSilence turns an out-parameter into a return value, and
// ThreadsLeftBehind adds two counts. RealStackPort hands out the one shared instance.
class RealStack final : public StackPort
{
public:
    tPlkError InitObd(tObdInitParam* obdInitParam) override { return obdcreate_initObd(obdInitParam); }
    tPlkError Initialize() override { return plk_initialize(); }
    tPlkError Create(const tStackInitParam* initParam) override { return plk_create(initParam); }
    tPlkError Destroy() override { return plk_destroy(); }
    tPlkError Exit() override { return plk_exit(); }
    tPlkError SetCdcBuffer(const std::uint8_t* cdc, std::uint32_t size) override
    {
        return plk_setCdcBuffer(cdc, size);
    }
    tPlkError AllocProcessImage(unsigned int sizeIn, unsigned int sizeOut) override
    {
        return plk_allocProcessImage(sizeIn, sizeOut);
    }
    tPlkError FreeProcessImage() override { return plk_freeProcessImage(); }
    // Assigns the stack's global flag directly, mapping true to 1 and false to 0; the setting
    // lives in that global, not in this object, so the last call wins.
    void SetSkipDiagnosticNode(bool skip) override { g_plink_skip_diagnostic_node = skip ? 1 : 0; }
    void SetLogHook(tStackLogHook hook) override { plk_setLogHook(hook); }

    tPlkError ExecNmtCommand(tNmtEvent event) override { return plk_execNmtCommand(event); }
    tPlkError TriggerMnStateChange(unsigned int nodeId, tNmtNodeCommand command) override
    {
        return plk_triggerMnStateChange(nodeId, command);
    }

    tPlkError ReadLocalObject(unsigned int index, unsigned int subIndex, void* dst, unsigned int* size) override
    {
        return plk_readLocalObject(index, subIndex, dst, size);
    }
    tPlkError WriteLocalObject(unsigned int index, unsigned int subIndex, const void* src,
                               unsigned int size) override
    {
        return plk_writeLocalObject(index, subIndex, src, size);
    }

    tPlkError ReadObject(tSdoComConHdl* handle, unsigned int nodeId, unsigned int index, unsigned int subIndex,
                         void* dst, unsigned int* size, std::uint32_t sdoType, void* userArg) override
    {
        return plk_readObject(handle, nodeId, index, subIndex, dst, size, sdoType, userArg);
    }
    tPlkError WriteObject(tSdoComConHdl* handle, unsigned int nodeId, unsigned int index, unsigned int subIndex,
                          const void* src, unsigned int size, std::uint32_t sdoType, void* userArg) override
    {
        return plk_writeObject(handle, nodeId, index, subIndex, src, size, sdoType, userArg);
    }
    tPlkError FreeSdoChannel(tSdoComConHdl handle) override { return plk_freeSdoChannel(handle); }
    tPlkError AbortSdo(tSdoComConHdl handle, std::uint32_t abortCode) override
    {
        return plk_abortSdo(handle, abortCode);
    }

    void RawSetFilter(std::uint32_t filterMask) override { edrv_raw_setfilter(filterMask); }
    // The callback pair and its argument go to the driver as given; the driver's int status comes
    // back unchanged for the caller to check.
    int RawAttach(tEdrvRawCallback rx, tEdrvRawCallback tx, void* arg) override
    {
        return edrv_raw_attach(rx, tx, arg);
    }
    int RawDetach() override { return edrv_raw_detach(); }
    std::uint8_t* RawGetDummyFrame(std::uint32_t size) override { return edrv_raw_get_dummy_frame(size); }
    void RawResetDummyFrame() override { edrv_raw_reset_dummy_frame(); }
    std::uint32_t GetFrameCount() override { return edrv_get_frmcnt(); }
    void ResetFrameCount() override { edrv_frmcnt_reset(); }
    std::uint32_t RawReceivedSize() override { return edrv_raw_rx_size(); }
    std::string DriverFault() override { return edrv_getFaultText(); }
    tEdrvFaultKind DriverFaultKind() override { return edrv_getFaultKind(); }
    std::string RefusedPriorityThreads() override { return target_getRefusedPriorityThreads(); }
    void SetDriverFaultHook(tEdrvFaultHook hook, void* arg) override { edrv_setFaultHook(hook, arg); }
    bool CarrierUp() override { return edrv_carrierUp(); }
    tEdrvNodeSilence NodeSilence(std::uint8_t nodeId) override
    {
        // Value-initialized, so any field the driver call leaves unwritten comes back as zero
        // rather than indeterminate.
        tEdrvNodeSilence silence{};
        edrv_raw_get_node_silence(nodeId, &silence);
        return silence;
    }
    void ResetNodeSilence() override { edrv_raw_reset_node_silence(); }
    // Adds the stack thread module's count to the driver's capture count, so 1 and 2 give 3; the
    // caller sees only the total and cannot tell which side left threads.
    int ThreadsLeftBehind() override { return stackthread_leftBehind() + edrv_capturesLeftBehind(); }
    std::int64_t LastSendNs() override { return edrv_raw_last_send_ns(); }
};

} // namespace

StackPort& RealStackPort()
{
    // A function-local static is built on the first call and initialized only once, even when
    // first calls race. It is returned by reference on every call, so all callers share one object
    // that lives until program exit.
    static RealStack stack;
    return stack;
}

} // namespace Quarvel
