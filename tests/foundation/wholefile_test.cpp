// A file the user keeps is written whole or not at all: a write that fails
// midway leaves the file that was there as it was, and nothing beside it.
#include "platform/wholefile.h"

#include "foundation/oswrapper.h"
#include "foundation/settings.h"
#include "support/filesizelimit.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <functional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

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
    std::sort(names.begin(), names.end());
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

// Restores the umask a test changed.
class ScopedUmask
{
public:
    explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_old); }

private:
    mode_t m_old;
};

// A rewritten file keeps its mode, and its owner and group where the writer
// may give them (root here; without root only the mode is checked); a new
// file gets the mode of a new file.
TEST(WholeFile, ARewrittenFileKeepsItsModeAndOwner)
{
    const ScopedUmask mask(022);
    const bool root = ::geteuid() == 0;
    struct Case
    {
        const char* name;
        bool exists;
        mode_t mode;  // before, when it exists
        uid_t owner;  // before, with root
        gid_t group;
        mode_t modeAfter;
    };
    const Case cases[] = {
        {"a user's private file", true, 0600, 1000, 1000, 0600},
        {"a file the group may read", true, 0640, 0, 1234, 0640},
        {"a file everyone may write", true, 0666, 1000, 100, 0666},
        {"an executable file", true, 0755, 0, 0, 0755},
        {"a new file", false, 0, 0, 0, 0644},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder / "report.xml";
        if (c.exists)
        {
            WriteText(path, "old");
            ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
            if (root)
                ASSERT_EQ(::chown(path.c_str(), c.owner, c.group), 0);
        }
        ASSERT_TRUE(Quarvel::Platform::WriteFileWhole(path, "new"));
        EXPECT_EQ(ReadText(path), "new");
        struct stat after;
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, c.modeAfter) << std::oct << (after.st_mode & 07777);
        if (root)
        {
            EXPECT_EQ(after.st_uid, c.exists ? c.owner : ::geteuid());
            EXPECT_EQ(after.st_gid, c.exists ? c.group : ::getegid());
        }
        EXPECT_EQ(FilesIn(folder.Path()), std::vector<std::string>{"report.xml"});
    }
}

// A name the folder takes is written, however long: the temporary beside it
// is named to fit. One byte more than the folder takes is refused as such.
TEST(WholeFile, AnyLegalNameIsWritten)
{
    TempFolder folder;
    const long limit = ::pathconf(folder.Path().c_str(), _PC_NAME_MAX);
    ASSERT_GT(limit, 20);
    const std::size_t max = static_cast<std::size_t>(limit);
    std::string umlauts;
    while (umlauts.size() + 2 <= max)
        umlauts += "\xC3\xA4";  // two bytes each
    const std::string cases[] = {
        "r.xml",
        std::string(max - 10, 'a'),
        std::string(max - 4, 'b') + ".xml",
        umlauts + std::string(max - umlauts.size(), 'c'),
        "\xC3\xA4" + umlauts.substr(0, umlauts.size() - 2) + std::string(max - umlauts.size(), 'd'),
    };
    for (const std::string& name : cases)
    {
        SCOPED_TRACE(std::to_string(name.size()) + " bytes");
        ASSERT_LE(name.size(), max);
        TempFolder here;
        const std::string path = here / name;
        WriteText(path, "old");
        ASSERT_EQ(ReadText(path), "old");
        std::string error;
        EXPECT_TRUE(Quarvel::Platform::WriteFileWhole(path, kNewText, &error)) << error;
        EXPECT_TRUE(ReadText(path) == kNewText);
        EXPECT_EQ(FilesIn(here.Path()), std::vector<std::string>{name});
    }

    std::string error;
    EXPECT_FALSE(Quarvel::Platform::WriteFileWhole(folder / std::string(max + 1, 'e'), "text", &error));
    EXPECT_EQ(error, "File name too long");
    EXPECT_TRUE(FilesIn(folder.Path()).empty());
}

// A set of files is put in place all or none: whichever file fails, and
// when, every path holds what it held, and nothing is left beside.
TEST(WholeFile, ASetIsPutInPlaceAllOrNone)
{
    using Quarvel::Platform::kWholeFilePutInPlace;
    struct Case
    {
        const char* name;
        bool oldFiles;
        const char* failing;  // the file that fails ("": none)
        std::size_t when;     // bytes written, or kWholeFilePutInPlace
    };
    const Case cases[] = {
        {"both written", true, "", 0},
        {"both written, none there before", false, "", 0},
        {"the first fails midway", true, "a.xml", kWholeFilePiece},
        {"the second fails midway", true, "b.html", kWholeFilePiece},
        {"the first cannot be put in place", true, "a.xml", kWholeFilePutInPlace},
        {"the second cannot be put in place", true, "b.html", kWholeFilePutInPlace},
        {"the second cannot be put in place, none there before", false, "b.html", kWholeFilePutInPlace},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string a = folder / "a.xml";
        const std::string b = folder / "b.html";
        if (c.oldFiles)
        {
            WriteText(a, "old a");
            WriteText(b, "old b");
        }
        const std::string failing = *c.failing ? folder / c.failing : std::string();
        Quarvel::Platform::SetWholeFileSeam([&](const std::string& path, std::size_t written) {
            return path == failing && written == c.when ? EIO : 0;
        });
        std::string error;
        std::string failedPath;
        const bool written = Quarvel::Platform::WriteFilesWhole({{a, kNewText + "a"}, {b, kNewText + "b"}}, &error,
                                                                &failedPath);
        Quarvel::Platform::SetWholeFileSeam(nullptr);

        EXPECT_EQ(written, failing.empty());
        EXPECT_EQ(failedPath, failing);
        EXPECT_EQ(error, failing.empty() ? "" : "Input/output error");
        std::vector<std::string> expected;
        if (written || c.oldFiles)
            expected = {"a.xml", "b.html"};
        EXPECT_EQ(FilesIn(folder.Path()), expected);
        if (written)
        {
            EXPECT_TRUE(ReadText(a) == kNewText + "a");
            EXPECT_TRUE(ReadText(b) == kNewText + "b");
        }
        else if (c.oldFiles)
        {
            EXPECT_EQ(ReadText(a), "old a");
            EXPECT_EQ(ReadText(b), "old b");
        }
    }
}

} // namespace
