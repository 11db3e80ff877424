/*
 * Connects the simulator core's hooks to DeviceServices. SDO frames and polls go through the
 * services and come back wrapped as complete ASnd frames. Cycle frame types are mapped to
 * CycleFrame values, and NMT resets to ResetKind.
 */
#include "tests/simcn/service_hooks.h"

namespace simcn {
namespace {

struct ResetMapping {
    NmtReset core;
    ResetKind services;
};
// Maps each core reset kind to the services' kind. The reset hook ignores any kind that is not
// listed.
constexpr ResetMapping kResets[] = {
    {NmtReset::PowerOn, ResetKind::PowerOn},
    {NmtReset::SwReset, ResetKind::SwReset},
    {NmtReset::ResetNode, ResetKind::ResetNode},
    {NmtReset::ResetCommunication, ResetKind::ResetCommunication},
    {NmtReset::ResetConfiguration, ResetKind::ResetConfiguration},
};

std::vector<Frame> wrap(const Mac& mac, const std::vector<SdoFrame>& parts)
{
    std::vector<Frame> frames;
    frames.reserve(parts.size());
    for (const SdoFrame& part : parts) {
        frames.push_back(sdoAsndFrame(mac, part));
    }
    return frames;
}

}  // namespace

void installServiceHooks(CoreHooks& hooks, DeviceServices& services, const Mac& ownMac)
{
    // The core counts in microseconds and the SDO layer in milliseconds, so integer division drops
    // the rest: 2999 us becomes 2 ms. ownMac is captured by value and services by reference.
    hooks.sdo = [&services, ownMac](const uint8_t* frame, size_t size, uint64_t nowUs) {
        return wrap(ownMac, services.onSdoFrame(frame, size, nowUs / 1000));
    };
    hooks.poll = [&services, ownMac](uint64_t nowUs) { return wrap(ownMac, services.pollSdo(nowUs / 1000)); };
    hooks.cycleFrame = [&services](uint8_t messageType, uint8_t state, uint64_t) {
        switch (messageType) {
        case frame::kSoc:
            return services.onCycleFrame(CycleFrame::Soc, state);
        case frame::kPreq:
            return services.onCycleFrame(CycleFrame::Preq, state);
        case frame::kSoa:
            return services.onCycleFrame(CycleFrame::Soa, state);
        // Any other message type returns false without reaching the services.
        default:
            return false;
        }
    };
    hooks.reset = [&services](NmtReset kind) {
        for (const ResetMapping& m : kResets) {
            if (m.core == kind) {
                services.onReset(m.services);
                return;
            }
        }
    };
}

}  // namespace simcn
