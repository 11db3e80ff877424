// The MN's XDD describes the MN's built-in object dictionary: every entry of
// the stack's static tables is in the XDD with the same type, access and
// default, and the XDD names nothing the MN does not have.
#include "device/xddlookup.h"
#include "device/xddmodel.h"
#include "stack/user/obdcreate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>

using namespace Quarvel;

namespace {

// The table entry that holds a sub-index: the physical entries end with the
// count or with an array entry that covers the rest.
const tObdSubEntry* FindSub(const tObdEntry& entry, std::uint32_t subIndex)
{
    for (std::uint32_t i = 0; i < entry.count; ++i) {
        const tObdSubEntry& s = entry.pSubIndex[i];
        if (s.access & kObdAccArray)
            return subIndex >= s.subIndex ? &s : nullptr;
        if (s.subIndex == subIndex)
            return &s;
    }
    return nullptr;
}

std::string AccessText(tObdAccess access)
{
    if (access & kObdAccConst)
        return "const";
    return (access & kObdAccWrite) ? "rw" : "ro";
}

// The default of a table entry as a number, or the text of a string default;
// nullopt when the entry has none.
std::optional<std::string> DefaultOf(const tObdSubEntry& s)
{
    if (!s.pDefault)
        return std::nullopt;
    if (s.type == kObdTypeVString || s.type == kObdTypeOString) {
        const auto* def = static_cast<const tObdStringDef*>(s.pDefault);
        // An XDD cannot tell an empty default from none.
        if (!def->pDefString || *static_cast<const char*>(def->pDefString) == '\0')
            return std::nullopt;
        return std::string(static_cast<const char*>(def->pDefString));
    }
    std::uint64_t value = 0;
    std::size_t size = 0;
    switch (s.type) {
    case kObdTypeBool: case kObdTypeUInt8: case kObdTypeInt8: size = 1; break;
    case kObdTypeUInt16: case kObdTypeInt16: size = 2; break;
    case kObdTypeUInt32: case kObdTypeInt32: case kObdTypeReal32: size = 4; break;
    default: size = 8; break;
    }
    std::memcpy(&value, s.pDefault, size);
    return std::to_string(value);
}

// An XDD value text as the same kind of text: numbers in decimal.
std::string Normalise(const std::string& text, tObdType type)
{
    if (type == kObdTypeVString || type == kObdTypeOString)
        return text;
    if (text == "true")
        return "1";
    if (text == "false")
        return "0";
    if (text.rfind("0x", 0) == 0)
        return std::to_string(std::stoull(text, nullptr, 16));
    return std::to_string(std::stoull(text, nullptr, 10));
}

std::string TypeText(tObdType type)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", type);
    return text;
}

// One value of the XDD (object or sub-object) against its table entry.
template <typename Record>
void ExpectSame(const Record& xdd, const tObdSubEntry& entry)
{
    EXPECT_EQ(xdd.dataType, TypeText(entry.type));
    EXPECT_EQ(xdd.accessType, AccessText(entry.access));
    const auto xddDefault = xdd.defaultValue.empty() ? std::nullopt
                                                     : std::optional(Normalise(xdd.defaultValue, entry.type));
    EXPECT_EQ(xddDefault, DefaultOf(entry));
}

} // namespace

TEST(MnDescription, MatchesTheMnObjectDictionary)
{
    NodeDescription mn;
    ASSERT_TRUE(mn.GenerateDescription(std::string(QUARVEL_DATA_DIR) + "/00000000_POWERLINK_CiA302-4_MN.xdd"));
    const auto& objects = mn.deviceDescription.applicationLayer.objects;
    tObdInitParam init{};
    ASSERT_EQ(obdcreate_initObd(&init), 0u);

    std::set<std::uint32_t> tableIndices;
    for (const tObdEntry* e = init.pGenericPart; e->index != kObdTableEnd; ++e) {
        tableIndices.insert(e->index);
        SCOPED_TRACE(testing::Message() << std::hex << "0x" << e->index);
        const Object* object = FindObject(objects, static_cast<std::uint16_t>(e->index));
        ASSERT_NE(object, nullptr) << "object missing in the MN XDD";
        if (e->count == 1 && object->subObjects.empty()) {
            ExpectSame(*object, e->pSubIndex[0]);
            continue;
        }
        EXPECT_EQ(object->subObjects.size(), e->count);
        for (std::uint32_t sub = 0; sub < e->count; ++sub) {
            SCOPED_TRACE(testing::Message() << "sub " << sub);
            const tObdSubEntry* s = FindSub(*e, sub);
            ASSERT_NE(s, nullptr) << "sub-index missing in the table";
            const _subObject* xs = FindSubObject(*object, static_cast<std::uint8_t>(sub));
            ASSERT_NE(xs, nullptr) << "sub-object missing in the MN XDD";
            ExpectSame(*xs, *s);
        }
    }
    for (const Object& o : objects)
        EXPECT_EQ(tableIndices.count(o.index), 1u) << o.indexText << " is not in the MN's dictionary";

    // The process image: each dynamic channel covers objects of the device table of its type.
    for (const _dynamicChannel& ch : mn.deviceDescription.applicationLayer.dynamicChannels) {
        SCOPED_TRACE(ch.startIndexText);
        std::uint32_t covered = 0;
        for (const tObdEntry* e = init.pDevicePart; e->index != kObdTableEnd; ++e) {
            if (e->index < ch.startIndex || e->index > ch.endIndex)
                continue;
            ++covered;
            EXPECT_EQ(ch.dataType, TypeText(FindSub(*e, 1)->type));
            EXPECT_EQ(ch.accessType, (FindSub(*e, 1)->access & kObdAccWrite) ? "readWriteOutput" : "readOnly");
        }
        EXPECT_EQ(covered, ch.endIndex - ch.startIndex + 1);
        EXPECT_EQ(ch.maxNumber, covered * 252);
    }
}
