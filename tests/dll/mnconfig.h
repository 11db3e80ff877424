// The DLL configuration of the tester's MN as the tests use it: node 240,
// PReq and PRes limits 36, slot time-out and cycle as given, sync node 255.
#pragma once

#include <cstdint>

#include "stack/common/dlldefs.h"

namespace DllTest
{

inline tDllConfigRecord mnConfig(std::uint32_t cycleUs, std::uint32_t slotTimeoutNs)
{
    tDllConfigRecord config{};
    config.sizeOfStruct = sizeof(config);
    config.nodeId = kNodeIdMn;
    config.featureFlags = 0x00000045;
    config.cycleLen = cycleUs;
    config.isochrTxMaxPayload = 256;
    config.isochrRxMaxPayload = 1490;
    config.presMaxLatency = 50000;
    config.preqActPayloadLimit = 36;
    config.presActPayloadLimit = 36;
    config.asndMaxLatency = 150000;
    config.asyncMtu = 1500;
    config.prescaler = 2;
    config.lossOfFrameTolerance = 500000;
    config.waitSocPreq = 1000;
    config.asyncSlotTimeout = slotTimeoutNs;
    config.syncNodeId = 255;
    return config;
}

} // namespace DllTest
