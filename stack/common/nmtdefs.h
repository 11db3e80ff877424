// NMT states, NMT events, NMT commands and the MN's node and boot events.
//
// A state is a 16-bit code: the low byte is the state as POWERLINK numbers it
// on the wire, the high byte the kind (0x00 generic, 0x01 CN, 0x02 MN,
// 0x03 redundant MN). Modules compare whole codes (a state above 0x0079 means
// a running data link layer), so the numeric order matters.
#pragma once

#include <cstdint>

enum eNmtState : std::uint16_t
{
    kNmtGsOff                   = 0x0000,
    kNmtGsInitialising          = 0x0019,
    kNmtGsResetApplication      = 0x0029,
    kNmtGsResetCommunication    = 0x0039,
    kNmtGsResetConfiguration    = 0x0079,
    kNmtCsNotActive             = 0x011C,
    kNmtCsPreOperational1       = 0x011D,
    kNmtCsStopped               = 0x014D,
    kNmtCsPreOperational2       = 0x015D,
    kNmtCsReadyToOperate        = 0x016D,
    kNmtCsOperational           = 0x01FD,
    kNmtCsBasicEthernet         = 0x011E,
    kNmtMsNotActive             = 0x021C,
    kNmtMsPreOperational1       = 0x021D,
    kNmtMsPreOperational2       = 0x025D,
    kNmtMsReadyToOperate        = 0x026D,
    kNmtMsOperational           = 0x02FD,
    kNmtMsBasicEthernet         = 0x021E,
    kNmtRmsNotActive            = 0x031C,
    kNmtStateInvalid            = 0xFFFF,
};
typedef eNmtState tNmtState;

constexpr std::uint16_t kNmtMnStateBit    = 0x0200;  // set in every MN state
constexpr std::uint16_t kNmtStateTypeMask = 0xFF00;

enum eNmtEvent : std::uint8_t
{
    kNmtEventNoEvent                = 0x00,
    kNmtEventDllMePres              = 0x01,
    kNmtEventDllMePresTimeout       = 0x02,
    kNmtEventDllMeAsndTimeout       = 0x03,
    kNmtEventDllMeSoaSent           = 0x04,
    kNmtEventDllMeSocTrig           = 0x05,
    kNmtEventDllMeSoaTrig           = 0x06,
    kNmtEventDllCeSoc               = 0x07,
    kNmtEventDllCePreq              = 0x08,
    kNmtEventDllCePres              = 0x09,
    kNmtEventDllCeSoa               = 0x0A,
    kNmtEventDllCeAInv              = 0x0B,
    kNmtEventDllCeAsnd              = 0x0C,
    kNmtEventDllCeFrameTimeout      = 0x0D,
    kNmtEventDllReAmni              = 0x0E,
    kNmtEventDllReSwitchOverTimeout = 0x0F,
    kNmtEventSwReset                = 0x10,
    kNmtEventResetNode              = 0x11,
    kNmtEventResetCom               = 0x12,
    kNmtEventResetConfig            = 0x13,
    kNmtEventEnterPreOperational2   = 0x14,
    kNmtEventEnableReadyToOperate   = 0x15,
    kNmtEventStartNode              = 0x16,
    kNmtEventStopNode               = 0x17,
    kNmtEventGoToStandby            = 0x18,
    kNmtEventGoToStandbyDelayed     = 0x19,
    // 0x1A to 0x1F are not assigned
    kNmtEventEnterResetApp          = 0x20,
    kNmtEventEnterResetCom          = 0x21,
    kNmtEventInternComError         = 0x22,
    kNmtEventEnterResetConfig       = 0x23,
    kNmtEventEnterCsNotActive       = 0x24,
    kNmtEventEnterMsNotActive       = 0x25,
    kNmtEventTimerBasicEthernet     = 0x26,
    kNmtEventTimerMsPreOp1          = 0x27,
    kNmtEventNmtCycleError          = 0x28,
    kNmtEventTimerMsPreOp2          = 0x29,
    kNmtEventAllMandatoryCNIdent    = 0x2A,
    kNmtEventEnterReadyToOperate    = 0x2B,
    kNmtEventEnterMsOperational     = 0x2C,
    kNmtEventSwitchOff              = 0x2D,
    kNmtEventCriticalError          = 0x2E,
    kNmtEventEnterRmsNotActive      = 0x2F,
};
typedef eNmtEvent tNmtEvent;

