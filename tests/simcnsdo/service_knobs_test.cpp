// Each fault knob of the services changes exactly the SDO answers it names.
//
// Every request runs on a fresh device (objects, store, SDO connection) and
// its answer is written down as the bytes the command layer returned. A knob
// row lists the requests whose answer must differ from the sound device's,
// and what it must be; every other request must stay as the sound device
// answers it.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>

#include "tests/simcn/device_services.h"
#include "tests/simcnsdo/fake_objects.h"
#include "tests/simcnsdo/sdo_test_client.h"

using namespace simcn;
using namespace simcntest;

namespace {

// A device with the objects the rows touch; store in memory only.
class Device : public QueueTransport {
public:
    explicit Device(const std::vector<std::pair<std::string, std::string>>& knobs)
    {
        od.add(0x1000, 0, Access::ro, 0x000F0191, 4);
        od.add(0x1003, 0, Access::rw, 0, 1);
        od.addBytes(0x1003, 1, Access::ro, std::vector<uint8_t>(20, 0));
        od.add(0x1006, 0, Access::rw, 40000, 4);
        od.add(0x1010, 1, Access::rw, 1, 4);
        od.add(0x1011, 1, Access::rw, 1, 4);
        od.add(0x2001, 3, Access::rw, 0x100, 4, 0x10, 0x1000);
        od.add(0x2001, 5, Access::wo, 0x55, 4);
        od.add(0x2001, 6, Access::cnst, 7, 1);
        for (const auto& [name, value] : knobs) {
            EXPECT_EQ(services.setKnob(name, value), "") << name;
        }
        services.onReset(ResetKind::PowerOn);
    }
    void send(const SdoFrame& frame) override
    {
        const auto wire = mnSdoFrame(frame);
        for (auto& out : services.onSdoFrame(wire.data(), wire.size(), 0)) {
            queue_.push_back(out);
        }
    }
    FakeObjects od;
    DeviceServices services{od, ""};
};

std::string hex(const uint8_t* p, size_t n)
{
    std::string out;
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", p[i]);
        out += buf;
    }
    return out;
}

// One command-layer request: the command id and its payload after the
// 8-byte header.
struct Request {
    uint8_t command;
    std::vector<uint8_t> payload;
};

Request readOf(uint16_t index, uint8_t sub) { return {0x02, {uint8_t(index), uint8_t(index >> 8), sub, 0}}; }

Request writeOf(uint16_t index, uint8_t sub, std::vector<uint8_t> value)
{
    Request r{0x01, {uint8_t(index), uint8_t(index >> 8), sub, 0}};
    for (uint8_t b : value) {  // (insert() draws a false array-bounds warning from GCC 12)
        r.payload.push_back(b);
    }
    return r;
}

// "abort CODE", "data HEX" (an empty answer: "data "), or "none" when the
// command layer stays silent while the sequence layer acknowledges.
std::string answer(const std::vector<std::pair<std::string, std::string>>& knobs, const Request& request)
{
    Device device(knobs);
    SdoTestClient client(device);
    if (!client.open()) {
        return "no connection";
    }
    std::vector<uint8_t> command{0, 7, 0x00, request.command, uint8_t(request.payload.size()), 0, 0, 0};
    for (uint8_t b : request.payload) {
        command.push_back(b);
    }
    client.seen.clear();
    const auto answers = client.exchange(command);
    if (answers.empty()) {
        const bool acked = !client.seen.empty() && client.seen.back().size() == 4 &&
                           client.seen.back()[0] == (client.sendNumber << 2 | 2);
        return acked ? "none" : "not acknowledged";
    }
    const auto& a = answers.front();
    if (answers.size() != 1 || a.size() < 8 || a[1] != 7 || !(a[2] & 0x80)) {
        return "malformed";
    }
    const size_t size = std::min<size_t>(a[4] | a[5] << 8, a.size() - 8);
    if (a[2] & 0x40) {
        const uint32_t code = a[8] | a[9] << 8 | a[10] << 16 | uint32_t(a[11]) << 24;
        char buf[16];
        std::snprintf(buf, sizeof buf, "%08x", code);
        return std::string("abort ") + buf;
    }
    return "data " + hex(a.data() + 8, size);
}

