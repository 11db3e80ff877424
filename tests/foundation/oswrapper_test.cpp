/*
 * Checks OSWrapper's path helpers, its user-name lookup, the application data folder and the
 * single-instance lock. The path tests run tables of inputs through ExtendPath, GetBaseName and
 * GetDirName. The data-folder tests steer GetAppDataPath through XDG_CONFIG_HOME and HOME, each
 * set for one test with ScopedEnv. The lock tests start LOCK_HELPER processes in "hold",
 * "hold-spawn" or "try" mode, all sharing the fixture's XDG_RUNTIME_DIR. They read a try's exit
 * status, which is 3 while another holder has the lock and 0 once it is free.
 */
#include "foundation/oswrapper.h"

#include "child_process.h"
#include "foundation/logdebug.h"
#include "platform/instancelock.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <pwd.h>
#include <type_traits>

namespace
{

using testsupport::ScopedEnv;
using testsupport::TempFolder;

TEST(OSWrapperTest, ExtendPathJoinsByTheAppendRule)
{
    // Where PATH_MAX is 4096, nearLimit has 4094 characters and joining "b" makes 4096, which is
    // refused. Its first 4093 characters plus "/b" make 4095, which is accepted, so a result may
    // have at most PATH_MAX - 1 characters.
    const std::string nearLimit = "/" + std::string(PATH_MAX - 3, 'a');     // PATH_MAX - 2 characters
    const std::string atLimit = "/" + std::string(PATH_MAX - 1, 'a');       // PATH_MAX characters
    struct Case
    {
        std::string path, first, second;
        bool ok;
        std::string result;
    };
    // The parts are joined onto path as directories and the result normalised. An absolute part
    // replaces what came before, and "." and doubled slashes vanish. ".." removes a component but
    // never climbs above "/", while a leading ".." of a relative path stays. With nothing to
    // append, a path under the limit comes back untouched, and a refused join leaves the path as
    // it was.
    const Case cases[] = {
        {"", "/x", "TestLogging.txt", true, "/x/TestLogging.txt"},
        {"/old/TestLogging.txt", "/x", "TestLogging.txt", true, "/x/TestLogging.txt"},
        {"/keep//this/", "", "", true, "/keep//this/"},   // nothing appended: untouched
        {"", "", "", true, ""},
        {"/a/b", "../c", "", true, "/a/c"},
        {"/a/b", "./c/", "d", true, "/a/b/c/d"},
        {"/a", "../../..", "b", true, "/b"},
        {"/a", "..", "", true, "/"},
        {"a/", "b", "", true, "a/b"},
        {"", "rel", "f.txt", true, "rel/f.txt"},
        {"../up", "x", "", true, "../up/x"},
        {"/a//b", "c", "", true, "/a/b/c"},
        {"/", "x", "", true, "/x"},
        {nearLimit, "b", "", false, nearLimit},                 // one over the limit
        {nearLimit.substr(0, PATH_MAX - 3), "b", "", true, nearLimit.substr(0, PATH_MAX - 3) + "/b"},
        {"/a", "b", std::string(PATH_MAX, 'c'), false, "/a"}, // second part too long
        {atLimit, "", "", false, atLimit},                       // cannot be extended at all
        {atLimit, "/short", "", false, atLimit},
    };
    Quarvel::OSWrapper os;
    for (const Case& c : cases)
    {
        // Each part is cut to 40 characters so the near-limit strings do not fill the failure
        // message.
        SCOPED_TRACE(c.path.substr(0, 40) + " + " + c.first.substr(0, 40) + " + " + c.second.substr(0, 40));
        std::string path = c.path;
        EXPECT_EQ(os.ExtendPath(path, c.first, c.second), c.ok);
        EXPECT_EQ(path, c.result);
    }
}

TEST(OSWrapperTest, BaseAndDirNameSplitAtEitherSeparator)
{
    struct Case
    {
        const char* path;
        const char* base;
        const char* dir;
    };
    // Both '\\' and '/' split. A trailing separator gives an empty base name, no separator gives
    // an empty directory, and "C:\\" keeps "C:" as its directory.
    const Case cases[] = {
        {"C:\\a\\b.txt", "b.txt", "C:\\a"}, {"a/b/", "", "a/b"}, {"b.txt", "b.txt", ""},
        {"C:\\", "", "C:"},                 {"/x/y.log", "y.log", "/x"}, {"", "", ""},
    };
    Quarvel::OSWrapper os;
    for (const Case& c : cases)
    {
        EXPECT_EQ(os.GetBaseName(c.path), c.base) << c.path;
        EXPECT_EQ(os.GetDirName(c.path), c.dir) << c.path;
    }
}

TEST(OSWrapperTest, UserNameComesFromThePasswordEntryElseTheEnvironment)
{
    // Containers may run under a uid without a password entry.
    ScopedEnv user("USER", "from-environment");
    // getpwuid returns null for a uid with no password entry, and the expected name then falls
    // back to USER as set above.
    const passwd* entry = getpwuid(geteuid());
    EXPECT_EQ(Quarvel::OSWrapper().GetLoggedinUserName(), entry ? entry->pw_name : "from-environment");
}

class AppDataTest : public ::testing::Test
{
protected:
    TempFolder m_folder;
};

TEST_F(AppDataTest, FolderIsCreatedWithItsParents)
{
    // Neither x nor y exists yet, so GetAppDataPath appends "/Quarvel" and creates all three
    // levels.
    const std::string config = m_folder / "x/y";
    ScopedEnv xdg("XDG_CONFIG_HOME", config.c_str());
    EXPECT_EQ(Quarvel::OSWrapper().GetAppDataPath(), config + "/Quarvel");
    EXPECT_TRUE(std::filesystem::is_directory(config + "/Quarvel"));
    // A second call finds it in place.
    EXPECT_EQ(Quarvel::OSWrapper().GetAppDataPath(), config + "/Quarvel");
}

TEST_F(AppDataTest, HomeConfigWhenNoUsableConfigHome)
{
    const std::string home = m_folder / "home";
    ScopedEnv homeEnv("HOME", home.c_str());
    // Unset, empty and relative values of XDG_CONFIG_HOME all fall back to $HOME/.config/Quarvel,
    // which is created under a HOME that did not exist before.
    for (const char* config : {static_cast<const char*>(nullptr), "", "relative/path"})
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", config);
        EXPECT_EQ(Quarvel::OSWrapper().GetAppDataPath(), home + "/.config/Quarvel");
    }
    EXPECT_TRUE(std::filesystem::is_directory(home + "/.config/Quarvel"));
}

