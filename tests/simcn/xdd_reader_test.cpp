// The tester's own XDD reader takes the simulator's description, and what
// it reads agrees with the simulator's object dictionary: the tests judge
// the node against exactly these texts.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "device/xddlookup.h"
#include "device/xddreader.h"
#include "tests/simcn/od.h"

namespace simcn {
namespace {

// A file that cannot be opened gives an empty string, which the tests then reject.
std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Checks the raw file text against the exact forms that the tester's text look-ups expect,
// independent of any parser.
TEST(SimcnXdd, IsWrittenAsTheTesterLooksItUp) {
    std::string text = readText(SIMCN_XDD);
    ASSERT_FALSE(text.empty());
    std::smatch m;
    std::regex index(R"re(<Object index="([^"]*)")re");
    int objects = 0;
    // Counts the objects while checking that each index is four uppercase hex digits.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), index); it != std::sregex_iterator(); ++it, ++objects)
        EXPECT_TRUE(std::regex_match((*it)[1].str(), std::regex("[0-9A-F]{4}"))) << (*it)[1];
    EXPECT_GT(objects, 20);
    std::regex sub(R"re(subIndex="([^"]*)")re");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), sub); it != std::sregex_iterator(); ++it)
        EXPECT_TRUE(std::regex_match((*it)[1].str(), std::regex("[0-9A-F]{2}"))) << (*it)[1];
    // Decimal texts without leading zeros (they would read as octal).
    std::regex decimal(R"re((defaultValue|lowLimit|highLimit)="(0[0-9]+)")re");
    EXPECT_FALSE(std::regex_search(text, m, decimal)) << m.str();
    // These texts must appear exactly as written, including the attribute order of the 1F9A entry.
    for (const char* needle : {"SDOServer=\"true\"", "NMTCycleTimeMin=\"", "NMTCycleTimeMax=\"",
                               "index=\"1F9A\" name=\"NMT_HostName_VSTR\" objectType=\"7\" dataType=\"0009\""})
        EXPECT_NE(text.find(needle), std::string::npos) << needle;
    // Object 1012 must not be declared anywhere in the file.
    EXPECT_EQ(text.find("index=\"1012\""), std::string::npos);
}


// The tester's reader and the simulator's dictionary load the same file and must agree on every
// entry.
TEST(SimcnXddReader, TesterReadsWhatTheNodeAnswers) {
    Quarvel::NodeDescription description;
    ASSERT_TRUE(Quarvel::ReadDescription(description, SIMCN_XDD));
    ObjectDictionary od;
    ASSERT_EQ(od.loadFile(SIMCN_XDD), "");

    const auto& general = description.deviceDescription.networkManagement.generalFeatureValues;
    EXPECT_EQ(general.count("SDOServer") ? general.at("SDOServer") : "", "true");
    EXPECT_TRUE(general.count("NMTCycleTimeMin") && general.count("NMTCycleTimeMax"));
    // The cycle time limits of 0x1006 in the dictionary must match the general feature texts.
    EXPECT_EQ(std::to_string(od.find(0x1006, 0)->lowUnsigned.value()), general.at("NMTCycleTimeMin"));
    EXPECT_EQ(std::to_string(od.find(0x1006, 0)->highUnsigned.value()), general.at("NMTCycleTimeMax"));
    EXPECT_EQ(description.deviceDescription.profileBodyDevice.vendorID, "0x00000123");

    size_t entries = 0;
    for (const auto& object : description.deviceDescription.applicationLayer.objects) {
        // Each object listed by the tester must exist in the dictionary with the same numeric data
        // type and a non-empty access text.
        auto check = [&](uint8_t sub, const std::string& dataType, const std::string& access) {
            SCOPED_TRACE(object.indexText + "/" + std::to_string(sub));
            const OdEntry* e = od.find(object.index, sub);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(Quarvel::ParseHexNumber(dataType).value_or(0), e->dataType);
            EXPECT_FALSE(access.empty());
            ++entries;
        };
        if (object.subObjects.empty())
            check(0, object.dataType, object.accessType);
        for (const auto& sub : object.subObjects)
            check(sub.subIndex, sub.dataType, sub.accessType);
    }
    // With every listed entry found, equal counts leave the dictionary no entry that the tester
    // does not list, unless the tester lists one twice.
    EXPECT_EQ(entries, od.entries().size());

    // The look-ups the tests make by text find what the node answers with.
    struct Lookup {
        const char* index;
        const char* sub;  // "" for a plain object
        uint16_t i;
        uint8_t s;
    };
    // Each look-up gives the index and sub-index as text, as the tests write them, next to the
    // numbers the node answers to.
    const Lookup lookups[] = {{"1F82", "", 0x1F82, 0}, {"1F83", "", 0x1F83, 0}, {"1F98", "03", 0x1F98, 3},
                              {"1F98", "04", 0x1F98, 4}, {"1F98", "05", 0x1F98, 5}, {"1F98", "08", 0x1F98, 8},
                              {"1000", "", 0x1000, 0},   {"1018", "01", 0x1018, 1}, {"1018", "02", 0x1018, 2},
                              {"1018", "03", 0x1018, 3}, {"1800", "02", 0x1800, 2}, {"1F9A", "", 0x1F9A, 0}};
    for (const auto& l : lookups) {
        SCOPED_TRACE(std::string(l.index) + "/" + l.sub);
        const auto* object = Quarvel::FindObject(description.deviceDescription.applicationLayer.objects, l.index);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->indexText, l.index) << "written as the tests look it up";
        std::string text = object->defaultValue;
        // A non-empty sub text selects a sub-object, whose default replaces the object's own.
        if (*l.sub != 0) {
            const auto* sub = Quarvel::FindSubObject(*object, l.sub);
            ASSERT_NE(sub, nullptr);
            EXPECT_EQ(sub->subIndexText, l.sub);
            text = sub->defaultValue;
        }
        // 1F9A holds a string, so it is compared as text, not as a number.
        if (l.i == 0x1F9A) {
            EXPECT_EQ(text, od.text(0x1F9A, 0));
            continue;
        }
        // Hexadecimal when the text holds an "x", else decimal.
        uint64_t value = text.find_first_of("xX") != std::string::npos ? std::stoull(text, nullptr, 16)
                                                                        : std::stoull(text, nullptr, 10);
        // For example, "0x1F" reads as 31 and "100" as 100; the result must equal the number the
        // node answers with.
        EXPECT_EQ(value, od.number(l.i, l.s));
    }
}

}  // namespace
}  // namespace simcn
