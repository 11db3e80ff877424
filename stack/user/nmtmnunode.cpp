// NMT MN node handlers: the boot sub-state of every CN, the internal node
// events and the check of each state a CN reports against the one the MN
// expects of it (0x1F8F).
//
// A handler returns a negative value when no boot-step check may follow, and
// leaves its error in the out code; the dispatcher raises a boot event only
// when the handler ended without an error.
#include <cstring>
#include <initializer_list>

#include "stack/common/ami.h"
#include "stack/user/nmtmnuint.h"
#include "stack/user/obdu.h"

namespace
{

// Drives each CN through its boot-up as the MN sees it and checks every state the CN reports. The
// response callbacks decode the reported state byte and pass it with an internal event to
// nmtmnu_processInternalEvent, and the table apfnNodeEventFuncs_l holds one handler per internal
// event. Handlers move nodeState from Unknown through Identified, SwChecked, ConfRestored or
// ConfReset, Configured, ReadyToOp and ComChecked to Operational. Along the way they raise node
// events to the application and send the reset and enable commands. The state the MN expects of a
// node is kept as one byte in 0x1F8F and the last reported one in 0x1F8E; checkNodeNmtState
// compares a report with the first, and updateCurrentState keeps the second.
tNmtMnuInstance& inst = nmtMnuInstance_g;

// Low bytes of CN states as stored in 0x1F8F and 0x1F8E. A reported byte is decoded to 0x0100 |
// byte, so 0x5D stands for state 0x015D.
constexpr std::uint8_t kStateByteNotActive = 0x1C;
constexpr std::uint8_t kStateByteStopped = 0x4D;
constexpr std::uint8_t kStateBytePreOp1 = 0x1D;
constexpr std::uint8_t kStateBytePreOp2 = 0x5D;
constexpr std::uint8_t kStateByteReadyToOp = 0x6D;

// Bit in an IdentResponse's feature flags telling that the node offers PRes chaining.
constexpr std::uint32_t kFeaturePresChaining = 0x00040000;

// Gives the low byte of a state, the form kept in the object entries: 0x015D gives 0x5D.
std::uint8_t low(tNmtState state)
{
    return static_cast<std::uint8_t>(state & 0xFF);
}

// The states a CN can report; after a wrong-state report, only these are written to 0x1F8E.
bool isCnState(tNmtState state)
{
    switch (state)
    {
        case kNmtCsNotActive:
        case kNmtCsPreOperational1:
        case kNmtCsBasicEthernet:
        case kNmtCsStopped:
        case kNmtCsPreOperational2:
        case kNmtCsReadyToOperate:
        case kNmtCsOperational:
            return true;
        default:
            return false;
    }
}

// True when nodeState equals one of the listed states.
bool inStates(const tNmtMnuNodeInfo* pNode, std::initializer_list<std::uint32_t> states)
{
    for (std::uint32_t state : states)
        if (pNode->nodeState == state)
            return true;
    return false;
}

// Every node event to the application carries whether nodeCfg marks the node as mandatory.
tPlkError nodeEvent(std::uint32_t nodeId, const tNmtMnuNodeInfo* pNode, tNmtNodeEvent event,
                    tNmtState state, std::uint16_t errorCode)
{
    return inst.pfnCbNodeEvent(nodeId, event, state, errorCode, nmtmnu_isMandatory(pNode));
}

// The count of awaited mandatory nodes never drops below zero. It is lowered when a mandatory node
// is configured in PRE_OPERATIONAL_1, reaches ReadyToOp, has its communication checked by timeout,
// or turns operational.
void decrementMandatory(const tNmtMnuNodeInfo* pNode)
{
    if (nmtmnu_isMandatory(pNode) && inst.mandatorySlaveCount > 0)
        inst.mandatorySlaveCount--;
}

// Outcome of the state check: fFailed means the handler ends with ret.
struct tCheck
{
    // The outcome: an error, kErrorReject for a quiet stop of the boot steps, or kErrorOk.
    tPlkError ret;
    // True when a step of the check itself failed, so the caller must end with ret.
    bool fFailed;
};

// Ends a handler with a check's outcome: the out code is the error (10 as 0).
int endWith(tPlkError ret, tPlkError* pRet)
{
    *pRet = (ret == kErrorReject) ? kErrorOk : ret;
    // Always returns 0, so the dispatcher may still run its boot-step check. kErrorReject counts
    // as a quiet stop and leaves *pRet at kErrorOk.
    return 0;
}

// Step 10: the current state 0x1F8E follows the reported one.
tCheck updateCurrentState(std::uint32_t nodeId, const tNmtMnuNodeInfo* pNode, tNmtState state,
                          std::uint16_t errorCode, tPlkError result)
{
    // On success, the result the caller passed comes back unchanged. A NmtState node event is
    // raised only when the stored byte changes: with 0x5D stored and 0x014D reported, 0x4D is
    // written and the event follows.
    std::uint8_t current = 0;
    tPlkError ret = nmtmnu_readNodeState(0x1F8E, nodeId, &current);
    if (ret != kErrorOk)
        return {ret, true};
    if (current != low(state))
    {
        ret = nmtmnu_writeNodeState(0x1F8E, nodeId, low(state));
        if (ret != kErrorOk)
            return {ret, true};
        ret = nodeEvent(nodeId, pNode, kNmtNodeEventNmtState, state, errorCode);
        if (ret != kErrorOk)
            return {ret, true};
    }
    return {result, false};
}

// Sends a reset with the error code as two little-endian data bytes: 0x8480 gives 0x80 0x84. It
// goes through the full send path, so a chained node first leaves the chain.
tPlkError sendResetWithError(std::uint32_t nodeId, std::uint16_t errorCode)
{
    std::uint8_t data[2];
    ami_setUint16Le(data, errorCode);
    return nmtmnu_sendNmtCommandEx(nodeId, kNmtCmdResetNode, data, sizeof(data));
}

// Step 9: the CN is not where it should be. *pfGoOn tells whether the current
// state update follows.
tPlkError reportWrongState(std::uint32_t nodeId, tNmtMnuNodeInfo* pNode, tNmtState state,
                           std::uint16_t* pErrorCode, bool* pfGoOn)
{
    *pfGoOn = false;
    // Without an error code, a mismatch is ignored while kMnuNodeFlagNmtCmdIssued is set, and the
    // current-state update is skipped as well.
    if (*pErrorCode == 0)
    {
        if (pNode->flags & kMnuNodeFlagNmtCmdIssued)
            return kErrorOk;
        *pErrorCode = kNmtErrWrongState;
    }
    // The node drops back to Unknown, so later checks skip its expected state until it is
    // identified again.
    nmtmnu_clearSignal(pNode);
    pNode->nodeState = kMnuNodeUnknown;
    tPlkError ret = nodeEvent(nodeId, pNode, kNmtNodeEventError, state, *pErrorCode);
    // If the application accepts the error, the node is reset with the error code and the result
    // becomes kErrorReject. If it refuses, the refusal is remembered so the node keeps being
    // asked, and the application's error is returned.
    if (ret == kErrorOk)
    {
        pNode->flags &= static_cast<std::uint16_t>(~kMnuNodeFlagResetRefused);
        ret = sendResetWithError(nodeId, *pErrorCode);
        if (ret == kErrorOk)
            ret = kErrorReject;
    }
    else
    {
        pNode->flags |= kMnuNodeFlagResetRefused;
    }
    *pfGoOn = isCnState(state);
    // The current-state update follows only for a state a CN can be in; an invalid decoded state
    // is not written.
    return ret;
}

// In PRE_OPERATIONAL_1 the node only counts as configured; in later MN states, boot step 2 follows
// at once.
tPlkError nodeConfigured(std::uint32_t nodeId, tNmtMnuNodeInfo* pNode, tNmtState mnState)
{
    pNode->nodeState = kMnuNodeConfigured;
    if (mnState == kNmtMsPreOperational1)
    {
        decrementMandatory(pNode);
        return kErrorOk;
    }
    return nmtmnu_nodeBootStep2(nodeId, pNode);
}

tCheck checkNodeNmtState(std::uint32_t nodeId, tNmtMnuNodeInfo* pNode, tNmtState state,
                         std::uint16_t errorCode, tNmtState mnState)
{
    // An Unknown node has no expected state to meet: only its current state is kept, and
    // kErrorReject stops the caller's boot steps.
    if (pNode->nodeState == kMnuNodeUnknown)
        return updateCurrentState(nodeId, pNode, state, errorCode, kErrorReject);

    std::uint8_t expected = 0;
    tPlkError ret = nmtmnu_readNodeState(0x1F8F, nodeId, &expected);
    if (ret != kErrorOk)
        return {ret, true};

    tPlkError result = kErrorOk;
    // A node expected to be inactive is not checked further.
    if (expected == kStateByteNotActive)
    {
        result = kErrorReject;
    }
    else if (expected == kStateByteStopped && state == kNmtCsStopped)
    {
        // A commanded stop has been met: the node has left the cycle and must reach
        // PRE_OPERATIONAL_2 again before it can be added back.
        pNode->flags &= static_cast<std::uint16_t>(~(kMnuNodeFlagIsochron | kMnuNodeFlagPreOp2Reached));
    }
    else if (state == kNmtCsPreOperational2 && expected == kStateBytePreOp2)
    {
        // Only the first PRE_OPERATIONAL_2 report acts. An isochronous node is added to the cycle,
        // while an async-only node that is already configured goes on to boot step 2 once the MN
        // is at least in PRE_OPERATIONAL_2. Later reports of the same state change nothing.
        if ((pNode->flags & kMnuNodeFlagPreOp2Reached) == 0)
        {
            pNode->flags |= kMnuNodeFlagPreOp2Reached;
            if ((pNode->nodeCfg & kNodeAssignAsyncOnly) == 0)
            {
                ret = nmtmnu_addNodeIsochronous(nodeId);
                if (ret != kErrorOk)
                    return {ret, true};
            }
            else if (pNode->nodeState == kMnuNodeConfigured && mnState >= kNmtMsPreOperational2)
            {
                result = nmtmnu_nodeBootStep2(nodeId, pNode);
            }
        }
    }
    else if (state == kNmtCsReadyToOperate && expected == kStateBytePreOp2)
    {
        // ReadyToOperate has been reached: the timer in timerHdlLonger is deleted, and ReadyToOp
        // becomes the expected state.
        ret = timeru_deleteTimer(&pNode->timerHdlLonger);
        if (ret != kErrorOk)
            return {ret, true};
        pNode->nodeState = kMnuNodeReadyToOp;
        ret = nmtmnu_writeNodeState(0x1F8F, nodeId, kStateByteReadyToOp);
        if (ret != kErrorOk)
            return {ret, true};
        decrementMandatory(pNode);
        if (mnState >= kNmtMsReadyToOperate)
        {
            // With a CheckCom time, the Longer timer is started with it and the handler ends
            // quietly. Without one, or for an async-only node, the communication counts as checked
            // at once, and an operational MN starts the node.
            if ((pNode->nodeCfg & kNodeAssignAsyncOnly) == 0 && inst.timeoutCheckCom != 0)
            {
                result = nmtmnu_startLongerTimer(nodeId, inst.timeoutCheckCom);
                if (result == kErrorOk)
                    result = kErrorReject;
            }
            else
            {
                pNode->nodeState = kMnuNodeComChecked;
                if (mnState == kNmtMsOperational)
                {
                    ret = nmtmnu_sendStartNode(nodeId);
                    if (ret != kErrorOk)
                        return {ret, true};
                }
            }
        }
    }
    else if (pNode->nodeState == kMnuNodeComChecked && state == kNmtCsOperational)
    {
        // An operational report from a node whose communication was checked completes its boot.
        pNode->nodeState = kMnuNodeOperational;
        decrementMandatory(pNode);
    }
    else if (state != static_cast<tNmtState>(0x0100 | expected))
    {
        bool fGoOn = false;
        result = reportWrongState(nodeId, pNode, state, &errorCode, &fGoOn);
        if (!fGoOn)
            return {result, false};
    }
    return updateCurrentState(nodeId, pNode, state, errorCode, result);
}

// A check's outcome as a handler's end.
int finishCheck(const tCheck& check, tPlkError* pRet)
{
    return endWith(check.ret, pRet);
}

bool isRealError(const tCheck& check)
{
    return check.ret != kErrorOk && check.ret != kErrorReject;
}

// With no IdentResponse, a node outside its configuration resets becomes Unknown with current
// state NotActive, while a node in ConfRestored or ConfReset is checked in full. Unless the check
// fails, the node is asked again: at once in PRE_OPERATIONAL_1, by the retry timer later.
int processNodeEventNoIdentResponse(std::uint32_t nodeId, tNmtState state, tNmtState mnState,
                                    std::uint16_t errorCode, tPlkError* pRet)
{
    tNmtMnuNodeInfo* pNode = nmtmnu_nodeInfo(nodeId);
    if (mnState == kNmtMsPreOperational1)
        nmtmnu_clearSignal(pNode);
    tCheck check;
    if (!inStates(pNode, {kMnuNodeConfRestored, kMnuNodeConfReset}))
    {
        pNode->nodeState = kMnuNodeUnknown;
        check = updateCurrentState(nodeId, pNode, state, errorCode, kErrorReject);
    }
    else
    {
        check = checkNodeNmtState(nodeId, pNode, state, errorCode, mnState);
    }
    if (isRealError(check))
        return finishCheck(check, pRet);
    if (mnState < kNmtMsPreOperational2)
        *pRet = identu_requestIdentResponse(nodeId, nmtmnu_cbIdentResponse);
    else
        *pRet = nmtmnu_startStatReqTimer(nodeId, kMnuTimerArgIdentReq);
    return 0;
}

// Raises the application event for the node's boot stage. kErrorOk from the application marks the
// node configured. Anything else ends the handler, quietly for kErrorReject, and leaves the node
// in its stage for a later Configured, ExecReset or SwOk event.
int processNodeEventBoot(std::uint32_t nodeId, tNmtState state, tNmtState mnState,
                         std::uint16_t, tPlkError* pRet)
{
    tNmtMnuNodeInfo* pNode = nmtmnu_nodeInfo(nodeId);
    tPlkError ret;
    switch (pNode->nodeState)
    {
        case kMnuNodeIdentified:
            // With bit 0x0400 of the startup value set, the application is first asked about a
            // software update; only kErrorOk goes on to the configuration check.
            if (inst.nmtStartup & 0x0400)
            {
                ret = nodeEvent(nodeId, pNode, kNmtNodeEventUpdateSw, state, 0);
                if (ret != kErrorOk)
                    return endWith(ret, pRet);
            }
            pNode->nodeState = kMnuNodeSwChecked;
            ret = nodeEvent(nodeId, pNode, kNmtNodeEventCheckConf, state, 0);
            break;
        case kMnuNodeSwChecked:
            ret = nodeEvent(nodeId, pNode, kNmtNodeEventCheckConf, state, 0);
            break;
        case kMnuNodeConfRestored:
            ret = nodeEvent(nodeId, pNode, kNmtNodeEventUpdateConf, state, 0);
            break;
        case kMnuNodeConfReset:
            ret = nodeEvent(nodeId, pNode, kNmtNodeEventConfDone, state, 0);
            break;
        // Nodes in any other stage get no boot event.
        default:
            return 0;
    }
    if (ret != kErrorOk)
        return endWith(ret, pRet);
    *pRet = nodeConfigured(nodeId, pNode, mnState);
    return 0;
}

// An IdentResponse starts or restarts a node's boot: the flags of the previous run are cleared,
// the expected state is set, the report is checked, and then the Found and boot events follow.
int processNodeEventIdentResponse(std::uint32_t nodeId, tNmtState state, tNmtState mnState,
                                  std::uint16_t errorCode, tPlkError* pRet)
{
    tNmtMnuNodeInfo* pNode = nmtmnu_nodeInfo(nodeId);
    // A node reset for its configuration keeps ConfRestored or ConfReset, so the boot handler
    // raises the event for that stage instead of starting over.
    bool fConfiguring = inStates(pNode, {kMnuNodeConfRestored, kMnuNodeConfReset});
    if (!fConfiguring)
        pNode->nodeState = kMnuNodeIdentified;
    pNode->flags &= static_cast<std::uint16_t>(
        ~(kMnuNodeFlagIsochron | kMnuNodeFlagNmtCmdIssued | kMnuNodeFlagPreOp2Reached | kMnuNodeFlagResetIssued
          | kMnuNodeFlagResetRefused));
    std::uint8_t expected = kStateBytePreOp2;
    tPlkError ret = kErrorOk;
    // While the MN is in PRE_OPERATIONAL_1, the node is expected in PRE_OPERATIONAL_1. Later the
    // MN expects PRE_OPERATIONAL_2, and a node still reporting PRE_OPERATIONAL_1 is watched by the
    // state monitor.
    if (mnState == kNmtMsPreOperational1)
    {
        nmtmnu_clearSignal(pNode);
        expected = kStateBytePreOp1;
    }
    else if (state == kNmtCsPreOperational1)
    {
        ret = nmtmnu_startStateMonitor(nodeId);
    }
    if (ret == kErrorOk)
        ret = nmtmnu_writeNodeState(0x1F8F, nodeId, expected);
    // If starting the monitor or writing 0x1F8F fails, the handler ends with -1 and the error.
    if (ret != kErrorOk)
    {
        *pRet = ret;
        return -1;
    }
    tCheck check = checkNodeNmtState(nodeId, pNode, state, errorCode, mnState);
    // A wrong state, a node still Unknown or an expected NotActive ends the boot here;
    // kErrorReject ends it quietly.
    if (check.fFailed || check.ret != kErrorOk)
        return finishCheck(check, pRet);
    if ((pNode->flags & kMnuNodeFlagNmtCmdIssued) == 0)
    {
        ret = statusu_requestStatusResponse(nodeId, nmtmnu_cbStatusResponse);
        if (ret != kErrorOk && ret != kErrorInvalidOperation)
            return endWith(ret, pRet);
    }
    // The Found event is raised only for a newly identified node, not for one returning from a
    // configuration reset.
    if (!fConfiguring)
    {
        ret = nodeEvent(nodeId, pNode, kNmtNodeEventFound, state, 0);
        if (ret != kErrorOk)
            return endWith(ret, pRet);
    }
    return processNodeEventBoot(nodeId, state, mnState, errorCode, pRet);
}

// Resets the configuration of a node that has passed its software check or restored its
// configuration. The node moves to ConfReset and is marked as reset by the MN, so its silence
// until the next IdentResponse is no error.
int processNodeEventExecResetConf(std::uint32_t nodeId, tNmtState, tNmtState, std::uint16_t,
                                  tPlkError* pRet)
{
    tNmtMnuNodeInfo* pNode = nmtmnu_nodeInfo(nodeId);
    if (inStates(pNode, {kMnuNodeSwChecked, kMnuNodeConfRestored}))
    {
        pNode->nodeState = kMnuNodeConfReset;
        pNode->flags |= kMnuNodeFlagResetIssued;
        *pRet = nmtmnu_sendNmtCommand(nodeId, kNmtCmdResetConfiguration);
    }
    return 0;
}

// Resets an identified or software-checked node: it moves to ConfRestored and is marked as reset
// by the MN.
int processNodeEventExecResetNode(std::uint32_t nodeId, tNmtState, tNmtState, std::uint16_t,
                                  tPlkError* pRet)
{
    tNmtMnuNodeInfo* pNode = nmtmnu_nodeInfo(nodeId);
    if (inStates(pNode, {kMnuNodeIdentified, kMnuNodeSwChecked}))
    {
        pNode->nodeState = kMnuNodeConfRestored;
        pNode->flags |= kMnuNodeFlagResetIssued;
        *pRet = nmtmnu_sendNmtCommand(nodeId, kNmtCmdResetNode);
    }
    return 0;
}

// The application has finished configuring the node. Only a node in a configuration stage becomes
// configured; others are ignored.
int processNodeEventConfigured(std::uint32_t nodeId, tNmtState, tNmtState mnState,
                               std::uint16_t, tPlkError* pRet)
{
    tNmtMnuNodeInfo* pNode = nmtmnu_nodeInfo(nodeId);
    if (inStates(pNode, {kMnuNodeConfRestored, kMnuNodeConfReset, kMnuNodeSwChecked}))
        *pRet = nodeConfigured(nodeId, pNode, mnState);
    return 0;
}

// For a heartbeat, only the state check runs; the node is not asked again.
int processNodeEventCheckState(std::uint32_t nodeId, tNmtState state, tNmtState mnState,
                               std::uint16_t errorCode, tPlkError* pRet)
{
    return finishCheck(checkNodeNmtState(nodeId, nmtmnu_nodeInfo(nodeId), state, errorCode, mnState),
                       pRet);
}

// kErrorInvalidOperation from the status request is taken as success, so the handler does not fail
// on it.
tPlkError requestStatus(std::uint32_t nodeId)
{
    tPlkError ret = statusu_requestStatusResponse(nodeId, nmtmnu_cbStatusResponse);
    return (ret == kErrorInvalidOperation) ? kErrorOk : ret;
}

// The next StatusRequest after an answer or a missed one: at once in
// PRE_OPERATIONAL_1, later by the retry timer unless the node's PRes is
// watched in the cycle.
tPlkError askStatusAgain(std::uint32_t nodeId, const tNmtMnuNodeInfo* pNode, tNmtState mnState)
{
    if (mnState == kNmtMsPreOperational1)
        return requestStatus(nodeId);
    if ((pNode->flags & kMnuNodeFlagIsochron) == 0)
        return nmtmnu_startStatReqTimer(nodeId, kMnuTimerArgStatReq);
    return kErrorOk;
}

// A node left Unknown because the application refused its reset was told
// nothing: it is still where it was. In PRE_OPERATIONAL_1 only an answer
// brings the next StatusRequest, so without this nobody would ever ask it
// again and every later transfer would blame the node for the MN's silence.
// Its error was reported once; the Unknown state keeps the check quiet.
bool keepsAsking(const tCheck& check, const tNmtMnuNodeInfo* pNode)
{
    return !check.fFailed && check.ret == kErrorReject && pNode->nodeState == kMnuNodeUnknown
        && (pNode->flags & kMnuNodeFlagResetRefused) != 0;
}

// A node the MN has just told to reset while configuring it does not answer
// a StatusRequest that was still queued: it is resetting, as told. Its
// silence is no error; the command's own sent event and the node's next
// IdentResponse carry its boot on, whichever comes first.
int processNodeEventNoStatusResponse(std::uint32_t nodeId, tNmtState state, tNmtState mnState,
                                     std::uint16_t errorCode, tPlkError* pRet)
{
    tNmtMnuNodeInfo* pNode = nmtmnu_nodeInfo(nodeId);
    if ((pNode->flags & kMnuNodeFlagResetIssued) != 0)
        return 0;
    // Apart from a node kept asked after a refused reset, the handler ends with the check's
    // outcome and schedules no new StatusRequest.
    tCheck check = checkNodeNmtState(nodeId, pNode, state, errorCode, mnState);
    if (!keepsAsking(check, pNode))
        return finishCheck(check, pRet);
    *pRet = askStatusAgain(nodeId, pNode, mnState);
    return 0;
}

int processNodeEventStatusResponse(std::uint32_t nodeId, tNmtState state, tNmtState mnState,
                                   std::uint16_t errorCode, tPlkError* pRet)
{
    // Once the MN is at least in PRE_OPERATIONAL_2, an answer clears the node's signal.
    tNmtMnuNodeInfo* pNode = nmtmnu_nodeInfo(nodeId);
    if (mnState >= kNmtMsPreOperational2)
        nmtmnu_clearSignal(pNode);
    tCheck check = checkNodeNmtState(nodeId, pNode, state, errorCode, mnState);
    // A wrong or unchecked state stops the polling, except for a node kept asked after a refused
    // reset; a correct state leads to the next request.
    if ((check.fFailed || check.ret != kErrorOk) && !keepsAsking(check, pNode))
        return finishCheck(check, pRet);
    *pRet = askStatusAgain(nodeId, pNode, mnState);
    return 0;
}

// The given state becomes the node's expected byte in 0x1F8F. The handler always returns -1, so no
// boot-step check follows.
int processNodeEventNmtCmdSent(std::uint32_t nodeId, tNmtState state, tNmtState, std::uint16_t,
                               tPlkError* pRet)
{
    tNmtMnuNodeInfo* pNode = nmtmnu_nodeInfo(nodeId);
    if (state == kNmtCsPreOperational2)
    {
        std::uint8_t expected = 0;
        tPlkError ret = nmtmnu_readNodeState(0x1F8F, nodeId, &expected);
        if (ret != kErrorOk)
        {
            *pRet = ret;
            return -1;
        }
        // If the state is already expected, only NmtCmdIssued is set. This keeps mismatch reports
        // quiet until the state-monitor timer event clears the flag.
        if (expected == kStateBytePreOp2)
        {
            pNode->flags |= kMnuNodeFlagNmtCmdIssued;
            return -1;
        }
    }
    // A reset did go out after all: the node is asked again by IdentRequest.
    if (state == kNmtCsNotActive)
        pNode->flags &= static_cast<std::uint16_t>(~kMnuNodeFlagResetRefused);
    tPlkError ret = nmtmnu_writeNodeState(0x1F8F, nodeId, low(state));
    if (ret == kErrorOk)
    {
        // A node expected NotActive is asked again by IdentRequest on the retry timer; any other
        // node is watched by the state monitor.
        if (state == kNmtCsNotActive)
            ret = nmtmnu_startStatReqTimer(nodeId, kMnuTimerArgIdentReq);
        else
            ret = nmtmnu_startStateMonitor(nodeId);
    }
    *pRet = ret;
    return -1;
}

int processNodeEventTimerIdentReq(std::uint32_t nodeId, tNmtState, tNmtState, std::uint16_t,
                                  tPlkError* pRet)
{
    // kErrorInvalidOperation from the IdentRequest is taken as success.
    tPlkError ret = identu_requestIdentResponse(nodeId, nmtmnu_cbIdentResponse);
    *pRet = (ret == kErrorInvalidOperation) ? kErrorOk : ret;
    return 0;
}

int processNodeEventTimerStatReq(std::uint32_t nodeId, tNmtState, tNmtState, std::uint16_t,
                                 tPlkError* pRet)
{
    *pRet = requestStatus(nodeId);
    return 0;
}

int processNodeEventTimerStateMon(std::uint32_t nodeId, tNmtState state, tNmtState mnState,
                                  std::uint16_t errorCode, tPlkError* pRet)
{
    // The monitor's expiry ends the quiet time of NmtCmdIssued, so the StatusRequest that follows
    // is checked in full.
    nmtmnu_nodeInfo(nodeId)->flags &= static_cast<std::uint16_t>(~kMnuNodeFlagNmtCmdIssued);
    return processNodeEventTimerStatReq(nodeId, state, mnState, errorCode, pRet);
}

// The Longer timer serves two waits. For a Configured node, ReadyToOperate never came, so unless
// the node is expected inactive it is reported with kNmtErrBpo2 and reset. For a ReadyToOp node,
// the CheckCom time has passed, so its communication counts as checked.
int processNodeEventTimerLonger(std::uint32_t nodeId, tNmtState, tNmtState mnState,
                                std::uint16_t, tPlkError* pRet)
{
    tNmtMnuNodeInfo* pNode = nmtmnu_nodeInfo(nodeId);
    if (pNode->nodeState == kMnuNodeConfigured)
    {
        std::uint8_t expected = 0;
        tPlkError ret = nmtmnu_readNodeState(0x1F8F, nodeId, &expected);
        if (ret != kErrorOk)
            return endWith(ret, pRet);
        if (expected != kStateByteNotActive)
        {
            nmtmnu_clearSignal(pNode);
            pNode->nodeState = kMnuNodeUnknown;
            ret = nodeEvent(nodeId, pNode, kNmtNodeEventError, kNmtCsNotActive, kNmtErrBpo2);
            if (ret == kErrorOk)
                ret = sendResetWithError(nodeId, kNmtErrBpo2);
            // kErrorReject from the application or from the reset still goes on to store NotActive
            // as the current state.
            if (ret != kErrorOk && ret != kErrorReject)
                return endWith(ret, pRet);
        }
        return finishCheck(updateCurrentState(nodeId, pNode, kNmtCsNotActive, kNmtErrBpo2, kErrorOk),
                           pRet);
    }
    if (pNode->nodeState == kMnuNodeReadyToOp)
    {
        pNode->nodeState = kMnuNodeComChecked;
        nmtmnu_clearSignal(pNode);
        decrementMandatory(pNode);
        // The node is started at once unless the MN is in READY_TO_OPERATE.
        if (mnState != kNmtMsReadyToOperate)
            *pRet = nmtmnu_sendStartNode(nodeId);
    }
    return 0;
}

// Handles an error reported for a node early in its boot; only Identified, ConfRestored and
// SwChecked nodes are affected. Unless the node is expected inactive, it is reported and reset
// with the given code. Unless that fails, its current state becomes NotActive, whatever fGoOn
// says.
int processNodeEventError(std::uint32_t nodeId, tNmtState, tNmtState, std::uint16_t errorCode,
                          tPlkError* pRet)
{
    tNmtMnuNodeInfo* pNode = nmtmnu_nodeInfo(nodeId);
    if (!inStates(pNode, {kMnuNodeIdentified, kMnuNodeConfRestored, kMnuNodeSwChecked}))
        return 0;
    std::uint8_t expected = 0;
    tPlkError ret = nmtmnu_readNodeState(0x1F8F, nodeId, &expected);
    if (ret != kErrorOk)
        return endWith(ret, pRet);
    tPlkError result = kErrorOk;
    if (expected != kStateByteNotActive)
    {
        bool fGoOn = false;
        result = reportWrongState(nodeId, pNode, kNmtCsNotActive, &errorCode, &fGoOn);
        if (result != kErrorOk && result != kErrorReject)
            return endWith(result, pRet);
    }
    return finishCheck(updateCurrentState(nodeId, pNode, kNmtCsNotActive, errorCode, result), pRet);
}

// The application has updated the software of an identified node, which is then reset with
// SwReset.
int processNodeEventSwUpdated(std::uint32_t nodeId, tNmtState, tNmtState, std::uint16_t,
                              tPlkError* pRet)
{
    if (nmtmnu_nodeInfo(nodeId)->nodeState == kMnuNodeIdentified)
        *pRet = nmtmnu_sendNmtCommand(nodeId, kNmtCmdSwReset);
    return 0;
}

// The application found an identified node's software in order. The node goes on to the
// configuration check, as in the boot handler's Identified branch but without the update question.
int processNodeEventSwOk(std::uint32_t nodeId, tNmtState state, tNmtState mnState, std::uint16_t,
                         tPlkError* pRet)
{
    tNmtMnuNodeInfo* pNode = nmtmnu_nodeInfo(nodeId);
    if (pNode->nodeState != kMnuNodeIdentified)
        return 0;
    pNode->nodeState = kMnuNodeSwChecked;
    tPlkError ret = nodeEvent(nodeId, pNode, kNmtNodeEventCheckConf, state, 0);
    if (ret != kErrorOk)
        return endWith(ret, pRet);
    *pRet = nodeConfigured(nodeId, pNode, mnState);
    return 0;
}

} // namespace

