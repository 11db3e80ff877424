// Adapter list from a netlink dump of the links of the caller's network
// namespace (sysfs would show the namespace it was mounted in instead).

#include "stack/os/edrvadapters.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if_arp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

struct tLink
{
    std::string name;
    std::string alias;
    std::uint8_t aMac[6];
};

// Calls visit for every Ethernet link; false when the dump failed.
bool forEachEthernetLink(const std::function<void(const tLink&)>& visit)
{
    // A netlink route socket queries the kernel for the links of the caller's network namespace.
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return false;
    struct
    {
        nlmsghdr header;
        ifinfomsg info;
    } request{};
    // One header plus an ifinfomsg with NLM_F_DUMP asks for every link, and AF_UNSPEC for any
    // address family.
    request.header.nlmsg_len = sizeof(request);
    request.header.nlmsg_type = RTM_GETLINK;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.info.ifi_family = AF_UNSPEC;
    if (send(fd, &request, sizeof(request), 0) != static_cast<ssize_t>(sizeof(request)))
    {
        close(fd);
        return false;
    }

    // A dump can arrive over several recv calls, each carrying one or more messages, so the loop
    // reads until NLMSG_DONE or NLMSG_ERROR.
    std::vector<char> buffer(32768);
    bool ok = false;
    for (bool done = false; !done;)
    {
        ssize_t length = recv(fd, buffer.data(), buffer.size(), 0);
        // A failed or empty read ends the loop with ok still false, even if visit already ran for
        // some links.
        if (length <= 0)
            break;
        int remaining = static_cast<int>(length);
        for (auto* pMsg = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(pMsg, remaining);
             pMsg = NLMSG_NEXT(pMsg, remaining))
        {
            // Only NLMSG_DONE makes the dump count as successful.
            if (pMsg->nlmsg_type == NLMSG_DONE)
            {
                ok = true;
                done = true;
                break;
            }
            if (pMsg->nlmsg_type == NLMSG_ERROR)
            {
                done = true;
                break;
            }
            if (pMsg->nlmsg_type != RTM_NEWLINK)
                continue;
            auto* pInfo = static_cast<ifinfomsg*>(NLMSG_DATA(pMsg));
            // Links of other hardware types, such as loopback, are skipped.
            if (pInfo->ifi_type != ARPHRD_ETHER)
                continue;
            tLink link{};
            bool hasMac = false;
            int attrLength = static_cast<int>(IFLA_PAYLOAD(pMsg));
            for (auto* pAttr = IFLA_RTA(pInfo); RTA_OK(pAttr, attrLength); pAttr = RTA_NEXT(pAttr, attrLength))
            {
                const char* pData = static_cast<const char*>(RTA_DATA(pAttr));
                std::size_t size = RTA_PAYLOAD(pAttr);
                // strnlen bounds the copy by the attribute's payload, so a name without a
                // terminator is not read past its end.
                if (pAttr->rta_type == IFLA_IFNAME)
                    link.name.assign(pData, strnlen(pData, size));
                else if (pAttr->rta_type == IFLA_IFALIAS)
                    link.alias.assign(pData, strnlen(pData, size));
                else if (pAttr->rta_type == IFLA_ADDRESS && size == 6)
                {
                    std::memcpy(link.aMac, pData, 6);
                    hasMac = true;
                }
            }
            // A link is visited only if it has a name and a six-byte address.
            if (hasMac && !link.name.empty())
                visit(link);
        }
    }
    close(fd);
    return ok;
}

void fillRecord(tNetIfId& record, const tLink& link)
{
    // Zeroing first keeps aDeviceName terminated, since strncpy copies at most 63 characters, and
    // keeps a short description terminated.
    std::memset(&record, 0, sizeof(record));
    std::memcpy(record.aMacAddress, link.aMac, sizeof(record.aMacAddress));
    std::strncpy(record.aDeviceName, link.name.c_str(), sizeof(record.aDeviceName) - 1);
    // The name an administrator gave the interface, else its own name.
    const std::string& friendly = link.alias.empty() ? link.name : link.alias;
    std::memcpy(record.aDeviceDescription, friendly.data(),
                std::min(friendly.size(), sizeof(record.aDeviceDescription)));
}

}  // namespace

tPlkError target_enumerateNetworkInterfaces(tNetIfId* pInterfaces, std::size_t* pNoInterfaces)
{
    if (pNoInterfaces == nullptr)
        return kErrorNoResource;
    // A null array means counting only. For example, with capacity 2 and three Ethernet adapters,
    // two records are filled and *pNoInterfaces becomes 3.
    std::size_t capacity = pInterfaces == nullptr ? 0 : *pNoInterfaces;
    std::size_t count = 0;
    bool ok = forEachEthernetLink([&](const tLink& link) {
        if (count < capacity)
            fillRecord(pInterfaces[count], link);
        ++count;
    });
    // On failure *pNoInterfaces is left unchanged, though some records may already be filled.
    if (!ok)
        return kErrorNoResource;
    *pNoInterfaces = count;
    return kErrorOk;
}

bool edrv_findMacAddr(const char* pDevName, std::uint8_t* pMacAddr)
{
    if (pDevName == nullptr || pMacAddr == nullptr)
        return false;
    bool found = false;
    // A failed dump gives false, just like a name that is not found.
    forEachEthernetLink([&](const tLink& link) {
        // Exact name: "eth0" must not pick the address of "veth0".
        if (!found && link.name == pDevName)
        {
            std::memcpy(pMacAddr, link.aMac, 6);
            found = true;
        }
    });
    return found;
}
