/*
 * Parses SDO command-layer requests, runs read and write by index against objects_, and builds
 * every reply frame with sdoCommandFrame. onCommand checks the header, sends segment and complete
 * frames to writeSegment, and otherwise dispatches on the command byte. readByIndex answers small
 * values in one frame and larger ones as an initiate frame followed by segments. A segmented write
 * keeps its state in write_ from the initiate in writeByIndex, through writeSegment, to
 * finishWrite; any new read or write discards it. Fault knobs in knobs_ can swap abort codes,
 * suppress answers or change the acknowledgement mode, and abort() is where every abort code in
 * this code is put into a frame.
 */
#include "tests/simcn/sdo_cmd.h"

#include <algorithm>

#include "tests/simcn/frames.h"

namespace simcn {
namespace {

// Command header layout: byte 1 is the transaction id, byte 2 the flags, byte 3 the command and
// bytes 4-5 the payload size; sdoCommandFrame leaves bytes 0, 6 and 7 zero.
constexpr size_t kHeaderSize = 8;
constexpr size_t kMaxSegment = 256;     // payload bytes per frame
// Equals kMaxSegment minus kSizeField, so a 252-byte value still goes in one frame, while a
// 253-byte one is split into a 252-byte initiate part and one more byte.
constexpr size_t kMaxExpedited = 252;   // read data sent without segmentation
constexpr size_t kSizeField = 4;
constexpr size_t kIndexField = 4;       // index u16, sub-index u8, reserved u8

constexpr uint8_t kFlagResponse = 0x80;
constexpr uint8_t kFlagAbort = 0x40;
constexpr uint8_t kSegMask = 0x30;
constexpr uint8_t kSegExpedited = 0x00;
constexpr uint8_t kSegInitiate = 0x10;
constexpr uint8_t kSegSegment = 0x20;
constexpr uint8_t kSegComplete = 0x30;

constexpr uint8_t kCmdNil = 0x00;
constexpr uint8_t kCmdWriteByIndex = 0x01;
constexpr uint8_t kCmdReadByIndex = 0x02;

// Fault knobs that put another code in place of the right one.
struct CodeKnob {
    uint32_t code;
    uint32_t ServiceKnobs::*knob;
};
constexpr CodeKnob kCodeKnobs[] = {
    {abort_code::kObjectMissing, &ServiceKnobs::sdoCodeNoObject},
    {abort_code::kSubIndexMissing, &ServiceKnobs::sdoCodeNoSub},
    {abort_code::kWriteOfReadOnly, &ServiceKnobs::sdoCodeReadOnly},
    {abort_code::kReadOfWriteOnly, &ServiceKnobs::sdoCodeWriteOnly},
    {abort_code::kValueTooHigh, &ServiceKnobs::sdoCodeTooHigh},
    {abort_code::kValueTooLow, &ServiceKnobs::sdoCodeTooLow},
    {abort_code::kUnknownCommand, &ServiceKnobs::sdoCodeUnknown},
};

}  // namespace

std::vector<uint8_t> sdoCommandFrame(uint8_t transactionId, uint8_t flags, uint8_t command, const uint8_t* payload,
                                     size_t size)
{
    Frame out(kHeaderSize + size, 0);
    out[1] = transactionId;
    out[2] = flags;
    out[3] = command;
    frame::put16(out, 4, static_cast<uint16_t>(size));
    if (size > 0) {
        std::copy(payload, payload + size, out.begin() + kHeaderSize);
    }
    return out;
}

CommandReply SdoCommandServer::abort(const Header& request, uint32_t code)
{
    Frame payload(4);
    // sdoAbortCode replaces every code. Only when it is zero is the table consulted, and the first
    // entry whose code matches and whose knob is nonzero wins.
    if (knobs_.sdoAbortCode != 0) {
        code = knobs_.sdoAbortCode;
    } else {
        for (const CodeKnob& k : kCodeKnobs) {
            if (k.code == code && knobs_.*k.knob != 0) {
                code = knobs_.*k.knob;
                break;
            }
        }
    }
    frame::put32(payload, 0, code);
    CommandReply reply;
    reply.frames.push_back(sdoCommandFrame(request.transactionId, kFlagResponse | kFlagAbort, request.command,
                                           payload.data(), payload.size()));
    return reply;
}

CommandReply SdoCommandServer::emptyResponse(const Header& request)
{
    CommandReply reply;
    reply.frames.push_back(sdoCommandFrame(request.transactionId, kFlagResponse, request.command, nullptr, 0));
    return reply;
}

CommandReply SdoCommandServer::onCommand(const uint8_t* data, size_t size)
{
    if (size < kHeaderSize) {
        return {};  // too short for a command: the sequence layer still acknowledges it
    }
    Header request{data[1], data[2], data[3], data + kHeaderSize, frame::get16(data, 4)};
    // Frames may be padded; a segment size beyond the frame is cut to what is there.
    request.payloadSize = std::min(request.payloadSize, size - kHeaderSize);

    if (request.flags & kFlagResponse) {
        return {};  // we are the server: responses are not for us
    }
    if (request.flags & kFlagAbort) {
        write_ = {};  // the client gave the transfer up
        return {};
    }
    // Segment and complete frames carry no index, so they bypass the command switch; writeSegment
    // itself rejects any command other than write by index.
    if ((request.flags & kSegMask) == kSegSegment || (request.flags & kSegMask) == kSegComplete) {
        return writeSegment(request);
    }
    switch (request.command) {
    case kCmdNil:
        if (knobs_.sdoNilAnswer != 0) {
            return abort(request, abort_code::kUnknownCommand);
        }
        {
            CommandReply reply;
            // Knob 0 acknowledges normally, 1 to 3 pick the listed modes, and any value from 4 up
            // drops the acknowledgement; a nil command never gets a reply frame.
            reply.ack = knobs_.sdoNilAck == 1   ? AckMode::Stale
                        : knobs_.sdoNilAck == 2 ? AckMode::None
                        : knobs_.sdoNilAck == 3 ? AckMode::StaleAckRequest
                        : knobs_.sdoNilAck >= 4 ? AckMode::Drop
                                                : AckMode::Normal;
            return reply;
        }
    case kCmdReadByIndex:
        return readByIndex(request);
    case kCmdWriteByIndex:
        return writeByIndex(request);
    default:
        // An unknown command normally aborts; this knob turns that into an empty success response
        // instead.
        if (knobs_.sdoUnknownAnswer != 0) {
            return emptyResponse(request);
        }
        return abort(request, abort_code::kUnknownCommand);
    }
}

CommandReply SdoCommandServer::readByIndex(const Header& request)
{
    // Any read cancels a segmented write that is still collecting segments, so writeSegment
    // ignores any later segments of that write.
    write_ = {};
    if (request.payloadSize < kIndexField) {
        return abort(request, abort_code::kInvalidBlockSize);
    }
    const uint16_t index = frame::get16(request.payload, 0);
    const uint8_t sub = request.payload[2];
    if (knobNamesIndex(knobs_.sdoIgnoreRead, index)) {
        return {};  // acknowledged below, never answered
    }
    noteServed(index);
    std::vector<uint8_t> value;
    if (const uint32_t code = objects_.read(index, sub, value); code != abort_code::kNone) {
        return abort(request, code);
    }
    // The size field below carries the value size plus 4 in 32 bits, so larger values cannot be
    // announced.
    if (value.size() > 0xFFFFFFFFu - kSizeField) {
        return abort(request, abort_code::kOutOfMemory);
    }

    CommandReply reply;
    if (value.size() <= kMaxExpedited) {
        reply.frames.push_back(sdoCommandFrame(request.transactionId, kFlagResponse, request.command, value.data(),
                                               value.size()));
        return reply;
    }
    // Initiate: the size field and the first part, then full segments, then the last.
    Frame first(kSizeField);
    // Example: 600 bytes go out as an initiate carrying size 604 and bytes 0-251, a segment with
    // bytes 252-507, and a complete frame with the last 92 bytes.
    frame::put32(first, 0, static_cast<uint32_t>(value.size() + kSizeField));
    const size_t firstPart = kMaxSegment - kSizeField;
    first.insert(first.end(), value.begin(), value.begin() + firstPart);
    reply.frames.push_back(sdoCommandFrame(request.transactionId, kFlagResponse | kSegInitiate, request.command,
                                           first.data(), first.size()));
    for (size_t offset = firstPart; offset < value.size(); offset += kMaxSegment) {
        const size_t part = std::min(kMaxSegment, value.size() - offset);
        const uint8_t seg = offset + part == value.size() ? kSegComplete : kSegSegment;
        reply.frames.push_back(sdoCommandFrame(request.transactionId, kFlagResponse | seg, request.command,
                                               value.data() + offset, part));
    }
    return reply;
}

CommandReply SdoCommandServer::writeByIndex(const Header& request)
{
    // As in readByIndex, starting any write discards a segmented write in progress, even one with
    // the same transaction id.
    write_ = {};
    const uint8_t seg = request.flags & kSegMask;
    if (seg == kSegExpedited) {
        if (request.payloadSize < kIndexField) {
            return abort(request, abort_code::kInvalidBlockSize);
        }
        const uint16_t index = frame::get16(request.payload, 0);
        const uint8_t sub = request.payload[2];
        if (knobNamesIndex(knobs_.sdoIgnoreWrite, index)) {
            return {};
        }
        if (knobNamesIndex(knobs_.sdoCloseWrite, index)) {
            CommandReply reply;
            reply.ack = AckMode::Close;
            return reply;
        }
        noteServed(index);
        // Everything after the index field is the value, so a request of exactly 4 payload bytes
        // writes zero bytes.
        const uint32_t code =
            objects_.write(index, sub, request.payload + kIndexField, request.payloadSize - kIndexField);
        return code == abort_code::kNone ? emptyResponse(request) : abort(request, code);
    }
    // Initiate of a segmented write.
    if (request.payloadSize < kSizeField + kIndexField) {
        return abort(request, abort_code::kInvalidBlockSize);
    }
    // The announced total also counts the size and index fields: writing 1000 bytes announces
    // 1008, which gives expected 1000.
    const uint32_t total = frame::get32(request.payload, 0);
    if (total < kSizeField + kIndexField) {
        return abort(request, abort_code::kLengthTooLow);
    }
    const size_t firstPart = request.payloadSize - kSizeField - kIndexField;
    const size_t expected = total - kSizeField - kIndexField;
    // A first part that is already larger than the announced data could never be completed.
    if (firstPart > expected) {
        return abort(request, abort_code::kLengthTooHigh);
    }
    write_.active = true;
    write_.transactionId = request.transactionId;
    write_.index = frame::get16(request.payload, kSizeField);
    write_.sub = request.payload[kSizeField + 2];
    write_.expected = expected;
    const uint8_t* first = request.payload + kSizeField + kIndexField;
    write_.data.assign(first, first + firstPart);
    return {};  // the sequence layer's acknowledgement asks for the next segment
}

CommandReply SdoCommandServer::writeSegment(const Header& request)
{
    // A segment with another transaction id, or one that arrives with no transfer open, gets no
    // reply and leaves the current transfer untouched.
    if (!write_.active || request.transactionId != write_.transactionId || request.command != kCmdWriteByIndex) {
        return {};  // not part of a transfer we run
    }
    // Overflow is checked before appending; the transfer is dropped so that further segments of it
    // are ignored.
    if (write_.data.size() + request.payloadSize > write_.expected) {
        write_ = {};
        return abort(request, abort_code::kLengthTooHigh);
    }
    write_.data.insert(write_.data.end(), request.payload, request.payload + request.payloadSize);
    if ((request.flags & kSegMask) == kSegComplete) {
        return finishWrite(request);
    }
    return {};
}

CommandReply SdoCommandServer::finishWrite(const Header& request)
{
    // write_ is reset after the move because a moved-from vector's contents are unspecified; the
    // transfer is over whatever the outcome.
    SegmentedWrite done = std::move(write_);
    write_ = {};
    // A complete frame that arrives before all the announced bytes ends the transfer with a
    // too-low length abort.
    if (done.data.size() != done.expected) {
        return abort(request, abort_code::kLengthTooLow);
    }
    // The ignore and close knobs are checked only once every segment has arrived, so the client
    // completes the whole transfer first.
    if (knobNamesIndex(knobs_.sdoIgnoreWrite, done.index)) {
        return {};
    }
    if (knobNamesIndex(knobs_.sdoCloseWrite, done.index)) {
        CommandReply reply;
        reply.ack = AckMode::Close;
        return reply;
    }
    noteServed(done.index);
    const uint32_t code = objects_.write(done.index, done.sub, done.data.data(), done.data.size());
    return code == abort_code::kNone ? emptyResponse(request) : abort(request, code);
}

}  // namespace simcn