// Indexed by internal event number: entry n must handle event n of eMnuIntNodeEvent. A new event
// needs its handler at the same position and a larger kMnuIntEventCount.
const tNmtMnuNodeEventFunc apfnNodeEventFuncs_l[kMnuIntEventCount] = {
    processNodeEventNoIdentResponse,   // 0
    processNodeEventIdentResponse,     // 1
    processNodeEventBoot,              // 2
    processNodeEventExecResetConf,     // 3
    processNodeEventExecResetNode,     // 4
    processNodeEventConfigured,        // 5
    processNodeEventNoStatusResponse,  // 6
    processNodeEventStatusResponse,    // 7
    processNodeEventCheckState,        // 8 heartbeat
    processNodeEventNmtCmdSent,        // 9
    processNodeEventTimerIdentReq,     // 10
    processNodeEventTimerStatReq,      // 11
    processNodeEventTimerStateMon,     // 12
    processNodeEventTimerLonger,       // 13
    processNodeEventError,             // 14
    processNodeEventSwUpdated,         // 15
    processNodeEventSwOk,              // 16
};

// Turns a status byte from a response into a state. 0x19, 0x29, 0x39 and 0x79 stay as they are,
// the CN bytes get 0x0100 added (0x5D gives 0x015D), and any other byte gives kNmtStateInvalid.
tNmtState nmtmnu_decodeReportedState(std::uint8_t nmtStatus)
{
    switch (nmtStatus)
    {
        case 0x19: case 0x29: case 0x39: case 0x79:
            return static_cast<tNmtState>(nmtStatus);
        case 0x1C: case 0x1D: case 0x1E: case 0x4D: case 0x5D: case 0x6D: case 0xFD:
            return static_cast<tNmtState>(0x0100 | nmtStatus);
        default:
            return kNmtStateInvalid;
    }
}

