// Object dictionary abstraction layer of the SDO server.
//
// The SDO server reaches the OD only through here. An access to an object the
// OD does not have can be handed to the application (API event "user OD
// access"), which answers at once or later through obdal_finishUserObdAccess();
// one such access may wait at a time. In this program the application never
// enables it, so SDO accesses to missing objects end with "object does not exist".
#pragma once

#include "stack/user/obdutypes.h"

tPlkError obdal_init(tObdAlUserObdAccessCb pfnUserObdAccess);
tPlkError obdal_exit(void);
tPlkError obdal_enableUserObdAccess(bool fEnable);

tPlkError obdal_processSdoWrite(tSdoObdConHdl* pSdoHdl, tSdoObdFinishCb pfnFinishSdoCb);
tPlkError obdal_processSdoRead(tSdoObdConHdl* pSdoHdl, tSdoObdFinishCb pfnFinishSdoCb);

tPlkError obdal_finishUserObdAccess(tObdAlConHdl* pUserObdConHdl);
