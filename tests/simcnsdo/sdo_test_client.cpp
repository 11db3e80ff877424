/*
 * Drives an SDO server from the client side at the frame level. open runs the opening exchange,
 * sendData numbers each command frame, exchange gathers in-order answers and acknowledges them,
 * and read and write build expedited or segmented transfers on top of exchange. sendNumber and
 * recvNumber are shared state: open resets them, and they are kept mod 64. Every received frame is
 * also logged in seen. open must run before the other calls, since only open takes recvNumber from
 * the server.
 */
#include "tests/simcnsdo/sdo_test_client.h"

#include <algorithm>

namespace simcntest {
namespace {

// Reads a little-endian 32-bit value; the top byte is widened before shifting so that bit 31 lands
// in an unsigned value.
uint32_t u32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
void putU16(std::vector<uint8_t>& v, uint16_t x)
{
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
void putU32(std::vector<uint8_t>& v, uint32_t x)
{
    putU16(v, static_cast<uint16_t>(x));
    putU16(v, static_cast<uint16_t>(x >> 16));
}
// Builds the command-layer header (reserved byte, transaction id, flags, command id, 16-bit
// little-endian payload size, two zero bytes) followed by the payload.
std::vector<uint8_t> command(uint8_t tid, uint8_t flags, uint8_t cmd, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> c{0, tid, flags, cmd};
    putU16(c, static_cast<uint16_t>(payload.size()));
    putU16(c, 0);
    c.insert(c.end(), payload.begin(), payload.end());
    return c;
}

}  // namespace

std::vector<uint8_t> mnSdoFrame(const simcn::SdoFrame& sdo, uint8_t dest, uint8_t src, uint8_t service)
{
    // Fixed 18-byte header; the bytes at 15-17 come from the dest, src and service arguments.
    const uint8_t head[18] = {0x02, 0, 0, 0, 0, 0x01, 0x02, 0, 0, 0, 0, 0xF0, 0x88, 0xAB, 0x06, dest, src, service};
    // Pads to at least 60 bytes: a 4-byte SDO part gives 60 bytes, a 300-byte part gives 318.
    std::vector<uint8_t> f(std::max<size_t>(60, 18 + sdo.size()), 0);
    std::copy(head, head + 18, f.begin());
    std::copy(sdo.begin(), sdo.end(), f.begin() + 18);
    return f;
}

std::optional<simcn::SdoFrame> SdoTestClient::next()
{
    auto frame = transport_.receive();
    if (frame) {
        seen.push_back(*frame);
    }
    return frame;
}

bool SdoTestClient::open()
{
    // Frames still queued from an earlier connection may come first: skip them.
    auto answer = [this](uint8_t rcon, uint8_t scon) -> std::optional<simcn::SdoFrame> {
        // Skips at most sixteen stale frames, and fails at once when the transport is empty.
        for (int i = 0; i < 16; ++i) {
            auto frame = next();
            if (!frame) {
                return std::nullopt;
            }
            if (frame->size() >= 4 && ((*frame)[0] & 3) == rcon && ((*frame)[1] & 3) == scon) {
                return frame;
            }
        }
        return std::nullopt;
    };
    sendNumber = 0;
    recvNumber = 0;
    // Sends init with SSN 0 and SCON 1; the answer must carry RCON 1 and SCON 1.
    transport_.send({0x00, 0x01, 0, 0});
    const auto init = answer(1, 1);
    if (!init) {
        return false;
    }
    // Takes the server's send number so that the confirm acknowledges it with RCON 1 and SCON 2.
    recvNumber = (*init)[1] >> 2;
    transport_.send({static_cast<uint8_t>(recvNumber << 2 | 1), static_cast<uint8_t>(sendNumber << 2 | 2), 0, 0});
    return answer(2, 2).has_value();
}

void SdoTestClient::close() { transport_.send({0, 0, 0, 0}); }

void SdoTestClient::sendData(const std::vector<uint8_t>& cmd)
{
    // Numbers are 6 bits wide, so 63 wraps to 0.
    sendNumber = (sendNumber + 1) & 0x3F;
    simcn::SdoFrame frame{static_cast<uint8_t>(recvNumber << 2 | 2), static_cast<uint8_t>(sendNumber << 2 | 2), 0, 0};
    frame.insert(frame.end(), cmd.begin(), cmd.end());
    transport_.send(frame);
}

void SdoTestClient::acknowledge()
{
    transport_.send({static_cast<uint8_t>(recvNumber << 2 | 2), static_cast<uint8_t>(sendNumber << 2 | 2), 0, 0});
}

std::vector<std::vector<uint8_t>> SdoTestClient::exchange(const std::vector<uint8_t>& cmd)
{
    std::vector<std::vector<uint8_t>> answers;
    sendData(cmd);
    while (auto frame = next()) {
        if (frame->size() < 4) {
            continue;
        }
        const uint8_t number = (*frame)[1] >> 2;
        const uint8_t scon = (*frame)[1] & 3;
        // Only the next in-order frame with a command part counts; repeats and duplicates carry an
        // older number and fall through.
        if (number == ((recvNumber + 1) & 0x3F) && frame->size() > 4) {
            recvNumber = number;
            std::vector<uint8_t> data(frame->begin() + 4, frame->end());
            answers.push_back(data);
            const uint8_t flags = data.size() >= 4 ? data[2] : 0;
            const uint8_t seg = flags & 0x30;
            // An abort, an expedited answer (0x00) or a last segment (0x30) ends the transfer. The
            // client acknowledges it and stops, leaving any later frames in the queue.
            if ((flags & 0x40) || seg == 0x00 || seg == 0x30) {
                acknowledge();
                break;
            }
        }
        // The server asked for an acknowledgement with SCON 3, as it does when its window is full.
        if (scon == 3) {
            acknowledge();
        }
    }
    return answers;
}

SdoResult SdoTestClient::read(uint16_t index, uint8_t sub)
{
    SdoResult result;
    std::vector<uint8_t> payload;
    putU16(payload, index);
    payload.push_back(sub);
    payload.push_back(0);
    // The uint8_t counter wraps back to 0 after 255.
    const uint8_t tid = transactionId++;
    const auto answers = exchange(command(tid, 0, 0x02, payload));
    size_t expected = 0;
    for (const auto& a : answers) {
        if (a.size() < 8 || a[1] != tid || !(a[2] & 0x80)) {
            result.error = "answer without response flag or with another transaction id";
            return result;
        }
        // Clamps the declared segment size to the bytes actually present, so a bad size cannot
        // make the copy run past the frame.
        const size_t seg = std::min<size_t>(a[4] | (a[5] << 8), a.size() - 8);
        const uint8_t* p = a.data() + 8;
        if (a[2] & 0x40) {
            result.abortCode = seg >= 4 ? u32(p) : 0;
            return result;
        }
        switch (a[2] & 0x30) {
        case 0x00:
            result.data.assign(p, p + seg);
            return result;
        case 0x10:
            // The total includes the 4-byte size field: an announced 304 means 300 data bytes, and
            // the first 252 of them are in this frame.
            expected = u32(p) - 4;
            result.data.assign(p + 4, p + seg);
            break;
        default:
            result.data.insert(result.data.end(), p, p + seg);
            if ((a[2] & 0x30) == 0x30 && result.data.size() != expected) {
                result.error = "segmented read size differs from the announced total";
            }
            break;
        }
    }
    // Ending on a first or middle segment means the transfer stopped short.
    if (answers.empty() || (answers.back()[2] & 0x30) == 0x10 || (answers.back()[2] & 0x30) == 0x20) {
        result.error = "read did not complete";
    }
    return result;
}

SdoResult SdoTestClient::write(uint16_t index, uint8_t sub, const std::vector<uint8_t>& data)
{
    SdoResult result;
    const uint8_t tid = transactionId++;
    std::vector<std::vector<uint8_t>> answers;
    std::vector<uint8_t> payload;
    // 252 data bytes plus 4 bytes of index and sub-index fill one 256-byte payload.
    if (data.size() <= 252) {
        putU16(payload, index);
        payload.push_back(sub);
        payload.push_back(0);
        payload.insert(payload.end(), data.begin(), data.end());
        answers = exchange(command(tid, 0, 0x01, payload));
    } else {
        // The total counts the data plus the 4-byte size and 4 index bytes. For 1000 bytes it
        // announces 1008, sends 248 now, then 256, 256 and a last 240.
        putU32(payload, static_cast<uint32_t>(data.size() + 8));
        putU16(payload, index);
        payload.push_back(sub);
        payload.push_back(0);
        payload.insert(payload.end(), data.begin(), data.begin() + 248);
        answers = exchange(command(tid, 0x10, 0x01, payload));
        // Stops early once any answer arrives, such as an abort before the last segment.
        for (size_t offset = 248; answers.empty() && offset < data.size(); offset += 256) {
            const size_t part = std::min<size_t>(256, data.size() - offset);
            const uint8_t seg = offset + part == data.size() ? 0x30 : 0x20;
            std::vector<uint8_t> chunk(data.begin() + offset, data.begin() + offset + part);
            auto more = exchange(command(tid, seg, 0x01, chunk));
            answers.insert(answers.end(), more.begin(), more.end());
        }
    }
    // Accepts exactly one response, and only with this write's transaction id.
    if (answers.size() != 1 || answers[0].size() < 8 || answers[0][1] != tid || !(answers[0][2] & 0x80)) {
        result.error = "write got no single response with its transaction id";
        return result;
    }
    const auto& a = answers[0];
    if (a[2] & 0x40) {
        result.abortCode = a.size() >= 12 ? u32(a.data() + 8) : 0;
    }
    return result;
}

}  // namespace simcntest
