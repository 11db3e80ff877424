/*
 * Filters received Ethernet frames down to SDO requests from the client node to this node and
 * passes their part from the ASnd data offset on to the sequence layer. duplicate() applies the
 * sdo_duplicate knob to every batch of answers, from both onFrame() and poll(). sdoAsndFrame()
 * wraps one answer into a complete frame.
 */
#include "tests/simcn/sdo_server.h"

#include <algorithm>

#include "tests/simcn/frames.h"

namespace simcn {

bool isSdoRequest(const uint8_t* f, size_t size)
{
    // The size check requires at least the 4-byte sequence header after the ASnd data offset. The
    // type byte is compared with its top bit masked off.
    return f != nullptr && size >= frame::kOffAsndData + 4 && f[frame::kOffEtherType] == (frame::kEtherType >> 8) &&
           f[frame::kOffEtherType + 1] == (frame::kEtherType & 0xFF) &&
           (f[frame::kOffType] & 0x7F) == frame::kAsnd && f[frame::kOffDest] == kSdoServerNode &&
           f[frame::kOffSrc] == kSdoClientNode && f[frame::kOffAsndService] == frame::kSvcSdo;
}

std::vector<SdoFrame> SdoServer::onFrame(const uint8_t* f, size_t size, uint64_t nowMs)
{
    if (!isSdoRequest(f, size)) {
        return {};
    }
    return duplicate(sequence_.receive(f + frame::kOffAsndData, size - frame::kOffAsndData, nowMs));
}

std::vector<SdoFrame> SdoServer::duplicate(std::vector<SdoFrame> frames)
{
    // framesOut_ counts across calls. With sdoDuplicate 3, the third, sixth and later such frames
    // since construction are doubled, whichever call returns them; 0 turns the knob off.
    if (knobs_.sdoDuplicate == 0) {
        return frames;
    }
    std::vector<SdoFrame> out;
    for (auto& f : frames) {
        out.push_back(f);
        if (++framesOut_ % knobs_.sdoDuplicate == 0) {
            out.push_back(f);
        }
    }
    return out;
}

std::vector<uint8_t> sdoAsndFrame(const std::array<uint8_t, 6>& ownMac, const SdoFrame& sdo)
{
    Frame f = frame::make(frame::kMacAsnd, ownMac, frame::kAsnd, kSdoClientNode, kSdoServerNode,
                          frame::kOffAsndData + sdo.size());
    f[frame::kOffAsndService] = frame::kSvcSdo;
    std::copy(sdo.begin(), sdo.end(), f.begin() + frame::kOffAsndData);
    return f;
}

}  // namespace simcn
