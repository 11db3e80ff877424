#include "device/xddvaluecheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Quarvel;

namespace {

Object MakeObject(std::uint16_t index, const char* dataType, const char* defaultValue)
{
    Object object;
    object.index = index;
    object.dataType = dataType;
    object.defaultValue = defaultValue;
    return object;
}

} // namespace

// Each value is read as its type needs; what does not fit is named with its
// object and attribute, in XDD order. Nothing else is reported.
TEST(XddValueCheck, NamesTheObjectAndAttributeOfEachValueThatIsNoValueOfItsType)
{
    struct Case
    {
        const char* dataType;
        const char* value;
        std::string warning; // empty: accepted
    };
    const Case cases[] = {
        {"0007", "forty", "Object 0x1006, attribute defaultValue: value \"forty\" is no UNSIGNED32"},
        {"0007", "0x000186A0", ""},
        {"0007", "100000", ""},
        {"0007", "$NODEID+0x600", ""},
        {"0005", "300", "Object 0x1006, attribute defaultValue: value \"300\" does not fit UNSIGNED8"},
        {"0001", "true", ""},
        {"0001", "yes", "Object 0x1006, attribute defaultValue: value \"yes\" is no BOOLEAN"},
        {"0003", "-5", ""},
        {"0008", "1.5", ""},
        {"0008", "1,5", "Object 0x1006, attribute defaultValue: value \"1,5\" is no REAL32"},
        {"0009", "forty", ""},   // a string takes any text
        {"FFFF", "forty", ""},   // a type the tester does not know
        {"", "forty", ""},       // no type at all
        {"0007", "", ""},        // no value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dataType) + " " + c.value);
        const std::vector<std::string> warnings = CheckObjectValues({MakeObject(0x1006, c.dataType, c.value)});
        EXPECT_EQ(warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
    }

    // Every attribute of objects and sub-objects, in XDD order.
    Object identity = MakeObject(0x1018, "0007", "");
    identity.lowLimit = "low";
    identity.subObjects.resize(2);
    identity.subObjects[0].subIndex = 0;
    identity.subObjects[0].dataType = "0005";
    identity.subObjects[0].defaultValue = "4";
    identity.subObjects[1].subIndex = 1;
    identity.subObjects[1].dataType = "0007";
    identity.subObjects[1].actualValue = "x";
    identity.subObjects[1].highLimit = "0x1FFFFFFFF";
    EXPECT_EQ(CheckObjectValues({MakeObject(0x1006, "0007", "forty"), identity}),
              (std::vector<std::string>{
                  "Object 0x1006, attribute defaultValue: value \"forty\" is no UNSIGNED32",
                  "Object 0x1018, attribute lowLimit: value \"low\" is no UNSIGNED32",
                  "Object 0x1018/0x01, attribute actualValue: value \"x\" is no UNSIGNED32",
                  "Object 0x1018/0x01, attribute highLimit: value \"0x1FFFFFFFF\" does not fit UNSIGNED32",
              }));
}
