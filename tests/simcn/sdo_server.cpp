#include "tests/simcn/sdo_server.h"

namespace simcn {
namespace {

constexpr size_t kSdoOffset = 18;
constexpr size_t kMinFrame = 60;
constexpr uint8_t kMsgAsnd = 0x06;
constexpr uint8_t kServiceSdo = 0x05;
constexpr uint8_t kAsndMac[6] = {0x01, 0x11, 0x1E, 0x00, 0x00, 0x04};

}  // namespace

bool isSdoRequest(const uint8_t* frame, size_t size)
{
    return frame != nullptr && size >= kSdoOffset + 4 && frame[12] == 0x88 && frame[13] == 0xAB &&
           (frame[14] & 0x7F) == kMsgAsnd && frame[15] == kSdoServerNode && frame[16] == kSdoClientNode &&
           frame[17] == kServiceSdo;
}

std::vector<SdoFrame> SdoServer::onFrame(const uint8_t* frame, size_t size, uint64_t nowMs)
{
    if (!isSdoRequest(frame, size)) {
        return {};
    }
    return sequence_.receive(frame + kSdoOffset, size - kSdoOffset, nowMs);
}

std::vector<uint8_t> sdoAsndFrame(const std::array<uint8_t, 6>& ownMac, const SdoFrame& sdo)
{
    std::vector<uint8_t> frame(kAsndMac, kAsndMac + 6);
    frame.insert(frame.end(), ownMac.begin(), ownMac.end());
    frame.insert(frame.end(), {0x88, 0xAB, kMsgAsnd, kSdoClientNode, kSdoServerNode, kServiceSdo});
    frame.insert(frame.end(), sdo.begin(), sdo.end());
    if (frame.size() < kMinFrame) {
        frame.resize(kMinFrame, 0);
    }
    return frame;
}

}  // namespace simcn
