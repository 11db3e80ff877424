// DLL user CAL: the user layer's door to the kernel data link layer.
//
// Outbound it queues asynchronous frames (NMT priority, generic priority)
// and sync requests into the DLL's rings and turns configuration calls into
// events for the kernel DLL CAL. Inbound it receives ASnd frames, and the
// notice that a node did not answer a request, on the user event thread and
// hands them by ASnd service ID to the handler a user module registered.
#pragma once

#include <cstdint>

#include "stack/common/dlldefs.h"
#include "stack/common/errordefs.h"
#include "stack/common/eventdefs.h"

// Handler of one ASnd service. A frame of 18 bytes means "the node did not
// answer" (message type, source node and service ID set, nothing more).
typedef tPlkError (*tDlluCbAsnd)(const tFrameInfo* pFrameInfo);

// A pseudo frame of this size tells a handler its node did not answer.
constexpr std::uint32_t kDllucalNotReceivedFrameSize = 18;

// Connects the NMT, generic and sync request queues (in this order) and
// registers dllucal_process for EventSinkDlluCal; the first failure is
// returned (what was connected is closed again).
tPlkError dllucal_init(void);
// Closes the queues and clears every handler. Always 0.
tPlkError dllucal_exit(void);
// Handler of EventSinkDlluCal (user event thread).
tPlkError dllucal_process(const tStackEvent* pEvent);

tPlkError dllucal_config(const tDllConfigRecord* pConfigParam);
tPlkError dllucal_setIdentity(const tDllIdentityRecord* pIdentParam);
tPlkError dllucal_configNode(const tDllNodeInfo* pNodeInfo);
tPlkError dllucal_addNode(const tDllNodeOpParam* pNodeOpParam);
tPlkError dllucal_deleteNode(const tDllNodeOpParam* pNodeOpParam);

// Service ID above 253: kErrorDllInvalidAsndServiceId, nothing changes.
// A null handler removes it and posts filter kDllAsndFilterNone.
tPlkError dllucal_regAsndService(std::uint8_t serviceId, tDlluCbAsnd pfnDlluCbAsnd,
                                 eDllAsndFilter filter);
// Priority 7 (kDllAsyncReqPrioNmt) goes to the NMT queue whatever it holds;
// any other priority needs EtherType 0 or 0x88AB (else kErrorIllegalInstance,
// 1) and goes to the generic queue. Then the kernel DLL is told to refill.
tPlkError dllucal_sendAsyncFrame(const tFrameInfo* pFrameInfo, std::uint8_t priority);
// service 1 (IdentRequest) or 2 (StatusRequest), else kErrorDllInvalidParam.
tPlkError dllucal_issueRequest(std::uint32_t service, unsigned int nodeId, std::uint8_t soaFlag1);
// Straight into the sync request queue (no event).
tPlkError dllucal_issueSyncRequest(const void* pSyncRequest, std::uint32_t size);
