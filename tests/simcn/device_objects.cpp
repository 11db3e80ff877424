#include "tests/simcn/device_objects.h"

#include "tests/simcn/frames.h"

namespace simcn {
namespace {

constexpr uint16_t kHistory = 0x1003;
constexpr uint16_t kStore = 0x1010;
constexpr uint16_t kRestore = 0x1011;

}  // namespace

uint32_t DeviceObjects::read(uint16_t index, uint8_t sub, std::vector<uint8_t>& out)
{
    if (index == kHistory && sub >= 1) {
        std::vector<uint8_t> probe;
        if (const uint32_t code = objects_.read(index, sub, probe); code != abort_code::kNone) {
            return code;
        }
        if (sub > history_.count()) {
            return abort_code::kNoData;  // no entry there yet
        }
    }
    const uint32_t code = objects_.read(index, sub, out);
    if (code == abort_code::kNone && knobs_.odDeviateIndex != 0 && index == knobs_.odDeviateIndex && !out.empty()) {
        out[0] ^= 0x01;
    }
    return code;
}

uint32_t DeviceObjects::write(uint16_t index, uint8_t sub, const uint8_t* data, size_t size)
{
    if ((index == kStore || index == kRestore) && sub >= 1) {
        return writeSignature(index, sub, data, size);
    }
    if (index == kHistory && sub == 0) {
        return writeHistoryCount(data, size);
    }
    const uint32_t code = objects_.write(index, sub, data, size);
    if ((code == abort_code::kWriteOfReadOnly || code == abort_code::kUnsupportedAccess) &&
        knobs_.odAcceptReadOnly != 0) {
        return objects_.set(index, sub, data, size);
    }
    return code;
}

uint32_t DeviceObjects::writeSignature(uint16_t index, uint8_t sub, const uint8_t* data, size_t size)
{
    std::vector<uint8_t> current;
    if (const uint32_t code = objects_.get(index, sub, current); code != abort_code::kNone) {
        return code;
    }
    if (size != 4) {
        return abort_code::kLengthMismatch;
    }
    const uint32_t signature = frame::get32(data, 0);
    if (index == kStore) {
        return signature == kSaveSignature ? store_.save(sub) : abort_code::kCannotStore;
    }
    return signature == kLoadSignature ? store_.restoreDefaults(sub) : abort_code::kCannotStore;
}

uint32_t DeviceObjects::writeHistoryCount(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> current;
    if (const uint32_t code = objects_.get(kHistory, 0, current); code != abort_code::kNone) {
        return code;
    }
    if (size != 1) {
        return abort_code::kLengthMismatch;
    }
    if (data[0] != 0) {
        return abort_code::kValueRange;  // the history can only be cleared
    }
    history_.clear();
    return abort_code::kNone;
}

}  // namespace simcn
