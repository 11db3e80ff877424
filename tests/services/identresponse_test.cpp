// The IdentResponse test's judgement of a kept frame against the simulated
// device's description, and its reading of host names, without a network.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device/network.h"
#include "engine/eventqueue.h"
#include "result/errordescription.h"
#include "result/protocolresults.h"
#include "result/resulttypes.h"
#include "result/testerror.h"
#include "result/testresultlist.h"
#include "testcases/identresponsetest.h"
#include "tests/services/servicesfake.h"

namespace
{

using namespace Quarvel;

// The frame the simulated device sends when nothing is wrong.
std::vector<std::uint8_t> GoodFrame()
{
    // Starts from the fake's frame built with 0x06, 0xFF and 1 and fills the fields the judgement
    // reads; every case below changes bytes of this frame only.
    auto f = servicestest::ServicesFake::Frame(0x06, 0xFF, 1);
    f[17] = 0x01;
    f[20] = 0x1D;
    f[22] = 0x20;
    // Writes `value` little-endian over `width` bytes: put(28, 300, 2) stores 0x2C at 28 and 0x01
    // at 29, and put(84, 0xC0A86401, 4) stores 01 64 A8 C0 at 84 to 87.
    const auto put = [&f](std::size_t at, std::uint32_t value, int width) {
        for (int i = 0; i < width; ++i)
            f[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    put(24, 0x65, 4);
    put(28, 300, 2);
    put(30, 36, 2);
    put(32, 36, 2);
    put(34, 2000, 4);
    put(40, 0x000F0191, 4);
    put(44, 0x123, 4);
    put(48, 0x5143, 4);
    put(52, 0x10000, 4);
    put(84, 0xC0A86401, 4);
    put(88, 0xFFFFFF00, 4);
    // Copies the 13 characters only, with no terminating zero.
    std::memcpy(&f[96], "quarvel-simcn", 13);
    return f;
}

TEST(IdentResponseJudgement, FieldsAgainstTheDescription)
{
    Network network;
    ASSERT_TRUE(network.SetCNDescription(SIMCN_XDD));
    EventQueue queue;
    servicestest::ServicesFake fake;
    // Init gets the network holding the device's description, the queue and the fake; the other
    // places stay null.
    TC3_2_1T1 test({});
    test.Init(nullptr, &network, &queue, &fake, nullptr, nullptr, nullptr);

    struct Arguments
    {
        const char* key;
        const char* value;
    };
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> bytes;  // frame offset, bytes
        std::vector<std::string> ids;
        std::vector<Arguments> first;  // arguments of the first description
        std::size_t descriptions;      // of the first error
    };
    // Each case patches a fresh GoodFrame. The state case writes 0x5D where 0x1D is expected, so
    // its arguments show both in hex and in decimal (5d and 93, 1d and 29). The MTU case writes DD
    // 05, read as 0x05DD, which is 1501.
    const Case cases[] = {
        {"conformant", {}, {}, {}, 0},
        {"IP address little-endian as the profile sends it", {{84, {0x01, 0x64, 0xA8, 0xC0}}}, {}, {}, 0},
        {"state", {{20, {0x5D}}}, {"E3_2_1_T1_F2"}, {{"{0}", "stat"}, {"{3}", "5d"}, {"{1}", "93"}, {"{4}", "1d"}, {"{2}", "29"}}, 1},
        {"MTU the description also gives, out of range", {{28, {0xDD, 0x05}}}, {"E3_2_1_T1_F5"}, {{"{3}", "05dd"}, {"{1}", "1501"}}, 1},
        {"features", {{24, {0x45}}}, {"E3_2_1_T1_F4"}, {{"{3}", "00000045"}, {"{4}", "00000065"}}, 1},
        {"both configuration fields: one error, two descriptions", {{68, {1}}, {72, {2}}}, {"E3_2_1_T1_F14"}, {{"{0}", "vcd"}}, 2},
        {"IP address most significant byte first", {{84, {0xC0, 0xA8, 0x64, 0x01}}, {88, {0xFF, 0xFF, 0xFF, 0x00}}},
         {"E3_2_1_T1_F16", "E3_2_1_T1_F17"}, {{"{0}", "ipa"}}, 1},
        {"host name of 32 characters, unprintable", {{96, std::vector<std::uint8_t>(32, 0x07)}}, {"E3_2_1_T1_F18"},
         {{"{5}", "\\x07\\x07\\x07\\x07\\x07\\x07\\x07\\x07\\x07\\x07\\x07\\x07\\x07\\x07\\x07\\x07\\x07\\x07\\x07\\x07\\x07\\x07\\x07\\x07\\x07\\x07\\x07\\x07\\x07\\x07\\x07\\x07"},
          {"{6}", "quarvel-simcn"}},
         1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto frame = GoodFrame();
        // Overwrites the frame in place at each offset; each offset plus its byte count must stay
        // inside the frame.
        for (const auto& [at, bytes] : c.bytes)
            std::copy(bytes.begin(), bytes.end(), frame.begin() + at);
        // The frame is kept in TestCaseBase's static store, where the judgement finds it; it is
        // cleared only once, after the loop.
        TestCaseBase::KeepIdentFrame(reinterpret_cast<tPlkFrame*>(frame.data()));
        auto result = TestResultList::CreateTestResult(RESULT_TYPE_IDENT_RESPONSE_CHECK, "Testcase_3_2_1_T1", "");
        // The judgement returns true exactly for the cases that expect no error id.
        EXPECT_EQ(test.JudgeIdentResponse(*result), c.ids.empty());
        std::vector<std::string> ids;
        for (const auto& error : result->errors)
            ids.push_back(error->id);
        EXPECT_EQ(ids, c.ids);
        auto* ident = dynamic_cast<IdentResponseCheckResult*>(result.get());
        ASSERT_NE(ident, nullptr);
        // Only a failing judgement is checked for the records it keeps.
        if (c.ids.empty())
            continue;
        EXPECT_EQ(ident->receivedResponse.nmtStatus, frame[20]) << "the received record is kept with the errors";
        // The expected record comes from the description: state 0x1D and MTU 300, the same values
        // GoodFrame carries.
        EXPECT_EQ(ident->expectedResponse.nmtStatus, 0x1D);
        EXPECT_EQ(ident->expectedResponse.mtu, 300);
        EXPECT_EQ(result->errors[0]->descriptions.size(), c.descriptions);
        // Each value must appear in the first description's text or details; the key is only named
        // in the failure message.
        for (const Arguments& a : c.first)
            EXPECT_NE((result->errors[0]->descriptions[0]->GetDescription() + result->errors[0]->descriptions[0]->GetDetails())
                          .find(a.value),
                      std::string::npos)
                << a.key << " " << a.value << " in " << result->errors[0]->descriptions[0]->GetDetails();
    }
    // Clears the kept frame so that later tests do not judge this one.
    TestCaseBase::ClearIdentFrame();
}

TEST(IdentResponseJudgement, HostNameForm)
{
    struct Case
    {
        const char* text;
        bool parsed;
        std::int32_t node, vendor;
    };
    const Case cases[] = {
        {"1-0000007B", true, 1, 0x7B},  // octal reading stops at B, base 16 covers it
        {"2-123", true, 2, 123},
        {"0x10-0x20", true, 16, 32},
        {"1-12XY", false, 0, 0},
        {"abc-1", false, 0, 0},
        {"1_5", false, 0, 0},
        {"1-99999999999", true, 1, INT32_MAX},  // a 32-bit long saturates
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Both outputs start at -7 so that a failed parse is seen to leave them untouched.
        std::int32_t node = -7, vendor = -7;
        // As the cases show, the node id is read before the hyphen and the vendor id after it, and
        // trailing characters such as XY, or an underscore in place of the hyphen, make the parse
        // fail.
        EXPECT_EQ(TC3_2_1T1::GetNodeIDandVendorIDfromHostname(c.text, std::strlen(c.text), node, vendor), c.parsed);
        EXPECT_EQ(node, c.parsed ? c.node : -7);
        EXPECT_EQ(vendor, c.parsed ? c.vendor : -7);
    }
}

} // namespace
