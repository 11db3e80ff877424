// Mutated value texts through the encoder for every type: a clear result,
// never a crash, and sizes that match the type.
#include "configurator/valuecodec.h"

#include <gtest/gtest.h>

#include <random>

using namespace Quarvel::Configurator;

TEST(ValueCodecFuzz, MutatedTextsGiveAResultAndTheTypesWidth)
{
    const std::vector<std::string> seeds = {
        "0x80000003", "$NODEID+0x180", "-129", "1.5", "192.168.100.1", "00:11:22:33:44:55", "true",
        "0x0102030405060708", "18446744073709551615", "-9223372036854775808", "", "$NODEID-$NODEID",
    };
    const std::uint16_t types[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C,
                                   0x0D, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x18, 0x19, 0x1A, 0x1B,
                                   0x401, 0x402, 0x403, 0x17, 0xFFFF};
    const std::string alphabet = "0123456789abcdefxX+-.:$NODEI \t";
    // A fixed seed makes every run try the same 3000 texts, so any failure can be reproduced.
    std::mt19937 random(15);
    for (int round = 0; round < 3000; ++round) {
        std::string text = seeds[random() % seeds.size()];
        // Makes one to four edits: insert a character the value syntax uses, delete one, or
        // overwrite one with any byte value.
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < edits; ++i) {
            const std::size_t pos = text.empty() ? 0 : random() % (text.size() + 1);
            switch (random() % 3) {
            case 0: text.insert(pos, 1, alphabet[random() % alphabet.size()]); break;
            case 1: if (pos < text.size()) text.erase(pos, 1); break;
            default: if (pos < text.size()) text[pos] = static_cast<char>(random() % 256); break;
            }
        }
        for (std::uint16_t type : types) {
            std::vector<std::uint8_t> out;
            // The node id is random too, so the $NODEID texts resolve to different values.
            const Result r = EncodeValue(text, type, static_cast<std::uint8_t>(random()), out);
            const auto size = DataTypeSize(type);
            // A type the codec has no size for must be refused with code 95, whatever the text.
            if (!size) {
                EXPECT_EQ(r.GetErrorCode(), 95);
                continue;
            }
            // A size of 0 gives no width to check the output against.
            if (r.IsSuccessful() && *size != 0) {
                EXPECT_EQ(out.size(), *size) << DataTypeName(type) << " \"" << text << "\"";
            }
            if (!r.IsSuccessful()) {
                EXPECT_FALSE(r.GetErrorMessage().empty());
            }
        }
    }
}
