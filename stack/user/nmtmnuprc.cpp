// PRes chaining: chained CNs send their PRes at a time of their own after the
// PReq of the last normal CN. Before such a CN joins the cycle the MN
// measures the propagation delay to the previous chained CN, computes its
// PResTimeFirst, shifts later CNs where needed and adds it with a
// SyncRequest; stop and reset commands wait until a chained CN has left the
// chain. Each step is driven by the SyncResponse of the step before.
#include <algorithm>
#include <cstring>

#include "stack/common/ami.h"
#include "stack/user/nmtmnuint.h"
#include "stack/user/obdu.h"
#include "stack/user/syncu.h"

namespace
{

tNmtMnuInstance& inst = nmtMnuInstance_g;

// Control words sent as the first data word of a SyncRequest. Shift adds the new PResTimeFirst as
// a second word, and Add adds PResTimeFirst and a timeout as second and third words.
constexpr std::uint32_t kSyncCtrlMeasure = 0x00000020;
constexpr std::uint32_t kSyncCtrlShift = 0x00000021;
constexpr std::uint32_t kSyncCtrlLeave = 0x40000020;
constexpr std::uint32_t kSyncCtrlAdd = 0x80000031;

// Delays are in nanoseconds. Byte sizes read from the object dictionary are multiplied by
// kPrcNsPerByte, so a size of 36 adds 36 * 80 = 2880 ns.
constexpr std::uint32_t kPrcFirstNodeDelayNs = 960;
constexpr std::uint32_t kPrcFixedDelayNs = 2880;
constexpr std::uint32_t kPrcNsPerByte = 80;
// kPrcMaxAddRequests caps the add requests sent in one issueAdds pass. kPrcMeasureLastNode bounds
// the scan in chainOf and sizes tChain.
constexpr unsigned kPrcMaxAddRequests = 239;
constexpr std::uint32_t kPrcMeasureLastNode = 253;

// SyncResponse data, from frame byte 18.
constexpr std::size_t kSyncResSyncNodeNumber = 10;
// Byte offsets into the pData handed to the callbacks; each field is read as a little-endian
// 32-bit value.
constexpr std::size_t kSyncResSyncDelay = 14;
constexpr std::size_t kSyncResPresTimeFirst = 18;

// The step stored in a node's prcFlags, run by cbNextAction when that node's SyncResponse arrives.
// Only the node asked last in a batch carries it, so the step waits for the batch's final
// response.
enum eNextAction : std::uint16_t
{
    kNextNone = 0,
    kNextMeasure = 1,
    kNextShift = 2,
    kNextAdd = 3,
};

// Kept-back command P (bits 12-14) and the command it stands for.
constexpr tNmtCommand kKeptBackCommands[] = {
    static_cast<tNmtCommand>(0), kNmtCmdStopNode, kNmtCmdResetNode, kNmtCmdResetCommunication,
    kNmtCmdResetConfiguration, kNmtCmdSwReset,
};

// True for any node configured for chaining, whether or not it takes part yet.
bool isChained(const tNmtMnuNodeInfo* pNode)
{
    return (pNode->nodeCfg & kNodeAssignPresChaining) != 0;
}

// A node counts as a member once isochronous or while being added. Neighbours for measuring and
// timing therefore include nodes not yet in the cycle.
bool inChain(const tNmtMnuNodeInfo* pNode)
{
    return isChained(pNode) &&
           ((pNode->flags & kMnuNodeFlagIsochron) != 0 || (pNode->prcFlags & kPrcFlagsAddInProgress) != 0);
}

// Kept-back command index P kept in prcFlags; 0 means none. It indexes kKeptBackCommands.
unsigned keptBack(const tNmtMnuNodeInfo* pNode)
{
    return (pNode->prcFlags & kPrcFlagsResetMask) >> kPrcFlagsResetShift;
}

// Replaces only the P bits and leaves every other prcFlags bit as it was.
void setKeptBack(tNmtMnuNodeInfo* pNode, unsigned command)
{
    pNode->prcFlags = static_cast<std::uint16_t>((pNode->prcFlags & ~kPrcFlagsResetMask) |
                                                 (command << kPrcFlagsResetShift));
}

// Same pattern as setKeptBack, for the next-action field.
void setNextAction(tNmtMnuNodeInfo* pNode, eNextAction action)
{
    pNode->prcFlags = static_cast<std::uint16_t>((pNode->prcFlags & ~kPrcFlagsNextActionMask) |
                                                 (action << kPrcFlagsNextActionShift));
}

// Puts nodeId in front of the data words. The request holds four words, so at most three data
// words fit. The length counts the node ID word too, e.g. an add with 3 words sends 16 bytes.
tPlkError syncRequest(std::uint32_t nodeId, const std::uint32_t* pWords, unsigned wordCount,
                      tSyncuCbResponse pfnCb)
{
    std::uint32_t request[4] = {nodeId};
    std::memcpy(&request[1], pWords, wordCount * sizeof(std::uint32_t));
    return syncu_requestSyncResponse(pfnCb, request, (wordCount + 1) * sizeof(std::uint32_t));
}

// Reads up to size bytes into a zeroed word. Any read error yields 0, so a missing entry adds
// nothing to the sums in computeTimes.
std::uint32_t readObject(std::uint32_t index, std::uint32_t subIndex, std::size_t size)
{
    std::uint32_t value = 0;
    tObdSize obdSize = size;
    if (obdu_readEntry(index, subIndex, &value, &obdSize) != kErrorOk)
        return 0;
    return value;
}

// measure, shift and issueAdds send requests whose callbacks end in cbNextAction, which calls
// these again, so each step is run from the previous step's response.
tPlkError measure();
tPlkError shift(std::uint32_t fromNodeId);
tPlkError issueAdds(std::uint32_t afterNodeId);
tPlkError cbNextAction(unsigned int nodeId, const std::uint8_t* pData);

// The procedure has nothing left to do; a CN that became ready meanwhile is
// taken up now.
tPlkError endProcedure()
{
    // The in-progress flag is cleared before the rescan, so nmtmnu_prcAddNode may start its own
    // scan from here on.
    inst.flags &= static_cast<std::uint16_t>(~kMnuFlagPrcAddInProgress);
    if (inst.flags & kMnuFlagPrcAddScheduled)
        return nmtmnu_prcAddScan();
    return kErrorOk;
}

// A first failure only sets kPrcFlagsSyncErr. A second failure in a row sets P to 2, so the next
// cbNextAction for the node sends kNmtCmdResetNode.
void failure(tNmtMnuNodeInfo* pNode)
{
    if (pNode->prcFlags & kPrcFlagsSyncErr)
        setKeptBack(pNode, 2);
    else
        pNode->prcFlags |= kPrcFlagsSyncErr;
}

// Returns the nearest lower node ID in the chain, or 0 if there is none. With nodes 3 and 7 in the
// chain, previousInChain(9) is 7.
std::uint32_t previousInChain(std::uint32_t nodeId)
{
    for (std::uint32_t prev = nodeId - 1; prev >= 1; prev--)
        if (inChain(nmtmnu_nodeInfo(prev)))
            return prev;
    return 0;
}

// measure asks both the node and its predecessor. The delay is taken only from a response that
// names the predecessor as sync node. Once relPropagationDelayNs is non-zero, later responses do
// not change it; 0 means not yet measured.
tPlkError cbMeasure(unsigned int nodeId, const std::uint8_t* pData)
{
    tNmtMnuNodeInfo* pNode = nmtmnu_nodeInfo(nodeId);
    if (pNode->relPropagationDelayNs == 0)
    {
        if (pData != nullptr &&
            ami_getUint32Le(pData + kSyncResSyncNodeNumber) == previousInChain(nodeId))
        {
            pNode->relPropagationDelayNs = ami_getUint32Le(pData + kSyncResSyncDelay);
            pNode->prcFlags &= static_cast<std::uint16_t>(~kPrcFlagsSyncErr);
        }
        else
        {
            failure(pNode);
        }
    }
    return cbNextAction(nodeId, pData);
}

// A response means the node took its new time. kPrcFlagsVerifyPending makes cbNextAction send a
// measure request, and cbVerify checks the answer to it.
tPlkError cbShift(unsigned int nodeId, const std::uint8_t* pData)
{
    tNmtMnuNodeInfo* pNode = nmtmnu_nodeInfo(nodeId);
    if (pData != nullptr)
    {
        pNode->prcFlags |= kPrcFlagsVerifyPending;
        pNode->prcFlags &= static_cast<std::uint16_t>(~(kPrcFlagsShiftRequired | kPrcFlagsSyncErr));
    }
    else
    {
        failure(pNode);
    }
    return cbNextAction(nodeId, pData);
}

// Passes only if the node reports exactly the presTimeFirstNs the MN computed; any other outcome
// counts toward a reset through failure.
tPlkError cbVerify(unsigned int nodeId, const std::uint8_t* pData)
{
    tNmtMnuNodeInfo* pNode = nmtmnu_nodeInfo(nodeId);
    if (pData != nullptr && ami_getUint32Le(pData + kSyncResPresTimeFirst) == pNode->presTimeFirstNs)
        pNode->prcFlags &= static_cast<std::uint16_t>(~(kPrcFlagsVerifyPending | kPrcFlagsSyncErr));
    else
        failure(pNode);
    return cbNextAction(nodeId, pData);
}

// On success the node turns isochronous and loses its adding marks, so inChain still holds. A node
// already configured while the MN is in PreOp2 or later continues booting with step 2. With no
// response, the node stays out of the cycle and gets a reset node command queued.
tPlkError cbAdd(unsigned int nodeId, const std::uint8_t* pData)
{
    tNmtMnuNodeInfo* pNode = nmtmnu_nodeInfo(nodeId);
    if (pData != nullptr)
    {
        pNode->flags |= kMnuNodeFlagIsochron;
        pNode->prcFlags |= kPrcFlagsVerifyPending;
        pNode->prcFlags &= static_cast<std::uint16_t>(~(kPrcFlagsAddInProgress | kPrcFlagsSyncReqAddSent));
        if (pNode->nodeState == kMnuNodeConfigured && nmtu_getNmtState() >= kNmtMsPreOperational2)
        {
            tPlkError ret = nmtmnu_nodeBootStep2(nodeId, pNode);
            if (ret != kErrorOk)
                return ret;
        }
    }
    else
    {
        pNode->prcFlags &= static_cast<std::uint16_t>(~kPrcFlagsSyncReqAddSent);
        setKeptBack(pNode, 2);
    }
    return cbNextAction(nodeId, pData);
}

// The common tail of every callback, and the callback of leave requests. It first sends any
// kept-back command, then runs the stored step, clearing it beforehand so it runs only once. After
// that, a pending verify triggers one more measure request.
tPlkError cbNextAction(unsigned int nodeId, const std::uint8_t*)
{
    tNmtMnuNodeInfo* pNode = nmtmnu_nodeInfo(nodeId);
    unsigned command = keptBack(pNode);
    if (command != 0)
    {
        setKeptBack(pNode, 0);
        // Index 0 is the empty slot. P values past the table end, 6 and 7, are cleared without
        // sending anything.
        if (command < sizeof(kKeptBackCommands) / sizeof(kKeptBackCommands[0]))
        {
            tPlkError ret = nmtmnu_sendNmtCommand(nodeId, kKeptBackCommands[command]);
            if (ret != kErrorOk)
                return ret;
        }
    }

    auto action = static_cast<eNextAction>((pNode->prcFlags & kPrcFlagsNextActionMask) >>
                                           kPrcFlagsNextActionShift);
    setNextAction(pNode, kNextNone);
    tPlkError ret = kErrorOk;
    switch (action)
    {
        case kNextShift:
            ret = shift(nodeId);
            break;
        case kNextAdd:
            ret = issueAdds(nodeId);
            break;
        case kNextMeasure:
            // Returns at once, so the verify check below is skipped for this call and
            // kPrcFlagsVerifyPending stays set on the node.
            return measure();
        default:
            break;
    }
    if (ret != kErrorOk)
        return ret;

    if (pNode->prcFlags & kPrcFlagsVerifyPending)
    {
        // A node that is no longer isochronous needs no check, so the flag is just dropped.
        if ((pNode->flags & kMnuNodeFlagIsochron) == 0)
        {
            pNode->prcFlags &= static_cast<std::uint16_t>(~kPrcFlagsVerifyPending);
        }
        else
        {
            const std::uint32_t word = kSyncCtrlMeasure;
            ret = syncRequest(nodeId, &word, 1, cbVerify);
        }
    }
    return ret;
}

// The chained CNs in the cycle or being added, in node order, and the
// position of the first one being added (count when there is none).
struct tChain
{
    // Sized by kPrcMeasureLastNode, the scan bound in chainOf.
    std::uint32_t aNodeId[kPrcMeasureLastNode];
    unsigned count;
    unsigned firstAdding;
};

// Scans nodes 1 to kPrcMeasureLastNode in order. firstAdding takes the position of the first node
// with kPrcFlagsAddInProgress. For example, with members 3, 5 and 8, and only 8 adding, count is 3
// and firstAdding is 2. With no node adding, the sentinel is cut down to count.
tChain chainOf()
{
    tChain chain{};
    chain.firstAdding = kPrcMeasureLastNode;
    for (std::uint32_t nodeId = 1; nodeId <= kPrcMeasureLastNode; nodeId++)
    {
        const tNmtMnuNodeInfo* pNode = nmtmnu_nodeInfo(nodeId);
        if (!inChain(pNode))
            continue;
        if ((pNode->prcFlags & kPrcFlagsAddInProgress) != 0 && chain.firstAdding == kPrcMeasureLastNode)
            chain.firstAdding = chain.count;
        chain.aNodeId[chain.count++] = nodeId;
    }
    if (chain.firstAdding > chain.count)
        chain.firstAdding = chain.count;
    return chain;
}

// Computes PResTimeFirst of every chained CN from the first adding one on
// and hands the MN's own PRes time to the DLL when it grew.
tPlkError computeTimes(const tChain& chain)
{
    // Starts at position 1 or later, since the first member has no predecessor and keeps its time.
    // Each time is the predecessor's time, plus the predecessor's size times 80, plus the
    // correction, the own delay and 2880. For example, 10000 + 36 * 80 + 0 + 960 + 2880 = 16720
    // ns.
    for (unsigned i = std::max(chain.firstAdding, 1u); i < chain.count; i++)
    {
        std::uint32_t prevId = chain.aNodeId[i - 1];
        const tNmtMnuNodeInfo* pPrev = nmtmnu_nodeInfo(prevId);
        tNmtMnuNodeInfo* pNode = nmtmnu_nodeInfo(chain.aNodeId[i]);
        std::int64_t t = static_cast<std::int64_t>(readObject(0x1F8D, prevId, 2)) * kPrcNsPerByte +
                         inst.prcPResTimeFirstCorrectionNs + pPrev->presTimeFirstNs +
                         pNode->relPropagationDelayNs + kPrcFixedDelayNs;
        // When the predecessor has no time yet, the negative offset is taken off. A result of 0 or
        // less leaves this node's time unchanged.
        if (pPrev->presTimeFirstNs == 0)
        {
            t -= inst.prcPResTimeFirstNegOffsetNs;
            if (t <= 0)
                continue;
        }
        // Times only grow. Raising an isochronous node's time marks it for a shift request; adding
        // nodes send their time with the add request instead.
        if (t > static_cast<std::int64_t>(pNode->presTimeFirstNs))
        {
            pNode->presTimeFirstNs = static_cast<std::uint32_t>(t);
            if (pNode->flags & kMnuNodeFlagIsochron)
                pNode->prcFlags |= kPrcFlagsShiftRequired;
        }
    }
    if (chain.count == 0)
        return kErrorOk;
    std::uint32_t lastId = chain.aNodeId[chain.count - 1];
    const tNmtMnuNodeInfo* pLast = nmtmnu_nodeInfo(lastId);
    // The MN's own time follows the last member: the value read for that node, plus its time and
    // the correction, plus one byte size times 80, minus another byte size times 80.
    std::int64_t tMn = static_cast<std::int64_t>(readObject(0x1F92, lastId, 4)) + pLast->presTimeFirstNs +
                       inst.prcPResTimeFirstCorrectionNs +
                       static_cast<std::int64_t>(readObject(0x1F98, 5, 2)) * kPrcNsPerByte -
                       static_cast<std::int64_t>(readObject(0x1F8B, lastId, 2)) * kPrcNsPerByte;
    // This value also only grows, and the DLL is reconfigured only when it does.
    if (tMn > static_cast<std::int64_t>(inst.prcPResMnTimeFirstNs))
    {
        inst.prcPResMnTimeFirstNs = static_cast<std::uint32_t>(tMn);
        tDllNodeInfo nodeInfo{};
        nodeInfo.nodeId = kNodeIdMn;
        nodeInfo.presPayloadLimit = static_cast<std::uint16_t>(readObject(0x1F8D, kNodeIdMn, 2));
        nodeInfo.preqPayloadLimit = static_cast<std::uint16_t>(readObject(0x1F8B, kNodeIdMn, 2));
        nodeInfo.presTimeoutNs = inst.prcPResMnTimeFirstNs;
        tPlkError ret = dllucal_configNode(&nodeInfo);
        if (ret != kErrorOk)
            return ret;
    }
    return kErrorOk;
}

// Measures the delay of every chained CN from the first adding one on that
// has none yet; the very first chained CN gets a fixed one.
tPlkError measure()
{
    // Only positions from firstAdding on are measured; with no node adding, the loop does nothing.
    const tChain chain = chainOf();
    std::uint32_t lastRequested = 0;
    const std::uint32_t word = kSyncCtrlMeasure;
    for (unsigned i = chain.firstAdding; i < chain.count; i++)
    {
        std::uint32_t nodeId = chain.aNodeId[i];
        tNmtMnuNodeInfo* pNode = nmtmnu_nodeInfo(nodeId);
        if (pNode->relPropagationDelayNs != 0)
            continue;
        // The first chain member has no predecessor to measure against, so it gets the fixed delay
        // without a request.
        if (i == 0)
        {
            pNode->relPropagationDelayNs = kPrcFirstNodeDelayNs;
            continue;
        }
        std::uint32_t prevId = chain.aNodeId[i - 1];
        tPlkError ret;
        // The predecessor is not asked again if it was the node asked last in this pass, so
        // consecutive adding nodes share one request.
        if (lastRequested != prevId)
        {
            ret = syncRequest(prevId, &word, 1, cbMeasure);
            if (ret != kErrorOk)
                return ret;
        }
        ret = syncRequest(nodeId, &word, 1, cbMeasure);
        if (ret != kErrorOk)
            return ret;
        lastRequested = nodeId;
    }
    // The measure step is stored on the node asked last. Its response makes cbNextAction call
    // measure again, which skips nodes that now have a delay and asks again for those that still
    // have none.
    if (lastRequested != 0)
    {
        setNextAction(nmtmnu_nodeInfo(lastRequested), kNextMeasure);
        return kErrorOk;
    }
    // With no adding node there is nothing to time, so the procedure ends here.
    if (chain.firstAdding == chain.count)
        return endProcedure();
    tPlkError ret = computeTimes(chain);
    if (ret != kErrorOk)
        return ret;
    return shift(0);
}

// Searches downward from fromNodeId, or from the top for 0, and sends one shift at a time. cbShift
// resumes the search from that node, which no longer carries the shift flag once the shift
// succeeded, so higher nodes go first. When no shift is left, the adds follow.
tPlkError shift(std::uint32_t fromNodeId)
{
    std::uint32_t start = (fromNodeId == 0) ? kNmtMnuNodes : fromNodeId;
    for (std::uint32_t nodeId = start; nodeId >= 1; nodeId--)
    {
        tNmtMnuNodeInfo* pNode = nmtmnu_nodeInfo(nodeId);
        if (!inChain(pNode) || (pNode->prcFlags & kPrcFlagsShiftRequired) == 0)
            continue;
        setNextAction(pNode, kNextShift);
        const std::uint32_t words[2] = {kSyncCtrlShift, pNode->presTimeFirstNs};
        return syncRequest(nodeId, words, 2, cbShift);
    }
    return issueAdds(0);
}

// Errors reading cycle length or loss-of-frame time end the pass. For example, 400 us and 100000
// ns give a third add word of 400 * 1000 + 100000 = 500000.
tPlkError issueAdds(std::uint32_t afterNodeId)
{
    std::uint32_t cycleLenUs = 0;
    std::uint32_t lossOfFrameNs = 0;
    tObdSize size = sizeof(cycleLenUs);
    tPlkError ret = obdu_readEntry(0x1006, 0, &cycleLenUs, &size);
    if (ret != kErrorOk)
        return ret;
    size = sizeof(lossOfFrameNs);
    ret = obdu_readEntry(0x1C14, 0, &lossOfFrameNs, &size);
    if (ret != kErrorOk)
        return ret;

    std::uint32_t lastAsked = 0;
    unsigned requests = 0;
    for (std::uint32_t nodeId = afterNodeId + 1; nodeId <= kNmtMnuNodes; nodeId++)
    {
        tNmtMnuNodeInfo* pNode = nmtmnu_nodeInfo(nodeId);
        // Skips nodes that are not adding and nodes whose add was already sent, so a node is never
        // asked twice in one procedure.
        if ((pNode->prcFlags & kPrcFlagsAddInProgress) == 0 ||
            (pNode->prcFlags & kPrcFlagsSyncReqAddSent) != 0)
            continue;
        const std::uint32_t words[3] = {kSyncCtrlAdd, pNode->presTimeFirstNs,
                                        cycleLenUs * 1000 + lossOfFrameNs};
        ret = syncRequest(nodeId, words, 3, cbAdd);
        if (ret != kErrorOk)
            return ret;
        pNode->prcFlags |= kPrcFlagsSyncReqAddSent;
        lastAsked = nodeId;
        // At most kPrcMaxAddRequests per pass. The rest are sent when the last response calls
        // issueAdds again from that node upward.
        if (++requests >= kPrcMaxAddRequests)
            break;
    }
    if (lastAsked != 0)
    {
        setNextAction(nmtmnu_nodeInfo(lastAsked), kNextAdd);
        return kErrorOk;
    }
    // Wait while an add is still answered; else the procedure is over.
    for (const tNmtMnuNodeInfo& node : inst.aNodeInfo)
        if (node.prcFlags & kPrcFlagsSyncReqAddSent)
            return kErrorOk;
    return endProcedure();
}

} // namespace

