/*
 * Wraps another ObjectAccess and intercepts reads and writes of the history object and the store
 * and restore entries. Everything else is forwarded to the wrapped objects, with the ServiceKnobs
 * fault knobs able to refuse access, override access checks or alter the returned bytes. Writes to
 * sub 1 and up of the store and restore indices go to writeSignature, which checks a 4-byte
 * signature and calls StoreRestore. A write to history sub 0 goes to writeHistoryCount, which can
 * only clear ErrorHistory. Reads of history entries consult ErrorHistory::count, so slots past the
 * count report no data.
 */
#include "tests/simcn/device_objects.h"

#include "tests/simcn/frames.h"

namespace simcn {
namespace {

constexpr uint16_t kHistory = 0x1003;
constexpr uint16_t kStore = 0x1010;
constexpr uint16_t kRestore = 0x1011;

// Both absent-object and absent-sub-index aborts count as missing, so the odAcceptMissing knob
// covers either.
bool isMissing(uint32_t code)
{
    return code == abort_code::kObjectMissing || code == abort_code::kSubIndexMissing;
}

}  // namespace

uint32_t DeviceObjects::read(uint16_t index, uint8_t sub, std::vector<uint8_t>& out)
{
    // The refusal knob is checked first, so a named index fails with a general error even for the
    // history entries handled below.
    if (knobNamesIndex(knobs_.odRefuseRead, index)) {
        return abort_code::kGeneralError;
    }
    // The entry is probed into a throwaway buffer first, so its own abort wins over the empty-slot
    // check, and out stays untouched on either early return.
    if (index == kHistory && sub >= 1) {
        std::vector<uint8_t> probe;
        if (const uint32_t code = objects_.read(index, sub, probe); code != abort_code::kNone) {
            return code;
        }
        // Example: with count 2, sub 3 exists in the dictionary but lies past the count, so it
        // answers with the knob's code if that is non-zero, else kNoData.
        if (sub > history_.count()) {  // no entry there yet
            return knobs_.errEmptyHistoryCode != 0 ? knobs_.errEmptyHistoryCode : abort_code::kNoData;
        }
    }
    uint32_t code = objects_.read(index, sub, out);
    // A write-only abort is retried through get when odReadWriteOnly is set. With odAcceptMissing,
    // a missing entry reads as four zero bytes.
    if (code == abort_code::kReadOfWriteOnly && knobs_.odReadWriteOnly != 0) {
        code = objects_.get(index, sub, out);
    } else if (isMissing(code) && knobs_.odAcceptMissing != 0) {
        out.assign(4, 0);
        code = abort_code::kNone;
    }
    if (code != abort_code::kNone) {
        return code;
    }
    // Flips bit 0 of the first byte, e.g. 0x10 becomes 0x11; an empty reply is skipped so no byte
    // past the end is touched.
    if (knobNamesIndex(knobs_.odDeviateIndex, index) && !out.empty()) {
        out[0] ^= 0x01;
    }
    // Halving truncates: a 4-byte value becomes 2 bytes and a 1-byte value becomes empty.
    if (knobNamesIndex(knobs_.odShortRead, index)) {
        out.resize(out.size() / 2);
    }
    return code;
}

uint32_t DeviceObjects::write(uint16_t index, uint8_t sub, const uint8_t* data, size_t size)
{
    if (knobNamesIndex(knobs_.odRefuseWrite, index)) {
        return abort_code::kGeneralError;
    }
    // Sub 0 of the store and restore indices falls through to the ordinary write path.
    if ((index == kStore || index == kRestore) && sub >= 1) {
        return writeSignature(index, sub, data, size);
    }
    if (index == kHistory && sub == 0) {
        return writeHistoryCount(data, size);
    }
    // The sign of limitSide picks the abort, positive meaning too high; on zero the normal write
    // follows.
    if (knobs_.odLimitsExclusive != 0) {
        if (const int side = objects_.limitSide(index, sub, data, size); side != 0) {
            return side > 0 ? abort_code::kValueTooHigh : abort_code::kValueTooLow;
        }
    }
    const uint32_t code = objects_.write(index, sub, data, size);
    // With odAcceptReadOnly, access refusals are overridden by set, and set's result is returned
    // instead.
    if ((code == abort_code::kWriteOfReadOnly || code == abort_code::kUnsupportedAccess) &&
        knobs_.odAcceptReadOnly != 0) {
        return objects_.set(index, sub, data, size);
    }
    // With odNoLimits, out-of-range writes are forced through set; an earlier odLimitsExclusive
    // rejection still returns first.
    if ((code == abort_code::kValueTooHigh || code == abort_code::kValueTooLow) && knobs_.odNoLimits != 0) {
        return objects_.set(index, sub, data, size);
    }
    if (isMissing(code) && knobs_.odAcceptMissing != 0) {
        return abort_code::kNone;  // acknowledged, kept nowhere
    }
    return code;
}

uint32_t DeviceObjects::writeSignature(uint16_t index, uint8_t sub, const uint8_t* data, size_t size)
{
    std::vector<uint8_t> current;
    if (const uint32_t code = objects_.get(index, sub, current); code != abort_code::kNone) {
        return code;
    }
    // The entry must exist before the length is checked, so a wrong size on a missing entry
    // reports the missing entry.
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
    // The count is left unchanged on any non-zero value.
    if (data[0] != 0) {
        return abort_code::kValueRange;  // the history can only be cleared
    }
    history_.clear();
    return abort_code::kNone;
}

}  // namespace simcn
