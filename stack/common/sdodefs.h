// SDO connection states and SDO abort codes.
#pragma once

#include <cstdint>

// State of one SDO transfer as its completion reports it.
enum eSdoComConState : std::uint32_t
{
    // Zero is the inactive state. The values do not sort by outcome: Finished (4) lies between the
    // two abort states and the later error states, so only an equality test tells a finished
    // transfer apart.
    kSdoComTransferNotActive        = 0,
    kSdoComTransferRunning          = 1,
    kSdoComTransferTxAborted        = 2,
    kSdoComTransferRxAborted        = 3,
    kSdoComTransferFinished         = 4,
    kSdoComTransferLowerLayerAbort  = 5,
    // Transfers that end in any other state than Finished leave it to the abort code to say why.
    kSdoComTransferObjectError      = 6,  // one object of a multiple-object transfer failed
};
typedef eSdoComConState tSdoComConState;

// Abort codes of an SDO transfer. debugstr_getAbortCodeStr() gives the name.
constexpr std::uint32_t SDO_AC_OK                                = 0x00000000;
// Each abort code is a 32-bit value whose upper 16 bits name a group: 0x0504 here, then 0x0601 to
// 0x0609, then 0x0800. The list rises in value and only SDO_AC_OK is zero.
constexpr std::uint32_t SDO_AC_TIME_OUT                          = 0x05040000;
constexpr std::uint32_t SDO_AC_UNKNOWN_COMMAND_SPECIFIER         = 0x05040001;
constexpr std::uint32_t SDO_AC_INVALID_BLOCK_SIZE                = 0x05040002;
constexpr std::uint32_t SDO_AC_INVALID_SEQUENCE_NUMBER           = 0x05040003;
constexpr std::uint32_t SDO_AC_OUT_OF_MEMORY                     = 0x05040005;
constexpr std::uint32_t SDO_AC_UNSUPPORTED_ACCESS                = 0x06010000;
constexpr std::uint32_t SDO_AC_READ_TO_WRITE_ONLY_OBJ            = 0x06010001;
constexpr std::uint32_t SDO_AC_WRITE_TO_READ_ONLY_OBJ            = 0x06010002;
constexpr std::uint32_t SDO_AC_OBJECT_NOT_EXIST                  = 0x06020000;
// These four codes share the group 0x0604 and differ only in the low byte, 0x41 to 0x47.
constexpr std::uint32_t SDO_AC_OBJECT_NOT_MAPPABLE               = 0x06040041;
constexpr std::uint32_t SDO_AC_PDO_LENGTH_EXCEEDED               = 0x06040042;
constexpr std::uint32_t SDO_AC_GEN_PARAM_INCOMPATIBILITY         = 0x06040043;
constexpr std::uint32_t SDO_AC_INVALID_HEARTBEAT_DEC             = 0x06040044;
constexpr std::uint32_t SDO_AC_GEN_INTERNAL_INCOMPATIBILITY      = 0x06040047;
constexpr std::uint32_t SDO_AC_ACCESS_FAILED_DUE_HW_ERROR        = 0x06060000;
// The three data type length codes share 0x0607, told apart by the low byte 0x10, 0x12 and 0x13.
constexpr std::uint32_t SDO_AC_DATA_TYPE_LENGTH_NOT_MATCH        = 0x06070010;
constexpr std::uint32_t SDO_AC_DATA_TYPE_LENGTH_TOO_HIGH         = 0x06070012;
constexpr std::uint32_t SDO_AC_DATA_TYPE_LENGTH_TOO_LOW          = 0x06070013;
constexpr std::uint32_t SDO_AC_SUB_INDEX_NOT_EXIST               = 0x06090011;
constexpr std::uint32_t SDO_AC_VALUE_RANGE_EXCEEDED              = 0x06090030;
constexpr std::uint32_t SDO_AC_VALUE_RANGE_TOO_HIGH              = 0x06090031;
constexpr std::uint32_t SDO_AC_VALUE_RANGE_TOO_LOW               = 0x06090032;
constexpr std::uint32_t SDO_AC_MAX_VALUE_LESS_MIN_VALUE          = 0x06090036;
// The general error has zero in its low 16 bits; the codes 0x08000020 to 0x08000024 that follow
// share its upper half.
constexpr std::uint32_t SDO_AC_GENERAL_ERROR                     = 0x08000000;
constexpr std::uint32_t SDO_AC_DATA_NOT_TRANSF_OR_STORED         = 0x08000020;
constexpr std::uint32_t SDO_AC_DATA_NOT_TRANSF_DUE_LOCAL_CONTROL = 0x08000021;
constexpr std::uint32_t SDO_AC_DATA_NOT_TRANSF_DUE_DEVICE_STATE  = 0x08000022;
constexpr std::uint32_t SDO_AC_OBJECT_DICTIONARY_NOT_EXIST       = 0x08000023;
constexpr std::uint32_t SDO_AC_CONFIG_DATA_EMPTY                 = 0x08000024;
