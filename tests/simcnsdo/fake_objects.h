// A small object dictionary for the service tests: entries with access
// type, default, optional fixed size and unsigned limits.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "tests/simcn/object_access.h"

namespace simcntest {

enum class Access { ro, rw, wo, cnst };

// value is what read, get and write use; defaultValue is returned only by getDefault and never
// changed after add.
struct FakeEntry {
    Access access = Access::rw;
    std::vector<uint8_t> value;
    std::vector<uint8_t> defaultValue;
    size_t fixedSize = 0;  // 0: any size (strings, domains)
    std::optional<uint64_t> low;
    std::optional<uint64_t> high;
};

// Little-endian, truncated to size bytes: le(0x1234, 1) gives {0x34}; size 0 gives an empty
// vector.
inline std::vector<uint8_t> le(uint64_t v, size_t size)
{
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; ++i) {
        out[i] = static_cast<uint8_t>(v >> (8 * i));
    }
    return out;
}

// Reads at most 8 bytes, so longer values give only their first 8; empty gives 0.
inline uint64_t fromLe(const std::vector<uint8_t>& bytes)
{
    uint64_t v = 0;
    for (size_t i = 0; i < bytes.size() && i < 8; ++i) {
        v |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    }
    return v;
}

class FakeObjects : public simcn::ObjectAccess {
public:
    // A numeric entry of `size` bytes.
    void add(uint16_t index, uint8_t sub, Access access, uint64_t def, size_t size,
             std::optional<uint64_t> low = std::nullopt, std::optional<uint64_t> high = std::nullopt)
    {
        // value and default start equal; adding the same index and sub again replaces the entry.
        FakeEntry e{access, le(def, size), le(def, size), size, low, high};
        entries_[{index, sub}] = e;
    }
    // A variable-size entry (domain, string).
    void addBytes(uint16_t index, uint8_t sub, Access access, std::vector<uint8_t> def)
    {
        // fixedSize 0 makes write accept any length and skip the limits.
        FakeEntry e{access, def, def, 0, std::nullopt, std::nullopt};
        entries_[{index, sub}] = e;
    }
    // at throws std::out_of_range for an unknown entry; the reference lets tests inspect or change
    // bytes in place.
    std::vector<uint8_t>& value(uint16_t index, uint8_t sub) { return entries_.at({index, sub}).value; }
    uint64_t number(uint16_t index, uint8_t sub) { return fromLe(value(index, sub)); }
    // Ignores access and limits, so tests can set read-only entries; the width is fixedSize, so on
    // a variable-size entry it stores nothing.
    void setNumber(uint16_t index, uint8_t sub, uint64_t v)
    {
        auto& e = entries_.at({index, sub});
        e.value = le(v, e.fixedSize);
    }
    // Counts successful write calls only; set does not count.
    int writes = 0;

    // Only write-only entries are refused; read-only and constant entries read normally.
    uint32_t read(uint16_t index, uint8_t sub, std::vector<uint8_t>& out) override
    {
        const FakeEntry* e = nullptr;
        if (uint32_t code = find(index, sub, e)) {
            return code;
        }
        if (e->access == Access::wo) {
            return simcn::abort_code::kReadOfWriteOnly;
        }
        out = e->value;
        return 0;
    }
    // Checks run in order: existence, access, length, upper then lower limit; any failure leaves
    // the value unchanged. A 4-byte entry with high 0x1000 refuses 0x1001 with kValueTooHigh.
    uint32_t write(uint16_t index, uint8_t sub, const uint8_t* data, size_t size) override
    {
        const FakeEntry* found = nullptr;
        if (uint32_t code = find(index, sub, found)) {
            return code;
        }
        // Looked up again because find gives only a const pointer.
        FakeEntry& e = entries_.at({index, sub});
        if (e.access == Access::ro || e.access == Access::cnst) {
            return simcn::abort_code::kWriteOfReadOnly;
        }
        if (e.fixedSize != 0 && size != e.fixedSize) {
            return simcn::abort_code::kLengthMismatch;
        }
        std::vector<uint8_t> v(data, data + size);
        if (e.fixedSize != 0) {
            const uint64_t n = fromLe(v);
            if (e.high && n > *e.high) {
                return simcn::abort_code::kValueTooHigh;
            }
            if (e.low && n < *e.low) {
                return simcn::abort_code::kValueTooLow;
            }
        }
        e.value = v;
        ++writes;
        return 0;
    }
    uint32_t get(uint16_t index, uint8_t sub, std::vector<uint8_t>& out) override
    {
        return copyOut(index, sub, &FakeEntry::value, out);
    }
    uint32_t getDefault(uint16_t index, uint8_t sub, std::vector<uint8_t>& out) override
    {
        return copyOut(index, sub, &FakeEntry::defaultValue, out);
    }
    // Assigns raw bytes with no access, length or limit check.
    uint32_t set(uint16_t index, uint8_t sub, const uint8_t* data, size_t size) override
    {
        const FakeEntry* e = nullptr;
        if (uint32_t code = find(index, sub, e)) {
            return code;
        }
        entries_.at({index, sub}).value.assign(data, data + size);
        return 0;
    }
    // Keys come in map order, by index then sub; the flag is true for rw and wo entries.
    std::vector<simcn::ObjectKey> entries() override
    {
        std::vector<simcn::ObjectKey> keys;
        for (const auto& [key, e] : entries_) {
            keys.push_back({key.first, key.second, e.access == Access::rw || e.access == Access::wo});
        }
        return keys;
    }

    // Returns -1 when the value equals low, 1 when it equals high, else 0; when low equals high,
    // -1 wins.
    int limitSide(uint16_t index, uint8_t sub, const uint8_t* data, size_t size) override
    {
        auto it = entries_.find({index, sub});
        if (it == entries_.end() || it->second.fixedSize == 0 || size != it->second.fixedSize ||
            (it->second.access != Access::rw && it->second.access != Access::wo)) {
            return 0;
        }
        const uint64_t n = fromLe(std::vector<uint8_t>(data, data + size));
        const FakeEntry& e = it->second;
        return e.low && n == *e.low ? -1 : e.high && n == *e.high ? 1 : 0;
    }

private:
    // The member pointer picks value or defaultValue, so get and getDefault share the lookup.
    uint32_t copyOut(uint16_t index, uint8_t sub, std::vector<uint8_t> FakeEntry::*field, std::vector<uint8_t>& out)
    {
        const FakeEntry* e = nullptr;
        if (uint32_t code = find(index, sub, e)) {
            return code;
        }
        out = e->*field;
        return 0;
    }
    // An exact key wins; otherwise lower_bound at sub 0 finds the index's first entry, telling a
    // missing sub from a missing object.
    uint32_t find(uint16_t index, uint8_t sub, const FakeEntry*& out) const
    {
        auto it = entries_.find({index, sub});
        if (it != entries_.end()) {
            out = &it->second;
            return 0;
        }
        auto lower = entries_.lower_bound({index, 0});
        if (lower != entries_.end() && lower->first.first == index) {
            return simcn::abort_code::kSubIndexMissing;
        }
        return simcn::abort_code::kObjectMissing;
    }

    std::map<std::pair<uint16_t, uint8_t>, FakeEntry> entries_;
};

}  // namespace simcntest
