/*
 * Simulates the SDO peer for the client tests: an in-memory object store with access and size
 * rules, and a loop that moves frames between the test environment and a simulated SDO server.
 * pump takes the MN's frames from Env, numbers and logs each one, then drops it or hands it to the
 * server. The server's answers are wrapped as ASnd frames with their own counter and are
 * delivered, dropped or doubled. advance moves Env's clock and the peer's clock together, and
 * polls the server for its timed frames between pumps.
 */
#include "sdopeer.h"

namespace sdotest
{

namespace ac = simcn::abort_code;

MapObjects::MapObjects()
{
    // Each Entry holds the value, a fixed size (0 accepts any size), readable and writable;
    // 0x2001/5 starts as four zero bytes.
    objects[{0x2000, 0}] = Entry{{1, 2, 3, 4, 5, 6, 7, 8}, 0, true, true};
    objects[{0x2001, 1}] = Entry{std::vector<std::uint8_t>(1, 0x11), 1, true, true};
    objects[{0x2001, 2}] = Entry{std::vector<std::uint8_t>(2, 0x22), 2, true, true};
    objects[{0x2001, 3}] = Entry{std::vector<std::uint8_t>(4, 0x33), 4, true, true};
    objects[{0x2001, 4}] = Entry{std::vector<std::uint8_t>(8, 0x44), 8, true, true};
    objects[{0x2001, 5}] = Entry{std::vector<std::uint8_t>(4, 0), 4, false, true};
    objects[{0x2001, 6}] = Entry{std::vector<std::uint8_t>(1, 0x66), 1, true, false};
}

std::uint32_t MapObjects::read(std::uint16_t index, std::uint8_t sub, std::vector<std::uint8_t>& out)
{
    auto it = objects.find({index, sub});
    // A missing key is classified by index: lower_bound on (index, 0) finds the first key with
    // that index if there is one. So 0x2001/9 gives kSubIndexMissing, and 0x2002/0, reaching end,
    // gives kObjectMissing.
    if (it == objects.end())
        return objects.lower_bound({index, 0}) != objects.end()
                       && objects.lower_bound({index, 0})->first.first == index
                   ? ac::kSubIndexMissing
                   : ac::kObjectMissing;
    if (!it->second.fReadable)
        return ac::kReadOfWriteOnly;
    out = it->second.value;
    return ac::kNone;
}

std::uint32_t MapObjects::write(std::uint16_t index, std::uint8_t sub, const std::uint8_t* data, std::size_t size)
{
    auto it = objects.find({index, sub});
    if (it == objects.end())
    {
        std::vector<std::uint8_t> unused;
        // read cannot find the key either, so it returns one of the two "missing" codes.
        return read(index, sub, unused);
    }
    if (!it->second.fWritable)
        return ac::kWriteOfReadOnly;
    // Writing 2 bytes to 0x2001/3 (fixed at 4) is refused; 0x2000/0, with fixed size 0, accepts
    // any length.
    if (it->second.fixedSize != 0 && it->second.fixedSize != size)
        return ac::kLengthMismatch;
    it->second.value.assign(data, data + size);
    return ac::kNone;
}

// get and set ignore the access flags and sizes, and get reports every missing key as
// kObjectMissing.
std::uint32_t MapObjects::get(std::uint16_t index, std::uint8_t sub, std::vector<std::uint8_t>& out)
{
    auto it = objects.find({index, sub});
    if (it == objects.end())
        return ac::kObjectMissing;
    out = it->second.value;
    return ac::kNone;
}

std::uint32_t MapObjects::set(std::uint16_t index, std::uint8_t sub, const std::uint8_t* data, std::size_t size)
{
    // operator[] adds an unknown key as a value-initialised Entry (size 0, neither readable nor
    // writable), so read and write then refuse it.
    objects[{index, sub}].value.assign(data, data + size);
    return ac::kNone;
}

std::uint32_t MapObjects::getDefault(std::uint16_t index, std::uint8_t sub, std::vector<std::uint8_t>& out)
{
    return get(index, sub, out);
}

std::vector<simcn::ObjectKey> MapObjects::entries()
{
    std::vector<simcn::ObjectKey> keys;
    for (const auto& [key, entry] : objects)
        keys.push_back(simcn::ObjectKey{key.first, key.second, entry.fWritable});
    return keys;
}

// server_ is declared after objects and knobs, so both exist before it is constructed from them.
Peer::Peer() : server_(objects, knobs)
{
}

void Peer::pump()
{
    Env& env = Env::get();
    // Each round carries every MN frame to the peer and then every answer back; the cap of 1000
    // ends a loop that never settles.
    for (int round = 0; round < 1000; ++round)
    {
        const std::vector<Frame> fromMn = env.takeSent();
        std::vector<Frame> toMn;
        for (const Frame& frame : fromMn)
        {
            // The counter includes dropped frames, so dropToPeer {0} loses only the MN's very
            // first frame.
            const unsigned n = toPeerCount_++;
            toPeerLog.push_back(frame);
            if (fSilent || dropToPeer.count(n) != 0)
                continue;
            for (const simcn::SdoFrame& out : server_.onFrame(frame.data(), frame.size(), nowMs_))
                toMn.push_back(simcn::sdoAsndFrame({0, 0, 0, 0, 0, 1}, out));
        }
        if (fromMn.empty() && toMn.empty())
            return;
        for (const Frame& frame : toMn)
        {
            const unsigned n = toMnCount_++;
            toMnLog.push_back(frame);
            if (dropToMn.count(n) != 0)
                continue;
            env.receive(frame);
            // A repeat delivers the same frame twice but logs and counts it once.
            if (repeatToMn.count(n) != 0)
                env.receive(frame);
        }
    }
}

void Peer::advance(std::uint32_t ms)
{
    Env& env = Env::get();
    // In small steps, so that both sides' timers fire in their order.
    for (std::uint32_t done = 0; done < ms;)
    {
        // For example, advance(250) runs steps of 100, 100 and 50 ms.
        const std::uint32_t step = std::min<std::uint32_t>(100, ms - done);
        env.advance(step);
        nowMs_ += step;
        done += step;
        // This pump carries what the stack's timers just sent; poll then adds the server's timed
        // frames, which can be dropped but never repeated, and the final pump carries the MN's
        // replies.
        pump();
        std::vector<Frame> toMn;
        if (!fSilent)
        {
            for (const simcn::SdoFrame& out : server_.poll(nowMs_))
                toMn.push_back(simcn::sdoAsndFrame({0, 0, 0, 0, 0, 1}, out));
        }
        for (const Frame& frame : toMn)
        {
            const unsigned n = toMnCount_++;
            toMnLog.push_back(frame);
            if (dropToMn.count(n) == 0)
                env.receive(frame);
        }
        pump();
    }
}

} // namespace sdotest
