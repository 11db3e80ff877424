// What the driver's parts share among themselves: the raw-frame hooks as the
// driver calls them, the wire, and the priority of the time-critical threads.
// Not for other modules.
#pragma once

#include <cstdint>

#include "stack/os/edrvtypes.h"

// Hooks as the driver calls them.
int edrv_raw_init(void);   // 1 when the hook lock exists, else 0
void edrv_raw_exit(void);
// The verdict for a frame about to be sent.
int edrv_raw_sendframe(std::uint8_t* pFrame, std::uint32_t frameSize);
// Counts a frame of another station, notes its sender as heard at its wire
// time `wireNs`, and shows it to the receive hook; false when the frame must
// not be handed on (hook lock not taken, frame too short).
bool edrv_raw_recvframe(std::uint8_t* pFrame, std::uint32_t frameSize, std::int64_t wireNs);
// Notes a frame of the MN's that the capture read back from the wire, at its
// wire time `wireNs` (steady clock): a request for an answer at once counts
// as unanswered until the node's next frame; a reset or state command is
// noted for each node it names. On the capture thread, the record's only
// writer.
void edrv_raw_note_sent(const std::uint8_t* pFrame, std::uint32_t frameSize, std::int64_t wireNs);
// Notes a frame of `node` that passed the wire at `heardNs` (steady clock):
// it answers every request noted before that time. edrv_raw_recvframe calls
// it; a test may give any time, e.g. one older than a request noted before.
void edrv_raw_note_heard(std::uint8_t node, std::int64_t heardNs);
// For tests: called between every two loads edrv_raw_get_node_silence makes
// of the record, on the reader's thread, as if it were preempted there; null
// for none.
void edrv_raw_set_silence_read_probe(void (*pfnProbe)(void));
// A frame of another station (not this driver's own dummy) that only the MN
// may send: a POWERLINK SoC, PReq or SoA with its header whole.
bool edrv_raw_isForeignMnFrame(const std::uint8_t* pFrame, std::uint32_t frameSize);
// For tests: moves the capture's position (edrv_getWireSeenNs) as the
// capture does once it has noted a frame's sender as heard.
void edrv_setWireSeenNs(std::int64_t wireNs);
// Counts a frame that went out and, for kEdrvRawSendDummy, sends the dummy.
void edrv_raw_after_send(int verdict);

// Puts one frame on the wire, padded with zeros to the Ethernet minimum.
bool edrv_transmitFrame(const std::uint8_t* pFrame, std::uint32_t frameSize);

// For tests: while held, the capture thread waits before each frame it reads,
// as a busy machine may keep it from running.
void edrv_holdCapture(bool fHold);
// For tests: while held, the delay thread does nothing (completes no
// suppressed frame, completes no overdue loop-back, watches no capture), as a
// busy machine may keep it from running.
void edrv_holdDelayThread(bool fHold);
// For tests: called at the start of every edrv_rxWaiting, on the thread that
// asks; null for none.
void edrv_setRxWaitingProbe(void (*pfnProbe)(void));

// For tests: the current opening's capture has a frame of another station
// in the hooks or the handler (the mark edrv_rxWaiting reads first).
bool edrv_rxInHandler(void);

// Capture threads that edrv_exit left behind (stuck past its deadline) and
// that have not ended yet: the tester starts no stack while there are any.
int edrv_capturesLeftBehind(void);

// Raises the calling thread to time-critical priority; where the system
// refuses SCHED_FIFO, writes a warning to stderr and the thread goes on.
void edrv_raiseThreadPriority(const char* pThreadName);
