// quarvel-testrun without a network: its options, its refusals before any
// run (exit 2 and a message naming the culprit), its working folder and its
// result lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "result/testresultlist.h"
#include "support/nettest.h"
#include "tests/testrun/options.h"
#include "tests/testrun/testrundriver.h"
#include "tests/testrun/workdir.h"

namespace
{

namespace fs = std::filesystem;

// A scratch folder removed afterwards.
struct Scratch
{
    // mkdtemp replaces the XXXXXX in place and creates the folder; the name it returns points into
    // pattern, which ends with the constructor, so it is copied into path at once.
    Scratch()
    {
        char pattern[] = "/tmp/testrun-test-XXXXXX";
        path = mkdtemp(pattern);
    }
    // Removal uses the error_code overload so the destructor never throws; a folder that cannot be
    // removed is left behind without a word.
    ~Scratch()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string path;
};

// The first call passes only the two required options, so every other field shows its default: a
// 40 ms cycle, 10000 ms power-down and a timeout of 0, which the driver's Execute reads as no time
// limit.
TEST(TestRunOptions, AcceptedCommandLines)
{
    std::string error;
    auto o = testrun::ParseOptions({"--interface", "eth1", "--xdd", "cn.xdd"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->interfaceName, "eth1");
    EXPECT_EQ(o->xddFile, "cn.xdd");
    EXPECT_TRUE(o->tests.empty());
    EXPECT_FALSE(o->all);
    EXPECT_EQ(o->cycleMs, 40u);
    EXPECT_EQ(o->powerDownMs, 10000u);
    EXPECT_FALSE(o->mnConfigures);
    EXPECT_EQ(o->timeoutS, 0u);
    EXPECT_TRUE(o->workdir.empty());

    // 4294967 is the top of the accepted cycle range (4294968 is refused below), and the
    // comma-separated --tests value becomes the ids in the order given.
    o = testrun::ParseOptions({"--tests", "Testcase_3_2_1_T1,Bootup", "--interface", "eth1", "--xdd", "cn.xdd",
                               "--cycle-ms", "4294967", "--power-down-ms", "1", "--skip-config", "--control", "s",
                               "--workdir", "w", "--timeout", "30", "--report", "r"},
                              error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->tests, (std::vector<std::string>{"Testcase_3_2_1_T1", "Bootup"}));
    EXPECT_EQ(o->cycleMs, 4294967u);
    EXPECT_EQ(o->powerDownMs, 1u);
    EXPECT_FALSE(o->mnConfigures); // --skip-config is the default, still accepted
    EXPECT_EQ(o->controlSocket, "s");
    EXPECT_EQ(o->workdir, "w");
    EXPECT_EQ(o->timeoutS, 30u);
    EXPECT_EQ(o->reportBase, "r");

    // The parsed result is reused in o; --all and --mn-configures are independent switches and may
    // appear together.
    o = testrun::ParseOptions({"--interface", "eth1", "--xdd", "cn.xdd", "--all", "--mn-configures"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_TRUE(o->all);
    EXPECT_TRUE(o->mnConfigures);
}

// Each case is appended to a command line that is valid on its own, so only the extra arguments
// can cause the refusal, and the error text must match exactly.
TEST(TestRunOptions, RefusalsNameTheOption)
{
    const std::vector<std::string> base = {"--interface", "eth1", "--xdd", "cn.xdd"};
    struct Case
    {
        std::vector<std::string> extra;
        std::string error;
    };
    // An empty value counts as no value (--timeout ""), a trailing or doubled comma yields an
    // empty test id, a repeated option is refused even with a different value, and a bare word
    // such as eth1 is an unknown option, not a positional argument.
    const Case cases[] = {
        {{"--all", "--tests", "A"}, "--tests and --all exclude each other"},
        {{"--tests", "A,,B"}, "--tests A,,B: an empty test id"},
        {{"--tests", "A,"}, "--tests A,: an empty test id"},
        {{"--tests"}, "--tests needs a value"},
        {{"--cycle-ms", "0"}, "--cycle-ms 0: a whole number of milliseconds from 1 to 4294967"},
        {{"--cycle-ms", "4294968"}, "--cycle-ms 4294968: a whole number of milliseconds from 1 to 4294967"},
        {{"--cycle-ms", "-1"}, "--cycle-ms -1: a whole number of milliseconds from 1 to 4294967"},
        {{"--cycle-ms", "10ms"}, "--cycle-ms 10ms: a whole number of milliseconds from 1 to 4294967"},
        {{"--power-down-ms", "0"}, "--power-down-ms 0: a whole number of milliseconds from 1 to 4294967295"},
        {{"--power-down-ms", "4294967296"},
         "--power-down-ms 4294967296: a whole number of milliseconds from 1 to 4294967295"},
        {{"--timeout", "0"}, "--timeout 0: a whole number of seconds from 1 to 4294967295"},
        {{"--timeout", ""}, "--timeout needs a value"},
        {{"--interface", "eth2"}, "--interface given twice"},
        {{"--all", "--all"}, "--all given twice"},
        {{"--skip-config", "--mn-configures"}, "--skip-config and --mn-configures exclude each other"},
        {{"--verbose"}, "unknown option --verbose"},
        {{"eth1"}, "unknown option eth1"},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> args = base;
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        std::string error;
        EXPECT_FALSE(testrun::ParseOptions(args, error));
        EXPECT_EQ(error, c.error);
    }
    // The missing-option messages are checked apart from the table because the shared base already
    // supplies both required options.
    std::string error;
    EXPECT_FALSE(testrun::ParseOptions({"--xdd", "cn.xdd"}, error));
    EXPECT_EQ(error, "--interface is missing");
    EXPECT_FALSE(testrun::ParseOptions({"--interface", "eth1"}, error));
    EXPECT_EQ(error, "--xdd is missing");
}

// Everything the program refuses before a run: exit 2, the culprit named,
// and nothing written where it must not be.
TEST(TestRunProgram, RefusesBeforeAnyRun)
{
    Scratch scratch;
    const std::string socketLess = scratch.path + "/no.sock";
    const std::string notXml = scratch.path + "/broken.xdd";
    std::ofstream(notXml) << "<ISO15745ProfileContainer";
    struct Case
    {
        std::vector<std::string> args;
        std::string message;
    };
    // The order of cases follows the checks: arguments, the device description, the control
    // socket, the working folder, the XML, then the test ids.
    const Case cases[] = {
        {{}, "quarvel-testrun: --interface is missing\nusage: quarvel-testrun"},
        {{"--interface", "x", "--xdd", "/nonexistent/cn.xdd"},
         "quarvel-testrun: cannot read the device description /nonexistent/cn.xdd"},
        {{"--interface", "x", "--xdd", SIMCN_XDD, "--control", socketLess},
         "quarvel-testrun: --control " + socketLess + ": no such socket"},
        {{"--interface", "x", "--xdd", SIMCN_XDD, "--workdir", SOURCE_DIR "/tests/testrun/run"},
         "quarvel-testrun: --workdir " SOURCE_DIR "/tests/testrun/run lies inside the source tree " SOURCE_DIR},
        {{"--interface", "x", "--xdd", notXml, "--workdir", scratch.path + "/w"},
         "quarvel-testrun: cannot read the device description " + notXml +
             ": not readable as XML, line 1: expected > (see " + scratch.path + "/w/TestLogging.txt)"},
        {{"--interface", "x", "--xdd", SIMCN_XDD, "--workdir", scratch.path + "/w", "--tests",
          "Testcase_3_2_1_T1,Testcase_9_9_9"},
         "quarvel-testrun: --tests: unknown test case or group Testcase_9_9_9"},
    };
    // Each refusal must exit with 2, print its message and print no "state " line, since the
    // driver writes every run-state change as "state " followed by its text.
    for (const Case& c : cases)
    {
        std::vector<std::string> argv = {TESTRUN_PROGRAM};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string out;
        EXPECT_EQ(testsupport::runCommand(argv, &out), 2) << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_EQ(out.find("state "), std::string::npos) << "no run started:\n" << out;
    }
    // The refused --workdir inside the source tree must not have been created as a side effect.
    EXPECT_FALSE(fs::exists(SOURCE_DIR "/tests/testrun/run"));
}

// An unknown test id is refused before the working folder is made: nothing
// is left behind, in the temporary folder or where --workdir named.
TEST(TestRunProgram, AnUnknownTestIdLeavesNothingBehind)
{
    // TMPDIR is pointed at the scratch folder so that a fresh working folder, made when no
    // --workdir is given, would land where is_empty can see it; the old value is copied first
    // because setenv may invalidate the pointer getenv returned.
    Scratch scratch;
    const char* const oldTmp = std::getenv("TMPDIR");
    const std::string keptTmp = oldTmp ? oldTmp : "";
    ASSERT_EQ(setenv("TMPDIR", scratch.path.c_str(), 1), 0);
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--workdir", scratch.path + "/w"},
    };
    for (const std::vector<std::string>& workdir : cases)
    {
        SCOPED_TRACE(workdir.empty() ? "a fresh working folder" : "--workdir");
        std::vector<std::string> argv = {TESTRUN_PROGRAM, "--interface", "x", "--xdd", SIMCN_XDD,
                                         "--tests", "Testcase_3_2_1_T1,Testcase_9_9_9"};
        argv.insert(argv.end(), workdir.begin(), workdir.end());
        std::string out;
        EXPECT_EQ(testsupport::runCommand(argv, &out), 2) << out;
        EXPECT_NE(out.find("quarvel-testrun: --tests: unknown test case or group Testcase_9_9_9"), std::string::npos)
            << out;
        // The streamed message is evaluated only when the check fails, so dereferencing the
        // iterator is reached only when the folder holds at least one entry, and it names the
        // first leftover.
        EXPECT_TRUE(fs::is_empty(scratch.path)) << fs::directory_iterator(scratch.path)->path();
    }
    // TMPDIR is put back as it was, or removed if it was unset, so later tests see the original
    // environment.
    if (oldTmp)
        setenv("TMPDIR", keptTmp.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

// Nothing to run (no test named, or only an external one): the engine says
// so, the run never starts, no report is written and the exit code is not 0.
TEST(TestRunProgram, NothingToRunIsAnErrorAndGivesNoReport)
{
    // Unlike the refusals above, this case is rejected by the engine, so the exit code is 1 rather
    // than 2 and the messages come as "error " lines.
    Scratch scratch;
    for (const std::vector<std::string>& tests : {std::vector<std::string>{}, {"--tests", "Testcase_Ext_1"}})
    {
        SCOPED_TRACE(tests.empty() ? "no test" : "external only");
        std::vector<std::string> argv = {TESTRUN_PROGRAM, "--interface", "x", "--xdd", SIMCN_XDD,
                                         "--workdir", scratch.path + "/w", "--report", scratch.path + "/r"};
        argv.insert(argv.end(), tests.begin(), tests.end());
        std::string out;
        EXPECT_EQ(testsupport::runCommand(argv, &out), 1) << out;
        EXPECT_NE(out.find("error No test case enabled: nothing to run.\n"
                           "error Enable at least one test case that is not external.\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("error Generation not possible, no data available.\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("state "), std::string::npos) << "no run started:\n" << out;
        // The report base r must produce neither r.xml nor r.html when there was nothing to run.
        EXPECT_FALSE(fs::exists(scratch.path + "/r.xml"));
        EXPECT_FALSE(fs::exists(scratch.path + "/r.html"));
    }
}

// An empty path asks for a fresh, empty folder, and each call must give a different one; both are
// removed by hand because they live outside the scratch folder.
TEST(TestRunWorkdir, FreshFolderOrTheGivenOne)
{
    Scratch scratch;
    std::string error;
    const std::string fresh = testrun::MakeWorkdir("", "", error);
    ASSERT_FALSE(fresh.empty()) << error;
    EXPECT_TRUE(fs::is_directory(fresh));
    EXPECT_TRUE(fs::is_empty(fresh));
    const std::string second = testrun::MakeWorkdir("", "", error);
    EXPECT_NE(second, fresh) << "each run gets its own";
    fs::remove_all(fresh);
    fs::remove_all(second);

    // The path is normalised lexically, so a/b/../c becomes a/c, and the missing parents are
    // created.
    const std::string nested = testrun::MakeWorkdir(scratch.path + "/a/b/../c", "", error);
    EXPECT_EQ(nested, scratch.path + "/a/c") << error;
    EXPECT_TRUE(fs::is_directory(scratch.path + "/a/c"));

    // An existing regular file cannot serve as the working folder: the call returns an empty
    // string and the error names the path.
    std::ofstream(scratch.path + "/file") << "x";
    EXPECT_EQ(testrun::MakeWorkdir(scratch.path + "/file", "", error), "");
    EXPECT_NE(error.find("cannot use the working folder " + scratch.path + "/file"), std::string::npos) << error;

    // Inside the forbidden folder, also by a detour through "..".
    const std::string forbidden = scratch.path + "/src";
    fs::create_directories(forbidden);
    // The ".." detour resolves to src/run inside the forbidden folder; it is refused, and nothing
    // is created there.
    EXPECT_EQ(testrun::MakeWorkdir(scratch.path + "/a/../src/run", forbidden, error), "");
    EXPECT_FALSE(fs::exists(forbidden + "/run"));
    EXPECT_EQ(testrun::MakeWorkdir(forbidden, forbidden, error), "");
    // srcx begins with the same characters as src but is a different folder, so the comparison
    // must work on whole path components, not on string prefixes.
    EXPECT_EQ(testrun::MakeWorkdir(scratch.path + "/srcx", forbidden, error), scratch.path + "/srcx");
}

TEST(TestRunWorkdir, IsInside)
{
    struct Case
    {
        const char* path;
        const char* folder;
        bool inside;
    };
    // A folder counts as inside itself; ".." is resolved before comparing (/a/b/../../a/c lands in
    // /a, /a/../b does not); the root is not inside /a; a trailing slash on the folder changes
    // nothing.
    const Case cases[] = {
        {"/a/b", "/a", true},   {"/a", "/a", true},       {"/a/b/../../a/c", "/a", true},
        {"/ab", "/a", false},   {"/a/../b", "/a", false}, {"/", "/a", false},
        {"/a/b", "/a/", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(testrun::IsInside(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
}

// Files already in the folder stay; missing sources are reported, not fatal.
TEST(TestRunWorkdir, CopiesWhatIsMissing)
{
    // b.xml already exists in the target with its own content and must survive; sub/c.xml needs
    // its subfolder created; gone.xdd has no source.
    Scratch scratch;
    const std::string from = scratch.path + "/from", to = scratch.path + "/to";
    fs::create_directories(from + "/sub");
    fs::create_directories(to);
    std::ofstream(from + "/a.xml") << "shipped a";
    std::ofstream(from + "/b.xml") << "shipped b";
    std::ofstream(from + "/sub/c.xml") << "shipped c";
    std::ofstream(to + "/b.xml") << "own b";
    std::vector<std::string> notFound;
    std::string error;
    // A missing source does not make the call fail: it is returned in notFound, and the copy still
    // succeeds.
    ASSERT_TRUE(testrun::CopyDataFiles(from, to, {"a.xml", "b.xml", "sub/c.xml", "gone.xdd"}, notFound, error))
        << error;
    EXPECT_EQ(notFound, std::vector<std::string>{"gone.xdd"});
    auto read = [](const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(read(to + "/a.xml"), "shipped a");
    EXPECT_EQ(read(to + "/b.xml"), "own b");
    EXPECT_EQ(read(to + "/sub/c.xml"), "shipped c");
    EXPECT_FALSE(fs::exists(to + "/gone.xdd"));
}

// The line reads name, result, state, then the error ids joined by commas, or "-" when there are
// none.
TEST(TestRunDriver, ResultLine)
{
    auto result = Quarvel::TestResultList::CreateResultOfType(Quarvel::RESULT_TYPE_GENERIC);
    ASSERT_TRUE(result);
    result->SetName("Testcase_3_2_1_T1");
    result->FinishResult(Quarvel::COMPLETED);
    EXPECT_EQ(testrun::TestRunDriver::ResultLine(*result), "Testcase_3_2_1_T1 PASSED COMPLETED -");
    // An INFO error with the result set to NOT_SUPPORTED keeps NOT_SUPPORTED after finishing, and
    // its id replaces the "-".
    result->AddError("E3_2_1_T1_F1")->Add(Quarvel::INFO, "d", "");
    result->SetResult(Quarvel::NOT_SUPPORTED);
    result->FinishResult(Quarvel::COMPLETED);
    EXPECT_EQ(testrun::TestRunDriver::ResultLine(*result), "Testcase_3_2_1_T1 NOT_SUPPORTED COMPLETED E3_2_1_T1_F1");
    // After a FATAL error and a cancelled finish, the line shows FAILED CANCELLED, with both ids
    // listed in the order they were added.
    result->AddError("E3_2_1_T1_F2")->Add(Quarvel::FATAL, "d", "");
    result->FinishResult(Quarvel::CANCELLED);
    EXPECT_EQ(testrun::TestRunDriver::ResultLine(*result),
              "Testcase_3_2_1_T1 FAILED CANCELLED E3_2_1_T1_F1,E3_2_1_T1_F2");
}

} // namespace
