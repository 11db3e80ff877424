// TO BE REPLACED: stand-ins with weak linkage for modules not built yet (see
// ctrluseams.h):
// everything accepts and does nothing.
#include "stack/user/ctrluseams.h"

#define CTRLU_SEAM __attribute__((weak))

CTRLU_SEAM tPlkError sdocom_init(std::uint8_t, tSdoComObdAccess, tSdoComObdAccess) { return kErrorOk; }
CTRLU_SEAM tPlkError sdocom_exit(void) { return kErrorOk; }
CTRLU_SEAM tPlkError sdoseq_setTimeout(std::uint32_t) { return kErrorOk; }

