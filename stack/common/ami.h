// Byte-order access to unaligned fields of frames, objects and shared records.
//
// Every multi-byte POWERLINK field goes through these helpers: setters write
// exactly width/8 bytes, getters return the value zero-extended. "Be" is the
// network order (most significant byte first, EtherType and MAC addresses),
// "Le" the POWERLINK field order. No helper checks its pointer.
#pragma once

#include <cstdint>

namespace ami_detail
{
// Writes the value most significant byte first: byte i takes the bits from 8*(bytes-1-i) upward,
// so 0x1234 with bytes 2 gives 0x12, 0x34. Bits above the lowest bytes*8 are dropped, and bytes 0
// writes nothing.
inline void setBe(void* pAddr, std::uint64_t val, unsigned bytes)
{
    auto* p = static_cast<std::uint8_t*>(pAddr);
    for (unsigned i = 0; i < bytes; ++i)
        p[i] = static_cast<std::uint8_t>(val >> (8 * (bytes - 1 - i)));
}

// Byte i takes bits 8*i to 8*i+7, so 0x1234 with bytes 2 gives 0x34, 0x12. As in setBe, only the
// lowest bytes*8 bits reach memory.
inline void setLe(void* pAddr, std::uint64_t val, unsigned bytes)
{
    auto* p = static_cast<std::uint8_t*>(pAddr);
    for (unsigned i = 0; i < bytes; ++i)
        p[i] = static_cast<std::uint8_t>(val >> (8 * i));
}

// Each step shifts what was read one byte up and puts the next byte below it, so the first byte
// ends on top: 0x12, 0x34 reads as 0x1234. Starting from zero leaves every bit above bytes*8
// clear.
inline std::uint64_t getBe(const void* pAddr, unsigned bytes)
{
    const auto* p = static_cast<const std::uint8_t*>(pAddr);
    std::uint64_t val = 0;
    for (unsigned i = 0; i < bytes; ++i)
        val = (val << 8) | p[i];
    return val;
}

// Walks from the last byte down to the first. The test i-- > 0 runs i from bytes-1 to 0 and stops
// before the unsigned counter wraps. So 0x34, 0x12 reads as 0x1234, and bytes 0 returns 0.
inline std::uint64_t getLe(const void* pAddr, unsigned bytes)
{
    const auto* p = static_cast<const std::uint8_t*>(pAddr);
    std::uint64_t val = 0;
    for (unsigned i = bytes; i-- > 0;)
        val = (val << 8) | p[i];
    return val;
}
} // namespace ami_detail

// The getters' narrowing casts lose nothing: two bytes read never exceed 16 bits.
inline void ami_setUint16Be(void* pAddr, std::uint16_t val) { ami_detail::setBe(pAddr, val, 2); }
inline void ami_setUint16Le(void* pAddr, std::uint16_t val) { ami_detail::setLe(pAddr, val, 2); }
inline std::uint16_t ami_getUint16Be(const void* pAddr) { return static_cast<std::uint16_t>(ami_detail::getBe(pAddr, 2)); }
inline std::uint16_t ami_getUint16Le(const void* pAddr) { return static_cast<std::uint16_t>(ami_detail::getLe(pAddr, 2)); }

// Three bytes travel in a 32-bit value. The setters drop its top byte, so 0x01ABCDEF written Le
// gives EF CD AB, and the getters leave that byte zero.
inline void ami_setUint24Be(void* pAddr, std::uint32_t val) { ami_detail::setBe(pAddr, val, 3); }
inline void ami_setUint24Le(void* pAddr, std::uint32_t val) { ami_detail::setLe(pAddr, val, 3); }
inline std::uint32_t ami_getUint24Be(const void* pAddr) { return static_cast<std::uint32_t>(ami_detail::getBe(pAddr, 3)); }
inline std::uint32_t ami_getUint24Le(const void* pAddr) { return static_cast<std::uint32_t>(ami_detail::getLe(pAddr, 3)); }

inline void ami_setUint32Be(void* pAddr, std::uint32_t val) { ami_detail::setBe(pAddr, val, 4); }
inline void ami_setUint32Le(void* pAddr, std::uint32_t val) { ami_detail::setLe(pAddr, val, 4); }
inline std::uint32_t ami_getUint32Be(const void* pAddr) { return static_cast<std::uint32_t>(ami_detail::getBe(pAddr, 4)); }
inline std::uint32_t ami_getUint32Le(const void* pAddr) { return static_cast<std::uint32_t>(ami_detail::getLe(pAddr, 4)); }

