// A file the user keeps is written whole or not at all: a write that fails
// midway leaves the file that was there as it was, and nothing beside it.
#include "platform/wholefile.h"

#include "foundation/oswrapper.h"
#include "foundation/settings.h"
#include "support/filesizelimit.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <vector>

namespace
{

using Quarvel::Platform::kWholeFilePiece;
using testsupport::ReadText;
using testsupport::TempFolder;
using testsupport::WriteText;

// Bigger than a few pieces, so a failure can come in the middle.
const std::string kNewText(5 * kWholeFilePiece + 123, 'n');

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

struct Writer
{
    const char* name;
    std::function<bool(const std::string& path)> write;
};

// The settings with a user name long enough to span several pieces.
bool SaveSettings(const std::string& path)
{
    Quarvel::OSWrapper os;
    Quarvel::Settings settings(&os, "");
    settings.SetUsername(std::string(3 * kWholeFilePiece, 'u'));
    return settings.SaveSettings(path);
}

const Writer kWriters[] = {
    {"the whole-file writer", [](const std::string& path) { return Quarvel::Platform::WriteFileWhole(path, kNewText); }},
    {"the settings", SaveSettings},
};

enum class Failure
{
    NONE,
    DISK_FULL_MIDWAY, // the file system refuses to grow the file
    IO_ERROR_MIDWAY,  // the write itself fails after the first piece
};

struct Case
{
    const char* name;
    Failure failure;
};

const Case kCases[] = {
    {"written", Failure::NONE},
    {"the disk fills up midway", Failure::DISK_FULL_MIDWAY},
    {"an I/O error midway", Failure::IO_ERROR_MIDWAY},
};

TEST(WholeFile, AWriteThatFailsMidwayLeavesTheOldFileWholeAndNothingBeside)
{
    const std::string oldText = "the report the user kept\n";
    for (const Writer& writer : kWriters)
    {
        // What the writer writes when nothing fails.
        TempFolder reference;
        ASSERT_TRUE(writer.write(reference / "file")) << writer.name;
        const std::string newText = ReadText(reference / "file");
        ASSERT_GT(newText.size(), 2 * kWholeFilePiece) << writer.name;

        for (const Case& c : kCases)
        {
            SCOPED_TRACE(std::string(writer.name) + ": " + c.name);
            TempFolder folder;
            const std::string path = folder / "file";
            WriteText(path, oldText);
            bool written;
            if (c.failure == Failure::DISK_FULL_MIDWAY)
            {
                testsupport::FileSizeLimit limit(kWholeFilePiece + kWholeFilePiece / 2);
                ASSERT_TRUE(limit.IsSet());
                written = writer.write(path);
            }
            else if (c.failure == Failure::IO_ERROR_MIDWAY)
            {
                Quarvel::Platform::SetWholeFileSeam(
                    [](const std::string&, std::size_t done) { return done >= kWholeFilePiece ? EIO : 0; });
                written = writer.write(path);
                Quarvel::Platform::SetWholeFileSeam(nullptr);
            }
            else
                written = writer.write(path);

            EXPECT_EQ(written, c.failure == Failure::NONE);
            const std::string now = ReadText(path);
            if (c.failure == Failure::NONE)
                EXPECT_TRUE(now == newText) << now.size() << " bytes of " << newText.size();
            else
                EXPECT_TRUE(now == oldText) << "the old file is gone or cut (" << now.size() << " bytes)";
            EXPECT_EQ(FilesIn(folder.Path()), std::vector<std::string>{"file"});
        }
    }
}

// A folder the file cannot be written in, a full disk: said, and nothing is
// left there.
TEST(WholeFile, AFailureSaysWhy)
{
    TempFolder folder;
    std::string error;
    EXPECT_FALSE(Quarvel::Platform::WriteFileWhole(folder / "missing/file", "text", &error));
    EXPECT_EQ(error, "No such file or directory");

    Quarvel::Platform::SetWholeFileSeam([](const std::string&, std::size_t) { return ENOSPC; });
    EXPECT_FALSE(Quarvel::Platform::WriteFileWhole(folder / "file", "text", &error));
    Quarvel::Platform::SetWholeFileSeam(nullptr);
    EXPECT_EQ(error, "No space left on device");
    EXPECT_TRUE(FilesIn(folder.Path()).empty());

    // A folder at the path is no file to replace.
    std::filesystem::create_directory(folder / "report.xml");
    EXPECT_FALSE(Quarvel::Platform::WriteFileWhole(folder / "report.xml", "text", &error));
    EXPECT_EQ(error, "Is a directory");
    EXPECT_TRUE(std::filesystem::is_directory(folder / "report.xml"));
    EXPECT_EQ(FilesIn(folder.Path()), std::vector<std::string>{"report.xml"});
}

} // namespace
