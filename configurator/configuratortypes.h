// Value types of the configurator core: the numbers the network build passes
// for data types, access types, PDO mapping, features and node assignments.
//
// The numbering of AccessType, PDOMapping, DynamicChannelAccessType and the
// feature enumerations is the position of the name in the tables the build
// converts XDD texts with; data types are the DS301 numbers.
#pragma once

#include <cstdint>
#include <string>

namespace Quarvel {
namespace Configurator {

enum class PlkDataType : std::uint16_t
{
    UNDEFINED = 0x0000,
    BOOLEAN = 0x0001,
    INTEGER8 = 0x0002,
    INTEGER16 = 0x0003,
    INTEGER32 = 0x0004,
    UNSIGNED8 = 0x0005,
    UNSIGNED16 = 0x0006,
    UNSIGNED32 = 0x0007,
    REAL32 = 0x0008,
    VISIBLE_STRING = 0x0009,
    OCTET_STRING = 0x000A,
    UNICODE_STRING = 0x000B,
    TIME_OF_DAY = 0x000C,
    TIME_DIFF = 0x000D,
    DOMAIN = 0x000F,
    INTEGER24 = 0x0010,
    REAL64 = 0x0011,
    INTEGER40 = 0x0012,
    INTEGER48 = 0x0013,
    INTEGER56 = 0x0014,
    INTEGER64 = 0x0015,
    UNSIGNED24 = 0x0016,
    UNSIGNED40 = 0x0018,
    UNSIGNED48 = 0x0019,
    UNSIGNED56 = 0x001A,
    UNSIGNED64 = 0x001B,
    MAC_ADDRESS = 0x0401,
    IP_ADDRESS = 0x0402,
    NETTIME = 0x0403,
};

enum class ObjectType : std::uint8_t
{
    UNDEFINED = 0,
    DEFTYPE = 5,
    DEFSTRUCT = 6,
    VAR = 7,
    ARRAY = 8,
    RECORD = 9,
};

enum class AccessType : std::uint8_t { UNDEFINED, RW, RWS, WO, WOS, RO, CONST, COND };
enum class PDOMapping : std::uint8_t { UNDEFINED, NO, DEFAULT, OPTIONAL, TPDO, RPDO };
enum class DynamicChannelAccessType : std::uint8_t { UNDEFINED, readOnly, writeOnly, readWriteOutput };

enum class ModuleAddressing : std::uint8_t { MANUAL = 0, POSITION = 1, NEXT = 2 };
enum class SortMode : std::uint8_t { SUBINDEX = 0, INDEX = 1 };
enum class SortNumber : std::uint8_t { ADDRESS = 0, CONTINUOUS = 1 };

// Position of a feature name in PlkFeatureStrings; each enumeration holds only
// the numbers of its own section.
enum class GeneralFeatureEnum : std::uint8_t {};
enum class MNFeatureEnum : std::uint8_t {};
enum class CNFeatureEnum : std::uint8_t {};

constexpr std::uint8_t kGeneralFeatureFirst = 0;
constexpr std::uint8_t kMNFeatureFirst = 72;
constexpr std::uint8_t kCNFeatureFirst = 95;
constexpr std::uint8_t kFeatureCount = 102;

// The 102 feature names: general 0-71, MN 72-94, CN 95-101.
extern const char* const PlkFeatureStrings[kFeatureCount];

// Node assignment bits of 0x1F81 (a mask of these).
enum class NodeAssignment : std::uint32_t
{
    NMT_NODEASSIGN_NODE_EXISTS = 0x00000001,
    NMT_NODEASSIGN_NODE_IS_CN = 0x00000002,
    NMT_NODEASSIGN_START_CN = 0x00000004,
    NMT_NODEASSIGN_MANDATORY_CN = 0x00000008,
    NMT_NODEASSIGN_KEEPALIVE = 0x00000010,
    NMT_NODEASSIGN_SWVERSIONCHECK = 0x00000020,
    NMT_NODEASSIGN_SWUPDATE = 0x00000040,
    NMT_NODEASSIGN_ASYNCONLY_NODE = 0x00000100,
    NMT_NODEASSIGN_MULTIPLEXED_CN = 0x00000200,
    NMT_NODEASSIGN_RT1 = 0x00000400,
    NMT_NODEASSIGN_RT2 = 0x00000800,
    NMT_NODEASSIGN_MN_PRES = 0x00001000,
    NMT_NODEASSIGN_VALID = 0x80000000,
};

} // namespace Configurator
} // namespace Quarvel
