/*
 * Tests for the result error types. AddOdEntry on TestErrorWithODEntry turns a failed
 * object-dictionary entry, a severity and a format string into an ErrorDescription whose numbered
 * placeholders are filled from the entry, and it keeps both the description and a copy of the
 * entry. Each placeholder is checked with a probe format string holding only that key, so one
 * rendered value is compared at a time. ParseHexSaturating and TestError's HTML output are covered
 * at the end.
 */
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "result/testerror.h"

using namespace Quarvel;

namespace
{

// Values that render distinctly: lowLimit 1000000 is hex f4240, so {36} shows it zero-padded to 16
// digits and {38} as a grouped decimal; sdoTimeoutNs 1999999 gives {12} as 1999, the nanoseconds
// divided by 1000 and truncated.
FailedOdEntry SampleEntry()
{
    FailedOdEntry e;
    e.index = 0x1F98;
    e.subIndex = 4;
    e.sdoAbortCode = 0x06090011;
    e.sdoTransferMode = 2;
    e.lowLimit = 1000000;
    e.highLimit = 255;
    e.sdoTimeoutNs = 1999999;
    return e;
}

} // namespace

TEST(TestErrorWithODEntry, AddOdEntrySetsArguments)
{
    TestErrorWithODEntry error("E3_2_9_T1_F5");
    ErrorDescription* d = error.AddOdEntry(SampleEntry(), FATAL, ERR_TC_3_2_6_T3_F2);

    // Every argument, seen through a text that shows it.
    const struct
    {
        const char* key;
        const char* value;
    } expected[] = {
        {"{20}", "1f98"}, {"{21}", "04"}, {"{30}", "ASND"}, {"{31}", "06090011"},
        {"{32}", "SDO_AC_SUB_INDEX_NOT_EXIST"}, {"{36}", "00000000000f4240"}, {"{37}", "00000000000000ff"},
        {"{38}", "1,000,000"}, {"{39}", "255"}, {"{40}", "0"}, {"{12}", "1999"}, {"{35}", ""},
    };
    for (const auto& e : expected)
    {
        // A fresh error for each key keeps each probe's description separate; valueToWrite is left
        // empty, so {35} renders empty and {40} renders 0.
        const ResultDescriptionFormatString probe(e.key, "");
        TestErrorWithODEntry again("x");
        ErrorDescription* copy = again.AddOdEntry(SampleEntry(), INFO, probe);
        EXPECT_EQ(copy->GetDescription(), e.value) << e.key;
    }
    EXPECT_EQ(d->GetDescription(), "Reading object 0x1f98/0x04 failed");
    EXPECT_EQ(d->GetDetails(),
              "SDO-Response on SDO-Read (SDO by ASND) to object 0x1f98/0x04: Abortcode 0x06090011 "
              "(SDO_AC_SUB_INDEX_NOT_EXIST).");
}

TEST(TestErrorWithODEntry, KeepsCopiesInCallOrder)
{
    TestErrorWithODEntry error("E3_2_9_T1_F4");
    FailedOdEntry entry = SampleEntry();
    error.AddOdEntry(entry, FATAL, ERR_TC_3_2_9_T1_F4);
    // entries holds copies: changing entry after each call, even to 0x2000 after the last one,
    // leaves the kept indexes as they were at the time of the call.
    entry.index = 0x1000;
    error.AddOdEntry(entry, WARN, ERR_TC_3_2_9_T1_F4);
    entry.index = 0x2000;

    ASSERT_EQ(error.descriptions.size(), 2u);
    ASSERT_EQ(error.entries.size(), 2u);
    EXPECT_EQ(error.entries[0].index, 0x1F98);
    EXPECT_EQ(error.entries[1].index, 0x1000);
    EXPECT_EQ(error.descriptions[1]->GetSeverity(), WARN);
}

TEST(TestErrorWithODEntry, ValueToWriteAsHexNeverThrows)
{
    const struct
    {
        const char* text;
        unsigned long long value;
        const char* grouped;
    } cases[] = {
        {"", 0, "0"},
        {"zz", 0, "0"},
        {"ff", 255, "255"},
        {"0x10", 16, "16"},
        {"000f4240", 1000000, "1,000,000"},
        {"ffffffffffffffff", 0xFFFFFFFFFFFFFFFFull, "18,446,744,073,709,551,615"},
        // A string entry written as bytes: more than 64 bits saturate.
        {"4142434445464748494a4b4c4d4e4f5051525354", 0xFFFFFFFFFFFFFFFFull, "18,446,744,073,709,551,615"},
    };
    for (const auto& c : cases)
    {
        // Text that is not hex gives 0, a 0x prefix is accepted, and 20 bytes of hex saturate at
        // the 64-bit maximum instead of wrapping.
        EXPECT_EQ(ParseHexSaturating(c.text), c.value) << c.text;
        FailedOdEntry entry;
        entry.valueToWrite = c.text;
        TestErrorWithODEntry error("E");
        const ResultDescriptionFormatString probe("{40}|{35}", "");
        ErrorDescription* d = nullptr;
        ASSERT_NO_THROW(d = error.AddOdEntry(entry, FATAL, probe));
        EXPECT_EQ(d->GetDescription(), std::string(c.grouped) + "|" + c.text);
    }
}

TEST(TestError, HtmlWritesOneTablePerDescription)
{
    TestError empty("E1");
    std::ostringstream none;
    // No descriptions still counts as success, with nothing written.
    EXPECT_TRUE(empty.ToHTML(none));
    EXPECT_EQ(none.str(), "");

    TestError error("E3_2_1_T1_F2");
    error.Add(FATAL, "first", "");
    error.Add(INFO, "second", "");
    std::ostringstream out;
    error.ToHTML(out);
    const std::string block =
        "<tr>\n<td colspan=\"3\">\n<table class=\"conformanceTestErrorTable indented \" border=\"1px\">\n"
        "<tr class=\"conformanceTestErrorTableTableHeader\">\n<td>Error: E3_2_1_T1_F2</td>\n</tr>\n";
    const std::string html = out.str();
    // rfind at position 0 is a starts-with test; together with the second find and the missing
    // third, it shows one table header per description, two here.
    ASSERT_EQ(html.rfind(block, 0), 0u);
    const std::size_t second = html.find(block, 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(html.find(block, second + 1), std::string::npos);
    const std::string tail = "</table>\n</td>\n</tr>\n";
    EXPECT_EQ(html.substr(html.size() - tail.size()), tail);
}
