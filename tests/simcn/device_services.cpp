#include "tests/simcn/device_services.h"

namespace simcn {

DeviceServices::DeviceServices(ObjectAccess& objects, const std::string& storePath, const SdoSequence::Config& sdo)
    : store_(objects, storePath, knobs_),
      history_(objects),
      counters_(objects, history_, knobs_),
      deviceObjects_(objects, store_, history_, knobs_),
      sdo_(deviceObjects_, knobs_, sdo)
{
    storeProblem_ = store_.open();
}

void DeviceServices::onReset(ResetKind kind)
{
    store_.applyReset(kind);
    counters_.restart();
    // Communication restarts with every reset but ResetConfiguration; the
    // client then opens a new connection.
    if (kind != ResetKind::ResetConfiguration) {
        sdo_.drop();
    }
}

void DeviceServices::powerOff()
{
    sdo_.drop();
    counters_.restart();
}

}  // namespace simcn
