// The SDO server, store and restore, and error counters of the simulated
// node, behind one small API for the simulator's core.
//
//   DeviceServices services(od, storePath);   // od: the object dictionary
//   services.onReset(ResetKind::PowerOn);     // at start and at every power on
//   frames = services.onSdoFrame(frame, size, nowMs);  // every received frame
//   frames = services.pollSdo(nowMs);          // now and then (time-outs)
//   if (services.onCycleFrame(CycleFrame::Soc, state)) -> fall back to PreOp1
//   services.onReset(kind);   // at each NMT reset, once the node is in it
//   services.powerOff();
//   services.setKnob(name, value) / services.clearKnobs();
//
// The frames returned are SDO frames from byte 18 on; sdoAsndFrame() makes a
// complete frame of each. Queue them and send one per invitation.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "tests/simcn/device_objects.h"
#include "tests/simcn/error_counters.h"
#include "tests/simcn/sdo_server.h"
#include "tests/simcn/service_knobs.h"
#include "tests/simcn/store_restore.h"

namespace simcn {

class DeviceServices {
public:
    DeviceServices(ObjectAccess& objects, const std::string& storePath, const SdoSequence::Config& sdo = {});

    // Problems reading the store file at construction, empty if none.
    const std::string& storeProblem() const { return storeProblem_; }

    std::vector<SdoFrame> onSdoFrame(const uint8_t* frame, size_t size, uint64_t nowMs)
    {
        return sdo_.onFrame(frame, size, nowMs);
    }
    std::vector<SdoFrame> pollSdo(uint64_t nowMs) { return sdo_.poll(nowMs); }

    bool onCycleFrame(CycleFrame frame, uint8_t nmtState) { return counters_.onFrame(frame, nmtState); }
    // The node left the cyclic states by other means (NMT command to PreOp1 etc.).
    void restartCycle() { counters_.restart(); }

    // Values of the reset, a fresh SDO connection (not for ResetConfiguration)
    // and the sequence time-out from 0x1300.
    void onReset(ResetKind kind);
    void powerOff();

    std::string setKnob(const std::string& name, const std::string& value)
    {
        return setServiceKnob(knobs_, name, value);
    }
    void clearKnobs() { knobs_ = ServiceKnobs{}; }
    const ServiceKnobs& knobs() const { return knobs_; }
    // Knob sdo_power_off_after: an answer of its index is on its way since
    // the last call; the node switches itself off once it has gone out.
    bool takePowerOff() { return sdo_.takePowerOff(); }

    // The objects with the store, restore and history rules applied.
    ObjectAccess& objects() { return deviceObjects_; }

private:
    ServiceKnobs knobs_;
    StoreRestore store_;
    ErrorHistory history_;
    ErrorCounters counters_;
    DeviceObjects deviceObjects_;
    SdoServer sdo_;
    std::string storeProblem_;
};

}  // namespace simcn
