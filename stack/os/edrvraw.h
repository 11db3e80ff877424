// Raw-frame hooks of the Ethernet driver.
//
// A running test case sees every POWERLINK frame of the message types it
// selects before the stack does, and decides for each outgoing one whether it
// goes out, goes out followed by a freely built dummy frame, or is suppressed
// (the data link layer then learns 1 to 2 ms later that it was sent). The hooks
// also count frames. Hooks run under the hook lock, on the capture thread for
// received frames and on the sending thread for sent ones.
#pragma once

#include <cstdint>

#include "stack/common/frame.h"

// A hook gets the frame as it lies in the driver's buffer; a transmit hook may
// change it in place. Received frames lie in a zero-filled area of
// kEdrvMaxFrameSize bytes, sent frames in frame memory of that size, so a hook
// may read any field at its fixed offset even of a short frame.

// Returns the verdict for a sent frame; the result for a received one is ignored.
typedef int (*tEdrvRawCallback)(tPlkFrame* pFrame, void* pArg);

enum : std::uint32_t
{
    kEdrvRawFilterSoc = 0x01,
    kEdrvRawFilterPreq = 0x02,
    kEdrvRawFilterPres = 0x04,
    kEdrvRawFilterSoa = 0x08,
    kEdrvRawFilterAsnd = 0x10,
};

enum : int
{
    kEdrvRawDrop = 0,
    kEdrvRawSend = 1,
    kEdrvRawSendDummy = 2,  // send, then send the dummy frame
};

// Size of the dummy frame's buffer and its default length.
constexpr std::uint32_t kEdrvRawDummyBufferSize = 292;
constexpr std::uint32_t kEdrvRawDummyDefaultSize = 60;

void edrv_raw_setfilter(std::uint32_t filterMask);
// 1 when done; 0 without a running driver, or when a hook stuck in the hook
// lock kept it past its deadline (detaching then still keeps every later
// frame from the hooks).
int edrv_raw_attach(tEdrvRawCallback pfnRx, tEdrvRawCallback pfnTx, void* pArg);
int edrv_raw_detach(void);
// Sets the dummy frame's length (at most kEdrvRawDummyBufferSize) and returns
// its buffer for the caller to fill.
std::uint8_t* edrv_raw_get_dummy_frame(std::uint32_t size);
void edrv_raw_reset_dummy_frame(void);
// Inside a receive hook: the length of the frame it was called for, so a
// hook can tell a short frame from the zero fill after it. 0 elsewhere.
std::uint32_t edrv_raw_rx_size(void);
std::uint32_t edrv_get_frmcnt(void);
// When the MN last handed a frame to the driver and the transmit hook let
// it go (sent, dropped or replaced), on the steady clock in nanoseconds; 0
// before the first. A sender stuck (in a hook, or its thread held) leaves it
// standing while the MN should cycle.
std::int64_t edrv_raw_last_send_ns(void);

// Whether a node still answers: the requests that ask it for a frame at once
// (PReq, SoA IdentRequest and StatusRequest) are noted as the capture reads
// them back from the wire, and answered by any later frame from the node.
// Every time is a wire time (the capture's time stamp of the frame, on the
// steady clock in nanoseconds): the MN's frames and the node's are in one
// time domain and one order, whenever the capture got to read them. Times
// survive the stack's re-creation (a test may restart the stack), so a
// caller compares them with its own start, or resets the record when what
// was asked before is none of its business (a new run).
struct tEdrvNodeSilence
{
    std::int64_t lastHeardNs;         // the node's last frame; 0: none yet
    std::int64_t firstUnansweredNs;   // first request since that frame; 0: none
    std::int64_t lastAskedNs;         // latest request since that frame; 0: none
    std::uint8_t firstUnansweredType; // its message type (PReq or SoA)
    std::uint8_t firstUnansweredService;  // for an SoA: the service asked for
    std::uint8_t lastAskedType;       // the latest request's type and service
    std::uint8_t lastAskedService;
    // How far the capture has read the wire: the wire time of the latest
    // frame it took up, any sender's (0: none yet). A silence is proven only
    // up to there; a capture that fell behind holds the answers back.
    std::int64_t captureSeenNs;
    // The MN's latest NMT commands to the node (to it, to all, or in an
    // extended command's node list), by their wire time (0: none since the
    // record's reset): the latest reset (NMTResetNode, ResetCommunication,
    // ResetConfiguration, SwReset, or their extended forms) and the latest
    // state command (start, stop, PRE_OPERATIONAL_2, ready to operate).
    std::int64_t lastResetNs;
    std::int64_t lastStateCommandNs;
    std::uint8_t lastResetCommand;
    std::uint8_t lastStateCommand;
    // The first reset the MN sent the node since its last frame (0: none,
    // the node was heard since its latest reset). A second reset before the
    // node is back leaves it resetting since the first.
    std::int64_t firstResetNs;
};
void edrv_raw_get_node_silence(std::uint8_t nodeId, tEdrvNodeSilence* pSilence);
// Forgets every node's requests and frames: all zero, as never asked.
void edrv_raw_reset_node_silence(void);
std::uint32_t edrv_frmcnt_reset(void);