tPlkError nmtmnu_cbIdentResponse(std::uint32_t nodeId, const tIdentResponse* pIdentResponse)
{
    // Ids outside 1..254 have no node record and are ignored.
    if (nodeId == 0 || nodeId > kNmtMnuNodes)
        return kErrorOk;
    if (pIdentResponse == nullptr)
        return nmtmnu_processInternalEvent(nodeId, kNmtCsNotActive, kNmtErrNoIdentRes,
                                           kMnuIntEventNoIdentResponse);
    tNmtState state = nmtmnu_decodeReportedState(pIdentResponse->nmtStatus);

    tNmtMnuNodeInfo* pNode = nmtmnu_nodeInfo(nodeId);
    bool fOffersChaining =
        (ami_getUint32Le(&pIdentResponse->featureFlags) & kFeaturePresChaining) != 0;
    // A chained node whose IdentResponse does not offer chaining runs async-only and unchained;
    // for example, nodeCfg 0x4003 becomes 0x0103 with 0x4003 saved. A later IdentResponse that
    // offers chaining restores the saved entry.
    if (pNode->prcCfgSaved != 0)
    {
        if (fOffersChaining)
        {
            pNode->nodeCfg = pNode->savedNodeCfg;
            pNode->prcCfgSaved = 0;
            pNode->savedNodeCfg = 0;
        }
    }
    else if (!fOffersChaining && (pNode->nodeCfg & kNodeAssignPresChaining) != 0)
    {
        pNode->savedNodeCfg = pNode->nodeCfg;
        pNode->prcCfgSaved = 1;
        pNode->nodeCfg = (pNode->nodeCfg & ~kNodeAssignPresChaining) | kNodeAssignAsyncOnly;
    }

    std::uint32_t expectedType = 0;
    tObdSize size = sizeof(expectedType);
    // The expected device type is read from 0x1F84. A read error ends the call before any internal
    // event, with nodeCfg already adjusted.
    tPlkError ret = obdu_readEntry(0x1F84, nodeId, &expectedType, &size);
    if (ret != kErrorOk)
        return ret;
    std::uint16_t errorCode = 0;
    // A value of 0 means no device type check. On a mismatch, kNmtErrBpo1DeviceType is reported
    // and NotActive is passed as the reported state, so the check treats the node as being in the
    // wrong state.
    if (expectedType != 0 && expectedType != ami_getUint32Le(&pIdentResponse->deviceType))
    {
        errorCode = kNmtErrBpo1DeviceType;
        state = kNmtCsNotActive;
    }
    return nmtmnu_processInternalEvent(nodeId, state, errorCode, kMnuIntEventIdentResponse);
}

