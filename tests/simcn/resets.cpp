// Values after each reset: see resets.h.
#include "tests/simcn/resets.h"

namespace simcn {

namespace {

const std::vector<uint32_t>& keptOverNmtResets() {
    // Built on the first call and shared afterwards: sub-indices 0 to 4 of 0x1003 and sub-index 1
    // of 0x1C0B, 0x1C0C and 0x1C0D are the keys restore() skips.
    static const std::vector<uint32_t> keys = {
        odKey(0x1003, 0), odKey(0x1003, 1), odKey(0x1003, 2), odKey(0x1003, 3), odKey(0x1003, 4),
        odKey(0x1C0B, 1), odKey(0x1C0C, 1), odKey(0x1C0D, 1),
    };
    return keys;
}

}  // namespace

void applyResetValues(ObjectDictionary& od, NmtReset kind, const OdValues* stored) {
    switch (kind) {
    case NmtReset::PowerOn:
        // There is no keep list here, so a power cycle also resets the keys that NMT resets spare.
        od.restore(0x0000, 0xFFFF, stored);
        return;
    case NmtReset::SwReset:
    case NmtReset::ResetNode:
        od.restore(0x0000, 0xFFFF, stored, keptOverNmtResets());
        return;
    case NmtReset::ResetCommunication:
        od.restore(0x1000, 0x1FFF, stored, keptOverNmtResets());
        return;
    case NmtReset::ResetConfiguration:
        return;
    }
}

}  // namespace simcn
