// Raw Ethernet I/O of the simulated node: one AF_PACKET socket on one
// interface, POWERLINK EtherType only. Address filtering is the core's job:
// the socket sees frames for other hosts too.
#pragma once

#include <cstdint>
#include <string>

#include "tests/simcn/frames.h"

namespace simcn {

class RawSocket {
public:
    ~RawSocket();
    // Returns an error text, empty on success.
    std::string open(const std::string& iface);
    int fd() const { return fd_; }
    const Mac& mac() const { return mac_; }
    // Reads one frame without blocking; 0 when none is waiting. Frames we
    // sent ourselves are skipped.
    size_t receive(uint8_t* buf, size_t size);
    bool send(const Frame& frame);
    // Sets the interface up or down (the node's port restarting); returns
    // an error text, empty on success. While it is down the socket reports
    // the link's loss once and receives nothing.
    std::string setLinkUp(bool up);

private:
    int fd_ = -1;
    std::string iface_;
    Mac mac_{};
};

}  // namespace simcn
