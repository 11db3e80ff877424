// Frame layout of the simulated node, written down once.
//
// The simulator shares nothing with the stack under test, so that a misread
// layout there is not mirrored here. Offsets count from the first byte of
// the Ethernet header; multi-byte fields are little-endian except the MAC
// addresses and the EtherType.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace simcn {

using Frame = std::vector<uint8_t>;
using Mac = std::array<uint8_t, 6>;

namespace frame {

constexpr uint16_t kEtherType = 0x88AB;
constexpr size_t kMinWireSize = 60;  // what we send is padded to this
constexpr size_t kMaxWireSize = 1514;

// Message types (byte 14).
constexpr uint8_t kSoc = 0x01;
constexpr uint8_t kPreq = 0x03;
constexpr uint8_t kPres = 0x04;
constexpr uint8_t kSoa = 0x05;
constexpr uint8_t kAsnd = 0x06;

// Node ids.
constexpr uint8_t kNodeMn = 240;
constexpr uint8_t kNodeBroadcast = 255;

// Common header.
constexpr size_t kOffDestMac = 0;
constexpr size_t kOffSrcMac = 6;
constexpr size_t kOffEtherType = 12;
constexpr size_t kOffType = 14;
constexpr size_t kOffDest = 15;
constexpr size_t kOffSrc = 16;
constexpr size_t kHeaderSize = 17;

// PReq / PRes.
constexpr size_t kOffPresState = 17;
constexpr size_t kOffFlags1 = 18;
constexpr size_t kOffFlags2 = 19;
constexpr size_t kOffPdoVersion = 20;
constexpr size_t kOffPayloadSize = 22;
constexpr size_t kOffPayload = 24;

// SoA.
constexpr size_t kOffSoaMnState = 17;
constexpr size_t kOffSoaFlags1 = 18;
constexpr size_t kOffSoaService = 20;
constexpr size_t kOffSoaTarget = 21;
constexpr size_t kOffSoaVersion = 22;
constexpr size_t kSoaMinSize = 22;  // up to the target

// Requested service ids of the SoA.
constexpr uint8_t kReqNone = 0;
constexpr uint8_t kReqIdent = 1;
constexpr uint8_t kReqStatus = 2;
constexpr uint8_t kReqNmtRequest = 3;
constexpr uint8_t kReqUnspecified = 255;

// ASnd.
constexpr size_t kOffAsndService = 17;
constexpr size_t kOffAsndData = 18;
constexpr uint8_t kSvcIdentResponse = 1;
constexpr uint8_t kSvcStatusResponse = 2;
constexpr uint8_t kSvcNmtRequest = 3;
constexpr uint8_t kSvcNmtCommand = 4;
constexpr uint8_t kSvcSdo = 5;

// NMT command (ASnd service 4).
constexpr size_t kOffNmtCommand = 18;
constexpr size_t kOffNmtData = 20;

// NMT request (ASnd service 3, to the MN): the command the node asks for,
// the node it is meant for, and its data.
constexpr size_t kOffNmtReqCommand = 18;
constexpr size_t kOffNmtReqTarget = 19;
constexpr size_t kOffNmtReqData = 20;
constexpr size_t kNmtReqMaxData = kMaxWireSize - kOffNmtReqData;

// Flags 1 / flags 2 bits.
constexpr uint8_t kFlagMs = 0x20;
constexpr uint8_t kFlagEn = 0x10;
constexpr uint8_t kFlagEc = 0x08;
constexpr uint8_t kFlagEr = 0x02;
constexpr uint8_t kFlagRd = 0x01;
constexpr uint8_t kPrShift = 3;
constexpr uint8_t kRsMask = 0x07;
constexpr uint8_t kPrNmtRequest = 7;  // the MN answers it with an NMTRequest invitation

// IdentResponse (176 bytes).
constexpr size_t kIdentSize = 176;
constexpr size_t kOffIdentState = 20;
constexpr size_t kOffIdentEplVersion = 22;
constexpr size_t kOffIdentFeatures = 24;
constexpr size_t kOffIdentMtu = 28;
constexpr size_t kOffIdentPollIn = 30;
constexpr size_t kOffIdentPollOut = 32;
constexpr size_t kOffIdentResponseTime = 34;
constexpr size_t kOffIdentDeviceType = 40;
constexpr size_t kOffIdentVendor = 44;
constexpr size_t kOffIdentProduct = 48;
constexpr size_t kOffIdentRevision = 52;
constexpr size_t kOffIdentSerial = 56;
constexpr size_t kOffIdentCfgDate = 68;
constexpr size_t kOffIdentCfgTime = 72;
constexpr size_t kOffIdentIp = 84;
constexpr size_t kOffIdentSubnet = 88;
constexpr size_t kOffIdentGateway = 92;
constexpr size_t kOffIdentHostName = 96;
constexpr size_t kIdentHostNameSize = 32;

// StatusResponse (72 bytes: header, static error field, two empty entries).
constexpr size_t kStatusSize = 72;
constexpr size_t kOffStatusState = 20;
constexpr size_t kOffStatusErrorField = 24;

// Multicast destinations.
constexpr Mac kMacSoc = {0x01, 0x11, 0x1E, 0x00, 0x00, 0x01};
constexpr Mac kMacPres = {0x01, 0x11, 0x1E, 0x00, 0x00, 0x02};
constexpr Mac kMacSoa = {0x01, 0x11, 0x1E, 0x00, 0x00, 0x03};
constexpr Mac kMacAsnd = {0x01, 0x11, 0x1E, 0x00, 0x00, 0x04};
constexpr Mac kMacBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

inline void put16(Frame& f, size_t off, uint16_t v) {
    f[off] = static_cast<uint8_t>(v);
    f[off + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(Frame& f, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        f[off + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t get16(const uint8_t* f, size_t off) {
    return static_cast<uint16_t>(f[off] | (f[off + 1] << 8));
}
inline uint32_t get32(const uint8_t* f, size_t off) {
    return static_cast<uint32_t>(f[off]) | (static_cast<uint32_t>(f[off + 1]) << 8) |
           (static_cast<uint32_t>(f[off + 2]) << 16) | (static_cast<uint32_t>(f[off + 3]) << 24);
}

// A frame of `size` zero bytes (at least the wire minimum) with the
// Ethernet and common headers filled in.
inline Frame make(const Mac& dest, const Mac& src, uint8_t type, uint8_t destNode, uint8_t srcNode, size_t size) {
    Frame f(size < kMinWireSize ? kMinWireSize : size, 0);
    for (size_t i = 0; i < 6; ++i) {
        f[kOffDestMac + i] = dest[i];
        f[kOffSrcMac + i] = src[i];
    }
    f[kOffEtherType] = kEtherType >> 8;
    f[kOffEtherType + 1] = kEtherType & 0xFF;
    f[kOffType] = type;
    f[kOffDest] = destNode;
    f[kOffSrc] = srcNode;
    return f;
}

}  // namespace frame
}  // namespace simcn
