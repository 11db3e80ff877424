// The stack's initialisation record as the engine fills it before every
// creation of the MN stack: node 240 on the chosen interface, identity and
// timing words that keep the object dictionary's values, and the engine's
// event and sync callbacks.
//
// The record's object-dictionary part is filled once by obdcreate_initObd
// and survives every refill, because a stack restart creates the stack again
// without initialising the dictionary anew.
#pragma once

#include <cstdint>
#include <cstdio>

#include "stack/user/api.h"
#include "stack/user/obdcreate.h"

namespace Quarvel
{

// Fills every field the engine sets and leaves obdInitParam as it is.
inline void FillStackInitParam(tStackInitParam& rec, const char* interfaceName, tPlkApiCbEvent eventCallback,
                               void* eventUserArg, tSyncCb syncCallback)
{
    const tObdInitParam obd = rec.obdInitParam;
    rec = tStackInitParam{};
    rec.obdInitParam = obd;
    rec.sizeOfInitParam = sizeof(rec);
    rec.fAsyncOnly = 0;
    rec.nodeId = 240;
    rec.featureFlags = 0xFFFFFFFF;
    rec.cycleLen = 0xFFFFFFFF;
    rec.isochrTxMaxPayload = 256;
    rec.isochrRxMaxPayload = 1490;
    rec.presMaxLatency = 50000;
    rec.preqActPayloadLimit = 1490;
    rec.presActPayloadLimit = 1490;
    rec.asndMaxLatency = 150000;
    rec.multiplCylceCnt = 0;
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
    rec.ipAddress = 0xC0A864F0;      // 192.168.100.240
    rec.subnetMask = 0xFFFFFF00;     // 255.255.255.0
    rec.defaultGateway = 0xC0A864FE; // 192.168.100.254
    std::snprintf(rec.sHostname, sizeof(rec.sHostname), "%02x-%08x", 240u, 0xFFFFFFFFu);
    rec.pfnCbEvent = eventCallback;
    rec.pEventUserArg = eventUserArg;
    rec.pfnCbSync = syncCallback;
    rec.pEthDevName = interfaceName;
    rec.syncNodeId = 255;
    rec.fSyncOnPrcNode = 0;
}

// A whole record as the engine fills it, for tools and stack tests that drive
// the stack the way the engine does but without the MN configuration that
// carries the cycle time: the object dictionary initialised and the cycle
// length written.
inline tStackInitParam EngineStackRecord(const char* interfaceName, std::uint32_t cycleUs,
                                         tPlkApiCbEvent eventCallback)
{
    tStackInitParam rec{};
    obdcreate_initObd(&rec.obdInitParam);
    FillStackInitParam(rec, interfaceName, eventCallback, nullptr, nullptr);
    rec.cycleLen = cycleUs;
    return rec;
}

} // namespace Quarvel
