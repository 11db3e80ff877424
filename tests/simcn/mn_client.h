// Frame-level test client for the simulated node on the test network: plays
// the MN with hand-built frames on the tester's end of the veth pair and
// talks to the simulator's control socket. No stack code on purpose.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/nettest.h"
#include "tests/simcn/frames.h"
#include "tests/simcn/mn_frames.h"

namespace simcn::test {

// quarvel-simcn started in the test network's namespace on the device end.
class SimProcess {
public:
    SimProcess(const testsupport::TestNet& net, const std::vector<std::string>& extraArgs = {});
    bool ok() const { return ok_; }
    std::string log() const { return proc_ ? proc_->log() : ""; }
    pid_t pid() const { return proc_ ? proc_->pid() : -1; }
    // One control line; returns the answer line without its newline, or
    // "no answer".
    std::string control(const std::string& line);
    const std::string& controlPath() const { return controlPath_; }

private:
    std::unique_ptr<testsupport::Process> proc_;
    std::string controlPath_;
    bool ok_ = false;
};

class MnClient {
public:
    explicit MnClient(const std::string& iface) : link_(iface) {}
    bool ok() const { return link_.ok(); }
    void setNodeMac(const Mac& mac) { nodeMac_ = mac; }
    const Mac& nodeMac() const { return nodeMac_; }

    void send(const Frame& f) { link_.send(f); }
    // The first frame from the node that `match` accepts within the time-out.
    std::optional<Frame> await(const std::function<bool(const Frame&)>& match, int timeoutMs = 500);
    // Sends `request` and waits for the node's answer of that kind.
    std::optional<Frame> identRequest();
    std::optional<Frame> statusRequest(bool er = false);
    std::optional<Frame> pollRequest(int timeoutMs = 500);
    // NMT state from a StatusResponse, or -1 when none came.
    int statusState();
    // Frames from the node within `ms`.
    size_t countFor(int ms);
    void drain() { link_.drain(); }

private:
    testsupport::RawLink link_;
    Mac nodeMac_{};
};

bool isAsnd(const Frame& f, uint8_t service);
bool isPres(const Frame& f);

}  // namespace simcn::test
