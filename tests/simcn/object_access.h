// Object access for the simulated node's services.
//
// The SDO server, the store/restore logic and the error counters reach the
// object dictionary only through this interface, so each can be tested with
// a small fake and the dictionary itself stays in one place. Values travel
// as the bytes that go on the wire (little-endian, strings unterminated).
// Every call answers 0 or the abort code the SDO server sends for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace simcn {

// Abort codes of the SDO command layer.
namespace abort_code {
constexpr uint32_t kNone = 0;
constexpr uint32_t kSequenceTimeout = 0x05040000;
constexpr uint32_t kUnknownCommand = 0x05040001;
constexpr uint32_t kInvalidBlockSize = 0x05040002;
constexpr uint32_t kOutOfMemory = 0x05040005;
constexpr uint32_t kUnsupportedAccess = 0x06010000;
constexpr uint32_t kReadOfWriteOnly = 0x06010001;
constexpr uint32_t kWriteOfReadOnly = 0x06010002;
constexpr uint32_t kObjectMissing = 0x06020000;
constexpr uint32_t kLengthMismatch = 0x06070010;
constexpr uint32_t kLengthTooHigh = 0x06070012;
constexpr uint32_t kLengthTooLow = 0x06070013;
constexpr uint32_t kSubIndexMissing = 0x06090011;
constexpr uint32_t kValueRange = 0x06090030;
constexpr uint32_t kValueTooHigh = 0x06090031;
constexpr uint32_t kValueTooLow = 0x06090032;
constexpr uint32_t kGeneralError = 0x08000000;
constexpr uint32_t kCannotStore = 0x08000020;
constexpr uint32_t kNoData = 0x08000024;
}  // namespace abort_code

struct ObjectKey {
    uint16_t index = 0;
    uint8_t sub = 0;
    bool writable = false;  // rw or wo: a parameter that "save" keeps
};

class ObjectAccess {
public:
    virtual ~ObjectAccess() = default;

    // SDO read: the entry must exist and be readable.
    virtual uint32_t read(uint16_t index, uint8_t sub, std::vector<uint8_t>& out) = 0;
    // SDO write: the entry must exist and be writable, the size must fit its
    // type and a numeric value must lie within its limits.
    virtual uint32_t write(uint16_t index, uint8_t sub, const uint8_t* data, size_t size) = 0;

    // Device-internal access (counters, history, store): no access-type or
    // limit check, only existence.
    virtual uint32_t get(uint16_t index, uint8_t sub, std::vector<uint8_t>& out) = 0;
    virtual uint32_t set(uint16_t index, uint8_t sub, const uint8_t* data, size_t size) = 0;
    // The value the device description gives the entry.
    virtual uint32_t getDefault(uint16_t index, uint8_t sub, std::vector<uint8_t>& out) = 0;
    // Every entry that holds a value, ascending by index and sub-index.
    virtual std::vector<ObjectKey> entries() = 0;
    // For a writable numeric entry with limits: -1 when the value (wire
    // bytes) equals the low limit, +1 when it equals the high limit, else 0
    // (also for objects that know no limits).
    virtual int limitSide(uint16_t /*index*/, uint8_t /*sub*/, const uint8_t* /*data*/, size_t /*size*/)
    {
        return 0;
    }
};

}  // namespace simcn
