// NMT requests of a CN to the MN.
#include "stack/user/nmtcnu.h"

#include <cstring>

#include "stack/common/ami.h"
#include "stack/common/dlldefs.h"
#include "stack/common/frame.h"
#include "stack/user/dllucal.h"

namespace
{

// nmtcnu_init rebuilds this instance whole, so a check-event callback registered before init is
// dropped.
struct tNmtCnuInstance
{
    unsigned int nodeId;
    std::uint32_t nodeListByte;     // the own bit in a node list: byte id / 8
    std::uint8_t nodeListMask;      // and bit id % 8
    tNmtCnuCbCheckEvent pfnCbCheckEvent;
};

tNmtCnuInstance nmtCnuInstance_g;

constexpr std::uint32_t kNmtRequestHeaderSize = 20;

} // namespace

tPlkError nmtcnu_init(unsigned int nodeId)
{
    nmtCnuInstance_g = tNmtCnuInstance{};
    nmtCnuInstance_g.nodeId = nodeId;
    // Example: node 10 gives byte 10 / 8 = 1 and mask 1 << (10 % 8) = 0x04.
    nmtCnuInstance_g.nodeListByte = nodeId / 8;
    nmtCnuInstance_g.nodeListMask = static_cast<std::uint8_t>(1u << (nodeId % 8));
    return kErrorOk;
}

tPlkError nmtcnu_exit(void)
{
    return dllucal_regAsndService(kAsndServiceNmtCommand, nullptr, kDllAsndFilterNone);
}

tPlkError nmtcnu_registerCheckEventCb(tNmtCnuCbCheckEvent pfnCbCheckEvent)
{
    nmtCnuInstance_g.pfnCbCheckEvent = pfnCbCheckEvent;
    return kErrorOk;
}

tPlkError nmtcnu_sendNmtRequest(unsigned int nodeId, tNmtCommand nmtCommand)
{
    return nmtcnu_sendNmtRequestEx(nodeId, nmtCommand, nullptr, 0);
}

tPlkError nmtcnu_sendNmtRequestEx(unsigned int nodeId, tNmtCommand nmtCommand,
                                  const void* pNmtCommandData, std::uint32_t dataSize)
{
    // The size check runs before the null test, so an oversized size is refused even with null
    // data; null data with a valid size sends only the header.
    if (dataSize > kNmtCnuMaxRequestData)
        return kErrorNmtInvalidParam;
    if (pNmtCommandData == nullptr)
        dataSize = 0;
    // Zero-initialized, so header fields not set below go out as zero.
    tPlkFrame frame{};
    ami_setUint16Be(&frame.etherType, kEtherTypePlk);
    frame.messageType = kMsgTypeAsnd;
    frame.dstNodeId = kNodeIdMn;
    frame.data.asnd.serviceId = kAsndServiceNmtRequest;
    frame.data.asnd.payload.nmtRequestService.nmtCommandId = nmtCommand;
    // The target id is cut to 8 bits, so ids above 255 wrap.
    frame.data.asnd.payload.nmtRequestService.targetNodeId = static_cast<std::uint8_t>(nodeId);
    if (dataSize != 0)
        std::memcpy(frame.data.asnd.payload.nmtRequestService.aNmtCommandData, pNmtCommandData, dataSize);
    tFrameInfo frameInfo{};
    // The DLL is given the header plus the data bytes, e.g. 20 + 4 = 24 for four bytes of command
    // data.
    frameInfo.frameSize = kNmtRequestHeaderSize + dataSize;
    frameInfo.pFrame = &frame;
    return dllucal_sendAsyncFrame(&frameInfo, kDllAsyncReqPrioNmt);
}
