// A frame-level SDO client for the tests, acting as the MN would: opens the
// connection, numbers its frames, acknowledges, and reads and writes with the
// MN's size conventions. It talks through a transport of SDO frames (from
// frame byte 18 on), so the same client drives the server in memory and the
// simulator over the test network.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/simcn/sdo_seq.h"

namespace simcntest {

class SdoTransport {
public:
    virtual ~SdoTransport() = default;
    virtual void send(const simcn::SdoFrame& frame) = 0;
    virtual std::optional<simcn::SdoFrame> receive() = 0;  // nullopt: nothing came
};

// A transport for tests in memory: what the server sends waits in a queue
// until the client takes it.
class QueueTransport : public SdoTransport {
public:
    std::optional<simcn::SdoFrame> receive() override
    {
        if (queue_.empty()) {
            return std::nullopt;
        }
        simcn::SdoFrame f = queue_.front();
        queue_.pop_front();
        return f;
    }
    std::deque<simcn::SdoFrame>& queue() { return queue_; }

protected:
    std::deque<simcn::SdoFrame> queue_;
};

// The whole Ethernet frame the MN builds around an SDO part, padded to 60 bytes.
std::vector<uint8_t> mnSdoFrame(const simcn::SdoFrame& sdo, uint8_t dest = 1, uint8_t src = 240, uint8_t service = 5);

struct SdoResult {
    uint32_t abortCode = 0;
    std::vector<uint8_t> data;
    std::string error;  // a protocol fault seen by the client, empty when none
};

class SdoTestClient {
public:
    explicit SdoTestClient(SdoTransport& transport) : transport_(transport) {}

    bool open();
    SdoResult read(uint16_t index, uint8_t sub);
    SdoResult write(uint16_t index, uint8_t sub, const std::vector<uint8_t>& data);
    // Sends one command-layer frame and collects the command-layer answers
    // until one ends the transfer or nothing more comes.
    std::vector<std::vector<uint8_t>> exchange(const std::vector<uint8_t>& command);
    void close();

    uint8_t transactionId = 0;
    uint8_t sendNumber = 0;  // our last data frame
    uint8_t recvNumber = 0;  // server's last in-order frame
    std::vector<simcn::SdoFrame> seen;  // every frame the server sent

private:
    void sendData(const std::vector<uint8_t>& command);
    void acknowledge();
    std::optional<simcn::SdoFrame> next();

    SdoTransport& transport_;
};

}  // namespace simcntest
