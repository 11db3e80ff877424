// A data link layer on the fake driver, configured as the tester's MN
// (node 240, cycle 10 ms, slot time-out 5 ms) with one CN (node 1, PRes
// time-out 4 ms), and builders for the frames a CN sends.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fakedriver.h"
#include "stack/kernel/dllk.h"
#include "stack/kernel/dllkcal.h"
#include "stack/kernel/dllkinternal.h"

namespace DllTest
{

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kCycleUs = 10000;
constexpr std::int64_t kMs = 1000000;
constexpr std::uint32_t kSlotTimeoutNs = 5000000;
constexpr std::uint32_t kPresTimeoutNs = 4000000;
constexpr std::uint8_t kCnMac[6] = {0x00, 0x60, 0x65, 0x00, 0x00, 0x01};

// A frame of a CN: header filled, the rest zero.
Bytes cnFrame(std::uint8_t msgType, std::uint8_t src, std::uint8_t dst, std::size_t size);
Bytes pres(std::uint8_t src, std::uint8_t state, std::uint8_t flag2 = 0, std::uint16_t payloadSize = 36,
           std::size_t frameSize = 60);
Bytes asnd(std::uint8_t src, std::uint8_t dst, std::uint8_t service, std::size_t frameSize = 60);
Bytes statusResponse(std::uint8_t src, std::uint8_t flag1, std::uint8_t flag2 = 0);
Bytes identResponse(std::uint8_t src, std::uint8_t flag2 = 0);
Bytes nmtCommand(std::uint8_t src, std::uint8_t dst, std::uint8_t command, std::size_t frameSize = 60);

class Dll : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // What the NMT kernel module does on a state change.
    void toState(tNmtState newState);
    // Reset path, MsNotActive, MsPreOperational1 with the reduced cycle started.
    void bootToPreOp1();
    // CN 1 identified and added; MN in PreOperational2, first SoC sent.
    void bootToFullCycle();
    void addNode(unsigned nodeId);
    // Reduced cycle: queues `service` for node 1 and runs to the eleventh
    // SoA, the first that may invite; returns when that SoA went out.
    std::int64_t openSlotAsking(std::uint8_t service);
    // A table test's rows after the first start on a fresh DLL.
    void freshForRow(bool firstRow);

    // Sent frames of one message type, in order.
    std::vector<FakeDriver::SentFrame> sentOfType(std::uint8_t msgType) const;
    // Error events the API would raise as critical.
    int criticalErrors() const;
    // Advances until the next SoC is out; returns its index in sent().
    std::size_t runToNextSoc();

    tNmtState nmtState_ = kNmtGsOff;
};

} // namespace DllTest
