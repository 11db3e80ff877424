// SDO command layer, server side, for the simulated node.
//
// Serves ReadByIndex and WriteByIndex from an ObjectAccess, expedited up to
// 252 data bytes and segmented above. In a segmented transfer the size field
// of the initiate frame counts every payload byte of the whole transfer, the
// size field itself included: a read of n bytes announces n + 4, a write of
// n bytes to an index announces n + 8. Every response echoes the request's
// transaction id; errors go back as an abort frame with the abort code.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/simcn/object_access.h"
#include "tests/simcn/sdo_seq.h"
#include "tests/simcn/service_knobs.h"

namespace simcn {

class SdoCommandServer : public SdoCommandSink {
public:
    SdoCommandServer(ObjectAccess& objects, const ServiceKnobs& knobs) : objects_(objects), knobs_(knobs) {}

    CommandReply onCommand(const uint8_t* data, size_t size) override;
    void onConnectionReset() override { write_ = {}; }
    // Knob sdo_power_off_after: a read or write of its index was answered
    // since the last call.
    bool takePowerOff()
    {
        const bool due = powerOffDue_;
        powerOffDue_ = false;
        return due;
    }

private:
    struct Header {
        uint8_t transactionId;
        uint8_t flags;
        uint8_t command;
        const uint8_t* payload;
        size_t payloadSize;
    };
    struct SegmentedWrite {
        bool active = false;
        uint8_t transactionId = 0;
        uint16_t index = 0;
        uint8_t sub = 0;
        size_t expected = 0;
        std::vector<uint8_t> data;
    };

    CommandReply readByIndex(const Header& request);
    CommandReply writeByIndex(const Header& request);
    CommandReply writeSegment(const Header& request);
    CommandReply finishWrite(const Header& request);
    CommandReply abort(const Header& request, uint32_t code);
    static CommandReply emptyResponse(const Header& request);

    ObjectAccess& objects_;
    const ServiceKnobs& knobs_;
    SegmentedWrite write_;
    bool powerOffDue_ = false;
    bool poweredOff_ = false;  // the knob acts once

    void noteServed(uint16_t index)
    {
        if (!poweredOff_ && knobNamesIndex(knobs_.sdoPowerOffAfter, index)) {
            powerOffDue_ = true;
            poweredOff_ = true;
        }
    }
};

// Builds one command-layer frame: the 8-byte header and the payload.
std::vector<uint8_t> sdoCommandFrame(uint8_t transactionId, uint8_t flags, uint8_t command,
                                     const uint8_t* payload, size_t size);

}  // namespace simcn