TEST_F(AppDataTest, FailedCreationIsLoggedAndThePathReturned)
{
    // A plain file where the config folder should be makes creating "Quarvel" below it fail with
    // "Not a directory"; the path is returned all the same.
    testsupport::WriteText(m_folder / "file", "not a folder");
    const std::string config = m_folder / "file";
    ScopedEnv xdg("XDG_CONFIG_HOME", config.c_str());
    // Console output is turned on and the filter set before capture, so the COM error line lands
    // in the captured output; Exit after capture ends console logging again.
    LogDebug::ConsoleOutput(true);
    LogDebug::SetFilter("0x1");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Quarvel::OSWrapper().GetAppDataPath(), config + "/Quarvel");
    const std::string out = ::testing::internal::GetCapturedStdout();
    LogDebug::Exit();
    EXPECT_NE(out.find("[COM] [ERR] Cannot create folder '" + config + "/Quarvel' (error: Not a directory)\n"),
              std::string::npos)
        << out;
}

// The lock is tried by separate processes, as a second start of the program would.
class InstanceLockTest : public ::testing::Test
{
protected:
    // m_count is raised before use, so the helpers' folders are helper1, helper2 and so on, and no
    // two share output files.
    testsupport::Child Helper(const std::string& mode)
    {
        return testsupport::Spawn(LOCK_HELPER, {mode}, m_folder / ("helper" + std::to_string(++m_count)));
    }

    int TryOnce()
    {
        return testsupport::Wait(Helper("try"));
    }

    TempFolder m_folder;
    // Declared after m_folder, so the folder's path exists when the variable is set, and the lock
    // file lands in it as QuarvelTool.lock.
    ScopedEnv m_runtime{"XDG_RUNTIME_DIR", m_folder.Path().c_str()};
    int m_count = 0;
};

TEST_F(InstanceLockTest, SecondProcessIsRefusedUntilTheFirstHasEnded)
{
    const testsupport::Child first = Helper("hold");
    // The tries must not start before the holder reports that it has the lock.
    ASSERT_TRUE(testsupport::WaitForText(first, first.outFile, "held\n"));
    EXPECT_EQ(TryOnce(), 3);
    EXPECT_EQ(TryOnce(), 3);
    kill(first.pid, SIGKILL); // a crash releases it as well as a clean end
    // Wait reports a death by signal as 128 plus the signal number, as a shell does; the lock is
    // then free even though its file remains.
    EXPECT_EQ(testsupport::Wait(first), 128 + SIGKILL);
    EXPECT_EQ(TryOnce(), 0);
    EXPECT_TRUE(std::filesystem::exists(m_folder / "QuarvelTool.lock"));
}

TEST_F(InstanceLockTest, ChildOfTheHolderDoesNotKeepTheLock)
{
    // The holder takes the lock, starts a sleeping child, writes the child's pid and ends with 0.
    const testsupport::Child holder = Helper("hold-spawn");
    ASSERT_EQ(testsupport::Wait(holder), 0);
    const pid_t sleeper = std::stoi(testsupport::ReadFile(holder.outFile));
    ASSERT_GT(sleeper, 0);
    ASSERT_EQ(kill(sleeper, 0), 0); // still running
    // The sleeper outlives the holder, yet a try gets the lock, so the lock did not pass to the
    // child.
    EXPECT_EQ(TryOnce(), 0);
    kill(sleeper, SIGKILL);
}

TEST_F(InstanceLockTest, SameProcessCannotTakeItTwiceButItsOwnerCanGiveItUp)
{
    Quarvel::OSWrapper first;
    ASSERT_TRUE(first.TrySingleInstanceLock());
    // A second wrapper in the same process is refused, and so are other processes.
    EXPECT_FALSE(Quarvel::OSWrapper().TrySingleInstanceLock());
    EXPECT_EQ(TryOnce(), 3);
    // The lock moves with the wrapper.
    static_assert(!std::is_copy_constructible_v<Quarvel::OSWrapper>, "one owner of the lock");
    // After the move, unlocking the moved-from wrapper does nothing, and the lock stays held until
    // the new owner gives it up.
    Quarvel::OSWrapper moved = std::move(first);
    first.SingleInstanceUnlock();
    EXPECT_EQ(TryOnce(), 3);
    moved.SingleInstanceUnlock();
    EXPECT_EQ(TryOnce(), 0);
}

TEST_F(InstanceLockTest, WithoutRuntimeFolderTheLockLivesInTmpPerUser)
{
    ScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
    // With XDG_RUNTIME_DIR unset, the lock goes to /tmp with the effective uid in its name, for
    // example /tmp/QuarvelTool-1000.lock for uid 1000.
    EXPECT_EQ(Quarvel::Platform::InstanceLockPath("QuarvelTool"),
              "/tmp/QuarvelTool-" + std::to_string(geteuid()) + ".lock");
}

} // namespace