const std::map<std::string, Request>& requests()
{
    static const std::map<std::string, Request> all = {
        {"read 1006", readOf(0x1006, 0)},
        {"write 1006", writeOf(0x1006, 0, le(1000, 4))},
        {"read missing object", readOf(0x1012, 0)},
        {"write missing object", writeOf(0x1012, 0, le(1, 4))},
        {"read missing sub", readOf(0x1000, 0x42)},
        {"write missing sub", writeOf(0x1000, 0x42, le(1, 4))},
        {"write ro", writeOf(0x1000, 0, le(1, 4))},
        {"write const", writeOf(0x2001, 6, le(1, 1))},
        {"read wo", readOf(0x2001, 5)},
        {"write above high", writeOf(0x2001, 3, le(0x1001, 4))},
        {"write below low", writeOf(0x2001, 3, le(0x0F, 4))},
        {"write high limit", writeOf(0x2001, 3, le(0x1000, 4))},
        {"write low limit", writeOf(0x2001, 3, le(0x10, 4))},
        {"unknown command", {0x42, {'I', 'N', 'V', 'A', 'L', 'I', 'D', 0}}},
        {"read empty history", readOf(0x1003, 1)},
        {"save", writeOf(0x1010, 1, le(0x65766173, 4))},
        {"load", writeOf(0x1011, 1, le(0x64616F6C, 4))},
    };
    return all;
}

// Request name -> answer of a device with these knobs.
std::map<std::string, std::string> answers(const std::vector<std::pair<std::string, std::string>>& knobs)
{
    std::map<std::string, std::string> out;
    for (const auto& [name, request] : requests()) {
        out[name] = answer(knobs, request);
    }
    return out;
}

TEST(ServiceKnobTable, TheSoundDeviceAnswersEveryRequestAsItShould)
{
    const std::map<std::string, std::string> expected = {
        {"read 1006", "data 409c0000"},
        {"write 1006", "data "},
        {"read missing object", "abort 06020000"},
        {"write missing object", "abort 06020000"},
        {"read missing sub", "abort 06090011"},
        {"write missing sub", "abort 06090011"},
        {"write ro", "abort 06010002"},
        {"write const", "abort 06010002"},
        {"read wo", "abort 06010001"},
        {"write above high", "abort 06090031"},
        {"write below low", "abort 06090032"},
        {"write high limit", "data "},
        {"write low limit", "data "},
        {"unknown command", "abort 05040001"},
        {"read empty history", "abort 08000024"},
        {"save", "data "},
        {"load", "data "},
    };
    EXPECT_EQ(answers({}), expected);
}

