// The other end of the wire for the client tests: the simulated node's SDO
// server over a small object store, with knobs that lose, repeat or silence
// frames in either direction.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "sdotestenv.h"
#include "tests/simcn/object_access.h"
#include "tests/simcn/sdo_server.h"
#include "tests/simcn/service_knobs.h"

namespace sdotest
{

// Objects of the peer: 0x2000/0 a domain of any size, 0x2001/1..4 numbers of
// 1, 2, 4 and 8 bytes, 0x2001/5 write-only, 0x2001/6 read-only.
class MapObjects : public simcn::ObjectAccess
{
public:
    MapObjects();
    std::uint32_t read(std::uint16_t index, std::uint8_t sub, std::vector<std::uint8_t>& out) override;
    std::uint32_t write(std::uint16_t index, std::uint8_t sub, const std::uint8_t* data, std::size_t size) override;
    std::uint32_t get(std::uint16_t index, std::uint8_t sub, std::vector<std::uint8_t>& out) override;
    std::uint32_t set(std::uint16_t index, std::uint8_t sub, const std::uint8_t* data, std::size_t size) override;
    std::uint32_t getDefault(std::uint16_t index, std::uint8_t sub, std::vector<std::uint8_t>& out) override;
    std::vector<simcn::ObjectKey> entries() override;

    struct Entry
    {
        std::vector<std::uint8_t> value;
        std::size_t fixedSize;   // 0: any size
        bool fReadable;
        bool fWritable;
    };
    std::map<std::pair<std::uint16_t, std::uint8_t>, Entry> objects;
};

class Peer
{
public:
    Peer();
    // Moves frames both ways until nothing is left to move.
    void pump();
    // Moves the clock (stack timers and the peer's own repeats), then pumps.
    void advance(std::uint32_t ms);

    MapObjects objects;
    simcn::ServiceKnobs knobs;
    bool fSilent = false;                 // frames to the peer vanish
    // Frame numbers (counting from 0 in each direction) to drop or to repeat.
    std::set<unsigned> dropToPeer, dropToMn, repeatToMn;
    // Every frame as it went, for checks of the wire.
    std::vector<Frame> toPeerLog, toMnLog;

private:
    simcn::SdoServer server_;
    unsigned toPeerCount_ = 0;
    unsigned toMnCount_ = 0;
    std::uint64_t nowMs_ = 0;
};

} // namespace sdotest
