// XDD value texts to object-dictionary bytes, one row per type and form.
#include "configurator/valuecodec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Quarvel::Configurator;

namespace {

using Bytes = std::vector<std::uint8_t>;

// One encoding row: data type code, XDD value text and the exact bytes expected.
struct EncodeCase
{
    std::uint16_t type;
    const char* text;
    Bytes bytes;
};

} // namespace

// Integers are written little-endian in the type's own width, including widths of 3, 5, 6 and 7
// bytes; negatives appear as two's complement, so -100000 (0xFFFE7960) gives 60 79 FE FF, and a
// hex text that fits the width is taken as a bit pattern.
TEST(ValueCodec, EncodesEveryTypeTheXddsUseLittleEndianInItsWidth)
{
    // Floats take decimal text (1.5 gives 0x3FC00000) or a hex bit pattern; 0x000A takes
    // 0x-prefixed hex bytes or raw characters; 0x000F and MAC texts keep their byte order; dotted
    // IPv4 is stored little-endian like its hex form; empty text gives no bytes for
    // variable-length types.
    const EncodeCase cases[] = {
        {0x0001, "true", {0x01}},
        {0x0001, "false", {0x00}},
        {0x0001, "1", {0x01}},
        {0x0001, "0x0", {0x00}},
        {0x0002, "-1", {0xFF}},
        {0x0002, "0x7F", {0x7F}},
        {0x0002, "0xFF", {0xFF}}, // bit pattern of -1
        {0x0003, "-2", {0xFE, 0xFF}},
        {0x0004, "-100000", {0x60, 0x79, 0xFE, 0xFF}},
        {0x0010, "0x123456", {0x56, 0x34, 0x12}},
        {0x0012, "-1", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {0x0013, "1", {0x01, 0, 0, 0, 0, 0}},
        {0x0014, "0x01020304050607", {7, 6, 5, 4, 3, 2, 1}},
        {0x0015, "-9223372036854775808", {0, 0, 0, 0, 0, 0, 0, 0x80}},
        {0x0005, "254", {0xFE}},
        {0x0005, " 0x1C ", {0x1C}},
        {0x0006, "1490", {0xD2, 0x05}},
        {0x0007, "20000", {0x20, 0x4E, 0x00, 0x00}},
        {0x0007, "0x80000003", {0x03, 0x00, 0x00, 0x80}},
        {0x0016, "0xABCDEF", {0xEF, 0xCD, 0xAB}},
        {0x0018, "0x0102030405", {5, 4, 3, 2, 1}},
        {0x0019, "0x010203040506", {6, 5, 4, 3, 2, 1}},
        {0x001A, "0x01020304050607", {7, 6, 5, 4, 3, 2, 1}},
        {0x001B, "0xFFFFFFFFFFFFFFFF", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {0x001B, "0x0000000000000000", {0, 0, 0, 0, 0, 0, 0, 0}},
        {0x0008, "1.5", {0x00, 0x00, 0xC0, 0x3F}},
        {0x0008, "-2", {0x00, 0x00, 0x00, 0xC0}},
        {0x0008, "0x3F800000", {0x00, 0x00, 0x80, 0x3F}},
        {0x0011, "1", {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {0x0009, "Quarvel SimCN", Bytes{'Q', 'u', 'a', 'r', 'v', 'e', 'l', ' ', 'S', 'i', 'm', 'C', 'N'}},
        {0x0009, "", {}},
        {0x000A, "0x0102A0", {0x01, 0x02, 0xA0}},
        {0x000A, "ab", {'a', 'b'}},
        {0x000F, "0x0102030405060708", {1, 2, 3, 4, 5, 6, 7, 8}},
        {0x000F, "", {}},
        {0x0401, "00:11:22:AA:BB:CC", {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC}},
        {0x0401, "0x001122AABBCC", {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC}},
        {0x0402, "192.168.100.1", {0x01, 0x64, 0xA8, 0xC0}},
        {0x0402, "0xC0A86401", {0x01, 0x64, 0xA8, 0xC0}},
        {0x000C, "0x0000000A0001", {0x01, 0x00, 0x0A, 0x00, 0x00, 0x00}},
        {0x000D, "1000", {0xE8, 0x03, 0, 0, 0, 0}},
        {0x0403, "1", {1, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(DataTypeName(c.type) + " \"" + c.text + "\"");
        Bytes out{0xAA}; // replaced, not appended to
        // Node ID 1 is passed in every row; no text here uses $NODEID, so it does not affect the
        // bytes.
        const Result r = EncodeValue(c.text, c.type, 1, out);
        ASSERT_TRUE(r.IsSuccessful()) << r.GetErrorMessage();
        EXPECT_EQ(out, c.bytes);
    }
}

TEST(ValueCodec, NodeIdExpressionsTakeTheNodesId)
{
    // $NODEID may appear anywhere and more than once, with spaces, in sums and differences; for
    // example 0x600-$NODEID with node 1 gives 0x5FF.
    const struct
    {
        const char* text;
        std::uint8_t nodeId;
        std::uint64_t value;
    } cases[] = {
        {"$NODEID", 1, 1},
        {"$NODEID", 240, 240},
        {"$NODEID+0x180", 1, 0x181},
        {"0x200+$NODEID", 5, 0x205},
        {" $NODEID + 0x80 ", 2, 0x82},
        {"0x600-$NODEID", 1, 0x5FF},
        {"$NODEID+$NODEID", 3, 6},
        {"0x20000000+$NODEID+0x100", 1, 0x20000101},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Bytes out;
        ASSERT_TRUE(EncodeValue(c.text, 0x0007, c.nodeId, out).IsSuccessful());
        std::uint64_t value = 0;
        // Rebuilds the number from the little-endian bytes, last byte first.
        for (std::size_t i = out.size(); i-- > 0;)
            value = (value << 8) | out[i];
        EXPECT_EQ(out.size(), 4u);
        EXPECT_EQ(value, c.value);
    }
}

TEST(ValueCodec, RefusesTextsThatAreNoValueOfTheTypeAndUnknownTypes)
{
    // Unknown types, values outside the type's range and texts that do not parse each give their
    // own ErrorCode with a non-empty message; a 32-digit decimal counts as invalid, while
    // 0x100000000 counts as out of range.
    const struct
    {
        std::uint16_t type;
        const char* text;
        ErrorCode code;
    } cases[] = {
        {0x0000, "1", ErrorCode::DATATYPE_NOT_SUPPORTED},
        {0x0017, "1", ErrorCode::DATATYPE_NOT_SUPPORTED}, // no type 0x17
        {0x0404, "1", ErrorCode::DATATYPE_NOT_SUPPORTED},
        {0xFFFF, "", ErrorCode::DATATYPE_NOT_SUPPORTED},
        {0x0005, "256", ErrorCode::VALUE_OUT_OF_RANGE},
        {0x0005, "-1", ErrorCode::VALUE_OUT_OF_RANGE},
        {0x0002, "-129", ErrorCode::VALUE_OUT_OF_RANGE},
        {0x0002, "0x100", ErrorCode::VALUE_OUT_OF_RANGE},
        {0x0007, "0x100000000", ErrorCode::VALUE_OUT_OF_RANGE},
        {0x001B, "0x10000000000000000", ErrorCode::VALUE_OUT_OF_RANGE},
        {0x0007, "", ErrorCode::VALUE_INVALID},
        {0x0007, "12abc", ErrorCode::VALUE_INVALID},
        {0x0007, "$NODE", ErrorCode::VALUE_INVALID},
        {0x0007, "1++2", ErrorCode::VALUE_INVALID},
        {0x0007, "0x", ErrorCode::VALUE_INVALID},
        {0x0007, "99999999999999999999999999999999", ErrorCode::VALUE_INVALID},
        {0x0001, "yes", ErrorCode::VALUE_INVALID},
        {0x0001, "2", ErrorCode::VALUE_INVALID},
        {0x0008, "1,5", ErrorCode::VALUE_INVALID},
        {0x0401, "00:11:22:33:44", ErrorCode::VALUE_INVALID},
        {0x0401, "00:11:22:33:44:GG", ErrorCode::VALUE_INVALID},
        {0x0402, "192.168.100", ErrorCode::VALUE_INVALID}, // neither dotted nor a number
        {0x0402, "192.168.300.1", ErrorCode::VALUE_INVALID},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(DataTypeName(c.type) + " \"" + c.text + "\"");
        Bytes out;
        const Result r = EncodeValue(c.text, c.type, 1, out);
        EXPECT_FALSE(r.IsSuccessful());
        EXPECT_EQ(r.GetErrorType(), c.code) << r.GetErrorMessage();
        EXPECT_FALSE(r.GetErrorMessage().empty());
    }
    Bytes out;
    // The numeric code behind DATATYPE_NOT_SUPPORTED is 95, the same number a network build
    // returns for an unsupported type.
    EXPECT_EQ(EncodeValue("1", 0x0000, 1, out).GetErrorCode(), 95);
}

TEST(ValueCodec, SizesAndNamesComeFromOneTable)
{
    // DataTypeSize gives 0 for the variable-length type 0x0009 and no value at all for an unknown
    // type; DataTypeName falls back to the hex code.
    EXPECT_EQ(DataTypeSize(0x0007), 4u);
    EXPECT_EQ(DataTypeSize(0x0010), 3u);
    EXPECT_EQ(DataTypeSize(0x0009), 0u);
    EXPECT_FALSE(DataTypeSize(0x0017).has_value());
    EXPECT_EQ(DataTypeName(0x001B), "UNSIGNED64");
    EXPECT_EQ(DataTypeName(0x1234), "0x1234");
}