TEST(ServiceKnobTable, EachKnobChangesExactlyTheAnswersItNames)
{
    struct Row {
        const char* knob;
        const char* value;
        std::map<std::string, std::string> changed;
    };
    const Row rows[] = {
        {"sdo_abort_code", "0x08000000",
         {{"read missing object", "abort 08000000"}, {"write missing object", "abort 08000000"},
          {"read missing sub", "abort 08000000"}, {"write missing sub", "abort 08000000"},
          {"write ro", "abort 08000000"}, {"write const", "abort 08000000"}, {"read wo", "abort 08000000"},
          {"write above high", "abort 08000000"}, {"write below low", "abort 08000000"},
          {"unknown command", "abort 08000000"}, {"read empty history", "abort 08000000"}}},
        {"sdo_code_no_object", "0x06090011",
         {{"read missing object", "abort 06090011"}, {"write missing object", "abort 06090011"}}},
        {"sdo_code_no_sub", "0x06020000",
         {{"read missing sub", "abort 06020000"}, {"write missing sub", "abort 06020000"}}},
        {"sdo_code_read_only", "0x06090030", {{"write ro", "abort 06090030"}, {"write const", "abort 06090030"}}},
        {"sdo_code_write_only", "0x06020000", {{"read wo", "abort 06020000"}}},
        {"sdo_code_too_high", "0x06090030", {{"write above high", "abort 06090030"}}},
        {"sdo_code_too_low", "0x06090030", {{"write below low", "abort 06090030"}}},
        {"sdo_code_unknown", "0x06020000", {{"unknown command", "abort 06020000"}}},
        {"sdo_unknown_answer", "1", {{"unknown command", "data "}}},
        {"sdo_ignore_read", "0x1006", {{"read 1006", "none"}}},
        {"sdo_ignore_write", "0x1006", {{"write 1006", "none"}}},
        {"sdo_close_write", "0x1006", {{"write 1006", "not acknowledged"}}},
        {"od_accept_missing", "1",
         {{"read missing object", "data 00000000"}, {"write missing object", "data "},
          {"read missing sub", "data 00000000"}, {"write missing sub", "data "}}},
        {"od_read_writeonly", "1", {{"read wo", "data 55000000"}}},
        {"od_refuse_read", "0x1006", {{"read 1006", "abort 08000000"}}},
        {"od_refuse_write", "0x1006", {{"write 1006", "abort 08000000"}}},
        {"od_refuse_write", "0x1010", {{"save", "abort 08000000"}}},
        {"od_short_read", "0x1006", {{"read 1006", "data 409c"}}},
        {"od_deviate_index", "0x1006", {{"read 1006", "data 419c0000"}}},
        {"od_accept_readonly", "1", {{"write ro", "data "}, {"write const", "data "}}},
        {"od_no_limits", "1", {{"write above high", "data "}, {"write below low", "data "}}},
        {"od_limits_exclusive", "1", {{"write high limit", "abort 06090031"}, {"write low limit", "abort 06090032"}}},
        {"err_empty_history_code", "0x06090011", {{"read empty history", "abort 06090011"}}},
        // Their effects lie beyond a single answer: store table, loss counters,
        // the node switched off after the answer.
        {"sdo_power_off_after", "0x1006", {}},
        {"store_ignore_load", "1", {}},
        {"store_load_at_once", "1", {}},
        {"store_not_persist", "1", {}},
        {"err_no_history", "1", {}},
    };
    const auto sound = answers({});
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.knob) + " " + row.value);
        auto expected = sound;
        for (const auto& [name, changed] : row.changed) {
            ASSERT_TRUE(expected.count(name)) << name;
            ASSERT_NE(expected[name], changed) << name << ": the row names no change";
            expected[name] = changed;
        }
        EXPECT_EQ(answers({{row.knob, row.value}}), expected);
    }
}

// Kept values: a knob that accepts a write keeps what it was sent.
TEST(ServiceKnobTable, AcceptedFaultyWritesKeepTheValue)
{
    Device device({{"od_no_limits", "1"}, {"od_accept_readonly", "1"}});
    const auto high = le(0x1001, 4);
    const auto ro = le(0x12345, 4);
    EXPECT_EQ(device.services.objects().write(0x2001, 3, high.data(), high.size()), 0u);
    EXPECT_EQ(device.services.objects().write(0x1000, 0, ro.data(), ro.size()), 0u);
    EXPECT_EQ(device.od.number(0x2001, 3), 0x1001u);
    EXPECT_EQ(device.od.number(0x1000, 0), 0x12345u);
}