// Moves each scheduled, non-isochronous node into the adding state and clears its delay. The next
// isochronous chained node after one or more moved nodes is marked for remeasurement. measure
// starts only if a node moved.
tPlkError nmtmnu_prcAddScan(void)
{
    bool fMoved = false;
    bool fPrevMoved = false;
    for (std::uint32_t nodeId = 1; nodeId <= kNmtMnuNodes; nodeId++)
    {
        tNmtMnuNodeInfo* pNode = nmtmnu_nodeInfo(nodeId);
        if ((pNode->prcFlags & kPrcFlagsAddScheduled) != 0 && (pNode->flags & kMnuNodeFlagIsochron) == 0)
        {
            pNode->prcFlags = static_cast<std::uint16_t>(
                (pNode->prcFlags & ~kPrcFlagsAddScheduled) | kPrcFlagsAddInProgress);
            pNode->relPropagationDelayNs = 0;
            inst.flags |= kMnuFlagPrcAddInProgress;
            fMoved = true;
            fPrevMoved = true;
            continue;
        }
        if (isChained(pNode) && (pNode->flags & kMnuNodeFlagIsochron) != 0)
        {
            // Its neighbour changed: measure it again.
            if (fPrevMoved)
                pNode->relPropagationDelayNs = 0;
            fPrevMoved = false;
        }
    }
    inst.flags &= static_cast<std::uint16_t>(~kMnuFlagPrcAddScheduled);
    return fMoved ? measure() : kErrorOk;
}

