// PDO user module: the MN's PDO objects turned into kernel PDO channels.
//
// The communication parameters (0x1400-0x14FF receive, 0x1800-0x18FF
// transmit) and their mappings (0x1600-0x16FF, 0x1A00-0x1AFF) come from the
// concise configuration. At ResetConfiguration every existing communication
// parameter gets a channel, each mapping is checked (granularity, existence,
// mappability, payload limit of the node) and handed to the kernel, and the
// kernel builds its buffers. Later writes of these objects are checked before
// they are stored: a mapping written while its PDO runs is refused, and
// writing a mapping's count activates or deactivates the PDO at once.
// Activations and deactivations are reported through the PDO-change callback.
//
// Configuration runs on the user event thread; the copy functions may run on
// any thread and share the running flag with it under "/pdoMutex".
#pragma once

#include <cstdint>

#include "stack/common/dlldefs.h"
#include "stack/common/errordefs.h"
#include "stack/user/api.h"
#include "stack/user/obdutypes.h"

typedef tPlkError (*tPdouCbEventPdoChange)(const tPlkApiEventPdoChange* pPdoChange);

// 3 when the mutex cannot be created.
tPlkError pdou_init(void);
tPlkError pdou_exit(void);
tPlkError pdou_registerEventPdoChangeCb(tPdouCbEventPdoChange pfnCbEventPdoChange);

// Own NMT state changed: ResetConfiguration configures every PDO (its
// failure stops the state handling); Off, Initialising, ResetApplication and
// ResetCommunication stop the PDOs.
tPlkError pdou_cbNmtStateChange(tEventNmtStateChange nmtStateChange);
// Pre-write checks of 0x14xx, 0x16xx, 0x18xx, 0x1Axx; a refusal sets the SDO
// abort code in the parameter.
tPlkError pdou_cbObdAccess(tObdCbParam* pParam);

// Received PDO data into the mapped OD variables / mapped OD variables into
// the transmit PDOs. 1 when the mutex cannot be taken; nothing while the
// PDOs do not run.
tPlkError pdou_copyRxPdoToPi(void);
tPlkError pdou_copyTxPdoFromPi(void);
