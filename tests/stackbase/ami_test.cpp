// Byte-order helpers: every width in both orders, fields left alone around them.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "stack/common/ami.h"

namespace
{

// One entry per field width: that width's four accessors, wrapped to take and return std::uint64_t
// so that one loop can drive every width the same way.
struct WidthAccess
{
    unsigned bits;
    void (*setBe)(void*, std::uint64_t);
    void (*setLe)(void*, std::uint64_t);
    std::uint64_t (*getBe)(const void*);
    std::uint64_t (*getLe)(const void*);
};

// Token pasting builds the accessor names, so WIDTH(24, std::uint32_t) calls ami_setUint24Be and
// its siblings. Each setter gets the value narrowed to type, and each getter's result is widened
// back to 64 bits.
#define WIDTH(bits, type)                                                          \
    WidthAccess                                                                    \
    {                                                                              \
        bits, [](void* p, std::uint64_t v) { ami_setUint##bits##Be(p, static_cast<type>(v)); }, \
            [](void* p, std::uint64_t v) { ami_setUint##bits##Le(p, static_cast<type>(v)); },   \
            [](const void* p) -> std::uint64_t { return ami_getUint##bits##Be(p); },           \
            [](const void* p) -> std::uint64_t { return ami_getUint##bits##Le(p); }             \
    }

const WidthAccess kWidths[] = {
    WIDTH(16, std::uint16_t), WIDTH(24, std::uint32_t), WIDTH(32, std::uint32_t),
    WIDTH(40, std::uint64_t), WIDTH(48, std::uint64_t), WIDTH(56, std::uint64_t),
    WIDTH(64, std::uint64_t),
};

// Fills the bytes around each field; a byte still equal to it after a set shows that position was
// not written.
constexpr std::uint8_t kGuard = 0xEE;

TEST(Ami, EveryWidthRoundTripsInBothOrdersAndWritesOnlyItsBytes)
{
    const std::uint64_t pattern = 0xF1E2D3C4B5A69788ull;
    for (const WidthAccess& w : kWidths)
    {
        const unsigned bytes = w.bits / 8;
        // Width 64 is handled apart because shifting 1ull by 64 is undefined. For 24 bits the mask
        // is 0xFFFFFF, so value becomes 0xA69788.
        const std::uint64_t value = w.bits == 64 ? pattern : pattern & ((1ull << w.bits) - 1);

        // With the field at offset 1, ten bytes leave a guard before it and, for the widest 8-byte
        // field, one more guard at index 9 after it.
        std::array<std::uint8_t, 10> be;
        be.fill(kGuard);
        w.setBe(be.data() + 1, value);
        std::array<std::uint8_t, 10> le;
        le.fill(kGuard);
        w.setLe(le.data() + 1, value);

        for (unsigned i = 0; i < bytes; ++i)
        {
            // Byte i counts from the least significant end. LE places it at index 1 + i and BE
            // mirrors it to index bytes - i, so for 16 bits 0x88 lands at le[1] and be[2].
            const auto expected = static_cast<std::uint8_t>(value >> (8 * i));
            EXPECT_EQ(le[1 + i], expected) << w.bits << " bits LE byte " << i;
            EXPECT_EQ(be[bytes - i], expected) << w.bits << " bits BE byte " << i;
        }
        EXPECT_EQ(be[0], kGuard) << w.bits;
        EXPECT_EQ(be[bytes + 1], kGuard) << w.bits;
        EXPECT_EQ(le[0], kGuard) << w.bits;
        EXPECT_EQ(le[bytes + 1], kGuard) << w.bits;

        EXPECT_EQ(w.getBe(be.data() + 1), value) << w.bits;
        EXPECT_EQ(w.getLe(le.data() + 1), value) << w.bits;
    }
}

TEST(Ami, KnownFieldsOnTheWire)
{
    const std::uint8_t etherType[] = {0x88, 0xAB};
    EXPECT_EQ(ami_getUint16Be(etherType), 0x88AB);

    std::uint8_t mac[6] = {};
    // The two halves make 0x01111E000004, and the BE setter writes its six bytes most significant
    // first.
    ami_setUint48Be(mac, (0x0111ull << 32) | 0x1E000004u);
    const std::uint8_t expectedMac[] = {0x01, 0x11, 0x1E, 0x00, 0x00, 0x04};
    EXPECT_EQ(std::memcmp(mac, expectedMac, 6), 0);

    std::uint8_t le24[] = {0x01, 0x02, 0x03, 0x55};
    EXPECT_EQ(ami_getUint24Le(le24), 0x030201u);
    ami_setUint24Le(le24, 0xFFA0B0C0u);  // only the low 24 bits are written
    const std::uint8_t expected24[] = {0xC0, 0xB0, 0xA0, 0x55};
    EXPECT_EQ(std::memcmp(le24, expected24, 4), 0);

    std::uint8_t be40[5] = {};
    ami_setUint40Be(be40, 0x99AABBCCDDull);
    EXPECT_EQ(be40[0], 0x99);  // bits 32 to 39 first
    EXPECT_EQ(ami_getUint32Be(be40 + 1), 0xAABBCCDDu);
}

TEST(Ami, TimeOfDayKeepsOnly28BitsOfMilliseconds)
{
    std::uint8_t wire[8];
    std::memset(wire, kGuard, sizeof(wire));
    // The msec input has its top four bits set, and only the low 28 reach the wire. They go out as
    // a 4-byte LE word, followed by days as a 2-byte LE word.
    tTimeOfDay in = {0xF0000001u, 0x1234};
    ami_setTimeOfDay(wire, &in);
    EXPECT_EQ(ami_getUint32Le(wire), 0x00000001u);
    EXPECT_EQ(ami_getUint16Le(wire + 4), 0x1234);
    EXPECT_EQ(wire[6], kGuard);

    ami_setUint32Le(wire, 0xFFFFFFFFu);
    tTimeOfDay out = {};
    // Reading masks the 32-bit word back to 28 bits; days still comes from the earlier write at
    // offset 4.
    ami_getTimeOfDay(wire, &out);
    EXPECT_EQ(out.msec, 0x0FFFFFFFu);
    EXPECT_EQ(out.days, 0x1234);
}

} // namespace
