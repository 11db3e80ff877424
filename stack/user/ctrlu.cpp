/*
 * Creates, runs and tears down the user side of the stack and turns module callbacks into
 * application events. ctrlu_init opens the control link to the kernel part; ctrlu_initStack copies
 * the init record, builds the OD, starts the kernel and runs the module steps in a fixed order,
 * and ctrlu_shutdownStack undoes all of it, also after a failed creation. fApiEnabled_l is true
 * only between a complete creation and the start of shutdown, and only then do events reach the
 * application. OD accesses pass cbObdAccess, which offers them to the application and then routes
 * them by index to the owning module.
 */
#include "stack/user/ctrlu.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "stack/kernel/ctrlk.h"
#include "stack/os/target.h"
#include "stack/user/ctrlucal.h"
#include "stack/user/ctrlumodules.h"
#include "stack/user/dllucal.h"
#include "stack/user/errhndu.h"
#include "stack/user/eventu.h"
#include "stack/user/eventucal.h"
#include "stack/user/identu.h"
#include "stack/user/nmtcnu.h"
#include "stack/user/nmtmnu.h"
#include "stack/user/nmtu.h"
#include "stack/user/obdal.h"
#include "stack/user/obdcdc.h"
#include "stack/user/obdu.h"
#include "stack/user/statusu.h"
#include "stack/user/syncu.h"
#include "stack/user/timeru.h"

