// quarvel-testrun: runs test cases of the tester against a device on one
// interface, without the window, for the end-to-end tests and CI.
//
//   quarvel-testrun --interface IF --xdd CN.xdd [--tests ID[,ID...] | --all]
//                   [--cycle-ms N] [--power-down-ms N] [--mn-configures]
//                   [--report BASE] [--control SOCKET] [--workdir DIR]
//                   [--timeout S]
//
// Everything is checked before the run starts: bad options, a device
// description or control socket that is not there, an unknown test id and a
// working folder inside the source tree end the program with 2 and a message
// naming the culprit (an unknown test id before the working folder is made,
// so that nothing is left behind). The run itself is the engine's; its lines
// are listed in testrundriver.h. The test log and the debug log (every module up to
// messages) go to the working folder beside "mnodb.txt".
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "device/datafiles.h"
#include "engine/runtimeaccount.h"
#include "engine/testcatalogue.h"
#include "foundation/logdebug.h"
#include "foundation/oswrapper.h"
#include "testcases/registration.h"
#include "tests/testrun/options.h"
#include "tests/testrun/testrundriver.h"
#include "tests/testrun/workdir.h"

namespace
{

// Every module's errors, warnings and messages; no dumps.
constexpr char kDebugFilter[] = "0x33333333";

int Refuse(const std::string& message, bool showUsage = false)
{
    std::cerr << "quarvel-testrun: " << message << "\n";
    if (showUsage)
        std::cerr << testrun::UsageText();
    return 2;
}

void OnSignal(int)
{
    testrun::RequestInterrupt();
}

// The data files of the build, ';'-separated.
std::vector<std::string> DataFileNames()
{
    std::vector<std::string> names;
    std::string list = QUARVEL_DATA_FILES;
    std::size_t start = 0;
    while (start <= list.size())
    {
        const std::size_t end = std::min(list.find(';', start), list.size());
        if (end > start)
            names.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

} // namespace

// Where the run's time went, for benchmarks: the whole run, stack restarts,
// fixed sleeps and waits for events from the device, in milliseconds.
static void PrintRunTime(std::chrono::steady_clock::duration total)
{
    using Quarvel::RunTimeAccount;
    using Quarvel::RunTimePart;
    std::cout << "time total=" << std::chrono::duration_cast<std::chrono::milliseconds>(total).count()
              << " restart=" << RunTimeAccount::Total(RunTimePart::StackRestart).count()
              << " sleep=" << RunTimeAccount::Total(RunTimePart::FixedSleep).count()
              << " wait=" << RunTimeAccount::Total(RunTimePart::DeviceWait).count() << std::endl;
}

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    std::string error;
    const std::optional<testrun::Options> parsed =
        testrun::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!parsed)
        return Refuse(error, true);
    testrun::Options options = *parsed;

    // Paths are the caller's, relative to where it started us.
    std::error_code ec;
    if (!fs::is_regular_file(options.xddFile, ec))
        return Refuse("cannot read the device description " + options.xddFile);
    options.xddFile = fs::absolute(options.xddFile, ec).string();
    if (!options.reportBase.empty())
        options.reportBase = fs::absolute(options.reportBase, ec).string();
    if (!options.controlSocket.empty())
    {
        if (!fs::is_socket(options.controlSocket, ec))
            return Refuse("--control " + options.controlSocket + ": no such socket");
        options.controlSocket = fs::absolute(options.controlSocket, ec).string();
    }

    // The test ids before anything is made: a refused run leaves nothing.
    {
        Quarvel::OSWrapper os;
        Quarvel::TestCaseManagement catalogue(&os, Quarvel::RegisterTestCases);
        for (const std::string& id : options.tests)
            if (catalogue.GetTestObject(id) == nullptr && Quarvel::s_group_map.count(id) == 0)
                return Refuse("--tests: unknown test case or group " + id);
    }

    const std::string workdir = testrun::MakeWorkdir(options.workdir, QUARVEL_SOURCE_DIR, error);
    if (workdir.empty())
        return Refuse(error);
    std::vector<std::string> notFound;
    if (!testrun::CopyDataFiles(Quarvel::ExecutableFolder(), workdir, DataFileNames(), notFound, error))
        return Refuse(error);
    if (chdir(workdir.c_str()) != 0)
        return Refuse("cannot change into " + workdir);
    std::cout << "workdir " << workdir << std::endl;
    // The run says what a missing file does to it.
    for (const std::string& name : notFound)
        std::cout << "note " << name << " not found beside the program" << std::endl;

    LogDebug::Init(false, workdir);
    LogDebug::SetFilter(kDebugFilter);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    int code = 2;
    {
        Quarvel::OSWrapper os;
        testrun::TestRunDriver driver(&os, Quarvel::RegisterTestCases, std::cout, options.controlSocket,
                                      options.powerDownMs);
        driver.EnableConsoleLog(false);
        driver.SetLogFilePath(workdir);
        driver.SetNetworkInterface(options.interfaceName);
        // The engine keeps the configuration manager away from the device as
        // the window does; only --mn-configures lets it in for the whole run.
        if (options.mnConfigures)
            driver.SetSkipConfig(false);
        if (!driver.SetNetworkCycleTime(options.cycleMs) || !driver.SetPowerDownUpTime(options.powerDownMs))
            return Refuse("the engine refused the cycle or power-down time");
        if (!driver.SetXDDFile(options.xddFile))
            return Refuse("cannot read the device description " + options.xddFile + ": " + driver.GetXDDError() +
                          " (see " + workdir + "/TestLogging.txt)");
        if (options.all)
        {
            for (Quarvel::TestObject* entry : driver.GetTestList())
                if (!entry->test->IsExternal())
                    driver.EnableTestCase(entry->test->GetId(), true);
        }
        for (const std::string& id : options.tests)
            if (!driver.EnableTestCase(id, true))
                return Refuse("--tests: unknown test case or group " + id);
        const auto started = std::chrono::steady_clock::now();
        code = driver.Execute(options.timeoutS);
        PrintRunTime(std::chrono::steady_clock::now() - started);
        // A report is written for a run that ended as well as for one that
        // was cancelled: its results are what the user needs to see.
        if (!options.reportBase.empty() && !driver.WriteReport(options.reportBase))
        {
            std::cout << "error the report " << options.reportBase << " was not written" << std::endl;
            code = 1;
        }
        // A stack left behind may still call the engine and its test cases:
        // the process ends without destroying what it uses.
        if (!driver.GetStackPort().LeftBehind().empty())
        {
            std::cout << std::flush;
            std::_Exit(code);
        }
    }
    LogDebug::Exit();
    return code;
}
