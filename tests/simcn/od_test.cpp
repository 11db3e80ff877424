// The simulated node's object dictionary, its description and its store.
#include <gtest/gtest.h>


#include "tests/simcn/od.h"

namespace simcn {
namespace {

// Each test gets a fresh fixture, so every case starts from the description's defaults rather than
// from values an earlier test wrote.
class SimcnOd : public ::testing::Test {
protected:
    // SIMCN_XDD names the node's description file. An empty returned text means the load
    // succeeded, and a failure stops the test before any case runs.
    void SetUp() override { ASSERT_EQ(od.loadFile(SIMCN_XDD), ""); }
    ObjectDictionary od;
};

TEST_F(SimcnOd, SdoAccessChecksExistenceAccessSizeAndLimits) {
    // One SDO request: isWrite picks write() over read(), data holds the wire bytes to write, and
    // abort is the expected code, 0 when the request must succeed.
    struct Case {
        const char* what;
        bool isWrite;
        uint16_t index;
        uint8_t sub;
        std::vector<uint8_t> data;
        uint32_t abort;
    };
    // Numbers are little-endian: {0x40, 0x9C, 0, 0} is 40000, {0xA1, 0x86, 1, 0} is 100001 and
    // {0xE7, 3, 0, 0} is 999. For 0x2001/3, 4096 and 16 are accepted while 4097 and 15 abort, so
    // limits are inclusive.
    const Case cases[] = {
        {"read device type", false, 0x1000, 0, {}, 0},
        {"read missing object", false, 0x1012, 0, {}, abort_code::kObjectMissing},
        {"read missing sub-index", false, 0x1000, 0x42, {}, abort_code::kSubIndexMissing},
        {"read missing sub-index of a record", false, 0x1018, 5, {}, abort_code::kSubIndexMissing},
        {"read write-only", false, 0x2001, 5, {}, abort_code::kReadOfWriteOnly},
        {"write read-only", true, 0x1000, 0, {1, 2, 3, 4}, abort_code::kWriteOfReadOnly},
        {"write const", true, 0x2001, 6, {1}, abort_code::kWriteOfReadOnly},
        {"write missing object", true, 0x1012, 0, {1, 2, 3, 4}, abort_code::kObjectMissing},
        {"write missing sub-index", true, 0x1000, 0x42, {1, 2, 3, 4}, abort_code::kSubIndexMissing},
        {"write cycle length", true, 0x1006, 0, {0x40, 0x9C, 0, 0}, 0},
        {"write cycle length, short", true, 0x1006, 0, {0x40, 0x9C}, abort_code::kLengthMismatch},
        {"write cycle length, long", true, 0x1006, 0, {0x40, 0x9C, 0, 0, 0}, abort_code::kLengthMismatch},
        {"write cycle length above its limit", true, 0x1006, 0, {0xA1, 0x86, 1, 0}, abort_code::kValueTooHigh},
        {"write cycle length below its limit", true, 0x1006, 0, {0xE7, 3, 0, 0}, abort_code::kValueTooLow},
        {"write high limit", true, 0x2001, 3, {0, 0x10, 0, 0}, 0},
        {"write low limit", true, 0x2001, 3, {0x10, 0, 0, 0}, 0},
        {"write above high limit", true, 0x2001, 3, {1, 0x10, 0, 0}, abort_code::kValueTooHigh},
        {"write below low limit", true, 0x2001, 3, {0x0F, 0, 0, 0}, abort_code::kValueTooLow},
        {"write write-only", true, 0x2001, 5, {1, 2, 3, 4}, 0},
        {"write 2000-byte domain", true, 0x2000, 0, std::vector<uint8_t>(2000, 0x5A), 0},
        {"write oversized domain", true, 0x2000, 0, std::vector<uint8_t>(ObjectDictionary::kMaxVariableSize + 1),
         abort_code::kLengthTooHigh},
        {"write host name", true, 0x1F9A, 0, {'h', 'o', 's', 't'}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> out;
        // Reads are checked only by their code; data is compared only through the read-back of
        // successful writes below.
        uint32_t abort = c.isWrite ? od.write(c.index, c.sub, c.data.data(), c.data.size())
                                   : od.read(c.index, c.sub, out);
        EXPECT_EQ(abort, c.abort);
        // Object 0x2001 holds the write-only sub-index 5, whose read-back would abort, so the
        // whole object is left out of the check.
        if (c.isWrite && c.abort == 0 && c.index != 0x2001) {
            ASSERT_EQ(od.read(c.index, c.sub, out), 0u);
            EXPECT_EQ(out, c.data) << "reads back what was written";
        }
    }
}

TEST_F(SimcnOd, DefaultsComeFromTheDescription) {
    struct Case {
        uint16_t index;
        uint8_t sub;
        std::vector<uint8_t> wire;
    };
    // Each entry is read twice: get() must still hold the default because nothing was written, and
    // getDefault() must give the same bytes. Strings carry no terminator, and 0x1003/1 defaults to
    // no bytes at all.
    const Case cases[] = {
        {0x1000, 0, {0x91, 0x01, 0x0F, 0x00}},
        {0x1006, 0, {0x40, 0x9C, 0x00, 0x00}},
        {0x1018, 1, {0x23, 0x01, 0x00, 0x00}},
        {0x1010, 1, {0x01, 0x00, 0x00, 0x00}},
        {0x1011, 1, {0x01, 0x00, 0x00, 0x00}},
        {0x1C0B, 3, {0x0F, 0x00, 0x00, 0x00}},
        {0x1E40, 2, {0x01, 0x64, 0xA8, 0xC0}},
        {0x1F83, 0, {0x20}},
        {0x1F98, 8, {0x2C, 0x01}},
        {0x1F93, 2, {0x01}},
        {0x1008, 0, {'Q', 'u', 'a', 'r', 'v', 'e', 'l', ' ', 'S', 'i', 'm', 'C', 'N'}},
        {0x1003, 1, {}},
        {0x2000, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
        {0x2001, 4, {0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.index << "/" << int(c.sub));
        std::vector<uint8_t> value, def;
        ASSERT_EQ(od.get(c.index, c.sub, value), 0u);
        ASSERT_EQ(od.getDefault(c.index, c.sub, def), 0u);
        EXPECT_EQ(value, c.wire);
        EXPECT_EQ(def, c.wire);
    }
}

TEST_F(SimcnOd, InternalAccessSkipsAccessChecksAndResetsRestore) {
    const uint8_t two[4] = {2, 0, 0, 0};
    // set() skips the read-only check that write() applies, but it still aborts for an object the
    // dictionary lacks.
    EXPECT_EQ(od.set(0x1C0B, 2, two, 4), 0u) << "ro counter set by the node itself";
    EXPECT_EQ(od.number(0x1C0B, 2), 2u);
    EXPECT_EQ(od.set(0x1012, 0, two, 4), abort_code::kObjectMissing);
    OdValues stored = {{odKey(0x1C0B, 3), {7, 0, 0, 0}}};
    // Restore over the communication range: the kept key stays at 2, and the stored key takes 7
    // instead of its default 15.
    od.restore(0x1000, 0x1FFF, &stored, {odKey(0x1C0B, 2)});
    EXPECT_EQ(od.number(0x1C0B, 2), 2u) << "kept";
    EXPECT_EQ(od.number(0x1C0B, 3), 7u) << "stored";
    // With no stored values and no keep list, both fall back to their defaults: 0 for sub-index 2
    // and 15 for sub-index 3.
    od.restore(0x1000, 0x1FFF, nullptr);
    EXPECT_EQ(od.number(0x1C0B, 2), 0u);
    EXPECT_EQ(od.number(0x1C0B, 3), 15u);
}

TEST_F(SimcnOd, EntriesMarkWritableOnes) {
    auto all = od.entries();
    ASSERT_FALSE(all.empty());
    // entries() must come sorted by the same (index << 8) | sub key that the dictionary's map
    // uses.
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](const ObjectKey& a, const ObjectKey& b) {
        return odKey(a.index, a.sub) < odKey(b.index, b.sub);
    }));
    // Linear search; a key missing from the list is a test failure and counts as not writable.
    auto writable = [&](uint16_t index, uint8_t sub) {
        for (const auto& k : all)
            if (k.index == index && k.sub == sub)
                return k.writable;
        ADD_FAILURE() << "no entry " << index;
        return false;
    };
    // Read-write and write-only entries count as writable; read-only 0x1000/0 and const 0x2001/6
    // do not.
    EXPECT_TRUE(writable(0x1006, 0));
    EXPECT_TRUE(writable(0x2001, 5));
    EXPECT_FALSE(writable(0x1000, 0));
    EXPECT_FALSE(writable(0x2001, 6));
}

// Which side of its limits a value lies on: the fault knob that refuses
// limit values needs it, for unsigned and signed entries alike.
TEST(SimcnOdLimits, LimitSideNamesOnlyExactLimitsOfWritableNumbers) {
    // Top-level objects without sub-objects, each read at sub-index 0: a signed two-byte entry
    // limited to -5 and 300, an unsigned two-byte read-write one limited to 2 and 0x200, the same
    // read-only, and a write-only one with a high limit only.
    const std::string text =
        "<ISO15745ProfileContainer><ISO15745Profile><ProfileBody "
        "xsi:type=\"ProfileBody_CommunicationNetwork_Powerlink\"><ApplicationLayers><ObjectList>"
        R"(<Object index="2100" dataType="0003" accessType="rw" defaultValue="0" lowLimit="-5" highLimit="300"/>)"
        R"(<Object index="2101" dataType="0006" accessType="rw" defaultValue="7" lowLimit="2" highLimit="0x200"/>)"
        R"(<Object index="2102" dataType="0006" accessType="ro" defaultValue="7" lowLimit="2" highLimit="9"/>)"
        R"(<Object index="2103" dataType="0006" accessType="wo" defaultValue="7" highLimit="9"/>)"
        "</ObjectList></ApplicationLayers></ProfileBody></ISO15745Profile></ISO15745ProfileContainer>";
    std::vector<XddEntry> entries;
    ASSERT_EQ(readXddObjectsFromText(text, entries), "");
    ObjectDictionary od;
    ASSERT_EQ(od.load(entries), "");
    struct Case {
        uint16_t index;
        std::vector<uint8_t> value;
        int side;
    };
    // -1 marks exactly the low limit and 1 exactly the high one. The value -4, the value 3, a
    // one-byte value, read-only 0x2102 at its limit, 0x2103 at 0 without a low limit, and absent
    // 0x2104 all give 0.
    const Case cases[] = {
        {0x2100, {0xFB, 0xFF}, -1}, {0x2100, {0x2C, 0x01}, 1}, {0x2100, {0xFC, 0xFF}, 0}, {0x2100, {0, 0}, 0},
        {0x2101, {2, 0}, -1},       {0x2101, {0, 2}, 1},       {0x2101, {3, 0}, 0},       {0x2101, {2}, 0},
        {0x2102, {2, 0}, 0},        {0x2103, {9, 0}, 1},       {0x2103, {0, 0}, 0},       {0x2104, {2, 0}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(od.limitSide(c.index, 0, c.value.data(), c.value.size()), c.side)
            << std::hex << c.index << " " << c.value.size();
}

TEST(SimcnXdd, BadDescriptionsGiveErrors) {
    auto wrap = [](const std::string& object) {
        return "<ISO15745ProfileContainer><ISO15745Profile><ProfileBody "
               "xsi:type=\"ProfileBody_CommunicationNetwork_Powerlink\"><ApplicationLayers><ObjectList>" +
               object + "</ObjectList></ApplicationLayers></ProfileBody></ISO15745Profile></ISO15745ProfileContainer>";
    };
    struct Case {
        std::string text;
        const char* error;  // part of the message; empty: loads
    };
    // The first case is a valid object, showing that the wrapper itself loads. Each other case
    // breaks one thing: a five-digit index, an index with a trailing letter, sub-index 0x07, an
    // unknown data type code, access type cond, defaults 256 and 0x1FF (both above 255), a
    // non-numeric limit, a repeated index, unclosed XML and a wrong root element.
    const Case cases[] = {
        {wrap(R"(<Object index="1006" objectType="7" dataType="0007" accessType="rw" defaultValue="40000"/>)"), ""},
        {wrap(R"(<Object index="10000" objectType="7" dataType="0007" accessType="rw"/>)"), "bad object index"},
        {wrap(R"(<Object index="1000h" objectType="7" dataType="0007" accessType="rw"/>)"), "bad object index"},
        {wrap(R"(<Object index="1000"><SubObject subIndex="0x07" dataType="0005" accessType="ro"/></Object>)"),
         "bad sub-index"},
        {wrap(R"(<Object index="1000" dataType="0099" accessType="ro"/>)"), "unsupported data type"},
        {wrap(R"(<Object index="1000" dataType="0007" accessType="cond"/>)"), "unsupported access type"},
        {wrap(R"(<Object index="1000" dataType="0005" accessType="ro" defaultValue="256"/>)"), "bad default"},
        {wrap(R"(<Object index="1000" dataType="0005" accessType="ro" defaultValue="0x1FF"/>)"), "bad default"},
        {wrap(R"(<Object index="1000" dataType="0005" accessType="ro" highLimit="abc"/>)"), "bad limit"},
        {wrap(R"(<Object index="1000" dataType="0007" accessType="ro"/><Object index="1000" dataType="0007" accessType="ro"/>)"),
         "described twice"},
        {"<ISO15745ProfileContainer><unclosed>", "not well-formed"},
        {"<Other/>", "no ISO15745ProfileContainer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<XddEntry> entries;
        // load() runs only when parsing succeeded, so the expected text may come from either
        // stage.
        std::string error = readXddObjectsFromText(c.text, entries);
        ObjectDictionary od;
        if (error.empty())
            error = od.load(entries);
        if (*c.error == 0)
            EXPECT_EQ(error, "");
        else
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace simcn