namespace
{

// An init-record field holding all ones leaves the OD's own value in place.
constexpr std::uint32_t kAllOnes = 0xFFFFFFFF;
// Size of aCmdData_l, the storage linked to 0x1F9F/4.
constexpr std::uint32_t kNmtCmdDataSize = 1493;

struct tCtrluInstance
{
    // Last kernel heartbeat and, in lastKernelCheck, the tick of the last real check, both for
    // ctrlu_checkKernelStack.
    std::uint16_t lastHeartbeat;
    // Zero-padded copy of the application's record; resets and kernel start read it again, so it
    // is kept for the stack's life.
    tStackInitParam initParam;
    // Filled by ctrlu_checkKernelStackInfo; matchedFeatures holds the required bits the kernel
    // also has.
    std::uint32_t kernelVersion;
    std::uint32_t kernelFeatures;
    std::uint32_t requiredFeatures;
    std::uint32_t matchedFeatures;
    std::uint32_t lastKernelCheck;
};

tCtrluInstance ctrlInstance_l;
// Read without a lock by ctrlu_stackIsInitialized and by the callbacks that decide whether the
// application is asked.
std::atomic<bool> fApiEnabled_l{false};
std::uint8_t aCmdData_l[kNmtCmdDataSize];
// Bytes last written to 0x1F9F/4, taken from its string-domain write event.
std::uint32_t nmtCmdDataSize_l;

// The entry is read with sizeof(T) as its size, so T must match the object's type.
template <typename T>
tPlkError readObject(std::uint32_t index, std::uint32_t subIndex, T* pValue)
{
    tObdSize size = sizeof(T);
    return obdu_readEntry(index, subIndex, pValue, &size);
}

template <typename T>
tPlkError writeObject(std::uint32_t index, std::uint32_t subIndex, T value)
{
    return obdu_writeEntry(index, subIndex, &value, sizeof(T));
}

// Written without terminator, its length from strlen; a null text leaves the entry as it is.
void writeText(std::uint32_t index, const char* pText)
{
    if (pText != nullptr)
        obdu_writeEntry(index, 0, pText, static_cast<tObdSize>(std::strlen(pText)));
}

// --- initialisation values and DLL configuration --------------------------

// Written at every ResetCommunication; failures are not checked.
void writeInitValues()
{
    const tStackInitParam& rec = ctrlInstance_l.initParam;
    if (rec.cycleLen != kAllOnes)
        writeObject(0x1006, 0, rec.cycleLen);
    if (rec.lossOfFrameTolerance != kAllOnes)
        writeObject(0x1C14, 0, rec.lossOfFrameTolerance);
    if (rec.featureFlags != kAllOnes)
        writeObject(0x1F82, 0, rec.featureFlags);
    // Sub-indices 1, 2, 3, 6 and 7 are written whatever their value.
    writeObject(0x1F98, 1, rec.isochrTxMaxPayload);
    writeObject(0x1F98, 2, rec.isochrRxMaxPayload);
    writeObject(0x1F98, 3, rec.presMaxLatency);
    // Out-of-range values are skipped, not clipped, here and for asyncMtu and prescaler below:
    // asyncMtu 2000 leaves 0x1F98/8 unchanged, 1500 is written.
    if (rec.preqActPayloadLimit <= kPlkPdoMaxPayload)
        writeObject(0x1F98, 4, rec.preqActPayloadLimit);
    if (rec.presActPayloadLimit <= kPlkPdoMaxPayload)
        writeObject(0x1F98, 5, rec.presActPayloadLimit);
    writeObject(0x1F98, 6, rec.asndMaxLatency);
    writeObject(0x1F98, 7, rec.multiplCylceCnt);
    if (rec.asyncMtu <= 1500)
        writeObject(0x1F98, 8, rec.asyncMtu);
    if (rec.prescaler <= 1000)
        writeObject(0x1F98, 9, rec.prescaler);
    if (rec.waitSocPreq != kAllOnes)
        writeObject(0x1F8A, 1, rec.waitSocPreq);
    // A zero slot timeout is skipped as well as all ones.
    if (rec.asyncSlotTimeout != kAllOnes && rec.asyncSlotTimeout != 0)
        writeObject(0x1F8A, 2, rec.asyncSlotTimeout);
    if (rec.deviceType != kAllOnes)
        writeObject(0x1000, 0, rec.deviceType);
    // Entry i of this list goes to 0x1018/i+1: vendor 1, product 2, revision 3, serial 4.
    const std::uint32_t aIdentity[] = {rec.vendorId, rec.productCode, rec.revisionNumber, rec.serialNumber};
    for (unsigned i = 0; i < 4; ++i)
        if (aIdentity[i] != kAllOnes)
            writeObject(0x1018, i + 1, aIdentity[i]);
    writeText(0x1008, rec.pDevName);
    writeText(0x1009, rec.pHwVersion);
    writeText(0x100A, rec.pSwVersion);
}

// Builds the DLL configuration from whatever the OD holds at this point. The first mandatory read
// that fails is returned and the DLL is left unconfigured. With fUpdateIdentity the identity data
// is rebuilt and handed over as well.
tPlkError updateDllConfig(bool fUpdateIdentity)
{
    const tStackInitParam& rec = ctrlInstance_l.initParam;
    tDllConfigRecord config{};
    config.sizeOfStruct = sizeof(config);
    config.nodeId = static_cast<std::uint8_t>(obdu_getNodeId());
    config.fAsyncOnly = rec.fAsyncOnly;
    tPlkError ret;
    if ((ret = readObject(0x1006, 0, &config.cycleLen)) != kErrorOk
        || (ret = readObject(0x1F82, 0, &config.featureFlags)) != kErrorOk
        || (ret = readObject(0x1C14, 0, &config.lossOfFrameTolerance)) != kErrorOk
        || (ret = readObject(0x1F98, 1, &config.isochrTxMaxPayload)) != kErrorOk
        || (ret = readObject(0x1F98, 2, &config.isochrRxMaxPayload)) != kErrorOk
        || (ret = readObject(0x1F98, 3, &config.presMaxLatency)) != kErrorOk
        || (ret = readObject(0x1F98, 4, &config.preqActPayloadLimit)) != kErrorOk
        || (ret = readObject(0x1F98, 5, &config.presActPayloadLimit)) != kErrorOk
        || (ret = readObject(0x1F98, 6, &config.asndMaxLatency)) != kErrorOk
        || (ret = readObject(0x1F98, 7, &config.multipleCycleCnt)) != kErrorOk
        || (ret = readObject(0x1F98, 8, &config.asyncMtu)) != kErrorOk
        || (ret = readObject(0x1F98, 9, &config.prescaler)) != kErrorOk
        || (ret = readObject(0x1F8A, 1, &config.waitSocPreq)) != kErrorOk)
        return ret;
    // Optional: the read's result is not checked.
    readObject(0x1F8A, 2, &config.asyncSlotTimeout);
    config.syncNodeId = rec.syncNodeId;
    config.fSyncOnPrcNode = rec.fSyncOnPrcNode;
    config.furtherTiming = rec.furtherDllTiming;
    ret = dllucal_config(&config);
    if (ret != kErrorOk || !fUpdateIdentity)
        return ret;

    tDllIdentityRecord identity{};
    identity.sizeOfStruct = sizeof(identity);
    if ((ret = readObject(0x1000, 0, &identity.deviceType)) != kErrorOk
        || (ret = readObject(0x1018, 1, &identity.vendorId)) != kErrorOk
        || (ret = readObject(0x1018, 2, &identity.productCode)) != kErrorOk
        || (ret = readObject(0x1018, 3, &identity.revisionNumber)) != kErrorOk
        || (ret = readObject(0x1018, 4, &identity.serialNumber)) != kErrorOk)
        return ret;
    identity.vendorSpecificExt1 = rec.vendorSpecificExt1;
    // The configuration stamp reads are not checked either.
    readObject(0x1020, 1, &identity.verifyConfigurationDate);
    readObject(0x1020, 2, &identity.verifyConfigurationTime);
    identity.applicationSwDate = rec.applicationSwDate;
    identity.applicationSwTime = rec.applicationSwTime;
    identity.ipAddress = rec.ipAddress;
    identity.subnetMask = rec.subnetMask;
    // OD values win over the init record; the record is only the fallback when the entry cannot be
    // read.
    if (readObject(0x1E40, 5, &identity.defaultGateway) != kErrorOk)
        identity.defaultGateway = rec.defaultGateway;
    tObdSize size = sizeof(identity.sHostName);
    if (obdu_readEntry(0x1F9A, 0, identity.sHostName, &size) != kErrorOk)
        std::memcpy(identity.sHostName, rec.sHostname, sizeof(identity.sHostName));
    std::memcpy(identity.aVendorSpecificExt2, rec.aVendorSpecificExt2, sizeof(identity.aVendorSpecificExt2));
    return dllucal_setIdentity(&identity);
}

// --- callbacks of other modules ------------------------------------------

tPlkError raise(tPlkApiEventType eventType, const tPlkApiEventArg& arg)
{
    return ctrlu_callUserEventCallback(eventType, &arg);
}

// Runs on every NMT state change: 0x1F8C gets the new state's low byte before anything else, then
// the reset states rebuild their OD parts. Any error ends the chain, so PDO module, NMT MN module
// and application see only changes handled without error.
tPlkError cbNmtStateChange(tEventNmtStateChange change)
{
    tPlkError ret = writeObject(0x1F8C, 0, static_cast<std::uint8_t>(change.newNmtState & 0xFF));
    if (ret != kErrorOk)
        return ret;
    switch (change.newNmtState)
    {
        case kNmtGsResetApplication:
            ret = obdu_accessOdPart(kObdPartApp, kObdDirRestore);
            break;
        case kNmtGsResetCommunication:
            ret = obdu_accessOdPart(kObdPartGen, kObdDirRestore);
            // Each step of ResetCommunication runs only if the one before succeeded;
            // writeInitValues itself reports no failure.
            if (ret == kErrorOk)
                ret = obdu_setNodeId(ctrlInstance_l.initParam.nodeId, kObdNodeIdHardware);
            if (ret == kErrorOk)
            {
                writeInitValues();
                ret = obdcdc_loadCdc();
            }
            break;
        case kNmtGsResetConfiguration:
        {
            // The DLL gets configuration and identity, then the SDO sequence layer its timeout
            // from 0x1300.
            ret = updateDllConfig(true);
            std::uint32_t sdoTimeout = 0;
            if (ret == kErrorOk)
                ret = readObject(0x1300, 0, &sdoTimeout);
            if (ret == kErrorOk)
                ret = sdoseq_setTimeout(sdoTimeout);
            break;
        }
        case kNmtCsNotActive:
            // 0xFF is the no-command value that accessNmtResetObject accepts without posting an
            // event.
            writeObject(0x1F9E, 0, std::uint8_t{0xFF});
            break;
        default:
            break;
    }
    if (ret != kErrorOk)
        return ret;
    // PDO module before NMT MN module; the first error is returned and the application is not
    // told.
    if ((ret = pdou_cbNmtStateChange(change)) != kErrorOk || (ret = nmtmnu_cbNmtStateChange(change)) != kErrorOk)
        return ret;
    tPlkApiEventArg arg{};
    arg.nmtStateChange = change;
    return raise(kPlkApiEventNmtStateChange, arg);
}

// The application sees the event first. If it refuses a software update or configuration event,
// the configuration manager is not called and the refusal is returned. Otherwise the manager's
// answer, kErrorReject when it takes the node over, wins over the application's.
tPlkError cbNodeEvent(std::uint32_t nodeId, tNmtNodeEvent nodeEvent, tNmtState nmtState, std::uint16_t errorCode,
                      bool fMandatory)
{
    tPlkApiEventArg arg{};
    arg.nodeEvent.nodeId = nodeId;
    arg.nodeEvent.nmtState = nmtState;
    arg.nodeEvent.nodeEvent = nodeEvent;
    arg.nodeEvent.errorCode = errorCode;
    arg.nodeEvent.fMandatory = fMandatory ? 1 : 0;
    tPlkError ret = raise(kPlkApiEventNode, arg);
    // The application may keep the configuration manager out of these.
    if (ret != kErrorOk && (nodeEvent == kNmtNodeEventUpdateSw || nodeEvent == kNmtNodeEventCheckConf
                            || nodeEvent == kNmtNodeEventUpdateConf))
        return ret;
    tPlkError retCfm = cfmu_processNodeEvent(nodeId, nodeEvent, nmtState);
    return retCfm != kErrorOk ? retCfm : ret;
}

tPlkError cbBootEvent(tNmtBootEvent bootEvent, tNmtState nmtState, std::uint16_t errorCode)
{
    tPlkApiEventArg arg{};
    arg.boot.nmtState = nmtState;
    arg.boot.bootEvent = bootEvent;
    arg.boot.errorCode = errorCode;
    return raise(kPlkApiEventBoot, arg);
}

tPlkError cbCnCheckEvent(tNmtEvent nmtEvent)
{
    // Only EnableReadyToOperate becomes a boot event, with the current NMT state and error code 0.
    if (nmtEvent != kNmtEventEnableReadyToOperate)
        return kErrorOk;
    return cbBootEvent(kNmtBootEventEnableReadyToOp, nmtu_getNmtState(), 0);
}

tPlkError cbCfmProgress(const tCfmEventCnProgress* pProgress)
{
    tPlkApiEventArg arg{};
    arg.cfmProgress = *pProgress;
    return raise(kPlkApiEventCfmProgress, arg);
}

// Without an enabled API the command goes straight to the NMT MN module. Otherwise the application
// decides: kErrorOk lets the command go out, kErrorReject holds it back and counts as handled, any
// other error is returned without sending.
tPlkError cbCfmResult(unsigned int nodeId, tNmtNodeCommand nodeCommand)
{
    if (!fApiEnabled_l)
        return nmtmnu_triggerStateChange(nodeId, nodeCommand);
    tPlkApiEventArg arg{};
    arg.cfmResult.nodeId = nodeId;
    arg.cfmResult.nodeCommand = nodeCommand;
    tPlkError ret = raise(kPlkApiEventCfmResult, arg);
    if (ret == kErrorOk)
        return nmtmnu_triggerStateChange(nodeId, nodeCommand);
    return ret == kErrorReject ? kErrorOk : ret;
}

tPlkError cbPdoChange(const tPlkApiEventPdoChange* pPdoChange)
{
    tPlkApiEventArg arg{};
    arg.pdoChange = *pPdoChange;
    return raise(kPlkApiEventPdoChange, arg);
}

tPlkError cbUserObdAccess(tObdAlConHdl* pUserObdConHdl)
{
    tPlkApiEventArg arg{};
    arg.pUserObdAccHdl = pUserObdConHdl;
    return raise(kPlkApiEventUserObdAccess, arg);
}

// NMT reset command object: only the reset commands and "no command".
tPlkError accessNmtResetObject(tObdCbParam* pParam)
{
    // Both write phases check the value, so an unknown value aborts the write at pre-write; only
    // post-write posts the NMT event.
    if (pParam->obdEvent != kObdEvPreWrite && pParam->obdEvent != kObdEvPostWrite)
        return kErrorOk;
    if (pParam->pArg == nullptr)
        return kErrorApiInvalidParam;
    const std::uint8_t value = *static_cast<const std::uint8_t*>(pParam->pArg);
    struct tResetCommand
    {
        std::uint8_t command;
        tNmtEvent nmtEvent;
    };
    // 0xFF is accepted yet posts no event.
    static constexpr tResetCommand kResetCommands[] = {
        {kNmtCmdResetNode, kNmtEventResetNode},
        {kNmtCmdResetCommunication, kNmtEventResetCom},
        {kNmtCmdResetConfiguration, kNmtEventResetConfig},
        {kNmtCmdSwReset, kNmtEventSwReset},
        {0xFF, kNmtEventNoEvent},
    };
    const auto* pEnd = std::end(kResetCommands);
    const auto* pFound = std::find_if(std::begin(kResetCommands), pEnd,
                                      [value](const tResetCommand& c) { return c.command == value; });
    if (pFound == pEnd)
    {
        pParam->abortCode = 0x06090030;
        return kErrorObdAccessViolation;
    }
    if (pParam->obdEvent == kObdEvPostWrite && pFound->nmtEvent != kNmtEventNoEvent)
        return nmtu_postNmtEvent(pFound->nmtEvent);
    return kErrorOk;
}

// NMT request object: Release_BOOL sends the command and goes back to 0.
tPlkError accessNmtRequestObject(tObdCbParam* pParam)
{
    // A string-domain write records its download size as the command data size sent later.
    if (pParam->obdEvent == kObdEvWrStringDomain)
    {
        if (pParam->pArg != nullptr)
            nmtCmdDataSize_l = static_cast<const tObdVStringDomain*>(pParam->pArg)->downloadSize;
        return kErrorOk;
    }
    if (pParam->obdEvent != kObdEvPostWrite || pParam->subIndex != 1 || pParam->pArg == nullptr)
        return kErrorOk;
    auto* pRelease = static_cast<std::uint8_t*>(pParam->pArg);
    // Writing 0 to Release_BOOL does nothing.
    if (*pRelease == 0)
        return kErrorOk;
    std::uint8_t command = 0;
    std::uint8_t target = 0;
    tPlkError ret = readObject(0x1F9F, 2, &command);
    if (ret == kErrorOk)
        ret = readObject(0x1F9F, 3, &target);
    if (ret != kErrorOk)
    {
        pParam->abortCode = 0x08000000;
        return ret;
    }
    // States with bit 0x0100 set send the command as a request of this node; all others issue it
    // through the NMT MN module.
    if ((nmtu_getNmtState() & 0x0100) != 0)
        ret = nmtcnu_sendNmtRequestEx(target, static_cast<tNmtCommand>(command), aCmdData_l, nmtCmdDataSize_l);
    else
        ret = nmtmnu_requestNmtCommand(target, static_cast<tNmtCommand>(command), aCmdData_l, kNmtCmdDataSize);
    // A failure sets the SDO abort code; Release_BOOL goes back to 0 whatever the outcome.
    if (ret != kErrorOk)
        pParam->abortCode = 0x08000000;
    *pRelease = 0;
    return ret;
}

// True for the 256 indices first..first+0xFF, e.g. 0x1400..0x14FF for first 0x1400.
bool inFamily(std::uint32_t index, std::uint32_t first)
{
    return index >= first && index <= first + 0xFF;
}

// A non-zero fCallback offers the access to the application first, and only while the API is
// enabled. kErrorReject from the application means it handled the access: the stack's own handling
// is skipped and kErrorOk returned. Indices not listed below and outside the four PDO families
// pass unchanged.
tPlkError cbObdAccess(tObdCbParam* pParam, std::uint32_t fCallback)
{
    if (pParam == nullptr)
        return kErrorApiInvalidParam;
    if (fCallback != 0 && fApiEnabled_l)
    {
        tPlkApiEventArg arg{};
        arg.obdCbParam = *pParam;
        tPlkError ret = raise(kPlkApiEventObdAccess, arg);
        if (ret == kErrorReject)
            return kErrorOk;
        if (ret != kErrorOk)
            return ret;
    }
    const std::uint32_t index = pParam->index;
    switch (index)
    {
        case 0x1020:
            // A non-zero write to 0x1020/3 clears 0x1020/4.
            if (pParam->obdEvent == kObdEvPostWrite && pParam->subIndex == 3 && pParam->pArg != nullptr)
            {
                std::uint32_t value = 0;
                std::memcpy(&value, pParam->pArg, sizeof(value));
                if (value != 0)
                    writeObject(0x1020, 4, std::uint32_t{0});
            }
            return kErrorOk;
        case 0x1C00: case 0x1C02: case 0x1C0B: case 0x1C0D: case 0x1C0F:
            return errhndu_cbObdAccess(pParam);
        case 0x1C07: case 0x1C08: case 0x1C09:
            return errhndu_mnCnLossPresCbObdAccess(pParam);
        case 0x1C14:
            return pParam->obdEvent == kObdEvPostWrite ? updateDllConfig(false) : kErrorOk;
        case 0x1F22:
            return cfmu_cbObdAccess(pParam);
        case 0x1F9E:
            return accessNmtResetObject(pParam);
        case 0x1F9F:
            return accessNmtRequestObject(pParam);
        default:
            break;
    }
    // The four families 0x1400, 0x1600, 0x1800 and 0x1A00, 256 indices each, go to the PDO module.
    if (inFamily(index, 0x1400) || inFamily(index, 0x1600) || inFamily(index, 0x1800) || inFamily(index, 0x1A00))
        return pdou_cbObdAccess(pParam);
    return kErrorOk;
}

// --- API sink ----------------------------------------------------------------

tPlkError processApiEvent(const tStackEvent* pEvent)
{
    // Each case copies its argument into this local arg, so the application sees the event's own
    // buffer only through the PRes frame pointer.
    tPlkApiEventArg arg{};
    switch (pEvent->eventType)
    {
        case EventTypeHistoryEntry:
            // A history entry must have exactly its size.
            if (pEvent->eventArgSize != sizeof(arg.aHistoryEntry) || pEvent->pEventArg == nullptr)
                return kErrorEventWrongSize;
            std::memcpy(arg.aHistoryEntry, pEvent->pEventArg, sizeof(arg.aHistoryEntry));
            return raise(kPlkApiEventHistoryEntry, arg);
        case EventTypeError:
        {
            // Error and user events copy at most their field's size; a shorter argument leaves the
            // rest zero.
            if (pEvent->pEventArg != nullptr)
                std::memcpy(&arg.internalError, pEvent->pEventArg,
                            std::min<std::size_t>(pEvent->eventArgSize, sizeof(arg.internalError)));
            const auto source = static_cast<std::uint8_t>(arg.internalError.eventSource);
            // Errors from the kernel DLL, the kernel event module or the user event module are
            // fatal: a critical error event switches the MN off. All others are warnings, and
            // either way the event counts as handled.
            if (source == EventSourceDllk || source == EventSourceEventk || source == EventSourceEventu)
            {
                std::fprintf(stderr, "ctrlu: critical error 0x%X from source %u, MN switched off\n",
                             arg.internalError.errorCode, source);
                nmtu_postNmtEvent(kNmtEventCriticalError);
                raise(kPlkApiEventCriticalError, arg);
            }
            else
            {
                raise(kPlkApiEventWarning, arg);
            }
            return kErrorOk;
        }
        case EventTypeApiUserDef:
            if (pEvent->pEventArg != nullptr)
                std::memcpy(&arg.userDefValue, pEvent->pEventArg,
                            std::min<std::size_t>(pEvent->eventArgSize, sizeof(arg.userDefValue)));
            return raise(kPlkApiEventUserDef, arg);
        case EventTypeReceivedPres:
        {
            constexpr std::uint32_t kHead = offsetof(tDllReceivedPres, aFrame);
            if (pEvent->pEventArg == nullptr || pEvent->eventArgSize < kHead)
                return kErrorEventWrongSize;
            // Example: with eventArgSize kHead + 60 and a frameSize of 1500 in the event, the
            // application gets 60 bytes.
            const auto* pPres = static_cast<const tDllReceivedPres*>(pEvent->pEventArg);
            arg.receivedPres.nodeId = pPres->nodeId;
            // Only what the event holds: never point past the copy.
            arg.receivedPres.frameSize = std::min<std::uint32_t>(pPres->frameSize, pEvent->eventArgSize - kHead);
            arg.receivedPres.pFrame = reinterpret_cast<const tPlkFrame*>(pPres->aFrame);
            return raise(kPlkApiEventReceivedPres, arg);
        }
        default:
            return kErrorInvalidEvent;
    }
}

// --- creation steps -----------------------------------------------------------

tPlkError startKernel()
{
    // The kernel gets the MAC address and device name from the init record.
    tKernelInitParam kernelParam{};
    const tStackInitParam& rec = ctrlInstance_l.initParam;
    std::memcpy(kernelParam.aMacAddress, rec.aMacAddress, sizeof(kernelParam.aMacAddress));
    if (rec.pEthDevName != nullptr)
        std::strncpy(kernelParam.szEthDevName, rec.pEthDevName, sizeof(kernelParam.szEthDevName) - 1);
    ctrlucal_storeInitParam(&kernelParam);
    std::uint16_t retVal = 0;
    tPlkError ret = ctrlucal_executeCmd(kCtrlInitStack, &retVal);
    if (ret != kErrorOk)
        return ret;
    // A transport failure or the kernel's own error code ends creation.
    if (retVal != kErrorOk)
        return retVal;
    // The MAC address the kernel reports back replaces the requested one, and ctrlu_getEthMacAddr
    // returns it from then on.
    ret = ctrlucal_readInitParam(&kernelParam);
    if (ret == kErrorOk)
        std::memcpy(ctrlInstance_l.initParam.aMacAddress, kernelParam.aMacAddress, sizeof(kernelParam.aMacAddress));
    return ret;
}

// Each wrapper gives a module its callback or init value so all steps share one signature.
tPlkError initEventu() { return eventu_init(processApiEvent); }
tPlkError initPdouCb() { return pdou_registerEventPdoChangeCb(cbPdoChange); }
tPlkError initTimesyncu() { return timesyncu_init(ctrlInstance_l.initParam.pfnCbSync); }
tPlkError initNmtcnu() { return nmtcnu_init(ctrlInstance_l.initParam.nodeId); }
tPlkError initNmtcnuCb() { return nmtcnu_registerCheckEventCb(cbCnCheckEvent); }
tPlkError initNmtuCb() { return nmtu_registerStateChangeCb(cbNmtStateChange); }
tPlkError initNmtmnu() { return nmtmnu_init(cbNodeEvent, cbBootEvent); }
tPlkError initSdocom()
{
    // From the zero-filled copy: a short record simply has type 0.
    return sdocom_init(static_cast<std::uint8_t>(ctrlInstance_l.initParam.sdoStackType), obdal_processSdoWrite, obdal_processSdoRead);
}
tPlkError initCfmu() { return cfmu_init(cbCfmProgress, cbCfmResult); }

typedef tPlkError (*tInitStep)(void);
// Run in this order by runSteps, which stops at the first failure; ctrlu_shutdownStack then calls
// every exit whatever step failed.
constexpr tInitStep kModuleInitSteps[] = {
    initEventu, timeru_init, errhndu_init, dllucal_init, pdou_init, initPdouCb, initTimesyncu,
    initNmtcnu, initNmtcnuCb, nmtu_init, initNmtuCb, initNmtmnu, identu_init, statusu_init,
    syncu_init, initSdocom, initCfmu,
};

// Makes aCmdData_l the storage of 0x1F9F/4, the data accessNmtRequestObject sends.
tPlkError linkNmtCommandData()
{
    tObdVarParam varParam{};
    varParam.validFlag = kObdVarValidAll;
    varParam.index = 0x1F9F;
    varParam.subIndex = 4;
    varParam.size = kNmtCmdDataSize;
    varParam.pData = aCmdData_l;
    return obdu_defineVar(&varParam);
}

tPlkError runSteps()
{
    // The OD comes first, with cbObdAccess as its callback, then CDC and OD access layers and the
    // kernel; each step runs only if all before it succeeded.
    tPlkError ret = obdu_init(&ctrlInstance_l.initParam.obdInitParam, cbObdAccess);
    if (ret == kErrorOk)
        ret = obdcdc_init();
    if (ret == kErrorOk)
        ret = obdal_init(cbUserObdAccess);
    if (ret == kErrorOk)
        ret = startKernel();
    for (tInitStep step : kModuleInitSteps)
    {
        if (ret != kErrorOk)
            break;
        ret = step();
    }
    if (ret == kErrorOk)
        ret = linkNmtCommandData();
    return ret;
}

} // namespace

