// Kernel data link layer of the MN.
//
// Owns every POWERLINK frame the node sends and looks first at every frame it
// receives. In PreOperational1 the MN sends SoA frames only, paced by its own
// timer (reduced cycle); from PreOperational2 on it hands a prepared list of
// SoC, PReq and SoA frames to the cyclic transmission one cycle ahead (full
// cycle) and matches the PRes frames that come back against the list of the
// running cycle. Every entry point runs under one recursive lock, the Ethernet
// driver's handler lock, because the capture, timer, delay and kernel event
// threads all enter here.
#pragma once

#include <cstdint>

#include "stack/common/dlldefs.h"
#include "stack/common/eventdefs.h"
#include "stack/common/nmtdefs.h"
#include "stack/os/edrvtypes.h"

// Process data hooks of the PDO kernel module.
typedef tPlkError (*tDllkCbProcessRpdo)(tFrameInfo* pFrameInfo);
typedef tPlkError (*tDllkCbProcessTpdo)(tFrameInfo* pFrameInfo, bool fReadyFlag);
// Handler of non-POWERLINK frames.
typedef tPlkError (*tDllkCbAsync)(tFrameInfo* pFrameInfo);
// Called once per prepared cycle; kErrorReject: process data not ready yet.
typedef tPlkError (*tDllkCbSync)(void);

tPlkError dllk_init(void);
tPlkError dllk_exit(void);
tPlkError dllk_config(const tDllConfigRecord* pDllConfigParam);
tPlkError dllk_setIdentity(const tDllIdentityRecord* pDllIdentParam);

tPlkError dllk_regAsyncHandler(tDllkCbAsync pfnDllkCbAsync);
tPlkError dllk_deregAsyncHandler(tDllkCbAsync pfnDllkCbAsync);
tDllkCbSync dllk_regSyncHandler(tDllkCbSync pfnCbSync);   // returns the previous one
tPlkError dllk_regRpdoHandler(tDllkCbProcessRpdo pfnDllkCbProcessRpdo);
tPlkError dllk_regTpdoHandler(tDllkCbProcessTpdo pfnDllkCbProcessTpdo);

tPlkError dllk_setAsndServiceIdFilter(std::uint8_t serviceId, std::uint8_t filter);
tPlkError dllk_configNode(const tDllNodeInfo* pNodeInfo);
tPlkError dllk_addNode(const tDllNodeOpParam* pNodeOpParam);
tPlkError dllk_deleteNode(const tDllNodeOpParam* pNodeOpParam);
tPlkError dllk_setFlag1OfNode(unsigned int nodeId, std::uint8_t soaFlag1);
tPlkError dllk_getCnMacAddress(unsigned int nodeId, std::uint8_t* pCnMacAddress);
// The node-id list of the cycle just finished (ends with 0; 255 marks the
// MN's own PRes place).
tPlkError dllk_getCurrentCnNodeIdList(const std::uint8_t** ppCnNodeIdList);

tPlkError dllk_postEvent(tEventType eventType);
// Handler of the DLL's events (EventSinkDllk), on the kernel event thread.
tPlkError dllk_process(const tStackEvent* pEvent);
// The driver's receive handler: every frame of another station.
int dllkframe_processFrameReceived(tRxFrameBuffer* pRxBuffer);
// Error handler of the cyclic transmission.
tPlkError dllk_cbCyclicError(tPlkError errorCode, tTxFrameBuffer* pTxBuffer);

// Read-only views for the kernel modules around the DLL.
tNmtState dllk_getNmtState(void);
std::uint32_t dllk_getDllState(void);
