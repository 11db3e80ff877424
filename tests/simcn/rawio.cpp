// Raw Ethernet I/O: see rawio.h.
#include "tests/simcn/rawio.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace simcn {

RawSocket::~RawSocket() {
    if (fd_ >= 0)
        close(fd_);
}

std::string RawSocket::open(const std::string& iface) {
    unsigned index = if_nametoindex(iface.c_str());
    if (index == 0)
        return "no interface " + iface;
    iface_ = iface;
    fd_ = socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK, htons(frame::kEtherType));
    if (fd_ < 0)
        return std::string("packet socket: ") + std::strerror(errno);
    sockaddr_ll sll{};
    sll.sll_family = AF_PACKET;
    sll.sll_protocol = htons(frame::kEtherType);
    sll.sll_ifindex = static_cast<int>(index);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&sll), sizeof sll) != 0)
        return std::string("bind to ") + iface + ": " + std::strerror(errno);
    ifreq ifr{};
    std::snprintf(ifr.ifr_name, IFNAMSIZ, "%s", iface.c_str());
    if (ioctl(fd_, SIOCGIFHWADDR, &ifr) != 0)
        return std::string("MAC of ") + iface + ": " + std::strerror(errno);
    std::memcpy(mac_.data(), ifr.ifr_hwaddr.sa_data, 6);
    // Promiscuous: the address filter is ours, and the misaddressed-frame
    // tests need to see frames for other MACs arrive.
    packet_mreq mreq{};
    mreq.mr_ifindex = static_cast<int>(index);
    mreq.mr_type = PACKET_MR_PROMISC;
    setsockopt(fd_, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &mreq, sizeof mreq);
    int one = 1;
    // Sent frames bypass the queue and so every capture on this end, unless
    // SIMCN_TAP_SENDS asks to see them there (a capture of both ends times
    // the device's answers apart from their way to the tester).
    if (std::getenv("SIMCN_TAP_SENDS") == nullptr)
        setsockopt(fd_, SOL_PACKET, PACKET_QDISC_BYPASS, &one, sizeof one);
    return "";
}

size_t RawSocket::receive(uint8_t* buf, size_t size) {
    for (;;) {
        sockaddr_ll from{};
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(fd_, buf, size, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0)
            return 0;
        if (from.sll_pkttype == PACKET_OUTGOING)
            continue;
        return static_cast<size_t>(n);
    }
}

std::string RawSocket::setLinkUp(bool up) {
    ifreq ifr{};
    std::snprintf(ifr.ifr_name, IFNAMSIZ, "%s", iface_.c_str());
    if (ioctl(fd_, SIOCGIFFLAGS, &ifr) != 0)
        return std::string("flags of ") + iface_ + ": " + std::strerror(errno);
    ifr.ifr_flags = static_cast<short>(up ? ifr.ifr_flags | IFF_UP : ifr.ifr_flags & ~IFF_UP);
    if (ioctl(fd_, SIOCSIFFLAGS, &ifr) != 0)
        return std::string("setting ") + iface_ + (up ? " up: " : " down: ") + std::strerror(errno);
    return "";
}

bool RawSocket::send(const Frame& frame) {
    return ::send(fd_, frame.data(), frame.size(), 0) == static_cast<ssize_t>(frame.size());
}

}  // namespace simcn
