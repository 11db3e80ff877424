// The initialisation record as the test engine fills it, for quarvel-mnrun
// and the stack's network tests.
#pragma once

#include <cstdio>

#include "stack/user/api.h"
#include "stack/user/obdcreate.h"

namespace mnrun
{

// Node 240 on the interface; the record's feature flags and identity words
// leave the OD defaults (all ones), the cycle length is written.
inline tStackInitParam engineRecord(const char* pInterfaceName, std::uint32_t cycleUs, tPlkApiCbEvent pfnCbEvent)
{
    tStackInitParam rec{};
    rec.sizeOfInitParam = sizeof(rec);
    rec.nodeId = kNodeIdMn;
    rec.featureFlags = 0xFFFFFFFF;
    rec.cycleLen = cycleUs;
    rec.isochrTxMaxPayload = 256;
    rec.isochrRxMaxPayload = 1490;
    rec.presMaxLatency = 50000;
    rec.preqActPayloadLimit = 1490;
    rec.presActPayloadLimit = 1490;
    rec.asndMaxLatency = 150000;
    rec.asyncMtu = 1500;
    rec.prescaler = 2;
    rec.lossOfFrameTolerance = 500000;
    rec.waitSocPreq = 1000;
    rec.asyncSlotTimeout = 3000000;
    rec.deviceType = 0xFFFFFFFF;
    rec.vendorId = 0xFFFFFFFF;
    rec.productCode = 0xFFFFFFFF;
    rec.revisionNumber = 0xFFFFFFFF;
    rec.serialNumber = 0xFFFFFFFF;
    rec.ipAddress = 0xC0A864F0;        // 192.168.100.240
    rec.subnetMask = 0xFFFFFF00;
    rec.defaultGateway = 0xC0A864FE;
    std::snprintf(rec.sHostname, sizeof(rec.sHostname), "%02x-%08x", kNodeIdMn, rec.vendorId);
    rec.pfnCbEvent = pfnCbEvent;
    rec.pEthDevName = pInterfaceName;
    rec.syncNodeId = 255;
    obdcreate_initObd(&rec.obdInitParam);
    return rec;
}

} // namespace mnrun