// NMT command identifiers as sent in NMT command frames (ASnd service 4).
// The extended forms (plain form + 0x20) carry a node list in the command data.
enum eNmtCommand : std::uint8_t
{
    kNmtCmdStartNode                = 0x21,
    kNmtCmdStopNode                 = 0x22,
    kNmtCmdEnterPreOperational2     = 0x23,
    kNmtCmdEnableReadyToOperate     = 0x24,
    kNmtCmdResetNode                = 0x28,
    kNmtCmdResetCommunication       = 0x29,
    kNmtCmdResetConfiguration       = 0x2A,
    kNmtCmdSwReset                  = 0x2B,
    kNmtCmdStartNodeEx              = 0x41,
    kNmtCmdStopNodeEx               = 0x42,
    kNmtCmdEnterPreOperational2Ex   = 0x43,
    kNmtCmdEnableReadyToOperateEx   = 0x44,
    kNmtCmdResetNodeEx              = 0x48,
    kNmtCmdResetCommunicationEx     = 0x49,
    kNmtCmdResetConfigurationEx     = 0x4A,
    kNmtCmdSwResetEx                = 0x4B,
    kNmtCmdNetHostNameSet           = 0x62,
    kNmtCmdFlushArpEntry            = 0x63,
    kNmtCmdPublishConfiguredNodes   = 0x80,
    kNmtCmdPublishActiveNodes       = 0x90,
    kNmtCmdPublishPreOperational1   = 0x91,
    kNmtCmdPublishPreOperational2   = 0x92,
    kNmtCmdPublishReadyToOperate    = 0x93,
    kNmtCmdPublishOperational       = 0x94,
    kNmtCmdPublishStopped           = 0x95,
    kNmtCmdPublishEmergencyNew      = 0xA0,
    kNmtCmdPublishTime              = 0xB0,
    kNmtCmdInvalidService           = 0xFF,
};
typedef eNmtCommand tNmtCommand;

constexpr std::uint8_t kNmtCmdExtendedOffset = 0x20;  // extended form - plain form

// Node events of the MN (argument of the API's node event).
enum eNmtNodeEvent : std::uint32_t
{
    kNmtNodeEventFound              = 0,
    kNmtNodeEventUpdateSw           = 1,
    kNmtNodeEventCheckConf          = 2,
    kNmtNodeEventUpdateConf         = 3,
    kNmtNodeEventVerifyConf         = 4,
    kNmtNodeEventReadyToStart       = 5,
    kNmtNodeEventNmtState           = 6,
    kNmtNodeEventError              = 7,
    kNmtNodeEventAmniReceived       = 8,
    kNmtNodeEventConfDone           = 9,
};
typedef eNmtNodeEvent tNmtNodeEvent;

// Boot events of the MN (argument of the API's boot event).
enum eNmtBootEvent : std::uint32_t
{
    kNmtBootEventBootStep1Finished  = 0,
    kNmtBootEventBootStep2Finished  = 1,
    kNmtBootEventEnableReadyToOp    = 2,
    kNmtBootEventCheckComFinish     = 3,
    kNmtBootEventOperational        = 4,
    kNmtBootEventError              = 5,
};
typedef eNmtBootEvent tNmtBootEvent;

// Commands the application gives the MN for one node.
enum eNmtNodeCommand : std::uint32_t
{
    kNmtNodeCommandBoot             = 1,
    kNmtNodeCommandSwOk             = 2,
    kNmtNodeCommandSwUpdated        = 3,
    kNmtNodeCommandConfOk           = 4,
    kNmtNodeCommandConfRestored     = 5,
    kNmtNodeCommandConfReset        = 6,
    kNmtNodeCommandConfErr          = 7,
    kNmtNodeCommandStart            = 8,
    kNmtNodeCommandSwErr            = 9,
    // The MN holds back boot step 2 (NMTEnableReadyToOperate) for the node
    // until released; releasing sends nothing, the node goes on at its next
    // boot. Forgotten when the stack is torn down.
    kNmtNodeCommandHoldBootStep2    = 0x80,
    kNmtNodeCommandReleaseBootStep2 = 0x81,
};
typedef eNmtNodeCommand tNmtNodeCommand;
