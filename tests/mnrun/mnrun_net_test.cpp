// quarvel-mnrun on the test network: its options, its lines, the frames
// the MN sends on the way to pre-operational 1 and the boot of the
// simulated device with NMT commands after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "support/nettest.h"
#include "tests/ctrlu/testcdc.h"

namespace
{

// Writes the given CDC bytes to "mn.cdc" in dir and returns that path; each call reuses the same
// name, so a later call in the same folder replaces the earlier file. By default it writes
// ctrlutest::node1Cdc().
std::string writeCdc(const std::string& dir, const std::vector<std::uint8_t>& bytes = ctrlutest::node1Cdc())
{
    const std::string path = dir + "/mn.cdc";
    // The stream is a temporary, so it is closed and flushed at the end of this statement, before
    // the path is handed to the program.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Bad options print the usage, unreadable files say so; both end with 2.
TEST(MnRun, BadOptionsAreRefused)
{
    // Both strings must outlive cases, since each Case holds only a reference to one of them.
    const std::string usage = "usage:", unreadable = "cannot read";
    struct Case
    {
        std::vector<std::string> args;
        const std::string& text;
    };
    // Every case whose options are wrong names a cdc "f" that does not exist and still expects the
    // usage text, so options are judged before any file is read. For example, "--nmt 0x22" is
    // refused with "--until mn-preop1", while a list of valid ids with "cn-preop2" gets past the
    // options and fails on the missing file.
    const Case cases[] = {
        {{}, usage},
        {{"--interface", "x", "--cdc", "/nonexistent.cdc", "--until", "mn-preop1"}, unreadable},
        {{"--interface", "x", "--cdc", "f", "--until", "cn-running"}, usage},
        {{"--interface", "x", "--cdc", "/nonexistent.cdc", "--until", "cn-operational"}, unreadable},
        {{"--interface", "x", "--cdc", "f", "--until", "mn-preop1", "--nmt", "0x22"}, usage},
        {{"--interface", "x", "--cdc", "f", "--until", "cn-preop2", "--nmt", "stop"}, usage},
        // Plain 0x20 to 0x3F and the extended 0x41-0x44, 0x48-0x4B only.
        {{"--interface", "x", "--cdc", "/nonexistent.cdc", "--until", "cn-preop2", "--nmt", "0x20", "--nmt", "0x3F",
          "--nmt", "0x41", "--nmt", "0x44", "--nmt", "0x48", "--nmt", "0x4B"},
         unreadable},
        {{"--interface", "x", "--cdc", "f", "--until", "cn-preop2", "--nmt", "0x1F"}, usage},
        {{"--interface", "x", "--cdc", "f", "--until", "cn-preop2", "--nmt", "0x40"}, usage},
        {{"--interface", "x", "--cdc", "f", "--until", "cn-preop2", "--nmt", "0x45"}, usage},
        {{"--interface", "x", "--cdc", "f", "--until", "cn-preop2", "--nmt", "0x4C"}, usage},
        {{"--interface", "x", "--cdc", "f", "--until", "cn-preop2", "--nmt", "0x142"}, usage},
        {{"--interface", "x", "--cdc", "f", "--until", "mn-preop1", "--read", "1000/00"}, usage},
        {{"--interface", "x", "--cdc", "f", "--mn-xdd", MN_XDD, "--cn-xdd", SIMCN_XDD, "--until", "mn-preop1"}, usage},
        {{"--interface", "x", "--mn-xdd", MN_XDD, "--until", "mn-preop1"}, usage},
        {{"--interface", "x", "--mn-xdd", MN_XDD, "--cn-xdd", "/nonexistent.xdd", "--until", "mn-preop1"}, unreadable},
        // Index and sub-index are hexadecimal, "0x" optional.
        {{"--interface", "x", "--cdc", "/nonexistent.cdc", "--until", "cn-preop2", "--read", "1018/01", "--read",
          "0x1018/0x01", "--read", "FFFF/FF", "--read", "1f8e/f0", "--write", "1006/00=40420F00"},
         unreadable},
        {{"--interface", "x", "--cdc", "f", "--until", "cn-preop2", "--read", "1000"}, usage},
        {{"--interface", "x", "--cdc", "f", "--until", "cn-preop2", "--read", "10000/0"}, usage},
        {{"--interface", "x", "--cdc", "f", "--until", "cn-preop2", "--read", "0x10000/0"}, usage},
        {{"--interface", "x", "--cdc", "f", "--until", "cn-preop2", "--read", "1000/100"}, usage},
        {{"--interface", "x", "--cdc", "f", "--until", "cn-preop2", "--read", "0/0"}, usage},
        {{"--interface", "x", "--cdc", "f", "--until", "cn-preop2", "--read", "0x/0"}, usage},
        {{"--interface", "x", "--cdc", "f", "--until", "cn-preop2", "--read", "1000/"}, usage},
        {{"--interface", "x", "--cdc", "f", "--until", "cn-preop2", "--read", "1000/1g"}, usage},
        {{"--interface", "x", "--cdc", "f", "--until", "cn-preop2", "--read", "-1000/0"}, usage},
        {{"--interface", "x", "--cdc", "f", "--until", "cn-preop2", "--read", "1000/ 1"}, usage},
        {{"--interface", "x", "--cdc", "f", "--until", "cn-preop2", "--read", "000000001000/0"}, usage},
        {{"--interface", "x", "--cdc", "f", "--until", "cn-preop2", "--write", "1006/0=123"}, usage},
        {{"--interface", "x", "--cdc", "f", "--until", "cn-preop2", "--write", "1006/0=zz"}, usage},
        {{"--interface", "x", "--cdc", "f", "--until", "cn-preop2", "--write", "1006/0="}, usage},
        {{"--interface", "x", "--cdc", "f", "--until", "mn-preop1", "--cycle-ms", "0"}, usage},
        {{"--interface", "x", "--cdc", "f", "--until", "mn-preop1", "--timeout"}, usage},
    };
    // argv[0] is the program path, then the case's arguments; the expected text may appear
    // anywhere in the combined output.
    for (const Case& c : cases)
    {
        std::vector<std::string> argv = {MNRUN_PROGRAM};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string out;
        int status = testsupport::runCommand(argv, &out);
        EXPECT_EQ(status, 2) << out;
        EXPECT_NE(out.find(c.text), std::string::npos) << out;
    }
}

TEST(MnRun, WrongInterfaceFailsCleanly)
{
    QUARVEL_REQUIRE_ROOT();
    // The network only supplies a folder for the CDC file here; the program is pointed at an
    // interface name that is not on it.
    testsupport::TestNet net("mrbad");
    ASSERT_TRUE(net.ok()) << net.error();
    std::string out;
    int status = testsupport::runCommand(
        {MNRUN_PROGRAM, "--interface", "nosuchif0", "--cdc", writeCdc(net.dir()), "--until", "mn-preop1"}, &out);
    // Exit status 1 marks a run-time failure, unlike the 2 for refused options.
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("error 0x13"), std::string::npos) << out;
}

TEST(MnRun, ReachesPreOp1WithTheDevice)
{
    QUARVEL_REQUIRE_ROOT();
    testsupport::TestNet net("mrboot");
    ASSERT_TRUE(net.ok()) << net.error();
    // The simulated device is started first, on the CN side, with its output in sim.log inside the
    // network's folder.
    testsupport::Process sim({SIMCN_PROGRAM, "--interface", net.cnIf(), "--xdd", SIMCN_XDD}, net.name(),
                             net.dir() + "/sim.log");
    // The capture records the MN side and is stopped right after the run, so the pcapng file is
    // complete before tshark reads it.
    testsupport::Capture cap(net.mnIf(), net.dir() + "/mn.pcapng");
    ASSERT_TRUE(cap.ok()) << cap.error();
    std::string out;
    int status = testsupport::runCommand({MNRUN_PROGRAM, "--interface", net.mnIf(), "--cdc", writeCdc(net.dir()),
                                          "--cycle-ms", "40", "--timeout", "10", "--hold", "1", "--until", "mn-preop1"},
                                         &out);
    cap.stop();
    EXPECT_EQ(status, 0) << out;

    // One line per state change, in the order of the walk.
    const char* expected[] = {"state 0x0019", "state 0x0029", "state 0x0039", "state 0x0079",
                              "state 0x021C", "state 0x021D", "reached mn-preop1"};
    // pos carries over, so each line must be found at or after the start of the previous match;
    // because the search restarts at the match itself, two identical expected lines would be
    // satisfied by one occurrence.
    std::size_t pos = 0;
    for (const char* line : expected)
    {
        pos = out.find(line, pos);
        ASSERT_NE(pos, std::string::npos) << line << " missing in:\n" << out;
    }
    // Beyond the order, the last transition must also report its name, its old state and the event
    // that caused it.
    EXPECT_NE(out.find("state 0x021D NmtMsPreOperational1 old 0x021C event 0x27"), std::string::npos) << out;
    // At least ten frames of message type 5 from node 240, then at least one with service 1 aimed
    // at node 1, and a type 6 answer from node 1.
    EXPECT_GE(testsupport::tsharkCount(cap.file(), "epl.mtyp == 5 && epl.src == 240"), 10) << "SoA";
    EXPECT_GE(testsupport::tsharkCount(cap.file(), "epl.mtyp == 5 && epl.soa.svid == 1 && epl.soa.svtg == 1"), 1)
        << "IdentRequest for node 1";
    EXPECT_GE(testsupport::tsharkCount(cap.file(), "epl.mtyp == 6 && epl.src == 1 && epl.asnd.svid == 1"), 1)
        << "IdentResponse of node 1";
    EXPECT_EQ(testsupport::tsharkCount(cap.file(), "epl.mtyp == 1"), 0) << "no SoC";
    // An empty result means tshark reported no expert notes on any captured frame.
    EXPECT_EQ(testsupport::tsharkExperts(cap.file()), "");
}

// Node 1 mandatory, ReadyToOperate within 1 s: what the boot needs.
std::vector<std::uint8_t> bootCdc()
{
    // Builds a configuration of six entries with CdcBuilder; runWithDevice writes it in place of
    // node1Cdc unless the descriptions are given.
    return ctrlutest::CdcBuilder()
        .add(0x1F81, 1, 0x0000000B, 4)
        .add(0x1F8B, 1, 36, 2)
        .add(0x1F8D, 1, 36, 2)
        .add(0x1F92, 1, 4000000, 4)
        .add(0x1F8A, 2, 20000000, 4)
        .add(0x1F89, 4, 1000000, 4)
        .bytes();
}

// Runs quarvel-mnrun against the simulated device on a network of its own.
struct DeviceRun
{
    // Stays -1 when the network cannot be set up and the run never happens.
    int status = -1;
    std::string out;
    std::vector<std::string> commandsTo1;   // NMT command ids the MN sent to node 1
    std::string mnodb;                      // "mnodb.txt" left in the working folder
};

// Sets up its own network and device, runs the program in the network's folder and collects the
// exit status, the output, any mnodb.txt and the NMT command ids seen on the wire. Each knob
// reaches the device as "--knob <knob>".
DeviceRun runWithDevice(const char* netName, std::vector<std::string> args,
                        const std::vector<std::string>& knobs = {})
{
    DeviceRun run;
    testsupport::TestNet net(netName);
    EXPECT_TRUE(net.ok()) << net.error();
    // EXPECT is used rather than ASSERT because gtest's ASSERT macros only work in functions
    // returning void; the early return then hands back status -1 with empty fields.
    if (!net.ok())
        return run;
    std::vector<std::string> simArgs = {SIMCN_PROGRAM, "--interface", net.cnIf(), "--xdd", SIMCN_XDD};
    for (const std::string& knob : knobs)
        simArgs.insert(simArgs.end(), {"--knob", knob});
    testsupport::Process sim(simArgs, net.name(), net.dir() + "/sim.log");
    testsupport::Capture cap(net.mnIf(), net.dir() + "/mn.pcapng");
    EXPECT_TRUE(cap.ok()) << cap.error();
    // Run in the network's folder; the hand-made configuration unless the
    // descriptions are given.
    std::vector<std::string> argv = {"env", "-C", net.dir(), MNRUN_PROGRAM, "--interface", net.mnIf(),
                                     "--timeout", "15"};
    // The hand-made --cdc goes before the caller's arguments only when "--mn-xdd" is absent, since
    // the program refuses --cdc together with the descriptions.
    if (std::find(args.begin(), args.end(), "--mn-xdd") == args.end())
        argv.insert(argv.end(), {"--cdc", writeCdc(net.dir(), bootCdc())});
    argv.insert(argv.end(), args.begin(), args.end());
    run.status = testsupport::runCommand(argv, &run.out);
    // If the file does not exist, nothing is copied and mnodb stays empty, which the boot test
    // reads as "no file".
    std::ifstream mnodb(net.dir() + "/mnodb.txt");
    std::ostringstream text;
    text << mnodb.rdbuf();
    run.mnodb = text.str();
    cap.stop();
    // Keeps the command id field of each type 6 frame with service 4 that node 240 sent to node 1,
    // in capture order.
    for (const auto& row : testsupport::tsharkFields(
             cap.file(), "epl.mtyp == 6 && epl.src == 240 && epl.asnd.svid == 4 && epl.dest == 1",
             {"epl.asnd.nmtcommand.cid"}))
        if (!row.empty() && row[0].rfind("0x", 0) == 0)     // tshark's own notes are no rows
            run.commandsTo1.push_back(row[0]);
    return run;
}

// The lines must come in this order.
void expectInOrder(const std::string& out, const std::vector<std::string>& lines)
{
    // An ASSERT failure here ends only this helper; the calling test goes on with its other checks
    // and cases.
    std::size_t pos = 0;
    for (const std::string& line : lines)
    {
        pos = out.find(line, pos);
        ASSERT_NE(pos, std::string::npos) << line << " missing in:\n" << out;
    }
}

TEST(MnRun, BootsTheDeviceThenSendsCommandsReadsAndWrites)
{
    QUARVEL_REQUIRE_ROOT();
    // fMnodb says whether the run must leave a non-empty mnodb.txt; it defaults to false.
    struct Case
    {
        const char* net;
        std::vector<std::string> args;
        std::vector<std::string> lines;
        std::vector<std::string> commandsTo1;
        int status;
        bool fMnodb = false;
    };
    // Each case has its own network name, so runs do not share folders or interfaces. commandsTo1
    // lists every command id sent to node 1, in order: mrpre2 expects exactly one, mrxdd four.
    // mrabort expects exit status 1 even though the later read still succeeds.
    const Case cases[] = {
        {"mrpre2",
         {"--until", "cn-preop2"},
         {"state 0x021D", "node 1 event 2 ", "state 0x025D", "state 0x015D", "reached cn-preop2"},
         {"0x24"},
         0},
        // Extended commands go with a node list of node 1 alone.
        {"mrnmt",
         {"--until", "cn-operational", "--nmt", "0x22", "--nmt", "0x23", "--nmt", "0x42", "--nmt", "0x43"},
         {"state 0x025D", "state 0x026D", "state 0x02FD", "reached cn-operational",
          "nmt 0x22 node 1 state 0x014D NmtCsStopped", "nmt 0x23 node 1 state 0x015D NmtCsPreOperational2",
          "nmt 0x42 node 1 state 0x014D NmtCsStopped", "nmt 0x43 node 1 state 0x015D NmtCsPreOperational2"},
         {"0x24", "0x21", "0x22", "0x23", "0x42", "0x43"},
         0},
        {"mrsdo",
         // 1018/01 is object 0x1018 sub-index 1 (the vendor id), not 1018 decimal.
         {"--until", "cn-preop2", "--read", "1000/0", "--write", "0x2001/0x01=5A", "--read", "2001/01", "--read",
          "0x1008/0", "--write", "2001/1=11", "--read", "2001/1", "--read", "1018/01"},
         {"reached cn-preop2", "read 0x1000/00 91 01 0F 00\n", "write 0x2001/01 done\n", "read 0x2001/01 5A\n",
          "read 0x1008/00 51 75 61 72 76 65 6C 20 53 69 6D 43 4E\n", "write 0x2001/01 done\n", "read 0x2001/01 11\n",
          "read 0x1018/01 23 01 00 00\n"},
         {"0x24"},
         0},
        // Aborts are printed and the run goes on; the exit status tells.
        {"mrabort",
         {"--until", "cn-preop2", "--read", "6FFF/0", "--write", "1000/0=00000000", "--read", "1000/0"},
         {"reached cn-preop2", "read 0x6FFF/00 abort 0x06020000", "write 0x1000/00 abort 0x06010002",
          "read 0x1000/00 91 01 0F 00\n"},
         {"0x24"},
         1},
        // From the descriptions: the configuration manager downloads the
        // device's values, the run reads one of them back.
        {"mrxdd",
         {"--mn-xdd", MN_XDD, "--cn-xdd", SIMCN_XDD, "--cycle-ms", "10", "--until", "cn-operational", "--read",
          "1006/0"},
         {"configuration built: ", "state 0x021D", "node 1 event 2 ", "configuration node 1 result",
          "node 1 event 3 ", "reached cn-operational", "read 0x1006/00 10 27 00 00\n"},
         {"0x28", "0x2a", "0x24", "0x21"},    // reset after restoring the defaults, then after the download
         0,
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.net);
        DeviceRun run = runWithDevice(c.net, c.args);
        // The status, the output order, the exact command list and the presence of mnodb.txt are
        // all checked for each case.
        EXPECT_EQ(run.status, c.status) << run.out;
        expectInOrder(run.out, c.lines);
        EXPECT_EQ(run.commandsTo1, c.commandsTo1);
        // Only mrxdd sets fMnodb, so every other case must leave no mnodb.txt, or an empty one.
        EXPECT_EQ(run.mnodb.empty(), !c.fMnodb) << run.mnodb;
    }
}

// The stack's own lines are printed with their severity: a device whose
// StatusResponses are too short is named once, and the boot fails.
TEST(MnRun, PrintsTheStacksOwnLines)
{
    QUARVEL_REQUIRE_ROOT();
    // The knob makes the device's StatusResponses 60 bytes long; the timeout is cut to 5 s, since
    // this boot is expected to fail.
    const DeviceRun run = runWithDevice("mrshort", {"--timeout", "5", "--until", "cn-preop2"}, {"status.size=60"});
    EXPECT_EQ(run.status, 1) << run.out;
    const std::string line = "stack WRN StatusResponse of node 1 ignored: 60 bytes, at least 72 expected\n";
    const std::size_t at = run.out.find(line);
    EXPECT_NE(at, std::string::npos) << run.out;
    // Searching again from one past the first match must find nothing, so the warning is printed
    // exactly once.
    EXPECT_EQ(run.out.find(line, at + 1), std::string::npos) << run.out;
}

} // namespace
