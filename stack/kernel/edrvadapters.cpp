// Adapter list from the kernel's link-layer addresses.

#include "stack/kernel/edrvadapters.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if_arp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Only link-layer entries of getifaddrs (AF_PACKET) carry a sockaddr_ll; IPv4 and IPv6 entries of
// the same interface are skipped.
bool isEthernet(const ifaddrs* pIf)
{
    // An entry may have no address at all.
    if (pIf->ifa_addr == nullptr || pIf->ifa_addr->sa_family != AF_PACKET)
        return false;
    const auto* pLink = reinterpret_cast<const sockaddr_ll*>(pIf->ifa_addr);
    // Ethernet hardware type and a 6-byte address, so the 6 bytes copied from sll_addr are the
    // whole MAC.
    return pLink->sll_hatype == ARPHRD_ETHER && pLink->sll_halen == 6;
}

const std::uint8_t* macOf(const ifaddrs* pIf)
{
    // Precondition: isEthernet(pIf) is true, or the cast reads another address type.
    return reinterpret_cast<const sockaddr_ll*>(pIf->ifa_addr)->sll_addr;
}

// The alias an administrator gave the interface, else its name.
std::string friendlyName(const char* pName)
{
    std::ifstream file(std::string("/sys/class/net/") + pName + "/ifalias");
    std::string alias;
    // A missing or unreadable file fails the stream, getline leaves alias empty, and the interface
    // name is returned; only the first line is read.
    std::getline(file, alias);
    return alias.empty() ? std::string(pName) : alias;
}

void fillRecord(tNetIfId& record, const ifaddrs* pIf)
{
    // Zeroing first leaves the last byte of aDeviceName zero, since strncpy writes at most size -
    // 1 bytes.
    std::memset(&record, 0, sizeof(record));
    std::memcpy(record.aMacAddress, macOf(pIf), sizeof(record.aMacAddress));
    std::strncpy(record.aDeviceName, pIf->ifa_name, sizeof(record.aDeviceName) - 1);
    std::string friendly = friendlyName(pIf->ifa_name);
    std::memcpy(record.aDeviceDescription, friendly.data(),
                std::min(friendly.size(), sizeof(record.aDeviceDescription)));
}

}  // namespace

// With a null array only the Ethernet interfaces are counted; with an array, the first
// *pNoInterfaces of them are filled and the total is written back.
tPlkError target_enumerateNetworkInterfaces(tNetIfId* pInterfaces, std::size_t* pNoInterfaces)
{
    if (pNoInterfaces == nullptr)
        return kErrorNoResource;
    ifaddrs* pList = nullptr;
    if (getifaddrs(&pList) != 0)
        return kErrorNoResource;

    std::size_t capacity = pInterfaces == nullptr ? 0 : *pNoInterfaces;
    std::size_t count = 0;
    for (const ifaddrs* pIf = pList; pIf != nullptr; pIf = pIf->ifa_next)
    {
        if (!isEthernet(pIf))
            continue;
        // Counting goes on past capacity, so with room for 2 and 3 interfaces two records are
        // filled and 3 is reported.
        if (count < capacity)
            fillRecord(pInterfaces[count], pIf);
        ++count;
    }
    freeifaddrs(pList);
    *pNoInterfaces = count;
    return kErrorOk;
}

bool edrv_findMacAddr(const char* pDevName, std::uint8_t* pMacAddr)
{
    ifaddrs* pList = nullptr;
    // On false, pMacAddr is left untouched.
    if (pDevName == nullptr || pMacAddr == nullptr || getifaddrs(&pList) != 0)
        return false;
    bool found = false;
    // The search stops at the first matching entry.
    for (const ifaddrs* pIf = pList; pIf != nullptr && !found; pIf = pIf->ifa_next)
    {
        // Exact name: "eth0" must not pick the address of "veth0".
        if (isEthernet(pIf) && std::strcmp(pIf->ifa_name, pDevName) == 0)
        {
            std::memcpy(pMacAddr, macOf(pIf), 6);
            found = true;
        }
    }
    freeifaddrs(pList);
    return found;
}
