// Look-up of the PDO channels of a node: per node id up to six channel
// indices, in the order they were configured, so the frame of one node is
// filled or read channel by channel without walking every channel.
#pragma once

#include <cstdint>

constexpr unsigned kPdoLutNodes = 256;
constexpr unsigned kPdoLutChannelsPerNode = 6;
constexpr std::uint8_t kPdoLutFree = 255;

struct tPdoklutEntry
{
    std::uint8_t aChannelIds[kPdoLutChannelsPerNode];
};
static_assert(sizeof(tPdoklutEntry) == 6, "look-up entry is six channel indices");

void pdoklut_clear(tPdoklutEntry* pLut, unsigned int entries);
// 0: added; 1: node 255 or all six places of the node taken.
int pdoklut_addChannel(tPdoklutEntry* pLut, unsigned int nodeId, std::uint8_t channelId);
// The channel index at place entry of the node; kPdoLutFree for entry 6 on.
std::uint8_t pdoklut_getChannel(const tPdoklutEntry* pLut, unsigned int entry, unsigned int nodeId);
