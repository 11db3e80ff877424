// Fixture for the driver's end-to-end tests: a veth test network, a capture
// on the device's end, the driver on the tester's end, a fake data link layer
// that records what the driver hands it, and a raw socket on the device's end
// to send frames from "another station".
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "stack/os/edrv.h"
#include "support/nettest.h"

namespace drivertest {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// Raw socket on an interface inside a network namespace; sends frames as they
// are (no padding), so runts can be sent too.
class PeerLink
{
public:
    PeerLink(const std::string& netns, const std::string& iface);
    ~PeerLink();
    bool ok() const { return fd_ >= 0; }
    bool send(const Bytes& frame);

private:
    int fd_ = -1;
};

// What the driver handed to the data link layer.
struct FakeDll
{
    std::mutex lock;
    std::vector<Bytes> received;
    std::vector<std::int64_t> receivedWireNs;  // the wire time each came with
    std::map<tTxFrameBuffer*, std::vector<Clock::time_point>> completions;
    std::map<tTxFrameBuffer*, std::int64_t> lastCompletionWireNs;
    // While set, the receive handler holds the capture thread (and so every
    // loop-back behind the frame it got); rxHeld tells that it does.
    std::atomic<bool> holdRx{false};
    std::atomic<bool> rxHeld{false};

    std::size_t receivedCount();
    std::size_t completionCount(tTxFrameBuffer* pBuffer);
};

// One POWERLINK-typed frame as tshark decodes it on the wire. The dummy frame
// (message type 0) is no frame tshark's POWERLINK decoder accepts, so the
// frames are selected by EtherType and msgType stays empty for it.
struct WireFrame
{
    std::string len, src, dst, msgType, dest;
    double time = 0;
};
std::vector<WireFrame> wireFrames(const std::string& file);

// Polls pred until it holds or the limit passes.
bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit);

class DriverNet : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A frame from the driver's own MAC: type, size, destination node.
    tTxFrameBuffer* makeFrame(std::uint8_t msgType, std::uint32_t size, std::uint8_t destNode = 255);
    // A frame of another station as the peer sends it.
    Bytes peerFrame(std::uint16_t etherType, std::uint8_t msgType, std::size_t size);
    // Stops the driver and opens it again on the same interface.
    void reopenDriver();
    // Sends and waits for the completion; false when none came.
    bool sendAndComplete(tTxFrameBuffer* pBuffer);
    // Ends the capture; the file is then ready for tshark.
    std::string finishCapture();

    std::unique_ptr<testsupport::TestNet> net_;
    std::unique_ptr<testsupport::Capture> capture_;
    std::unique_ptr<PeerLink> peer_;
    std::vector<std::unique_ptr<tTxFrameBuffer>> buffers_;
    Bytes cnMac_;
    bool driverUp_ = false;
};

FakeDll& fakeDll();
tPlkError fakeTxDone(tTxFrameBuffer* pBuffer);

}  // namespace drivertest
