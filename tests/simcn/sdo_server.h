// SDO server of the simulated node: ASnd frames in, ASnd frames out.
//
// Takes whole received Ethernet frames, keeps only SDO frames (ASnd service
// 5) from the MN (node 240) to this node (node 1), and returns what to send
// back, each as the part from frame byte 18 on; sdoAsndFrame() wraps one into
// a complete frame. The caller queues them and sends one per invitation.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tests/simcn/sdo_cmd.h"
#include "tests/simcn/sdo_seq.h"

namespace simcn {

constexpr uint8_t kSdoServerNode = 1;
constexpr uint8_t kSdoClientNode = 240;

class SdoServer {
public:
    SdoServer(ObjectAccess& objects, const ServiceKnobs& knobs, const SdoSequence::Config& config = {})
        : knobs_(knobs), command_(objects, knobs), sequence_(command_, config)
    {
    }

    std::vector<SdoFrame> onFrame(const uint8_t* frame, size_t size, uint64_t nowMs);
    std::vector<SdoFrame> poll(uint64_t nowMs) { return duplicate(sequence_.poll(nowMs)); }
    void drop() { sequence_.drop(); }
    void setTimeout(uint32_t totalMs) { sequence_.setTimeout(totalMs); }
    SdoSequence::State state() const { return sequence_.state(); }
    bool takePowerOff() { return command_.takePowerOff(); }

private:
    // Knob sdo_duplicate: every Nth frame out is sent a second time.
    std::vector<SdoFrame> duplicate(std::vector<SdoFrame> frames);

    const ServiceKnobs& knobs_;
    uint32_t framesOut_ = 0;
    SdoCommandServer command_;
    SdoSequence sequence_;
};

// True when the frame is an SDO frame from the MN to this node.
bool isSdoRequest(const uint8_t* frame, size_t size);

// A complete ASnd SDO frame from this node to the MN, padded to 60 bytes.
std::vector<uint8_t> sdoAsndFrame(const std::array<uint8_t, 6>& ownMac, const SdoFrame& sdo);

}  // namespace simcn
