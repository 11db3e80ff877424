// A peer that talks to the MN's SDO server frame by frame, as the
// frame-level test client does: it opens a connection, sends command frames
// of its own making and collects and acknowledges the answers.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "sdotestenv.h"

namespace sdotest
{

class RawClient
{
public:
    // The three-way opening; the MN answers passively.
    void open()
    {
        Env& env = Env::get();
        env.receive(Env::sdoFrame(kPeerNode, 0x00, 0x01));
        std::vector<Frame> first = env.takeSent();
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(rsnByte(first[0]), 0x01);
        EXPECT_EQ(ssnByte(first[0]), 0x01);
        env.receive(Env::sdoFrame(kPeerNode, 0x01, 0x02));
        std::vector<Frame> second = env.takeSent();
        ASSERT_EQ(second.size(), 1u);
        EXPECT_EQ(rsnByte(second[0]), 0x02);
        EXPECT_EQ(ssnByte(second[0]), 0x02);
        own_ = 0;
        mn_ = 0;
    }

    // Sends one command frame; returns the MN's data frames (each once),
    // acknowledging them as they come unless fAck is false.
    std::vector<Frame> request(const std::vector<std::uint8_t>& cmd, bool fAck = true)
    {
        ++own_;
        send(cmd);
        return collect(fAck);
    }

    // Sends a header frame that acknowledges everything received.
    std::vector<Frame> acknowledge(bool fAck = true)
    {
        Env::get().receive(Env::sdoFrame(kPeerNode, rsn(), ssn()));
        return collect(fAck);
    }

    // Every frame the MN sent, data or not, since the last request.
    std::vector<Frame> all;

private:
    std::uint8_t rsn() const { return static_cast<std::uint8_t>((mn_ << 2) | 2); }
    std::uint8_t ssn() const { return static_cast<std::uint8_t>((own_ << 2) | 2); }
    void send(const std::vector<std::uint8_t>& cmd)
    {
        all.clear();
        Env::get().receive(Env::sdoFrame(kPeerNode, rsn(), ssn(), cmd));
    }
    std::vector<Frame> collect(bool fAck)
    {
        std::vector<Frame> data;
        for (int round = 0; round < 100; ++round)
        {
            bool fNew = false;
            for (const Frame& f : Env::get().takeSent())
            {
                all.push_back(f);
                const std::uint8_t number = static_cast<std::uint8_t>((ssnByte(f) >> 2) & 0x3F);
                if (number == static_cast<std::uint8_t>((mn_ + 1) & 0x3F))
                {
                    mn_ = number;
                    data.push_back(f);
                    fNew = true;
                }
            }
            if (!fNew || !fAck)
                break;
            Env::get().receive(Env::sdoFrame(kPeerNode, rsn(), ssn()));
        }
        return data;
    }

    std::uint8_t own_ = 0;   // our last data number
    std::uint8_t mn_ = 0;    // the MN's last data number we took
};

// Command frames of a client.
inline std::vector<std::uint8_t> cmdFrame(std::uint8_t transId, std::uint8_t flags, std::uint8_t command,
                                          const std::vector<std::uint8_t>& payload,
                                          int segmSize = -1)
{
    const std::uint32_t size = segmSize < 0 ? static_cast<std::uint32_t>(payload.size())
                                            : static_cast<std::uint32_t>(segmSize);
    std::vector<std::uint8_t> cmd = {0, transId, flags, command, static_cast<std::uint8_t>(size),
                                     static_cast<std::uint8_t>(size >> 8), 0, 0};
    cmd.insert(cmd.end(), payload.begin(), payload.end());
    return cmd;
}

inline std::vector<std::uint8_t> objectRef(std::uint16_t index, std::uint8_t sub)
{
    return {static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(index >> 8), sub, 0};
}

inline std::vector<std::uint8_t> u32le(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

// The command data of a frame the MN sent (segment size honoured).
inline std::vector<std::uint8_t> payloadOf(const Frame& f)
{
    const std::size_t size = cmdSegmSize(f);
    return std::vector<std::uint8_t>(f.begin() + 30, f.begin() + 30 + size);
}

} // namespace sdotest
