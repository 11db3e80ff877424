// SDO sequence layer, server side, for the simulated node.
//
// Gives the command layer an ordered, acknowledged stream over ASnd: the
// client opens with SCON 1, we answer (RCON 1, SCON 1), the client confirms
// with SCON 2 and we answer (RCON 2, SCON 2). Each frame carries our last
// in-order received number (RSN) and its own send number (SSN), six bits
// each, with the connection codes in the low two bits. We keep at most
// `window` frames unacknowledged; the one that fills the window asks for an
// acknowledgement (SCON 3). Time is a parameter (milliseconds), so tests
// drive time-outs by hand. Frames are handled from frame byte 18 on: the
// 4-byte sequence header followed by the command-layer data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace simcn {

using SdoFrame = std::vector<uint8_t>;  // from frame byte 18: header + command data

// How the sequence layer acknowledges a frame the command layer answers
// with nothing. Stale: with the number received before it; StaleAckRequest:
// the same, asking for an acknowledgement (SCON 3); None: not at all; Drop:
// not at all, and the connection is forgotten without a word.
// Close: the connection is closed towards the client (both codes 0), with
// no answer to the request.
enum class AckMode { Normal, Stale, StaleAckRequest, None, Drop, Close };

struct CommandReply {
    std::vector<std::vector<uint8_t>> frames;  // command-layer frames, sent in order
    AckMode ack = AckMode::Normal;             // how the request itself is acknowledged
};

class SdoCommandSink {
public:
    virtual ~SdoCommandSink() = default;
    virtual CommandReply onCommand(const uint8_t* data, size_t size) = 0;
    virtual void onConnectionReset() = 0;
};

class SdoSequence {
public:
    struct Config {
        uint32_t timeoutMs = 5000;  // without progress: repeat the oldest frame
        uint32_t maxRetries = 2;    // repeats before the connection is given up
        size_t window = 4;          // frames sent and not yet acknowledged
    };
    enum class State { Closed, WaitConfirm, Connected };

    SdoSequence(SdoCommandSink& sink, const Config& config);
    explicit SdoSequence(SdoCommandSink& sink) : SdoSequence(sink, Config{}) {}

    std::vector<SdoFrame> receive(const uint8_t* frame, size_t size, uint64_t nowMs);
    std::vector<SdoFrame> poll(uint64_t nowMs);
    // Forgets the connection without a word (reset, power off).
    void drop();
    // The whole time-out the client may stay silent; repeats come at a
    // share of it, as the client's own repeats do.
    void setTimeout(uint32_t totalMs);

    State state() const { return state_; }

private:
    struct Sent {
        uint8_t number;
        std::vector<uint8_t> data;
    };

    void open(uint8_t peerNumber, uint64_t nowMs, std::vector<SdoFrame>& out);
    void close();
    void receiveConnected(uint8_t r, uint8_t s, const uint8_t* data, size_t size, uint64_t nowMs,
                          std::vector<SdoFrame>& out);
    bool releaseAcknowledged(uint8_t ackNumber);
    size_t pump(uint64_t nowMs, std::vector<SdoFrame>& out);
    SdoFrame header(uint8_t recv, uint8_t rcon, uint8_t scon) const;
    SdoFrame dataFrame(const Sent& sent, uint8_t scon) const;

    SdoCommandSink& sink_;
    Config config_;
    State state_ = State::Closed;
    uint8_t ownNumber_ = 0;    // number of our last data frame
    uint8_t recvNumber_ = 0;   // last in-order number received from the client
    std::deque<Sent> unacked_;
    std::deque<std::vector<uint8_t>> pending_;
    uint64_t progressMs_ = 0;  // last time the client made progress
    uint32_t retries_ = 0;
};

}  // namespace simcn
