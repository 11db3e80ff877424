/*
 * Checks how the network's device description turns texts into object and sub-object numbers. Hex
 * texts with or without a prefix, in either case, or with a leading space or leading zeros all
 * find the same entry. Empty, non-numeric, negative and out-of-range texts find nothing. Each
 * lookup test reads the base fixture as the CN description and runs a row table through
 * ExpectRows, using a lambda that maps what it found to its number. The last test checks that an
 * unreadable description gives false, records a read error and keeps the description read before.
 */
#include "device/network.h"
#include "device/xddlookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Quarvel;

namespace {

const std::string kFixtures = QUARVEL_DEVICE_FIXTURES;

struct Row
{
    const char* text;
    // For example, "0X1f82" expects 0x1F82 and "11000" expects -1, because it needs more than 16
    // bits.
    int expected; // number of the entry found, -1 for none
};

// `find` returns the number of what it found for a text, or -1.
template <typename Find>
void ExpectRows(const std::vector<Row>& rows, Find find)
{
    // Each failure message quotes the text, so the failing row of a table can be identified.
    for (const Row& r : rows)
        EXPECT_EQ(find(r.text), r.expected) << "\"" << r.text << "\"";
}

} // namespace

TEST(XddLookup, IndexTextsMatchByNumberWhateverTheirForm)
{
    Network network;
    ASSERT_TRUE(network.SetCNDescription(kFixtures + "/base.xdd"));
    // The fixture writes 0x1F82 as "1f82h" and 0x1006 as "0x1006".
    ExpectRows({{"1F82", 0x1F82}, {"0x1F82", 0x1F82}, {"1f82", 0x1F82}, {"0X1f82", 0x1F82}, {" 1F82", 0x1F82},
                {"1006", 0x1006}, {"0x1006", 0x1006}, {"1000", 0x1000}, {"01000", 0x1000}, {"1F83", -1},
                {"", -1}, {"zz", -1}, {"0x", -1}, {"11000", -1}, {"-1000", -1}},
               [&](const std::string& text) {
                   // Looks up the whole text the way a caller would, so padding and prefixes reach
                   // the lookup unchanged.
                   const Object* o = network.GetDictionaryObject(text);
                   // A null result becomes -1, the row value for "none found".
                   return o ? int{o->index} : -1;
               });
}

TEST(XddLookup, SubIndexTextsMatchByNumber)
{
    Network network;
    ASSERT_TRUE(network.SetCNDescription(kFixtures + "/base.xdd"));
    const Object* identity = network.GetDictionaryObject("1018");
    ASSERT_NE(identity, nullptr);
    // The fixture writes the sub-indices as "00", "1" and "0x02".
    ExpectRows({{"0", 0}, {"00", 0}, {"01", 1}, {"1", 1}, {"0x01", 1}, {"02", 2}, {"2", 2}, {"03", -1},
                {"100", -1}, {"", -1}},
               [&](const std::string& text) {
                   // identity was checked for null above, so this lambda can dereference it for
                   // every row.
                   const _subObject* s = FindSubObject(*identity, text);
                   return s ? int{s->subIndex} : -1;
               });
}

TEST(NetworkDescriptions, ReadOrRefuseWithoutThrowing)
{
    Network network;
    // A fresh Network has this name before any description is read.
    EXPECT_EQ(network.GetNetworkName(), "TestNetwork");
    EXPECT_FALSE(network.SetMNDescription(kFixtures + "/broken/not_xml.xdd"));
    EXPECT_FALSE(network.SetMNDescription(kFixtures + "/broken/does_not_exist.xdd"));
    EXPECT_FALSE(network.SetCNDescription(kFixtures + "/broken/index_out_of_range.xdd"));
    ASSERT_TRUE(network.SetCNDescription(kFixtures + "/base.xdd"));
    EXPECT_EQ(network.GetNodeVendorID(), "0x0000ABCD");
    EXPECT_EQ(network.GetDeviceProfile()->productName, "Fixture CN");
    // Five objects come from base.xdd. The MN description stays empty because only the CN
    // description was set.
    EXPECT_EQ(network.GetDictionaryObjects().size(), 5u);
    EXPECT_TRUE(network.GetMNDescription().deviceDescription.applicationLayer.objects.empty());
    // A device description that cannot be read leaves the one read before.
    EXPECT_FALSE(network.SetCNDescription(kFixtures + "/broken/not_xml.xdd"));
    // The refused read leaves an error text behind, while the profile and objects remain those of
    // base.xdd.
    EXPECT_FALSE(network.GetCNReadError().empty());
    EXPECT_EQ(network.GetDeviceProfile()->productName, "Fixture CN");
    EXPECT_EQ(network.GetDictionaryObjects().size(), 5u);
}
