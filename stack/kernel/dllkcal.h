// Kernel end of the DLL's communication with the user layer.
//
// Holds the transmit queues the user layer writes asynchronous frames into
// (NMT, generic, sync request) and the request rings of the invitations the
// MN's SoA frames are to carry; keeps count of what each CN announced in
// flag 2 of its frames; and chooses, for every SoA, who is invited to send
// what, round robin over six sources so that no source starves the others.
#pragma once

#include <cstdint>

#include "stack/common/dlldefs.h"
#include "stack/common/eventdefs.h"
#include "stack/kernel/dllkcalcircbuf.h"

struct tDllkCalStatistics
{
    std::uint32_t curTxFrameCountGen;
    std::uint32_t curTxFrameCountNmt;
    std::uint32_t maxTxFrameCountGen;
    std::uint32_t maxTxFrameCountNmt;
};

tPlkError dllkcal_init(void);
tPlkError dllkcal_exit(void);
tPlkError dllkcal_process(const tStackEvent* pEvent);

tPlkError dllkcal_getAsyncTxCount(std::uint8_t* pPriority, std::uint32_t* pCount);
tPlkError dllkcal_getAsyncTxFrame(void* pFrame, std::uint32_t* pFrameSize, std::uint8_t priority);
tPlkError dllkcal_asyncFrameReceived(const tFrameInfo* pFrameInfo);
tPlkError dllkcal_sendAsyncFrame(const tFrameInfo* pFrameInfo, std::uint8_t priority);
// queue: eDllCalQueue (1 NMT, 2 generic, 3 sync).
tPlkError dllkcal_writeAsyncFrame(const tFrameInfo* pFrameInfo, std::uint32_t queue);
tPlkError dllkcal_clearAsyncBuffer(void);
tPlkError dllkcal_clearAsyncQueues(void);
tPlkError dllkcal_getStatistics(const tDllkCalStatistics** ppStatistics);
tPlkError dllkcal_issueRequest(std::uint32_t service, unsigned int nodeId, std::uint8_t soaFlag1);

// Chooses the next SoA request. *pReqServiceId comes in as the MN's own need
// (0 none) and goes out as the chosen service; *pNodeId is the target (0: the
// MN itself). A sync request fills pSoaPayload's sync fields.
tPlkError dllkcal_getSoaRequest(std::uint8_t* pReqServiceId, unsigned int* pNodeId, tSoaFrame* pSoaPayload);
tPlkError dllkcal_setAsyncPendingRequests(unsigned int nodeId, std::uint8_t asyncReqPrio, std::uint8_t count);
tPlkError dllkcal_ackAsyncRequest(unsigned int nodeId, std::uint8_t reqServiceId);
// Turns a received NMT command frame into an NMT event for the NMT kernel.
tPlkError dllkcal_nmtCmdReceived(const tPlkFrame* pFrame, std::uint32_t frameSize);

// IdentRequests (service 1) or StatusRequests (2) of a node waiting in their
// ring; at most a small fixed number (tests and statistics).
std::uint32_t dllkcal_getQueuedRequestCount(unsigned int nodeId, std::uint32_t service);
// Pending invitations of a node (tests and statistics).
std::uint32_t dllkcal_getPendingCount(unsigned int nodeId, std::uint8_t asyncReqPrio);
