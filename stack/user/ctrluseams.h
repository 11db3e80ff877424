// Modules the stack control starts and stops that are not built yet.
//
// TO BE REPLACED: ctrluseams.cpp holds stand-ins with weak linkage for the
// PDO and time synchronisation user side, the SDO command layer and the
// configuration manager. When a module lands, its stand-ins must go from
// ctrluseams.cpp in the same commit: in a static library a weak stand-in
// that is already linked keeps the module's own object file out.
#pragma once

#include <cstdint>

#include "stack/kernel/errordefs.h"
#include "stack/kernel/nmtdefs.h"
#include "stack/user/api.h"
#include "stack/user/obdutypes.h"

typedef tPlkError (*tPdouCbEventPdoChange)(const tPlkApiEventPdoChange* pPdoChange);
typedef tPlkError (*tCfmCbEventCnProgress)(const tCfmEventCnProgress* pProgress);
typedef tPlkError (*tCfmCbEventCnResult)(unsigned int nodeId, tNmtNodeCommand nodeCommand);
typedef tPlkError (*tSdoComObdAccess)(tSdoObdConHdl* pSdoHdl, tSdoObdFinishCb pfnFinishSdoCb);

tPlkError pdou_init(void);
tPlkError pdou_exit(void);
tPlkError pdou_registerEventPdoChangeCb(tPdouCbEventPdoChange pfnCbEventPdoChange);
tPlkError pdou_cbNmtStateChange(tEventNmtStateChange nmtStateChange);
tPlkError pdou_cbObdAccess(tObdCbParam* pParam);

tPlkError timesyncu_init(tSyncCb pfnSyncCb);
tPlkError timesyncu_exit(void);

tPlkError sdocom_init(std::uint8_t sdoStackType, tSdoComObdAccess pfnObdWrite, tSdoComObdAccess pfnObdRead);
tPlkError sdocom_exit(void);
tPlkError sdoseq_setTimeout(std::uint32_t timeoutMs);

tPlkError cfmu_init(tCfmCbEventCnProgress pfnCbEventCnProgress, tCfmCbEventCnResult pfnCbEventCnResult);
tPlkError cfmu_exit(void);
tPlkError cfmu_processNodeEvent(unsigned int nodeId, tNmtNodeEvent nodeEvent, tNmtState nmtState);
tPlkError cfmu_cbObdAccess(tObdCbParam* pParam);

extern "C" {
// The concise configuration to load at every ResetCommunication (the caller
// keeps the buffer alive); call it after every plk_create.
tPlkError plk_setCdcBuffer(const std::uint8_t* pCdc, std::uint32_t cdcSize);
}
