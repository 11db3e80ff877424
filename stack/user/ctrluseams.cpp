// TO BE REPLACED: stand-ins with weak linkage for modules not built yet (see
// ctrluseams.h):
// - plk_setCdcBuffer hands the buffer to the loader;
// - everything else accepts and does nothing.
#include "stack/user/ctrluseams.h"

#include "stack/user/ctrlu.h"
#include "stack/user/obdcdc.h"

#define CTRLU_SEAM __attribute__((weak))

CTRLU_SEAM tPlkError sdocom_init(std::uint8_t, tSdoComObdAccess, tSdoComObdAccess) { return kErrorOk; }
CTRLU_SEAM tPlkError sdocom_exit(void) { return kErrorOk; }
CTRLU_SEAM tPlkError sdoseq_setTimeout(std::uint32_t) { return kErrorOk; }

CTRLU_SEAM tPlkError cfmu_init(tCfmCbEventCnProgress, tCfmCbEventCnResult) { return kErrorOk; }
CTRLU_SEAM tPlkError cfmu_exit(void) { return kErrorOk; }
CTRLU_SEAM tPlkError cfmu_processNodeEvent(unsigned int, tNmtNodeEvent, tNmtState) { return kErrorOk; }
CTRLU_SEAM tPlkError cfmu_cbObdAccess(tObdCbParam*) { return kErrorOk; }

extern "C" CTRLU_SEAM tPlkError plk_setCdcBuffer(const std::uint8_t* pCdc, std::uint32_t cdcSize)
{
    if (!ctrlu_stackIsInitialized())
        return kErrorStackNotInitialized;
    obdcdc_setBuffer(pCdc, cdcSize);
    return kErrorOk;
}