tPlkError ctrlu_init(void)
{
    ctrlInstance_l.lastHeartbeat = 0;
    tPlkError ret = ctrlucal_init();
    if (ret == kErrorOk)
        ret = ctrlucal_checkKernelStack();
    // The control link is closed again when the kernel check fails, so a failed init leaves
    // nothing open.
    if (ret != kErrorOk)
        ctrlucal_exit();
    return ret;
}

void ctrlu_exit(void)
{
    ctrlucal_exit();
}

tPlkError ctrlu_checkKernelStackInfo(void)
{
    ctrlInstance_l.requiredFeatures = kPlkStackFeatures;
    tPlkApiStackInfo info{};
    if (ctrlu_getKernelInfo(&info) != kErrorOk)
        return kErrorNoResource;
    ctrlInstance_l.kernelFeatures = info.kernelLibFeature;
    ctrlInstance_l.kernelVersion = info.kernelLibVersion;
    ctrlInstance_l.matchedFeatures = ctrlInstance_l.requiredFeatures & info.kernelLibFeature;
    // Every required feature bit must be in the kernel's set and the versions must be equal.
    // Example: required 0x5 with kernel 0x7 matches 0x5 and passes; kernel 0x4 matches only 0x4
    // and fails with kErrorFeatureMismatch.
    if (ctrlInstance_l.matchedFeatures != ctrlInstance_l.requiredFeatures || info.kernelLibVersion != kPlkStackVersion)
        return kErrorFeatureMismatch;
    return kErrorOk;
}

