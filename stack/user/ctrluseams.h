// Modules the stack control starts and stops that are not built yet.
//
// TO BE REPLACED: ctrluseams.cpp holds stand-ins with weak linkage for the
// SDO command layer. When a module lands, its stand-ins must go from
// ctrluseams.cpp in the same commit: in a static library a weak stand-in
// that is already linked keeps the module's own object file out.
#pragma once

#include <cstdint>

#include "stack/kernel/errordefs.h"
#include "stack/kernel/nmtdefs.h"
#include "stack/user/api.h"
#include "stack/user/apiservices.h"
#include "stack/user/cfmu.h"
#include "stack/user/obdutypes.h"
#include "stack/user/pdou.h"
#include "stack/user/timesyncu.h"

typedef tPlkError (*tSdoComObdAccess)(tSdoObdConHdl* pSdoHdl, tSdoObdFinishCb pfnFinishSdoCb);

tPlkError sdocom_init(std::uint8_t sdoStackType, tSdoComObdAccess pfnObdWrite, tSdoComObdAccess pfnObdRead);
tPlkError sdocom_exit(void);
tPlkError sdoseq_setTimeout(std::uint32_t timeoutMs);

