/*
 * Checks the error catalogue in two ways. First it walks the range from ErrorCatalogueBegin to
 * ErrorCatalogueEnd and counts entries, distinct addresses and distinct names: 176 of each, with
 * 91 entries that have texts of their own and 85 copies of another entry. Then it compares a
 * sample of entries against texts held here byte for byte. Each copy must be a separate object
 * whose texts equal those of the entry it names as its source.
 */
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "result/errorcatalogue.h"

using namespace Quarvel;

TEST(ErrorCatalogue, Holds176DistinctEntries91OwnAnd85Copies)
{
    // The size is an ASSERT because every count after the loop expects 176. A catalogue of another
    // length stops here instead of producing four follow-on failures.
    ASSERT_EQ(ErrorCatalogueSize(), 176u);
    // A set drops duplicates. If this set holds fewer than 176 entries after the loop, two
    // catalogue entries share an object or a name.
    std::set<const ResultDescriptionFormatString*> addresses;
    std::set<std::string> names;
    int own = 0, copies = 0;
    // The catalogue is walked as a pointer range. ErrorCatalogueEnd is compared against but never
    // dereferenced.
    for (const CatalogueEntry* e = ErrorCatalogueBegin(); e != ErrorCatalogueEnd(); ++e)
    {
        addresses.insert(e->entry);
        names.insert(e->name);
        // A null source marks an entry with texts of its own. Every other entry points at the
        // entry it copies.
        if (e->source == nullptr)
        {
            ++own;
            continue;
        }
        ++copies;
        // The copy must not be the source object itself. Otherwise the address set would lose one
        // member for each such entry.
        EXPECT_NE(e->entry, e->source) << e->name << " must be an object of its own";
        // Both texts of a copy must match its source, so a report that shows the copy reads the
        // same as one that shows the source.
        EXPECT_EQ(e->entry->description, e->source->description) << e->name;
        EXPECT_EQ(e->entry->details, e->source->details) << e->name;
    }
    EXPECT_EQ(addresses.size(), 176u);
    EXPECT_EQ(names.size(), 176u);
    // 91 own plus 85 copies gives 176, so every entry lands in exactly one of the two counts.
    EXPECT_EQ(own, 91);
    EXPECT_EQ(copies, 85);
}

// One expected description and details pair. The entry is held by address so the catalogue object
// itself is compared.
struct TextCase
{
    const ResultDescriptionFormatString* entry;
    const char* description;
    const char* details;
};

// Texts byte for byte, with the oddities stored reports carry.
const TextCase kTexts[] = {
    {&ERR_GENERIC, "Unexpected Testcase error",
     "(Not in Testcase Specification; re-run with debug logging enabled) Error Description: {62}"},
    {&ERR_TC_3_2_9_T1_F1, "Reading object 0x{20}/0x{21} failed.",
     "Timeout after {12} us while waiting for CN to respond on SDO-Read (SDO by {30}) to object 0x{20}/0x{21}."},
    {&ERR_TC_3_2_6_T3_F2, "Reading object 0x{20}/0x{21} failed",
     "SDO-Response on SDO-Read (SDO by {30}) to object 0x{20}/0x{21}: Abortcode 0x{31} ({32})."},
    {&ERR_TC_3_3_1_1_T7_T8_T9_F3, "Error-Entry detected in error-history.",
     "Error-Entry with error-code 0x{3}detected in error-history.\n\nNone was expected due to deactivated threshold-counting."},
    {&ERR_TC_3_3_1_1_T1_T3_T5_F1, "Invalid NMT-State.",
     "CN did not change NMT-State on error.\n\nActual value: {5} \nExpected value: {6}"},
    {&ERR_TC_3_2_6_T1_F1,
     "Device-XDD states that SDO-Protocol is not supported (GeneralFeatures/@SDOServer == false).",
     "Set XML-Attribute \"SDOServer\" of element \"GeneralFeatures\" to true."},
    {&ERR_TC_3_2_7_Tn_F4, "Featureflags (XDD) indicate that extended NMT-State commands are not supported.",
     "No additional info provided"},
    {&ERR_TC_3_2_9_T10_X_F7, "Featureflags (XDD) indicate that extended NMT-State commands are not supported.",
     "No additional info provided."},
    {&ERR_TC_3_2_5_T1_F1, "PRes-Frame received", "A CN must not send PRes-Frames while in CS_STOPPED"},
    {&ERR_TC_3_2_1_T2_F2, "CN no request error.", "CN shall respond to StatusRequest."},
    {&ERR_TC_3_2_9_T9_4_F5, "Object 0x{20}/0x{21}: not set to written test-value.",
     "SDO Read-By-Index (SDO by {30}): Actual value does not match default value.\nAfter an NMTResetConfiguration "
     "(by object 0x1F9F) OD-values must still be set to their most current value (in this case the highLimit)."
     "\n\nActual value: {5}\nExpected value: {6}"},
    {&ERR_TC_3_2_9_T10_4_F5, "Object 0x{20}/0x{21}: not set to written test-value.",
     "SDO Read-By-Index (SDO by {30}): Actual value does not match default value.\nAfter an "
     "NMTResetCommunicationEx (by object 0x1F9F) OD-values must be reset to their power-on values (in this case "
     "the default value).\n\nActual value: {5}\nExpected value: {6}"},
    {&ERR_TC_3_3_1_3T2_F1, "NMT-State change upon reception of unknown SoA RequestedServiceID 0x9F.",
     "CN changed NMT-State upon reception of unknown SoA RequestedServiceID 0x9F.\n\nActual NMT-State: {3}\n"
     "Expected NMT-State: {4}"},
    {&ERR_TC_3_3_1_4T4_10_F2, "Incorrectly addressed ASnd-Frame interpreted.",
     "DUT did neither stay in CS_OPERATIONAL, nor change to CS_STOPPED: {3} on reception of NMTStopNode command "
     "with destination MAC-Address {60} and destination nodeId 0x{61}."},
    // Copies carry their source's texts.
    {&ERR_TC_3_2_9_T7_5_F8, "Object 0x{20}/0x{21}: not set to written test-value.",
     "SDO Read-By-Index (SDO by {30}): Actual value does not match written test-value.\n\nActual value: {5}\n"
     "Expected value: {6}"},
    {&ERR_TC_3_3_1_1_T8_T9_F4, "Error-Handling not supported.",
     "Device-XDD states that error-handling (object 0x{20}) is not supported for this error-source."},
};

// Near-duplicates in the table, such as the two "No additional info provided" details with and
// without a final period, must stay distinct as listed.
TEST(ErrorCatalogue, TextsByteForByte)
{
    // Both texts of every listed case are checked, so a single run reports every mismatching
    // entry.
    for (const TextCase& c : kTexts)
    {
        EXPECT_EQ(c.entry->description, c.description);
        EXPECT_EQ(c.entry->details, c.details);
    }
}
