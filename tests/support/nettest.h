// Shared helpers for tests that need the veth test network.
//
// Link with `quarvel_testsupport`; include "support/nettest.h".
//
//   QUARVEL_REQUIRE_ROOT();
//       First line of a network test. Not root: GTEST_SKIP with a clear
//       message; but when $CI is set a missing root is a test FAILURE.
//
//   testsupport::TestNet net("drv");    // tests/net/testnet.sh up <unique>
//   ASSERT_TRUE(net.ok()) << net.error();
//   net.name()   namespace name, unique per process and object (≤ 12 chars)
//   net.mnIf()   "<name>-mn", tester end, in this process's namespace
//   net.cnIf()   "<name>-cn", device end, inside namespace net.name()
//   net.mnMac() / net.cnMac()   "aa:bb:cc:dd:ee:ff" of each end
//   net.dir()    private scratch directory, removed with the object
//   The destructor runs testnet.sh down and removes dir().
//
//   testsupport::Process p({"prog", "arg"}, net.name(), net.dir() + "/p.log");
//       Starts argv (PATH lookup) with `ip netns exec NAME` (empty NAME:
//       in this namespace); stdout and stderr go to the log file.
//   p.running(), p.pid(), p.stop() (SIGTERM, then SIGKILL after 2 s; returns
//   the exit status as from waitpid), p.wait(timeout_ms), p.log() (contents).
//   Destructor stops it.
//
//   testsupport::Capture cap(net.cnIf(), net.dir() + "/cn.pcapng", net.name());
//       dumpcap on the interface (inside the namespace when given); the
//       constructor returns once dumpcap's packet socket is bound, so no
//       frame sent afterwards is missed (at most 5 s).
//   cap.ok(), cap.error(), cap.file(), cap.stop(): waits 0.3 s for the
//   last frames to reach the file, then ends dumpcap (the destructor too).
//
//   testsupport::tsharkFields(file, "epl.mtyp == 4", {"epl.src", "epl.pres.stat"})
//       Rows of `tshark -r FILE -Y epl && (FILTER) -T fields -e ...`,
//       one vector of strings per frame. An empty filter means "epl".
//   testsupport::tsharkCount(file, filter)   number of frames matching
//       (no implicit "epl": e.g. "_ws.malformed || _ws.expert").
//   testsupport::tsharkExperts(file)   text of every expert or malformed
//       item of POWERLINK frames (empty when clean), for EXPECT messages.
//   When tshark itself fails, each of them adds a test failure with its
//   output (and tsharkExperts returns that output, never empty).
//
//   testsupport::RawLink link(net.mnIf());   AF_PACKET socket, EtherType 0x88AB
//   link.ok(), link.mac() (6 bytes), link.send(bytes) (pads to 60),
//   link.receive(timeout_ms) → optional frame (every 0x88AB frame seen,
//   including ones not addressed to us), link.drain().
//
//   testsupport::runCommand({"prog", "arg"}, &output) → exit status; no shell.
//   testsupport::testnetScript() → absolute path of tests/net/testnet.sh.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

bool haveRoot();
bool inCi();

#define QUARVEL_REQUIRE_ROOT()                                                              \
    do {                                                                                    \
        if (!::testsupport::haveRoot()) {                                                   \
            if (::testsupport::inCi())                                                      \
                FAIL() << "this test needs root (network namespaces); CI is set, so it "    \
                          "must run";                                                       \
            GTEST_SKIP() << "needs root to create a network namespace; run as root or set " \
                            "CI to make this a failure";                                    \
        }                                                                                   \
    } while (0)

std::string testnetScript();
int runCommand(const std::vector<std::string>& argv, std::string* output = nullptr);

class TestNet {
public:
    explicit TestNet(const std::string& prefix);
    ~TestNet();
    TestNet(const TestNet&) = delete;
    TestNet& operator=(const TestNet&) = delete;

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    const std::string& name() const { return name_; }
    std::string mnIf() const { return name_ + "-mn"; }
    std::string cnIf() const { return name_ + "-cn"; }
    const std::string& mnMac() const { return mnMac_; }
    const std::string& cnMac() const { return cnMac_; }
    const std::string& dir() const { return dir_; }

private:
    std::string name_, dir_, mnMac_, cnMac_, error_;
    bool ok_ = false;
};

class Process {
public:
    Process(const std::vector<std::string>& argv, const std::string& netns, const std::string& logFile);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool running();
    pid_t pid() const { return pid_; }
    int stop();
    // Waits for the process to end by itself; false on time-out.
    bool wait(int timeoutMs, int* status = nullptr);
    std::string log() const;

private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::string logFile_;
};

class Capture {
public:
    Capture(const std::string& iface, const std::string& file, const std::string& netns = "");
    ~Capture();
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    const std::string& file() const { return file_; }
    void stop();

private:
    std::string file_, error_;
    std::unique_ptr<Process> proc_;
    bool ok_ = false;
};

std::vector<std::vector<std::string>> tsharkFields(const std::string& file, const std::string& filter,
                                                   const std::vector<std::string>& fields);
int tsharkCount(const std::string& file, const std::string& filter);
std::string tsharkExperts(const std::string& file);

class RawLink {
public:
    explicit RawLink(const std::string& iface);
    ~RawLink();
    RawLink(const RawLink&) = delete;
    RawLink& operator=(const RawLink&) = delete;

    bool ok() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }
    const std::vector<uint8_t>& mac() const { return mac_; }
    bool send(std::vector<uint8_t> frame);
    std::optional<std::vector<uint8_t>> receive(int timeoutMs);
    void drain();

private:
    int fd_ = -1;
    int ifindex_ = 0;
    std::vector<uint8_t> mac_;
    std::string error_;
};

}  // namespace testsupport
