// A small concise configuration for node 1 as the tests' MN uses it.
#pragma once

#include <cstdint>
#include <vector>

namespace ctrlutest
{

class CdcBuilder
{
public:
    CdcBuilder& add(std::uint16_t index, std::uint8_t subIndex, std::uint64_t value, unsigned size)
    {
        ++count_;
        put(index, 2);
        put(subIndex, 1);
        put(size, 4);
        put(value, size);
        return *this;
    }
    std::vector<std::uint8_t> bytes() const
    {
        std::vector<std::uint8_t> out;
        for (unsigned i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(count_ >> (8 * i)));
        out.insert(out.end(), entries_.begin(), entries_.end());
        return out;
    }

private:
    void put(std::uint64_t value, unsigned size)
    {
        for (unsigned i = 0; i < size; ++i)
            entries_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    std::uint32_t count_ = 0;
    std::vector<std::uint8_t> entries_;
};

// Node 1 is an isochronous CN with generous limits; SoAs of the reduced
// cycle every 20 ms leave a user-space device time to answer.
inline std::vector<std::uint8_t> node1Cdc()
{
    return CdcBuilder()
        .add(0x1F81, 1, 0x00000003, 4)
        .add(0x1F8B, 1, 36, 2)
        .add(0x1F8D, 1, 36, 2)
        .add(0x1F92, 1, 4000000, 4)
        .add(0x1F8A, 2, 20000000, 4)
        .bytes();
}

} // namespace ctrlutest
