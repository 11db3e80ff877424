/*
 * Tests the reference object dictionary, a process-wide list of objects read from an XML file when
 * it is first used. The tests cover which file it reads, how it falls back to a backup, what it
 * logs and how it converts and looks up index texts. Each test writes small XML files into the
 * process's scratch folder with Profile and Container. It then points
 * ObjectDictionary::ResetForTesting at a list of candidate files and calls gi() or a lookup, which
 * triggers the read. LogCapture collects the debug log of that read so the order of messages can
 * be checked. The fixture's TearDown resets the dictionary so that no test sees another test's
 * list.
 */
#include "device/datafiles.h"
#include "device/objectdictionary.h"
#include "logcapture.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace Quarvel;

namespace {

std::string Dir()
{
    return ScratchDir();
}

// Overwrites any earlier file of the same name in the scratch folder and returns its full path.
std::string Write(const std::string& name, const std::string& body)
{
    const std::string path = Dir() + name;
    std::ofstream(path) << body;
    return path;
}

// classId is inserted verbatim, so a test can pass a padded or different class id.
std::string Profile(const std::string& classId, const std::string& objects)
{
    return "<ISO15745Profile><ProfileHeader><ProfileClassID>" + classId
           + "</ProfileClassID></ProfileHeader><ProfileBody><ApplicationLayers><ObjectList>" + objects
           + "</ObjectList></ApplicationLayers></ProfileBody></ISO15745Profile>";
}

std::string Container(const std::string& profiles)
{
    return "<?xml version=\"1.0\"?>\n<ISO15745ProfileContainer>" + profiles + "</ISO15745ProfileContainer>";
}

// Gives three objects: the comment node is not counted, "11006" carries the padded subNumber " 2 "
// and sub-index "101", and "0x1006" follows as a second 0x1006.
const std::string kGood = Container(Profile("CommunicationNetwork",
                                            "<!-- kept as a comment node -->"
                                            "<Object index=\"1000\" dataType=\"0007\" accessType=\"const\"/>"
                                            "<Object index=\"11006\" dataType=\"0007\" subNumber=\" 2 \">"
                                            "<SubObject subIndex=\"101\" dataType=\"0005\"/></Object>"
                                            "<Object index=\"0x1006\" dataType=\"0006\"><SubObject subIndex=\"2\"/></Object>"));

class ReferenceDictionary : public testing::Test
{
protected:
    // Without this reset, the list loaded by one test would stay in place for the next.
    void TearDown() override { ObjectDictionary::ResetForTesting(); }
};

} // namespace

TEST_F(ReferenceDictionary, FallsBackToTheBackupFile)
{
    // The first candidate does not exist, so the list must come from the second.
    ObjectDictionary::ResetForTesting({Dir() + "no_such_od.xml", Write("backup_od.xml", kGood)});
    LogCapture log;
    EXPECT_EQ(ObjectDictionary::gi().size(), 3u);
    EXPECT_TRUE(ObjectDictionary::IsValid());
    EXPECT_TRUE(ContainsInOrder(log.Text(), {"[WRN] Failed to read OD. Trying backup.", "Extraction done."}));
    // The backup succeeded, so its failure message must not appear.
    EXPECT_EQ(log.Text().find("Failed to read backup OD."), std::string::npos);
}

TEST_F(ReferenceDictionary, BothMissingGivesAnEmptyListAndNoSecondAttempt)
{
    ObjectDictionary::ResetForTesting({Dir() + "no_such_od.xml", Dir() + "no_such_backup.xml"});
    {
        LogCapture log;
        EXPECT_TRUE(ObjectDictionary::gi().empty());
        EXPECT_TRUE(ContainsInOrder(log.Text(), {"failed opening file", "no_such_od.xml))",
                                                 "Failed to read OD. Trying backup.", "no_such_backup.xml))",
                                                 "[ERR] Failed to read backup OD."}));
    }
    // After both files fail, the dictionary reports itself invalid.
    EXPECT_FALSE(ObjectDictionary::IsValid());
    LogCapture log;
    // These lookups must not start a new read, which would log "Try to read".
    EXPECT_EQ(ObjectDictionary::GetObjectByIndex(0x1000), nullptr);
    EXPECT_EQ(ObjectDictionary::GetSubObject(0x1000, 0), nullptr);
    EXPECT_EQ(log.Text().find("Try to read"), std::string::npos);
}

TEST_F(ReferenceDictionary, BadFirstFileLeavesNoStrayEntriesAndTheBackupIsRead)
{
    const struct
    {
        const char* name;
        std::string body;
    } firsts[] = {
        {"od_bad_index.xml", Container(Profile("CommunicationNetwork", "<Object index=\"1000\"/><Object index=\"xyz\"/>"))},
        {"od_bad_subindex.xml",
         Container(Profile("CommunicationNetwork", "<Object index=\"1000\"><SubObject subIndex=\"\"/></Object>"))},
        {"od_huge_index.xml", Container(Profile("CommunicationNetwork", "<Object index=\"1000\"/><Object index=\"FFFFFFFFF\"/>"))},
        {"od_no_objectlist.xml",
         Container("<ISO15745Profile><ProfileHeader><ProfileClassID>CommunicationNetwork</ProfileClassID>"
                   "</ProfileHeader><ProfileBody/></ISO15745Profile>")},
        {"od_no_classid.xml", Container("<ISO15745Profile><ProfileHeader/></ISO15745Profile>")},
        {"od_no_container.xml", "<Other/>"},
        {"od_not_xml.xml", "<ISO15745ProfileContainer>"},
    };
    for (const auto& first : firsts) {
        SCOPED_TRACE(first.name);
        ObjectDictionary::ResetForTesting({Write(first.name, first.body), Write("backup_od.xml", kGood)});
        LogCapture log;
        const auto& objects = ObjectDictionary::gi();
        EXPECT_TRUE(ObjectDictionary::IsValid());
        // Three objects with 0x1000 first and no sub-objects are exactly kGood's objects. So
        // nothing read from the broken file, such as its own 0x1000, is mixed in.
        ASSERT_EQ(objects.size(), 3u);
        EXPECT_EQ(objects[0].index, 0x1000);
        EXPECT_TRUE(objects[0].subObjects.empty());
        // An error line naming the broken file comes before the switch to the backup.
        EXPECT_TRUE(ContainsInOrder(log.Text(), {std::string("[ERR] "), first.name, "Failed to read OD. Trying backup."}));
    }
}