tPlkError ctrlu_initStack(const tStackInitParam* pInitParam)
{
    if (pInitParam == nullptr)
        return kErrorApiInvalidParam;
    // The record is zeroed and then only sizeOfInitParam bytes are copied, at most the full size,
    // so fields past a shorter record stay 0.
    ctrlInstance_l.initParam = tStackInitParam{};
    std::memcpy(&ctrlInstance_l.initParam, pInitParam,
                std::min<std::size_t>(pInitParam->sizeOfInitParam, sizeof(tStackInitParam)));
    // An event callback is required.
    if (ctrlInstance_l.initParam.pfnCbEvent == nullptr)
        return kErrorApiInvalidParam;
    // The NMT command data start empty for each creation.
    nmtCmdDataSize_l = 0;
    std::memset(aCmdData_l, 0, sizeof(aCmdData_l));

    tPlkError ret = runSteps();
    if (ret != kErrorOk)
    {
        // Whatever started, stop it again: nothing of a failed creation runs on.
        ctrlu_shutdownStack();
        return ret;
    }
    // Only a fully created stack passes events to the application.
    fApiEnabled_l = true;
    return kErrorOk;
}

tPlkError ctrlu_shutdownStack(void)
{
    // Cleared first so no event reaches the application while modules go away.
    fApiEnabled_l = false;
    // No timer expiry and no event handler may run into a module being freed.
    timeru_stopThread();
    eventu_stopThread();
    // Modules are released roughly in the reverse order of creation, then the kernel is cleaned up
    // and the OD layers go last; only obdu_exit's result is returned.
    cfmu_exit();
    sdocom_exit();
    nmtmnu_exit();
    identu_exit();
    statusu_exit();
    syncu_exit();
    nmtcnu_exit();
    nmtu_exit();
    timesyncu_exit();
    pdou_exit();
    eventu_exit();
    dllucal_exit();
    errhndu_exit();
    timeru_exit();
    std::uint16_t retVal = 0;
    ctrlucal_executeCmd(kCtrlCleanupStack, &retVal);
    obdal_exit();
    obdcdc_exit();
    return obdu_exit();
}