tPlkError nmtmnu_cbStatusResponse(std::uint32_t nodeId, const std::uint8_t* pStatusResponse)
{
    if (nodeId == 0 || nodeId > kNmtMnuNodes)
        return kErrorOk;
    // No answer becomes NoStatusResponse with NotActive and kNmtErrNoStatusRes; an answer passes
    // only its decoded NMT status byte.
    if (pStatusResponse == nullptr)
        return nmtmnu_processInternalEvent(nodeId, kNmtCsNotActive, kNmtErrNoStatusRes,
                                           kMnuIntEventNoStatusResponse);
    return nmtmnu_processInternalEvent(nodeId, nmtmnu_decodeReportedState(pStatusResponse[offsetof(tStatusResponse, nmtStatus)]),
                                       0, kMnuIntEventStatusResponse);
}

// Sends EnableReadyToOperate once the node can follow it: an async-only node only while its
// current state is PRE_OPERATIONAL_2, an isochronous node only once it is in the cycle. A node
// held back by the application gets nothing. Returning kErrorOk without sending leaves the node
// Configured for a later call.
tPlkError nmtmnu_nodeBootStep2(std::uint32_t nodeId, tNmtMnuNodeInfo* pNode)
{
    if (pNode->flags & kMnuNodeFlagHoldBootStep2)
        return kErrorOk;
    if (pNode->nodeCfg & kNodeAssignAsyncOnly)
    {
        std::uint8_t current = 0;
        tPlkError ret = nmtmnu_readNodeState(0x1F8E, nodeId, &current);
        if (ret != kErrorOk)
            return ret;
        if (current != kStateBytePreOp2)
            return kErrorOk;
    }
    else if ((pNode->flags & kMnuNodeFlagIsochron) == 0)
    {
        return kErrorOk;
    }
    tPlkError ret = nmtmnu_sendNmtCommand(nodeId, kNmtCmdEnableReadyToOperate);
    if (ret != kErrorOk)
        return ret;
    // A ReadyToOp timeout of 0 starts no timer.
    if (inst.timeoutReadyToOp != 0)
        ret = nmtmnu_startLongerTimer(nodeId, inst.timeoutReadyToOp);
    return ret;
}
