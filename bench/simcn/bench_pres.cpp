// Time from a PReq sent on the tester's end of the test network to the
// simulated node's PRes arriving there, over many cycles: median, 99th
// percentile and maximum, and PReqs left unanswered.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "support/nettest.h"
#include "tests/simcn/core.h"
#include "tests/simcn/mn_client.h"

using namespace simcn;
using namespace simcn::test;

int main(int argc, char** argv) {
    if (!testsupport::haveRoot()) {
        std::fprintf(stderr, "simcn_pres_bench: needs root for the test network\n");
        return 1;
    }
    int count = argc > 1 ? std::atoi(argv[1]) : 5000;
    if (count <= 0)
        count = 5000;
    testsupport::TestNet net("bsc");
    if (!net.ok()) {
        std::fprintf(stderr, "%s\n", net.error().c_str());
        return 1;
    }
    SimProcess sim(net);
    MnClient mn(net.mnIf());
    if (!sim.ok() || !mn.ok()) {
        std::fprintf(stderr, "simulator did not start:\n%s\n", sim.log().c_str());
        return 1;
    }
    mn.send(soa(frame::kReqNone, 0));
    if (!mn.identRequest()) {
        std::fprintf(stderr, "no IdentResponse\n");
        return 1;
    }
    mn.send(soc());
    mn.send(nmtCommand(nmt::kCmdEnableReadyToOp));
    mn.send(nmtCommand(nmt::kCmdStartNode));
    if (mn.statusState() != nmt::kOperational) {
        std::fprintf(stderr, "node not operational\n");
        return 1;
    }
    std::vector<double> us;
    int missed = 0;
    // Whole cycles (SoC, PReq, SoA), or the node's loss counters would
    // send it back to PRE_OP1.
    const Frame request = preq(mn.nodeMac()), start = soc(), end = soa(frame::kReqNone, 0);
    for (int i = 0; i < count; ++i) {
        mn.drain();
        mn.send(start);
        auto t0 = std::chrono::steady_clock::now();
        mn.send(request);
        auto pres = mn.await(isPres, 20);
        auto t1 = std::chrono::steady_clock::now();
        if (!pres)
            ++missed;
        else
            us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        mn.send(end);
        std::this_thread::sleep_for(std::chrono::microseconds(200));  // a short cycle's gap
    }
    std::sort(us.begin(), us.end());
    auto pct = [&](double p) { return us.empty() ? 0.0 : us[std::min(us.size() - 1, size_t(p * us.size()))]; };
    std::printf("| PReqs | answered | median µs | p99 µs | max µs |\n|---|---|---|---|---|\n");
    std::printf("| %d | %zu | %.0f | %.0f | %.0f |\n", count, us.size(), pct(0.5), pct(0.99),
                us.empty() ? 0.0 : us.back());
    return missed == 0 && pct(0.99) < 1000.0 ? 0 : 2;
}