// From five bytes up the value is 64-bit and the cast is the identity.
inline void ami_setUint40Be(void* pAddr, std::uint64_t val) { ami_detail::setBe(pAddr, val, 5); }
inline void ami_setUint40Le(void* pAddr, std::uint64_t val) { ami_detail::setLe(pAddr, val, 5); }
inline std::uint64_t ami_getUint40Be(const void* pAddr) { return static_cast<std::uint64_t>(ami_detail::getBe(pAddr, 5)); }
inline std::uint64_t ami_getUint40Le(const void* pAddr) { return static_cast<std::uint64_t>(ami_detail::getLe(pAddr, 5)); }

inline void ami_setUint48Be(void* pAddr, std::uint64_t val) { ami_detail::setBe(pAddr, val, 6); }
inline void ami_setUint48Le(void* pAddr, std::uint64_t val) { ami_detail::setLe(pAddr, val, 6); }
inline std::uint64_t ami_getUint48Be(const void* pAddr) { return static_cast<std::uint64_t>(ami_detail::getBe(pAddr, 6)); }
inline std::uint64_t ami_getUint48Le(const void* pAddr) { return static_cast<std::uint64_t>(ami_detail::getLe(pAddr, 6)); }

inline void ami_setUint56Be(void* pAddr, std::uint64_t val) { ami_detail::setBe(pAddr, val, 7); }
inline void ami_setUint56Le(void* pAddr, std::uint64_t val) { ami_detail::setLe(pAddr, val, 7); }
inline std::uint64_t ami_getUint56Be(const void* pAddr) { return static_cast<std::uint64_t>(ami_detail::getBe(pAddr, 7)); }
inline std::uint64_t ami_getUint56Le(const void* pAddr) { return static_cast<std::uint64_t>(ami_detail::getLe(pAddr, 7)); }

inline void ami_setUint64Be(void* pAddr, std::uint64_t val) { ami_detail::setBe(pAddr, val, 8); }
inline void ami_setUint64Le(void* pAddr, std::uint64_t val) { ami_detail::setLe(pAddr, val, 8); }
inline std::uint64_t ami_getUint64Be(const void* pAddr) { return static_cast<std::uint64_t>(ami_detail::getBe(pAddr, 8)); }
inline std::uint64_t ami_getUint64Le(const void* pAddr) { return static_cast<std::uint64_t>(ami_detail::getLe(pAddr, 8)); }

// TIME_OF_DAY: milliseconds since midnight (28 bits used) and days since 1984.
struct tTimeOfDay
{
    // Only the lower 28 bits are written or read back, because both the setter and the getter
    // mask.
    std::uint32_t msec;
    std::uint16_t days;
};

// Keeps the lower 28 bits, so the upper 4 bits of the milliseconds field are zero on the wire and
// after a read.
constexpr std::uint32_t kTimeOfDayMsecMask = 0x0FFFFFFF;
constexpr unsigned kTimeOfDaySize = 6;   // bytes on the wire

// Writes 6 bytes: milliseconds (top 4 bits cleared), then days, little-endian.
inline void ami_setTimeOfDay(void* pAddr, const tTimeOfDay* pTimeOfDay)
{
    auto* p = static_cast<std::uint8_t*>(pAddr);
    // Masking before the write: msec 0xF0000001 goes out as 01 00 00 00, not 01 00 00 F0.
    ami_setUint32Le(p, pTimeOfDay->msec & kTimeOfDayMsecMask);
    ami_setUint16Le(p + 4, pTimeOfDay->days);
}

inline void ami_getTimeOfDay(const void* pAddr, tTimeOfDay* pTimeOfDay)
{
    const auto* p = static_cast<const std::uint8_t*>(pAddr);
    // Masks again on read, so a stored field with any of its top 4 bits set still yields an msec
    // below 0x10000000.
    pTimeOfDay->msec = ami_getUint32Le(p) & kTimeOfDayMsecMask;
    pTimeOfDay->days = ami_getUint16Le(p + 4);
}
