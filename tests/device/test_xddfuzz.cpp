// Mutated descriptions must give true or false, never a crash, a hang or a
// memory error (this binary runs under AddressSanitizer).
#include "device/objectdictionary.h"
#include "device/xddmodel.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>

using namespace Quarvel;

namespace {

std::string Load(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Mutate(std::string text, std::mt19937& rng)
{
    static const std::string interesting = "<>\"'/=&;-x0F \n\x00\xff";
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && !text.empty(); ++e) {
        const std::size_t pos = rng() % text.size();
        const std::size_t len = 1 + rng() % 40;
        switch (rng() % 5) {
        case 0: // replace one byte
            text[pos] = interesting[rng() % interesting.size()];
            break;
        case 1: // random byte
            text[pos] = static_cast<char>(rng() % 256);
            break;
        case 2: // delete a span
            text.erase(pos, len);
            break;
        case 3: // duplicate a span
            text.insert(pos, text.substr(pos, len));
            break;
        default: // cut the file short
            text.resize(pos);
            break;
        }
    }
    return text;
}

} // namespace

TEST(XddFuzz, MutatedDescriptionsNeverCrash)
{
    const std::string seeds[] = {
        Load(std::string(QUARVEL_DEVICE_FIXTURES) + "/base.xdd"),
        Load(std::string(QUARVEL_DEVICE_FIXTURES) + "/broken/range_without_baseindex.xdd"),
    };
    const std::string path = ScratchDir() + "fuzz.xdd";
    std::mt19937 rng(20261214);
    int accepted = 0;
    for (int round = 0; round < 600; ++round) {
        const std::string& seed = seeds[round % 2];
        std::ofstream(path, std::ios::binary | std::ios::trunc) << Mutate(seed, rng);
        NodeDescription node;
        accepted += ReadDescription(node, path) ? 1 : 0;
        ObjectDictionary::GenerateObjectDictionary(path);
    }
    ObjectDictionary::ResetForTesting();
    // Some mutations only touch texts; the run must have seen both outcomes.
    EXPECT_GT(accepted, 0);
    EXPECT_LT(accepted, 600);
}