// The tester's two acknowledgement rules for a NIL frame, applied to the
// first frame the device sends after it (sequence header bytes 0 and 1 of
// the SDO part are frame bytes 18 and 19):
//  - the sequence test passes when answer[0] == nil[1] or answer[1] == nil[0];
//  - the command test counts a frame with send state 2/3, receive state 2
//    and a send number not above the NIL's receive number as a mere
//    acknowledgement, anything else as an answer.
TEST(ServiceKnobTable, NilAcknowledgementModesAsTheTesterJudgesThem)
{
    struct Row {
        const char* nilAck;
        const char* nilAnswer;
        bool frame;           // the device sends a frame after the NIL
        bool sequenceTestOk;  // the sequence-layer rule
        bool commandTestOk;   // the command-layer rule
    };
    const Row rows[] = {
        {"0", "0", true, true, true},
        {"1", "0", true, true, true},  // old number, but the send byte still matches
        {"2", "0", false, false, true},
        {"3", "0", true, false, true},
        {"4", "0", false, false, true},
        {"0", "1", true, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string("sdo_nil_ack ") + r.nilAck + " sdo_nil_answer " + r.nilAnswer);
        Device device({{"sdo_nil_ack", r.nilAck}, {"sdo_nil_answer", r.nilAnswer}});
        SdoTestClient client(device);
        ASSERT_TRUE(client.open());
        ASSERT_EQ(client.read(0x1006, 0).abortCode, 0u);  // numbers on both sides move past 1
        client.seen.clear();
        const uint8_t nil0 = static_cast<uint8_t>(client.recvNumber << 2 | 2);
        const uint8_t nil1 = static_cast<uint8_t>(((client.sendNumber + 1) & 0x3F) << 2 | 2);
        client.exchange({0, 9, 0x00, 0x00, 0, 0, 0, 0});
        ASSERT_EQ(!client.seen.empty(), r.frame);
        if (std::string(r.nilAck) == "4") {
            // The connection is gone: the client's next frame meets silence too.
            client.exchange({0, 9, 0x00, 0x00, 0, 0, 0, 0});
            EXPECT_TRUE(client.seen.empty());
        }
        if (!r.frame) {
            continue;
        }
        const SdoFrame& a = client.seen.front();
        EXPECT_EQ(a[0] == nil1 || a[1] == nil0, r.sequenceTestOk) << hex(a.data(), 2);
        const bool valid = (a[1] & 0x02) && (a[0] & 0x03) == 2;
        const int ahead = (a[1] >> 2) - (nil0 >> 2);
        EXPECT_EQ(valid && ahead <= 0, r.commandTestOk) << hex(a.data(), 2);
    }
}

// sdo_power_off_after: the answer of its index still goes out; then, once,
// the node is due to switch itself off; another index never makes it due.
TEST(ServiceKnobTable, PowerOffFollowsTheAnswerOfItsIndexOnce)
{
    Device device(std::vector<std::pair<std::string, std::string>>{{"sdo_power_off_after", "0x1006"}});
    SdoTestClient client(device);
    ASSERT_TRUE(client.open());
    const auto ask = [&](const Request& request) {
        std::vector<uint8_t> command{0, 7, 0x00, request.command, uint8_t(request.payload.size()), 0, 0, 0};
        for (uint8_t b : request.payload) {
            command.push_back(b);
        }
        return client.exchange(command).size();
    };
    EXPECT_EQ(ask(readOf(0x1000, 0)), 1u);
    EXPECT_FALSE(device.services.takePowerOff());
    EXPECT_EQ(ask(readOf(0x1006, 0)), 1u);
    EXPECT_TRUE(device.services.takePowerOff());
    EXPECT_FALSE(device.services.takePowerOff());
    EXPECT_EQ(ask(writeOf(0x1006, 0, le(1000, 4))), 1u);
    EXPECT_FALSE(device.services.takePowerOff());
}

TEST(ServiceKnobTable, NamesAreUniqueAndDocumented)
{
    std::map<std::string, int> seen;
    for (const auto& [name, description] : serviceKnobNames()) {
        EXPECT_EQ(++seen[name], 1) << name;
        EXPECT_FALSE(description.empty()) << name;
    }
}

}  // namespace
