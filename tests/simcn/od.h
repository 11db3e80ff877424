// Object dictionary of the simulated node, built from its device description.
//
// Each entry keeps its data type, access type, limits, the default from the
// description and its current value as wire bytes (little-endian numbers,
// strings without terminator). SDO access goes through the checks of
// ObjectAccess (existence, access type, size, limits); the node itself uses
// get/set and the typed helpers. Resets copy defaults or stored values back
// over an index range.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/simcn/object_access.h"
#include "tests/simcn/xdd.h"

namespace simcn {

enum class OdAccess : uint8_t { Const, ReadOnly, ReadWrite, WriteOnly };

struct OdEntry {
    uint16_t index = 0;
    uint8_t sub = 0;
    std::string name;
    uint16_t dataType = 0;
    OdAccess access = OdAccess::ReadOnly;
    size_t fixedSize = 0;  // 0: variable size (strings, domains)
    bool isSigned = false;
    bool numeric = false;  // integer type whose limits are checked
    std::optional<int64_t> lowSigned, highSigned;
    std::optional<uint64_t> lowUnsigned, highUnsigned;
    std::vector<uint8_t> defaultValue;
    std::vector<uint8_t> value;
};

// Wire bytes of every entry, keyed by (index << 8) | sub.
using OdValues = std::map<uint32_t, std::vector<uint8_t>>;
inline uint32_t odKey(uint16_t index, uint8_t sub) { return (static_cast<uint32_t>(index) << 8) | sub; }

class ObjectDictionary : public ObjectAccess {
public:
    static constexpr size_t kMaxVariableSize = 4096;

    // Builds the dictionary; returns an error text (empty on success).
    std::string load(const std::vector<XddEntry>& entries);
    std::string loadFile(const std::string& xddPath);

    uint32_t read(uint16_t index, uint8_t sub, std::vector<uint8_t>& out) override;
    uint32_t write(uint16_t index, uint8_t sub, const uint8_t* data, size_t size) override;
    uint32_t get(uint16_t index, uint8_t sub, std::vector<uint8_t>& out) override;
    uint32_t set(uint16_t index, uint8_t sub, const uint8_t* data, size_t size) override;
    uint32_t getDefault(uint16_t index, uint8_t sub, std::vector<uint8_t>& out) override;
    std::vector<ObjectKey> entries() override;
    int limitSide(uint16_t index, uint8_t sub, const uint8_t* data, size_t size) override;

    const OdEntry* find(uint16_t index, uint8_t sub) const;
    // Current value as an unsigned number (0 when missing or not numeric).
    uint64_t number(uint16_t index, uint8_t sub) const;
    // Current value as text (strings), empty when missing.
    std::string text(uint16_t index, uint8_t sub) const;
    void setNumber(uint16_t index, uint8_t sub, uint64_t value);

    // Every entry with index in [first, last] takes its value from `stored`
    // when it holds one, else its default; keys in `keep` are left alone.
    void restore(uint16_t first, uint16_t last, const OdValues* stored, const std::vector<uint32_t>& keep = {});
    OdValues values() const;

private:
    OdEntry* lookup(uint16_t index, uint8_t sub, uint32_t& abort);
    std::map<uint32_t, OdEntry> entries_;
};

}  // namespace simcn