// Clears the PRC state of every node, both MN flags and the MN's own time, so later times grow
// again from zero.
void nmtmnu_prcReset(void)
{
    for (tNmtMnuNodeInfo& node : inst.aNodeInfo)
    {
        node.prcFlags = 0;
        node.relPropagationDelayNs = 0;
        node.presTimeFirstNs = 0;
    }
    inst.flags &= static_cast<std::uint16_t>(~(kMnuFlagPrcAddScheduled | kMnuFlagPrcAddInProgress));
    inst.prcPResMnTimeFirstNs = 0;
}

// Merges a new command into P by precedence. Reset node (2) always wins, while stop (1) only fills
// an empty slot. For example, P = 1 followed by reset communication gives 3, and a later software
// reset leaves 3.
void nmtmnu_prcSetFlagsNmtCommandReset(tNmtMnuNodeInfo* pNode, tNmtCommand nmtCommand)
{
    unsigned p = keptBack(pNode);
    switch (nmtCommand)
    {
        case kNmtCmdStopNode:
        case kNmtCmdStopNodeEx:
            if (p == 0)
                p = 1;
            break;
        case kNmtCmdResetNode:
        case kNmtCmdResetNodeEx:
            p = 2;
            break;
        case kNmtCmdResetCommunication:
        case kNmtCmdResetCommunicationEx:
            if (p != 2 && p != 3 && p != 6 && p != 7)
                p = 3;
            break;
        case kNmtCmdResetConfiguration:
        case kNmtCmdResetConfigurationEx:
            if (p == 0 || p == 1 || p == 5)
                p = 4;
            break;
        case kNmtCmdSwReset:
        case kNmtCmdSwResetEx:
            if (p == 0 || p == 1)
                p = 5;
            break;
        default:
            break;
    }
    setKeptBack(pNode, p);
}

// Overwrites all of the node's prcFlags, dropping earlier marks such as a kept-back command. While
// a procedure runs, the scheduled flag is picked up by endProcedure.
tPlkError nmtmnu_prcAddNode(std::uint32_t nodeId)
{
    nmtmnu_nodeInfo(nodeId)->prcFlags = kPrcFlagsAddScheduled;
    inst.flags |= kMnuFlagPrcAddScheduled;
    if (inst.flags & kMnuFlagPrcAddInProgress)
        return kErrorOk;
    return nmtmnu_prcAddScan();
}

// The leave response goes straight to cbNextAction, where the node's kept-back command is finally
// sent.
tPlkError nmtmnu_prcLeaveChain(std::uint32_t nodeId)
{
    const std::uint32_t word = kSyncCtrlLeave;
    return syncRequest(nodeId, &word, 1, cbNextAction);
}
