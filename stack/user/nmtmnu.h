// NMT module of the Managing Node: boot-up and supervision of the CNs.
//
// For every CN of 0x1F81 the MN keeps a boot sub-state, asks for its
// IdentResponse and StatusResponse, checks each state the CN reports against
// the state it expects (0x1F8F), tells the application through the node-event
// callback and, when every counted CN has done its part of a boot step, raises
// the boot event and posts the NMT event that moves the MN on. The
// application holds the boot-up at any callback by answering kErrorReject.
// It also sends the NMT commands (plain, broadcast and with node lists) and
// serves NMT requests from CNs (ASnd service 3) and from 0x1F9F.
//
// Everything runs on the user event thread; nmtmnu_triggerStateChange only
// posts an event, and nmtmnu_requestNmtCommand also runs on the thread that
// writes 0x1F9F.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stack/common/dlldefs.h"
#include "stack/common/errordefs.h"
#include "stack/common/eventdefs.h"
#include "stack/common/nmtdefs.h"

// Set by the engine before a run: 1 leaves node 253 (the diagnostic node)
// alone, 0 makes it an isochronous CN at every entry into pre-operational 1.
extern std::uint8_t g_plink_skip_diagnostic_node;

typedef tPlkError (*tNmtMnuCbNodeEvent)(std::uint32_t nodeId, tNmtNodeEvent nodeEvent,
                                        tNmtState nmtState, std::uint16_t errorCode,
                                        bool fMandatory);
typedef tPlkError (*tNmtMnuCbBootEvent)(tNmtBootEvent bootEvent, tNmtState nmtState,
                                        std::uint16_t errorCode);

// Argument of EventTypeNmtMnuNodeCmd.
struct tNmtMnuNodeCmd
{
    std::uint32_t nodeId;
    std::uint32_t nodeCommand;      // tNmtNodeCommand
};
static_assert(sizeof(tNmtMnuNodeCmd) == 8, "node command event is 8 bytes");

// PRes-chaining parameters (nmtmnu_configPrc).
struct tNmtMnuConfigParam
{
    std::uint32_t prcPResTimeFirstCorrectionNs;
    std::uint32_t prcPResTimeFirstNegOffsetNs;
};
static_assert(sizeof(tNmtMnuConfigParam) == 8, "PRC parameters are 8 bytes");

// Both callbacks are required (kErrorNmtInvalidParam). Registers the handler
// of EventSinkNmtMnu and the NMTRequest receiver (ASnd service 3); returns
// the registration result.
tPlkError nmtmnu_init(tNmtMnuCbNodeEvent pfnCbNodeEvent, tNmtMnuCbBootEvent pfnCbBootEvent);
tPlkError nmtmnu_exit(void);

// Local NMT state changed; called before the application hears of it.
tPlkError nmtmnu_cbNmtStateChange(tEventNmtStateChange nmtStateChange);
// Handler of EventSinkNmtMnu.
tPlkError nmtmnu_processEvent(const tStackEvent* pEvent);
// Posts a node command for the user event thread; any thread may call it.
// Node id outside 1..254 gives kErrorInvalidNodeId.
tPlkError nmtmnu_triggerStateChange(std::uint32_t nodeId, tNmtNodeCommand nodeCommand);
tPlkError nmtmnu_getDiagnosticInfo(std::uint32_t* pMandatorySlaveCount,
                                   std::uint32_t* pSignalSlaveCount, std::uint16_t* pFlags);

// NMT commands. 5 outside an active MN state, 7 for a node id outside 1..255.
tPlkError nmtmnu_sendNmtCommandEx(std::uint32_t nodeId, tNmtCommand nmtCommand,
                                  const void* pNmtCommandData, std::size_t dataSize);
tPlkError nmtmnu_sendNmtCommand(std::uint32_t nodeId, tNmtCommand nmtCommand);
// The request path (0x1F9F writes and NMTRequest frames).
tPlkError nmtmnu_requestNmtCommand(std::uint32_t nodeId, tNmtCommand nmtCommand,
                                   const void* pNmtCommandData, std::uint32_t dataSize);
tPlkError nmtmnu_configPrc(const tNmtMnuConfigParam* pConfigParam);
