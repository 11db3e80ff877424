// Hand-built MN frames for the simulated node's tests, and readers for the
// node's answers. Written apart from the stack on purpose: these tests
// judge the simulator, the simulator must not lean on the code it tests.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/simcn/frames.h"

namespace simcn::test {

constexpr Mac kMnMac = {0x02, 0x00, 0x00, 0x00, 0x00, 0xF0};
constexpr Mac kForeignMac = {0x00, 0x01, 0x01, 0x01, 0x01, 0x01};

inline Frame mnFrame(const Mac& dest, uint8_t type, uint8_t destNode, size_t size) {
    Frame f = frame::make(dest, kMnMac, type, destNode, frame::kNodeMn, size);
    f.resize(size);  // the MN's own frames are short; the node must take them
    return f;
}

inline Frame soc() { return mnFrame(frame::kMacSoc, frame::kSoc, frame::kNodeBroadcast, 36); }

inline Frame soa(uint8_t service, uint8_t target, bool er = false, uint8_t mnState = 0x1D) {
    Frame f = mnFrame(frame::kMacSoa, frame::kSoa, frame::kNodeBroadcast, 54);
    f[frame::kOffSoaMnState] = mnState;
    f[frame::kOffSoaFlags1] = er ? frame::kFlagEr : 0;
    f[frame::kOffSoaService] = service;
    f[frame::kOffSoaTarget] = target;
    f[frame::kOffSoaVersion] = 0x20;
    return f;
}

inline Frame preq(const Mac& nodeMac, uint8_t node = 1, uint16_t payload = 36) {
    Frame f = mnFrame(nodeMac, frame::kPreq, node, 24u + payload);
    frame::put16(f, frame::kOffPayloadSize, payload);
    return f;
}

// NMT command: ASnd service 4, command at byte 18, data (node list) at 20.
inline Frame nmtCommand(uint8_t command, uint8_t destNode = 1, std::vector<uint8_t> data = {},
                        const Mac& destMac = frame::kMacAsnd, uint8_t type = frame::kAsnd,
                        uint8_t service = frame::kSvcNmtCommand) {
    Frame f = mnFrame(destMac, type, destNode, 60);
    f[frame::kOffAsndService] = service;
    f[frame::kOffNmtCommand] = command;
    for (size_t i = 0; i < data.size() && frame::kOffNmtData + i < f.size(); ++i)
        f[frame::kOffNmtData + i] = data[i];
    return f;
}

inline const std::vector<uint8_t> kNodeList1 = {0x02};  // bit 1: node 1

}  // namespace simcn::test
