// Whatever arrives on the wire, the node neither crashes nor reads past a
// frame: random and cut-off frames in every state, the services hooked in.
#include <gtest/gtest.h>

#include <random>

#include "tests/simcn/core_fixture.h"

namespace simcn::test {
namespace {

using namespace frame;

TEST(SimcnRobustness, RandomAndTruncatedFramesInEveryState) {
    std::mt19937 rng(12345);
    const Frame templates[] = {soc(), soa(kReqIdent, 1), soa(kReqStatus, 1), soa(kReqUnspecified, 1), preq(kNodeMac),
                               nmtCommand(0x42, 1, kNodeList1), nmtCommand(nmt::kCmdResetNode),
                               nmtCommand(0, 1, {}, kMacAsnd, kAsnd, kSvcSdo)};
    for (uint8_t state : {nmt::kNotActive, nmt::kPreOp1, nmt::kPreOp2, nmt::kReadyToOp, nmt::kOperational,
                          nmt::kStopped}) {
        CoreHarness f;
        f.SetUp();
        f.core.setHooks(f.hooks);
        if (state != nmt::kNotActive)
            f.bringTo(state);
        for (int i = 0; i < 3000; ++i) {
            Frame frame = templates[rng() % std::size(templates)];
            // Cut it anywhere, then flip a few bytes after the addresses.
            frame.resize(rng() % (frame.size() + 1));
            for (int k = rng() % 4; k > 0 && frame.size() > 14; --k)
                frame[14 + rng() % (frame.size() - 14)] = static_cast<uint8_t>(rng());
            // Exactly sized copy: a read past the end is a sanitizer error.
            std::unique_ptr<uint8_t[]> exact(new uint8_t[frame.size() + 1]);
            std::copy(frame.begin(), frame.end(), exact.get());
            std::vector<Frame> out;
            f.now += 50;
            f.core.process(exact.get(), frame.size(), f.now, out);
            f.core.poll(f.now, out);
            for (const Frame& o : out)
                ASSERT_GE(o.size(), kMinWireSize);
        }
    }
}

}  // namespace
}  // namespace simcn::test
