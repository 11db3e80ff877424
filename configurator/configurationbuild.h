// Builds the MN's configuration from a network: the concise device
// configuration (CDC) the MN loads into its object dictionary, with each CN's
// own CDC in 0x1F22, and a text form of the same for the user.
//
// CDC layout: u32 entry count, then per entry u16 index, u8 sub-index, u32
// data size and the data; little-endian, packed. Entries are written in
// ascending index and sub-index order, except that a PDO mapping object is
// disabled (sub-index 0 = 0) before its entries and enabled after them.
#pragma once

#include "configurator/networkmodel.h"
#include "configurator/result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Quarvel {
namespace Configurator {

struct CdcEntry
{
    std::uint16_t index = 0;
    std::uint8_t subIndex = 0;
    std::vector<std::uint8_t> data;
};

std::vector<std::uint8_t> WriteCdc(const std::vector<CdcEntry>& entries);

// Node ID of the MN.
constexpr std::uint8_t kMnNodeId = 240;

// Loss-of-PRes threshold the MN gets for each CN (0x1C09/n). The MN adds 8 per
// lost PRes and takes 1 per good cycle: a dead CN is still dropped after four
// losses in a row, while a conformant CN survives the single PRes that tests
// cost it now and then (with 15 two losses would drop it).
constexpr std::uint32_t kLossOfPResThreshold = 31;

// PReq/PRes payload limit used when the CN's XDD gives none, and the most the
// MN's frame allows.
constexpr std::uint32_t kDefaultPayloadLimit = 36;
constexpr std::uint32_t kMaxPayloadLimit = 1490;

Result BuildNetworkConfiguration(const CfgNetwork& network, std::string& text, std::vector<std::uint8_t>& cdc);

} // namespace Configurator
} // namespace Quarvel
