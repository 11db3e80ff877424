// A simulated node core on its own device description, fed by hand with a
// clock of the test's own.
#pragma once

#include <gtest/gtest.h>

#include "tests/simcn/core.h"
#include "tests/simcn/device_services.h"
#include "tests/simcn/mn_frames.h"
#include "tests/simcn/od.h"
#include "tests/simcn/service_hooks.h"

namespace simcn::test {

constexpr Mac kNodeMac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};

// The description is read once per test program.
inline const std::vector<XddEntry>& xddEntries() {
    static const std::vector<XddEntry> entries = [] {
        std::vector<XddEntry> e;
        EXPECT_EQ(readXddObjects(SIMCN_XDD, e), "");
        return e;
    }();
    return entries;
}

class CoreFixture : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_EQ(od.load(xddEntries()), "");
        services = std::make_unique<DeviceServices>(od, "");
        installServiceHooks(hooks, *services, kNodeMac);
        hooks.powerOff = [this] { services->powerOff(); };
        // Frames fed by hand make no real cycle: the loss counters (tested
        // with the services) stay out of the core's tests.
        hooks.cycleFrame = nullptr;
        core.setHooks(hooks);
        core.powerOn(now);
    }

    std::vector<Frame> feed(const Frame& f) {
        std::vector<Frame> out;
        now += 100;
        core.process(f.data(), f.size(), now, out);
        return out;
    }

    // Drives the node from NOT_ACTIVE to `state` the way an MN does.
    void bringTo(uint8_t state) {
        feed(soa(frame::kReqNone, 0));
        if (state == nmt::kPreOp1)
            return;
        feed(soc());
        if (state == nmt::kPreOp2)
            return;
        if (state == nmt::kStopped) {
            feed(nmtCommand(nmt::kCmdStopNode));
            return;
        }
        feed(nmtCommand(nmt::kCmdEnableReadyToOp));
        if (state == nmt::kReadyToOp)
            return;
        feed(nmtCommand(nmt::kCmdStartNode));
    }

    ObjectDictionary od;
    std::unique_ptr<DeviceServices> services;  // store in memory only
    CoreHooks hooks;
    uint64_t now = 1000;
    Core core{od, Core::Config{kNodeMac, 1, 3}};
};

// The fixture outside a TEST_F, for tests that need several fresh nodes.
struct CoreHarness : CoreFixture {
    void TestBody() override {}
};

}  // namespace simcn::test
