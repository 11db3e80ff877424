// The PC's Ethernet adapters, for the user's choice of interface, and the MAC
// address of one of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stack/os/edrvtypes.h"

// One adapter as the user interface lists it.
struct tNetIfId
{
    std::uint8_t aMacAddress[6];
    char aDeviceName[64];          // zero-terminated, at most 63 characters
    char aDeviceDescription[256];  // friendly name, not terminated when full
};
static_assert(sizeof(tNetIfId) == 326, "adapter record is 326 bytes");

// Fills at most *pNoInterfaces records; *pNoInterfaces becomes the number of
// Ethernet adapters, which may exceed the records given.
tPlkError target_enumerateNetworkInterfaces(tNetIfId* pInterfaces, std::size_t* pNoInterfaces);

// The MAC address of the adapter of exactly that name; false when none.
bool edrv_findMacAddr(const char* pDevName, std::uint8_t* pMacAddr);
