/*
 * Fills and reads the per-node channel look-up; a node's places fill front to back, and readers
 * stop at the first free one.
 */
#include "stack/kernel/pdoklut.h"

#include <cstring>

void pdoklut_clear(tPdoklutEntry* pLut, unsigned int entries)
{
    // Every byte becomes kPdoLutFree, which marks all six places of each entry free.
    std::memset(pLut, kPdoLutFree, entries * sizeof(tPdoklutEntry));
}

int pdoklut_addChannel(tPdoklutEntry* pLut, unsigned int nodeId, std::uint8_t channelId)
{
    if (nodeId >= kPdoLutFree)
        return 1;
    for (std::uint8_t& slot : pLut[nodeId].aChannelIds)
    {
        if (slot == kPdoLutFree)
        {
            slot = channelId;
            return 0;
        }
    }
    return 1;
}

std::uint8_t pdoklut_getChannel(const tPdoklutEntry* pLut, unsigned int entry, unsigned int nodeId)
{
    if (entry >= kPdoLutChannelsPerNode || nodeId >= kPdoLutNodes)
        return kPdoLutFree;
    return pLut[nodeId].aChannelIds[entry];
}
