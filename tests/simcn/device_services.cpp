#include "tests/simcn/device_services.h"

#include "tests/simcn/frames.h"

namespace simcn {
namespace {

constexpr uint16_t kSdoTimeoutIndex = 0x1300;

}  // namespace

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
    // The sequence layer's time-out is the node's own parameter.
    std::vector<uint8_t> timeout;
    if (deviceObjects_.get(kSdoTimeoutIndex, 0, timeout) == abort_code::kNone && timeout.size() == 4) {
        const uint32_t ms = frame::get32(timeout.data(), 0);
        if (ms != 0) {
            sdo_.setTimeout(ms);
        }
    }
}

void DeviceServices::powerOff()
{
    sdo_.drop();
    counters_.restart();
}

}  // namespace simcn