// One pass of user work: events, then the control link, then timers; the first error ends the
// pass.
tPlkError ctrlu_processStack(void)
{
    tPlkError ret = eventucal_process();
    if (ret != kErrorOk)
        return ret;
    ret = ctrlucal_process();
    if (ret != kErrorOk)
        return ret;
    return timeru_process();
}

// Does a real check at most once in 1000 ticks and answers true in between: last check at 5000 and
// now 5600 give 600, true without asking the kernel. A heartbeat that has not moved since the last
// real check gives false.
bool ctrlu_checkKernelStack(void)
{
    std::uint32_t now = target_getTickCount();
    std::uint32_t elapsed = now - ctrlInstance_l.lastKernelCheck;
    if (now < ctrlInstance_l.lastKernelCheck)
        --elapsed;
    if (elapsed <= 999)
        return true;
    ctrlInstance_l.lastKernelCheck = now;
    std::uint16_t heartbeat = ctrlucal_getHeartbeat();
    if (heartbeat == ctrlInstance_l.lastHeartbeat)
        return false;
    ctrlInstance_l.lastHeartbeat = heartbeat;
    return ctrlucal_getStatus() == kCtrlStatusRunning;
}

tPlkError ctrlu_getKernelInfo(tPlkApiStackInfo* pKernelInfo)
{
    std::uint16_t aWords[4] = {};
    const std::uint16_t aCmds[4] = {kCtrlGetFeaturesHigh, kCtrlGetFeaturesLow, kCtrlGetVersionHigh,
                                    kCtrlGetVersionLow};
    for (unsigned i = 0; i < 4; ++i)
        if (ctrlucal_executeCmd(aCmds[i], &aWords[i]) != kErrorOk)
            return kErrorNoResource;
    // Each value comes as two 16-bit words, high first: 0x0002 and 0x0010 give 0x00020010. Any
    // failed command returns kErrorNoResource before the record is written.
    pKernelInfo->kernelLibFeature = (std::uint32_t{aWords[0]} << 16) | aWords[1];
    pKernelInfo->kernelLibVersion = (std::uint32_t{aWords[2]} << 16) | aWords[3];
    return kErrorOk;
}

tPlkError ctrlu_callUserEventCallback(tPlkApiEventType eventType, const tPlkApiEventArg* pEventArg)
{
    // Events while the API is disabled are dropped and count as handled.
    if (!fApiEnabled_l)
        return kErrorOk;
    tPlkApiCbEvent pfnCb = ctrlInstance_l.initParam.pfnCbEvent;
    return pfnCb == nullptr ? kErrorOk : pfnCb(eventType, pEventArg, ctrlInstance_l.initParam.pEventUserArg);
}

const std::uint8_t* ctrlu_getEthMacAddr(void)
{
    // After creation, the address the kernel reported.
    return ctrlInstance_l.initParam.aMacAddress;
}

bool ctrlu_stackIsInitialized(void)
{
    return fApiEnabled_l;
}

std::uint32_t ctrlu_getFeatureFlags(void)
{
    // The features this library was built with, not the kernel's.
    return kPlkStackFeatures;
}
