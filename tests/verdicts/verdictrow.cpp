// One row of the verdict table: quarvel-simcn with the row's knobs on a test
// network of its own, quarvel-testrun with the row's tests against it, and
// the results compared with the row's expectation: every test's verdict and
// its exact set of error ids, no result the row does not name, and the
// reason a cancelled test gives where the row names one.
//
//   verdict-row TABLE ROW
//
// Exit 0 when the row holds, 1 (with the differences, naming the row) when
// not, 77 when the test network cannot be made without root outside CI.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/testcasemanagement.h"
#include "foundation/oswrapper.h"
#include "result/convert.h"
#include "result/testcaseresultbase.h"
#include "support/nettest.h"
#include "support/wirerun.h"
#include "verdicttable.h"

using namespace verdicts;

namespace
{

// The cycle time of every row that names none: long enough that rows run
// side by side on a small machine give the verdicts they give alone.
constexpr unsigned kRowCycleMs = 40;

// An engine with no test case of its own, for reading a report back.
class ImportingEngine : public Quarvel::TestCaseManagement
{
public:
    explicit ImportingEngine(Quarvel::OSWrapper* os) : TestCaseManagement(os, nullptr) { EnableConsoleLog(false); }
    ~ImportingEngine() override { WaitonImport(); }
};

std::vector<std::string> ImportedDifferences(const std::string& report, const std::map<std::string, Expected>& printed)
{
    Quarvel::OSWrapper os;
    ImportingEngine engine(&os);
    if (!engine.ImportReport(report))
        return {"cannot import " + report};
    engine.WaitonImport();
    std::vector<std::string> differences;
    for (const auto& [id, result] : printed)
    {
        const Quarvel::TestCaseResultBase* imported = engine.GetTestResult(id);
        if (imported == nullptr)
            differences.push_back(id + ": not in the report");
        else if (Quarvel::Convert::GetString(imported->result) != result.verdict)
            differences.push_back(id + ": " + Quarvel::Convert::GetString(imported->result) + " in the report, " +
                                  result.verdict + " printed");
    }
    return differences;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: verdict-row TABLE ROW\n";
        return 2;
    }
    Row row;
    std::string error;
    if (!FindRow(argv[1], argv[2], row, error))
    {
        std::cerr << "verdict row " << argv[2] << ": " << error << "\n";
        return 1;
    }
    if (!testsupport::haveRoot())
    {
        std::cerr << "verdict row " << row.name << ": needs root for its test network\n";
        return testsupport::inCi() ? 1 : 77;
    }

    testsupport::TestNet net("vd");
    if (!net.ok())
    {
        std::cerr << "verdict row " << row.name << ": no test network: " << net.error() << "\n";
        return 1;
    }
    // VERDICT_PCAP keeps the frames of the row's wire beside the logs, for a
    // row that fails now and then: on both ends, since a frame's time on the
    // receiving end is when the kernel handed it over there, which a busy
    // machine may delay; on the sending end it is when it was sent.
    std::unique_ptr<testsupport::Capture> capture, deviceCapture;
    if (std::getenv("VERDICT_PCAP") != nullptr)
    {
        capture = std::make_unique<testsupport::Capture>(net.mnIf(), net.dir() + "/wire.pcapng");
        deviceCapture = std::make_unique<testsupport::Capture>(net.cnIf(), net.dir() + "/device.pcapng", net.name());
        setenv("SIMCN_TAP_SENDS", "1", 1);  // the device's own frames in its end's capture
    }
    // The device's power switch and non-volatile store, for the tests that
    // ask for a power cycle and those that store parameters; quarvel-testrun
    // looks for the switch at its start.
    testsupport::DeviceOptions deviceOptions = testsupport::DeviceOptions::WithSwitch(row.knobs);
    // With the wire kept, the device tells its resets and states too.
    deviceOptions.verbose = capture != nullptr;
    testsupport::SimDevice device(net, SIMCN_XDD, deviceOptions);
    const std::string workdir = net.dir() + "/work";
    // "--xdd NAME" among the options gives the tester another description
    // than the device's: NAME beside the table, or else one the build makes
    // (in the tables' build folder).
    std::string testerXdd = SIMCN_XDD;
    std::vector<std::string> options;
    for (std::size_t i = 0; i < row.options.size(); ++i)
    {
        if (row.options[i] == "--xdd" && i + 1 < row.options.size())
        {
            const std::string table = argv[1];
            const auto slash = table.rfind('/');
            const std::string name = row.options[++i];
            testerXdd = (slash == std::string::npos ? std::string() : table.substr(0, slash + 1)) + name;
            if (access(testerXdd.c_str(), R_OK) != 0)
                testerXdd = std::string(VERDICT_DATA_DIR) + "/" + name;
        }
        else
            options.push_back(row.options[i]);
    }
    std::vector<std::string> run = {"--workdir", workdir, "--control", device.Socket()};
    // "all" runs the whole test list; a row's options may give their own
    // time-out and cycle time, and "@WORK@" stands for the working folder.
    if (row.tests == std::vector<std::string>{"all"})
        run.push_back("--all");
    else
        run.insert(run.end(), {"--tests", Join(row.tests, ",")});
    const auto hasOption = [&options](const char* name) {
        return std::find(options.begin(), options.end(), name) != options.end();
    };
    if (!hasOption("--timeout"))
        run.insert(run.end(), {"--timeout", "240"});
    if (!hasOption("--cycle-ms"))
        run.insert(run.end(), {"--cycle-ms", std::to_string(kRowCycleMs)});
    std::string reportBase;
    for (std::size_t i = 0; i < options.size(); ++i)
    {
        std::string option = options[i];
        const std::size_t at = option.find("@WORK@");
        if (at != std::string::npos)
            option.replace(at, 6, workdir);
        if (i > 0 && options[i - 1] == "--report")
            reportBase = option;
        run.push_back(option);
    }
    std::string output;
    testsupport::RunTester(net, testerXdd, run, &output);
    const std::string simLog = device.Log();
    device.Stop();
    if (capture)
        capture->stop();
    if (deviceCapture)
        deviceCapture->stop();

    std::vector<std::string> differences = Compare(row.expected, Results(output));
    for (const std::string& difference : CompareReason(row, Reasons(output)))
        differences.push_back(difference);
    // A written report reads back with the verdicts the run printed.
    if (!reportBase.empty())
        for (const std::string& difference : ImportedDifferences(reportBase + ".xml", Results(output)))
            differences.push_back("report: " + difference);
    if (differences.empty() && std::getenv("VERDICT_KEEP") == nullptr)
    {
        std::cout << "verdict row " << row.name << ": as expected\n" << output;
        return 0;
    }
    std::cerr << "verdict row " << row.name << " FAILED:\n";
    for (const std::string& difference : differences)
        std::cerr << "  " << difference << "\n";
    std::cerr << "--- quarvel-testrun\n" << output << "--- quarvel-simcn\n" << simLog;
    std::ifstream testLog(workdir + "/TestLogging.txt");
    std::cerr << "--- test log\n" << testLog.rdbuf();
    // The folder goes with the network; keep it for the debug log.
    const std::string kept = "/tmp/verdict-" + row.name;
    testsupport::runCommand({"rm", "-rf", kept});
    testsupport::runCommand({"cp", "-r", workdir, kept});
    if (capture)
        testsupport::runCommand({"cp", capture->file(), deviceCapture->file(), kept});
    std::ofstream(kept + "/sim.log") << simLog;
    std::cerr << "--- working folder kept in " << kept << "\n";
    return 1;
}
