/*
 * Serves the sequence layer of one SDO connection on the server side. receive() sorts each
 * incoming frame by its SCON code into opening, closing, confirmation or in-connection handling.
 * receiveConnected() releases acknowledged frames, hands in-order command data to the sink and
 * queues the sink's reply frames in pending_. pump() numbers those frames and moves them into
 * unacked_ while the window has room. poll() runs the time-out from progressMs_, repeating the
 * oldest unacknowledged frame. close() empties both queues and calls the sink's
 * onConnectionReset(), so every end of a connection also resets the command layer.
 */
#include "tests/simcn/sdo_seq.h"

#include <algorithm>

namespace simcn {
namespace {

// The sequence header is 4 bytes: byte 0 holds RSN and RCON, byte 1 SSN and SCON, and bytes 2 and
// 3 are sent as zero.
constexpr size_t kHeaderSize = 4;
constexpr uint8_t kConNone = 0;
constexpr uint8_t kConInit = 1;
constexpr uint8_t kConValid = 2;
constexpr uint8_t kConAckRequest = 3;  // SCON: valid, please acknowledge
constexpr uint8_t kConRetransmit = 3;  // RCON: frames lost, repeat them
// Numbers are six bits, so after 63 they wrap to 0.
constexpr uint8_t kNumberMask = 0x3F;
constexpr uint8_t kHorizon = 24;  // how far ahead a number may be and still count as newer

// The upper six bits of a header byte are the number and the low two the code: 0x0A gives number
// 2, code 2. For ahead(), ahead(1, 62) is 3, since (1 - 62) & 0x3F wraps.
uint8_t numberOf(uint8_t byte) { return byte >> 2; }
uint8_t codeOf(uint8_t byte) { return byte & 0x03; }
// Steps from b forward to a, modulo the 64 numbers.
uint8_t ahead(uint8_t a, uint8_t b) { return static_cast<uint8_t>((a - b) & kNumberMask); }

}  // namespace

SdoSequence::SdoSequence(SdoCommandSink& sink, const Config& config) : sink_(sink), config_(config)
{
    // With a window of 0, pump() could never send a frame, so the smallest window is 1.
    if (config_.window == 0) {
        config_.window = 1;
    }
}

// A frame with no command data that carries our current own number; it is used for
// acknowledgements, opening answers and closing.
SdoFrame SdoSequence::header(uint8_t recv, uint8_t rcon, uint8_t scon) const
{
    return SdoFrame{static_cast<uint8_t>((recv << 2) | rcon), static_cast<uint8_t>((ownNumber_ << 2) | scon), 0, 0};
}

// A repeat keeps its original number but carries the current recvNumber_, so it also acknowledges
// what has arrived since it was first sent.
SdoFrame SdoSequence::dataFrame(const Sent& sent, uint8_t scon) const
{
    SdoFrame frame(kHeaderSize + sent.data.size(), 0);
    frame[0] = static_cast<uint8_t>((recvNumber_ << 2) | kConValid);
    frame[1] = static_cast<uint8_t>((sent.number << 2) | scon);
    std::copy(sent.data.begin(), sent.data.end(), frame.begin() + kHeaderSize);
    return frame;
}

void SdoSequence::setTimeout(uint32_t totalMs)
{
    // Splits the total between the first wait and each repeat: 6000 ms with maxRetries 2 gives
    // 2000 ms. The floor of 1 ms keeps a small total from giving a time-out of zero.
    config_.timeoutMs = std::max<uint32_t>(1, totalMs / (config_.maxRetries + 1));
}

void SdoSequence::drop()
{
    // When nothing is open, the sink is not told of a reset.
    if (state_ != State::Closed) {
        close();
    }
}

void SdoSequence::close()
{
    state_ = State::Closed;
    unacked_.clear();
    pending_.clear();
    retries_ = 0;
    sink_.onConnectionReset();
}

void SdoSequence::open(uint8_t peerNumber, uint64_t nowMs, std::vector<SdoFrame>& out)
{
    // A new opening always starts afresh, whatever ran before on this link.
    close();
    state_ = State::WaitConfirm;
    // Our numbering restarts at 0, so pump() gives the first data frame the number 1.
    ownNumber_ = 0;
    recvNumber_ = peerNumber;
    progressMs_ = nowMs;
    out.push_back(header(recvNumber_, kConInit, kConInit));
}

std::vector<SdoFrame> SdoSequence::receive(const uint8_t* frame, size_t size, uint64_t nowMs)
{
    std::vector<SdoFrame> out;
    // A frame shorter than the header gets no answer.
    if (frame == nullptr || size < kHeaderSize) {
        return out;
    }
    const uint8_t r = frame[0];
    const uint8_t s = frame[1];
    const uint8_t* data = frame + kHeaderSize;
    const size_t dataSize = size - kHeaderSize;

    // SCON 1 reopens the connection in any state, so a client that restarts its side always gets a
    // fresh connection.
    if (codeOf(s) == kConInit) {
        open(numberOf(s), nowMs, out);
        return out;
    }
    // SCON 0 from the client ends the connection without an answer.
    if (codeOf(s) == kConNone) {
        if (state_ != State::Closed) {
            close();
        }
        return out;
    }
    switch (state_) {
    case State::Closed:
        // Frames of a connection we do not know are dropped; the client reopens.
        return out;
    case State::WaitConfirm:
        // The confirmation still carries RCON 1. Take the client's number and answer with both
        // codes 2; command data in this frame is not passed on.
        if (codeOf(r) == kConInit) {
            state_ = State::Connected;
            recvNumber_ = numberOf(s);
            progressMs_ = nowMs;
            retries_ = 0;
            out.push_back(header(recvNumber_, kConValid, kConValid));
            return out;
        }
        // RCON 0 or 3 while waiting for the confirmation is ignored.
        if (codeOf(r) != kConValid) {
            return out;
        }
        // The client already counts the connection as valid: go on with its frame.
        state_ = State::Connected;
        progressMs_ = nowMs;
        retries_ = 0;
        break;
    case State::Connected:
        break;
    }
    receiveConnected(r, s, data, dataSize, nowMs, out);
    return out;
}

bool SdoSequence::releaseAcknowledged(uint8_t ackNumber)
{
    // An acknowledgement beyond what we sent is nonsense; ignore it.
    if (ahead(ownNumber_, ackNumber) > kHorizon) {
        return false;
    }
    bool released = false;
    while (!unacked_.empty() && ahead(ackNumber, unacked_.front().number) <= kHorizon) {
        unacked_.pop_front();
        released = true;
    }
    return released;
}

size_t SdoSequence::pump(uint64_t nowMs, std::vector<SdoFrame>& out)
{
    size_t sent = 0;
    while (!pending_.empty() && unacked_.size() < config_.window) {
        // The time-out clock restarts when the first frame becomes outstanding, so the wait counts
        // from that frame.
        if (unacked_.empty()) {
            progressMs_ = nowMs;
        }
        ownNumber_ = static_cast<uint8_t>((ownNumber_ + 1) & kNumberMask);
        unacked_.push_back(Sent{ownNumber_, std::move(pending_.front())});
        pending_.pop_front();
        const bool windowFull = unacked_.size() == config_.window;
        // Only the frame that fills the window asks for an acknowledgement.
        out.push_back(dataFrame(unacked_.back(), windowFull ? kConAckRequest : kConValid));
        ++sent;
    }
    return sent;
}

void SdoSequence::receiveConnected(uint8_t r, uint8_t s, const uint8_t* data, size_t size, uint64_t nowMs,
                                   std::vector<SdoFrame>& out)
{
    const uint8_t rcon = codeOf(r);
    // RCON 2 and RCON 3 both acknowledge. RCON 3 also asks for every still unacknowledged frame to
    // be sent again, oldest first.
    if (rcon == kConValid || rcon == kConRetransmit) {
        if (releaseAcknowledged(numberOf(r))) {
            progressMs_ = nowMs;
            retries_ = 0;
        }
        if (rcon == kConRetransmit) {
            progressMs_ = nowMs;
            for (const Sent& sent : unacked_) {
                out.push_back(dataFrame(sent, kConValid));
            }
        }
    }

    const uint8_t scon = codeOf(s);
    // With recvNumber_ 10, number 11 gives step 1 (in order), 10 gives step 0 (a repeat), and 9
    // gives 63, beyond the horizon, so it is also treated as old.
    const uint8_t step = ahead(numberOf(s), recvNumber_);
    if (step == 1) {
        const uint8_t previous = recvNumber_;
        recvNumber_ = numberOf(s);
        // The default reply is Normal with no frames, so a frame without command data is just
        // acknowledged.
        CommandReply reply;
        if (size > 0) {
            reply = sink_.onCommand(data, size);
        }
        if (state_ != State::Connected) {
            return;  // the command layer gave the connection up
        }
        if (reply.ack == AckMode::Drop) {
            close();
            return;
        }
        if (reply.ack == AckMode::Close) {
            // Close tells the client with both codes 0; Drop sends nothing.
            out.push_back(header(recvNumber_, kConNone, kConNone));
            close();
            return;
        }
        for (auto& frame : reply.frames) {
            pending_.push_back(std::move(frame));
        }
        const size_t sent = pump(nowMs, out);
        // Data frames that went out already carry the new RSN and act as the acknowledgement. A
        // bare header goes out only when nothing was sent, and AckMode::None sends none.
        if (sent == 0) {
            if (reply.ack == AckMode::Normal) {
                out.push_back(header(recvNumber_, kConValid, kConValid));
            } else if (reply.ack == AckMode::Stale) {
                // The RSN from before this frame leaves the frame looking unacknowledged to the
                // client.
                out.push_back(header(previous, kConValid, kConValid));
            } else if (reply.ack == AckMode::StaleAckRequest) {
                out.push_back(header(previous, kConValid, kConAckRequest));
            }
        }
        return;
    }
    if (step >= 2 && step <= kHorizon) {
        // Frames between were lost: ask for them again, keep our place.
        out.push_back(header(recvNumber_, kConRetransmit, kConValid));
        return;
    }
    // A repeat of something we have, or a bare acknowledgement.
    pump(nowMs, out);
    // A request for acknowledgement is answered only if nothing went out; any frame sent already
    // carries the RSN.
    if (scon == kConAckRequest && out.empty()) {
        out.push_back(header(recvNumber_, kConValid, kConValid));
    }
}

std::vector<SdoFrame> SdoSequence::poll(uint64_t nowMs)
{
    std::vector<SdoFrame> out;
    // Example with timeoutMs 5000 and maxRetries 2, if the client makes no progress: repeats at
    // 5000 and 10000 ms, and the connection closes at 15000 ms.
    if (state_ == State::Closed || nowMs - progressMs_ < config_.timeoutMs) {
        return out;
    }
    // The opening answer is never repeated; after maxRetries time-outs the connection closes
    // silently.
    if (state_ == State::WaitConfirm) {
        if (++retries_ > config_.maxRetries) {
            close();
        } else {
            progressMs_ = nowMs;
        }
        return out;
    }
    // With nothing outstanding, silence is not an error, so only the clock restarts.
    if (unacked_.empty()) {
        progressMs_ = nowMs;
        return out;
    }
    if (++retries_ > config_.maxRetries) {
        out.push_back(header(recvNumber_, kConNone, kConNone));
        close();
        return out;
    }
    progressMs_ = nowMs;
    out.push_back(dataFrame(unacked_.front(), kConAckRequest));
    return out;
}

}  // namespace simcn