TEST_F(ReferenceDictionary, ConversionsAndLookUpsCompareNumbers)
{
    ObjectDictionary::ResetForTesting({Write("od_quirks.xml",
                                             Container(Profile(" CommunicationNetwork ", "<Object index=\"2000\"/>")
                                                       + Profile("Device", "<Object index=\"2001\"/>")
                                                       + Profile("CommunicationNetwork", "")))});
    // None of the three profiles contributes an object, yet the read still counts as valid.
    EXPECT_TRUE(ObjectDictionary::gi().empty());
    EXPECT_TRUE(ObjectDictionary::IsValid());

    ObjectDictionary::ResetForTesting({Write("od_good.xml", kGood)});
    const auto& objects = ObjectDictionary::gi();
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[1].index, 0x1006); // "11006" cut to 16 bits
    EXPECT_EQ(objects[1].indexText, "11006");
    EXPECT_EQ(objects[1].subNumber, 2);
    EXPECT_EQ(objects[1].subObjects.at(0).subIndex, 0x01); // "101" cut to 8 bits
    EXPECT_EQ(objects[2].index, 0x1006);

    // Duplicates: the first object wins, and only its sub-objects are searched.
    const Object* first = ObjectDictionary::GetObjectByIndex(0x1006);
    ASSERT_NE(first, nullptr);
    // The lookup returns the earlier of the two 0x1006 objects in list order.
    EXPECT_EQ(first, &objects[1]);
    EXPECT_NE(ObjectDictionary::GetSubObject(0x1006, 1), nullptr);
    // Sub-index 2 belongs only to the second 0x1006, which the lookup never reaches.
    EXPECT_EQ(ObjectDictionary::GetSubObject(0x1006, 2), nullptr);
    EXPECT_EQ(ObjectDictionary::GetObjectByIndex(0x1001), nullptr);
    EXPECT_EQ(ObjectDictionary::GetObjectByIndex(0x1000)->dataType, "0007");
}

TEST_F(ReferenceDictionary, RunFolderFourLevelsUpIsTheBackup)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::path(Dir()) / "odtree";
    // Four levels below root, so "../../../../_run" from the working folder leads to root/_run.
    const fs::path work = root / "a" / "b" / "c" / "d";
    fs::create_directories(work);
    fs::create_directories(root / "_run");
    std::ofstream((root / "_run" / "ObjectDictionary.xml").string())
        << Container(Profile("CommunicationNetwork", "<Object index=\"1234\" dataType=\"0005\"/>"));

    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(work.c_str()), 0);
    // With no list given, the default candidates are used, relative to the new working folder.
    ObjectDictionary::ResetForTesting();
    std::string text;
    const Object* object = nullptr;
    {
        // The capture is scoped so stdout is released before the working folder is restored.
        LogCapture log;
        object = ObjectDictionary::GetObjectByIndex(0x1234);
        text = log.Text();
    }
    // The old folder is restored before any assertion that could end the test early.
    ASSERT_EQ(chdir(saved), 0);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(ObjectDictionary::gi().size(), 1u);
    EXPECT_TRUE(ContainsInOrder(text, {"Try to read ObjectDictionary.xml", "Failed to read OD. Trying backup.",
                                       "Try to read ../../../../_run/ObjectDictionary.xml", "Extraction done."}));
}

TEST(DataFiles, WorkingFolderFirstThenRunFolderThenProgramFolder)
{
    const auto inBin = DataFileCandidates("ObjectDictionary.xml");
    ASSERT_GE(inBin.size(), 2u);
    EXPECT_EQ(inBin[0], "ObjectDictionary.xml");
    // Relative candidates come first, so their meaning depends on the working folder.
    EXPECT_EQ(inBin[1], "../../../../_run/ObjectDictionary.xml");

    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir("/"), 0);
    const auto elsewhere = DataFileCandidates("ObjectDictionary.xml");
    // Loading with "/" as the working folder leaves only the program-folder candidate able to
    // succeed.
    ObjectDictionary::ResetForTesting();
    const bool found = !ObjectDictionary::gi().empty();
    // Resetting again before going back stops the list loaded here from reaching later tests.
    ObjectDictionary::ResetForTesting();
    ASSERT_EQ(chdir(saved), 0);

    ASSERT_EQ(elsewhere.size(), 3u);
    EXPECT_EQ(elsewhere[2], ExecutableFolder() + "ObjectDictionary.xml");
    // found is checked only after the working folder has been restored.
    EXPECT_TRUE(found) << "the shipped dictionary is not found beside the program";
}
