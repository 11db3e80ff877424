// A Managing Node on the real object dictionary with fake neighbours: the
// test plays the CNs (answers IdentRequests and StatusRequests), the DLL
// (reports commands sent, nodes added, heartbeats) and the timer thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "nmtmn/fakestack.h"
#include "stack/user/nmtmnuint.h"
#include "stack/user/obdutypes.h"

struct NodeEventRec
{
    std::uint32_t nodeId;
    tNmtNodeEvent event;
    tNmtState state;
    std::uint16_t errorCode;
};

struct BootEventRec
{
    tNmtBootEvent event;
    tNmtState state;
};

class NmtMnTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    static tPlkError cbNodeEvent(std::uint32_t nodeId, tNmtNodeEvent event, tNmtState state,
                                 std::uint16_t errorCode, bool fMandatory);
    static tPlkError cbBootEvent(tNmtBootEvent event, tNmtState state, std::uint16_t errorCode);

    // OD helpers
    static void writeU32(std::uint32_t index, std::uint32_t subIndex, std::uint32_t value);
    static void writeU8(std::uint32_t index, std::uint32_t subIndex, std::uint8_t value);
    static std::uint8_t readU8(std::uint32_t index, std::uint32_t subIndex);

    // The MN's own state machine
    tPlkError enter(tNmtState state, tNmtEvent event = kNmtEventNoEvent);
    // The CN answers the waiting IdentRequest / StatusRequest (nmtStatus 0: silent).
    tPlkError identResponse(std::uint32_t nodeId, std::uint8_t nmtStatus, std::uint32_t deviceType = 0,
                            std::uint32_t featureFlags = 0);
    tPlkError noIdentResponse(std::uint32_t nodeId);
    tPlkError statusResponse(std::uint32_t nodeId, std::uint8_t nmtStatus);
    tPlkError noStatusResponse(std::uint32_t nodeId);
    // The DLL
    tPlkError reportSent(std::size_t frameIndex);
    tPlkError reportAllSent();
    tPlkError nodeAdded(std::uint32_t nodeId);
    tPlkError heartbeat(std::uint32_t nodeId, tNmtState state, std::uint16_t errorCode = 0);
    tPlkError event(tEventType type, const void* pArg, std::uint32_t size);
    // The timer thread: the running timer of the node with that kind expires.
    tPlkError fire(std::uint32_t nodeId, std::uint32_t kind);
    tPlkError fireArg(std::uint32_t argument);

    // Boots node 1 (0x1F81/1 = assignment) to a configured node in MN PreOp1.
    void bootToConfigured();
    // Configured, then PRE_OPERATIONAL_2 with node 1 in the cycle and its
    // StatusResponse in PRE_OPERATIONAL_2 taken in.
    void bootToPreOperational2InCycle();
    void bootToOperational();

public:
    static const std::vector<NodeEventRec>& nodeEventsView() { return nodeEvents; }

protected:
    static std::vector<NodeEventRec> nodeEvents;
    static std::vector<BootEventRec> bootEvents;
    static std::map<tNmtNodeEvent, tPlkError> nodeAnswers;   // default 0
    static tPlkError bootAnswer;

    std::size_t framesReported = 0;
    tObdInitParam initParam{};
};

// Byte view of a sent NMT command frame.
struct SentCommand
{
    std::uint8_t dest;
    std::uint8_t command;
    std::vector<std::uint8_t> data;   // bytes 20..51
};
SentCommand command(const std::vector<std::uint8_t>& frame);
std::vector<std::uint8_t> commandIds();
