// Texts of recorded values as they go into the report.
#include <gtest/gtest.h>

#include <string>

#include "result/convert.h"

using Quarvel::Convert;

namespace
{

// Pairs a converted text with its expected text and a label. The label is printed on mismatch, so
// one table can check many conversions.
struct TextCase
{
    const char* what;
    std::string actual;
    std::string expected;
};

// Checks the lookup tables that turn codes into report names, including what each table does with
// codes it does not know.
TEST(Convert, CodeTables)
{
    // States and verdicts outside their tables come back as "Unknown". The protocol tables instead
    // give "UNKNOWN " plus the decimal code: command 0x25 gives "UNKNOWN 37", state 0xFF gives
    // "UNKNOWN 255", and message type 2 falls in a gap between 1 and 3. The MN case casts
    // kNmtMsOperational to uint8_t, so only its low byte is looked up, and that byte reads as
    // CS_OPERATIONAL.
    const TextCase cases[] = {
        {"state 0", Convert::GetString(Quarvel::NOT_STARTED), "NOT_STARTED"},
        {"state 3", Convert::GetString(Quarvel::CANCELLED), "CANCELLED"},
        {"state 7", Convert::GetString(static_cast<Quarvel::TCState>(7)), "Unknown"},
        {"result 2", Convert::GetString(Quarvel::NOT_SUPPORTED), "NOT_SUPPORTED"},
        {"result 3", Convert::GetString(static_cast<Quarvel::TCResult>(3)), "Unknown"},
        {"nmt 0x00", Convert::XMLGetNmtCNState(0x00), "UNKNOWN 0"},
        {"nmt 0x19", Convert::XMLGetNmtCNState(0x19), "GS_INITIALISING"},
        {"nmt 0x1D", Convert::XMLGetNmtCNState(0x1D), "CS_PRE_OPERATIONAL_1"},
        {"nmt 0x4D", Convert::XMLGetNmtCNState(0x4D), "CS_STOPPED"},
        {"nmt 0xFD", Convert::XMLGetNmtCNState(0xFD), "CS_OPERATIONAL"},
        {"nmt MN 0x02FD by low byte",
         Convert::XMLGetNmtCNState(static_cast<std::uint8_t>(kNmtMsOperational)), "CS_OPERATIONAL"},
        {"nmt 0xFF", Convert::XMLGetNmtCNState(0xFF), "UNKNOWN 255"},
        {"cmd 0x24", Convert::XMLGetNmtCommandState(0x24), "ENABLE_READY_TO_OPERATE"},
        {"cmd 0x25", Convert::XMLGetNmtCommandState(0x25), "UNKNOWN 37"},
        {"cmd 0x2B", Convert::XMLGetNmtCommandState(0x2B), "SW_RESET"},
        {"cmd 0x43", Convert::XMLGetNmtCommandState(0x43), "ENTER_PREOPERATIONAL_2_EX"},
        {"msg 0", Convert::XMLGetMessageType(0), "UNKNOWN 0"},
        {"msg 1", Convert::XMLGetMessageType(1), "EPL_MESSAGETYPE_SOC"},
        {"msg 2", Convert::XMLGetMessageType(2), "UNKNOWN 2"},
        {"msg 3", Convert::XMLGetMessageType(3), "EPL_MESSAGETYPE_PREQ"},
        {"msg 4", Convert::XMLGetMessageType(4), "EPL_MESSAGETYPE_PRES"},
        {"msg 5", Convert::XMLGetMessageType(5), "EPL_MESSAGETYPE_SOA"},
        {"msg 6", Convert::XMLGetMessageType(6), "EPL_MESSAGETYPE_ASND"},
        {"sdo mode 2", Convert::XMLGetSdoTransferMode(2), "ASND"},
        {"sdo mode max", Convert::XMLGetSdoTransferMode(0xFFFFFFFF), "UNKNOWN 4294967295"},
        {"sdo state 5", Convert::XMLGetSdoComConState(5), "TRANSFER_LOWER_LAYER_ABORT"},
        {"sdo state 6", Convert::XMLGetSdoComConState(6), "UNKNOWN 6"},
    };
    // Every case is checked even after an earlier one fails, each with its own label.
    for (const TextCase& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;
}

// Checks how addresses, byte buffers and integers are turned into report text.
TEST(Convert, NumbersAndAddresses)
{
    // MacToString writes these six bytes in order as lower-case hex pairs joined by colons.
    const std::uint8_t mac[] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB};
    // BufToHex writes the buffer last byte first, so 01 02 03 04 becomes "04030201". A length of 0
    // gives an empty string.
    const std::uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04};
    // GetIPString writes the high byte first: 0xC0A86401 splits into C0, A8, 64, 01, which is
    // 192.168.100.1. ValueToHex pads to two digits per width unit: width 1 gives "0a" and width 2
    // gives "0000". A longer value is never cut ("1234" at width 1), width 0 still gives "0", and
    // int -1 comes out as sixteen f digits, more than width 4 pads to. ValueToDecWithSeperator
    // puts a comma before each group of three digits counted from the right, up to the uint64
    // maximum.
    const TextCase cases[] = {
        {"ip", Convert::GetIPString(0xC0A86401), "192.168.100.1"},
        {"ip 0", Convert::GetIPString(0), "0.0.0.0"},
        {"mac", Convert::MacToString(mac), "01:23:45:67:89:ab"},
        {"buf", Convert::BufToHex(bytes, 4), "04030201"},
        {"buf empty", Convert::BufToHex(bytes, 0), ""},
        {"hex u8", Convert::ValueToHex(static_cast<unsigned char>(0x0A), 1), "0a"},
        {"hex u32 longer than width", Convert::ValueToHex(0x1234u, 1), "1234"},
        {"hex int -1", Convert::ValueToHex(-1, 4), "ffffffffffffffff"},
        {"hex u16 0", Convert::ValueToHex(static_cast<unsigned short>(0), 2), "0000"},
        {"hex 0 width 0", Convert::ValueToHex(0u, 0), "0"},
        {"hex nmt state", Convert::ValueToHex(kNmtCsOperational, 2), "01fd"},
        {"dec 0", Convert::ValueToDecWithSeperator(0ull), "0"},
        {"dec 123", Convert::ValueToDecWithSeperator(123ull), "123"},
        {"dec 1000", Convert::ValueToDecWithSeperator(1000ull), "1,000"},
        {"dec 123456", Convert::ValueToDecWithSeperator(123456ull), "123,456"},
        {"dec 1234567", Convert::ValueToDecWithSeperator(1234567ull), "1,234,567"},
        {"dec max", Convert::ValueToDecWithSeperator(18446744073709551615ull),
         "18,446,744,073,709,551,615"},
    };
    // Each case is checked on its own with its label, as in CodeTables.
    for (const TextCase& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;
}

} // namespace
