// A scripted MN stack behind the engine's seam for the services of the
// test-case base: the MN's local objects in a map, SDO starts answered from a
// script with the call's marker handed to the test, and raw-frame hooks run
// with frames the test builds, through the same filter the driver applies.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/stackport.h"

namespace servicestest
{

class ServicesFake : public Quarvel::StackPort
{
public:
    // ---- script ----
    std::map<std::pair<unsigned int, unsigned int>, std::vector<std::uint8_t>> objects;
    std::vector<std::string> localWrites;         // "1F9F/2=22"
    std::function<void()> onCommandReleased;      // 1 written to 0x1F9F/1
    std::function<void(tNmtEvent)> onNmtEvent;
    std::function<void()> onTrigger;              // TriggerMnStateChange
    std::vector<tNmtNodeCommand> nodeCommands;    // ... their commands in order
    // SDO starts: results taken in order, then `sdoDefault`.
    std::deque<tPlkError> sdoResults;
    // With the default, every start that has no scripted result is answered as deferred, so it
    // gets a handle, readData and the onSdoStarted call.
    tPlkError sdoDefault = kErrorTaskDeferred;
    // Called for a start answered 320 with the call's marker and handle.
    std::function<void(void* marker, tSdoComConHdl handle)> onSdoStarted;
    std::vector<std::uint8_t> readData;           // copied into a read's buffer
    std::function<void()> onSdoAbort;             // the MN aborts an open transfer
    // Counts every SDO start, failed ones included, and also serves as the source of handles: the
    // first start gets 1, the second 2.
    int sdoStarts = 0;
    std::vector<tSdoComConHdl> freed;
    std::uint32_t receivedSize = 0;
    tEdrvNodeSilence silence{};                   // what NodeSilence answers

    // ---- frames ----
    // Runs the receive or transmit hook when one is attached and the frame's
    // type passes the filter; returns the verdict (1 when none ran).
    int Receive(std::vector<std::uint8_t> frame) { return Run(frame, true); }
    int Transmit(std::vector<std::uint8_t> frame) { return Run(frame, false); }
    std::uint32_t Filter() const { return m_filter.load(); }
    bool Attached() const { return m_attached.load(); }
    // Waits (at most 2 s) until hooks are attached with this filter.
    bool WaitFilter(std::uint32_t filter)
    {
        // 400 polls of 5 ms give the 2 s bound. Both the attach flag and the exact mask must
        // match, so a stale filter from an earlier attach does not count.
        for (int i = 0; i < 400; ++i)
        {
            if (m_attached.load() && m_filter.load() == filter)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    static std::vector<std::uint8_t> Frame(std::uint8_t type, std::uint8_t dst, std::uint8_t src)
    {
        // Full-size zeroed frame, so NoteCommand's length check always passes and any unset field
        // reads as 0.
        std::vector<std::uint8_t> f(1514, 0);
        f[12] = 0x88;
        f[13] = 0xAB;
        f[14] = type;
        f[15] = dst;
        f[16] = src;
        return f;
    }
    static std::vector<std::uint8_t> Soc() { return Frame(0x01, 0xFF, 240); }
    static std::vector<std::uint8_t> StatusRequest()
    {
        auto f = Frame(0x05, 0xFF, 240);
        // StatusRequest is type 0x05, so it reaches a hook only when the filter has bit 0x08 set
        // (see Run).
        f[20] = 0x02;
        f[21] = 1;
        return f;
    }
    static std::vector<std::uint8_t> NmtCommand(std::uint8_t command, std::uint8_t dst = 1)
    {
        auto f = Frame(0x06, dst, 240);
        // Bytes 17 and 18 are the fields NoteCommand checks (0x04, then the command), so a
        // transmitted NmtCommand with dst 1 or 0xFF is noted in `silence`.
        f[17] = 0x04;
        f[18] = command;
        return f;
    }
    static std::vector<std::uint8_t> StatusResponse(std::uint8_t state)
    {
        // Travels the other way from the requests (src 1, dst 240) and has type 0x06, which needs
        // filter bit 0x10.
        auto f = Frame(0x06, 240, 1);
        f[17] = 0x02;
        f[20] = state;
        return f;
    }

    // ---- StackPort ----
    tPlkError InitObd(tObdInitParam*) override { return kErrorOk; }
    tPlkError Initialize() override { return kErrorOk; }
    tPlkError Create(const tStackInitParam*) override { return kErrorOk; }
    tPlkError Destroy() override { return kErrorOk; }
    tPlkError Exit() override { return kErrorOk; }
    tPlkError SetCdcBuffer(const std::uint8_t*, std::uint32_t) override { return kErrorOk; }
    tPlkError AllocProcessImage(unsigned int, unsigned int) override { return kErrorOk; }
    tPlkError FreeProcessImage() override { return kErrorOk; }
    void SetSkipDiagnosticNode(bool) override {}
    tPlkError ExecNmtCommand(tNmtEvent event) override
    {
        if (onNmtEvent)
            onNmtEvent(event);
        return kErrorOk;
    }
    tPlkError TriggerMnStateChange(unsigned int, tNmtNodeCommand command) override
    {
        // Recorded before the hook runs, so onTrigger already sees this command at the back of
        // nodeCommands.
        nodeCommands.push_back(command);
        if (onTrigger)
            onTrigger();
        return kErrorOk;
    }
    tPlkError ReadLocalObject(unsigned int index, unsigned int subIndex, void* dst, unsigned int* size) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = objects.find({index, subIndex});
        // On a miss, *size is left as the caller set it.
        if (it == objects.end())
            return kErrorObdIndexNotExist;
        // `*size` is both the buffer capacity in and the byte count out. For example, a 4-byte
        // buffer reading a 2-byte object copies 2 and sets *size to 2. A 1-byte buffer reading the
        // same object copies only the first byte.
        const unsigned int n = std::min<unsigned int>(*size, static_cast<unsigned int>(it->second.size()));
        std::copy(it->second.begin(), it->second.begin() + n, static_cast<std::uint8_t*>(dst));
        *size = n;
        return kErrorOk;
    }
    tPlkError WriteLocalObject(unsigned int index, unsigned int subIndex, const void* src, unsigned int size) override
    {
        const auto* bytes = static_cast<const std::uint8_t*>(src);
        char text[32];
        // Index is upper-case hex padded to four digits and subIndex is decimal. Data bytes follow
        // as lower-case pairs, so writing {0x22} to 0x1F9F/2 records "1F9F/2=22".
        std::snprintf(text, sizeof(text), "%04X/%u=", index, subIndex);
        std::string line = text;
        for (unsigned int i = 0; i < size; ++i)
        {
            std::snprintf(text, sizeof(text), "%02x", bytes[i]);
            line += text;
        }
        {
            std::lock_guard<std::mutex> guard(m_lock);
            localWrites.push_back(line);
            objects[{index, subIndex}] = std::vector<std::uint8_t>(bytes, bytes + size);
        }
        // Only a single byte of exactly 1 to 0x1F9F/1 counts as a release. A two-byte write or the
        // value 2 is just stored.
        if (index == 0x1F9F && subIndex == 1 && size == 1 && bytes[0] == 1)
        {
            // The MN sends the command and clears the flag again.
            {
                // The flag is cleared before onCommandReleased runs, so the callback already reads
                // 0 there. Both this step and the callback run outside m_lock, so the callback may
                // call ReadLocalObject without deadlocking.
                std::lock_guard<std::mutex> guard(m_lock);
                objects[{index, subIndex}] = {0};
            }
            if (onCommandReleased)
                onCommandReleased();
        }
        return kErrorOk;
    }
    tPlkError ReadObject(tSdoComConHdl* handle, unsigned int, unsigned int, unsigned int, void* dst,
                         unsigned int* size, std::uint32_t, void* userArg) override
    {
        // Always assigns a fresh handle, even when the scripted result is an error.
        const tPlkError result = NextSdoResult(handle);
        if (result == kErrorTaskDeferred)
        {
            // Data is copied only on a deferred start, truncated to the caller's *size. Unlike
            // ReadLocalObject, *size is not updated here.
            const std::size_t n = std::min<std::size_t>(*size, readData.size());
            std::copy(readData.begin(), readData.begin() + n, static_cast<std::uint8_t*>(dst));
            if (onSdoStarted)
                onSdoStarted(userArg, *handle);
        }
        return result;
    }
    tPlkError WriteObject(tSdoComConHdl* handle, unsigned int, unsigned int, unsigned int, const void*, unsigned int,
                          std::uint32_t, void* userArg) override
    {
        const tPlkError result = NextSdoResult(handle);
        if (result == kErrorTaskDeferred && onSdoStarted)
            onSdoStarted(userArg, *handle);
        return result;
    }
    // Returns a copy of `silence`, which includes the reset and state-command times NoteCommand
    // wrote when NMT commands were transmitted.
    tEdrvNodeSilence NodeSilence(std::uint8_t) override { return silence; }
    tPlkError FreeSdoChannel(tSdoComConHdl handle) override
    {
        // Handles are recorded in call order, duplicates included, so a test can check that each
        // started transfer was freed.
        freed.push_back(handle);
        return kErrorOk;
    }
    tPlkError AbortSdo(tSdoComConHdl, std::uint32_t) override
    {
        if (onSdoAbort)
            onSdoAbort();
        return kErrorOk;
    }
    void RawSetFilter(std::uint32_t filterMask) override { m_filter.store(filterMask); }
    int RawAttach(tEdrvRawCallback rx, tEdrvRawCallback tx, void* arg) override
    {
        // Taken under the same lock Run holds while calling a hook, so hooks cannot be swapped
        // while one is running. A hook that called RawAttach or RawDetach would block on this
        // lock.
        std::lock_guard<std::mutex> guard(m_hookLock);
        m_rx = rx;
        m_tx = tx;
        m_arg = arg;
        m_attached.store(true);
        return 1;
    }
    int RawDetach() override
    {
        std::lock_guard<std::mutex> guard(m_hookLock);
        // m_arg is kept. It is only passed to hooks, and both hook pointers are now null.
        m_rx = m_tx = nullptr;
        m_attached.store(false);
        return 1;
    }
    std::uint8_t* RawGetDummyFrame(std::uint32_t) override { return m_dummy; }
    void RawResetDummyFrame() override {}
    // A fixed count that does not change with Receive or Transmit traffic.
    std::uint32_t GetFrameCount() override { return 42; }
    void ResetFrameCount() override {}
    std::uint32_t RawReceivedSize() override { return receivedSize; }

private:
    tPlkError NextSdoResult(tSdoComConHdl* handle)
    {
        ++sdoStarts;
        *handle = static_cast<tSdoComConHdl>(sdoStarts);
        if (sdoResults.empty())
            return sdoDefault;
        const tPlkError result = sdoResults.front();
        sdoResults.pop_front();
        return result;
    }
    // A reset or state command the MN sends the device (to it or to all;
    // an extended one as if its list named it) goes on record as it passes
    // the wire, as the driver notes it.
    void NoteCommand(const std::vector<std::uint8_t>& frame)
    {
        if (frame.size() < 19 || frame[14] != 0x06 || frame[17] != 0x04 || (frame[15] != 1 && frame[15] != 0xFF))
            return;
        const std::uint8_t command = frame[18];
        // Commands at 0x40 or above are folded down by 0x20 into the plain range. For example,
        // 0x48 becomes 0x28 and is noted as a reset, while lastResetCommand keeps 0x48.
        const std::uint8_t plain = command >= 0x40 ? command - 0x20 : command;
        const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count();
        // Plain 0x28 to 0x2B set the reset fields and 0x21 to 0x24 set the state-command fields.
        // Any other command leaves `silence` unchanged.
        if (plain >= 0x28 && plain <= 0x2B)
        {
            silence.lastResetNs = now;
            silence.lastResetCommand = command;
        }
        else if (plain >= 0x21 && plain <= 0x24)
        {
            silence.lastStateCommandNs = now;
            silence.lastStateCommand = command;
        }
    }
    int Run(std::vector<std::uint8_t>& frame, bool received)
    {
        // Maps the type byte to a filter bit: 1 to 0x01, 3 to 0x02, 4 to 0x04, 5 to 0x08 and 6 to
        // 0x10. Types 0 and 2 map to 0, so they never reach a hook, and types 7 and up are
        // rejected by the range check.
        static const std::uint32_t bits[7] = {0, 0x01, 0, 0x02, 0x04, 0x08, 0x10};
        if (!received)
            NoteCommand(frame);
        std::lock_guard<std::mutex> guard(m_hookLock);
        const std::uint8_t type = frame[14];
        const tEdrvRawCallback hook = received ? m_rx : m_tx;
        if (hook == nullptr || type >= 7 || (bits[type] & m_filter.load()) == 0)
            return 1;
        // The hook gets a pointer into the by-value copy taken by Receive or Transmit, so any
        // edits it makes do not reach the test's vector.
        return hook(reinterpret_cast<tPlkFrame*>(frame.data()), m_arg);
    }

    // Guards objects and localWrites in the local-object calls; m_hookLock separately guards the
    // hook pointers and arg.
    std::mutex m_lock;
    std::mutex m_hookLock;
    tEdrvRawCallback m_rx = nullptr;
    tEdrvRawCallback m_tx = nullptr;
    void* m_arg = nullptr;
    // Atomic so Filter, Attached and WaitFilter can read them from the test thread without taking
    // m_hookLock.
    std::atomic<std::uint32_t> m_filter{0};
    std::atomic<bool> m_attached{false};
    // Handed out as-is by RawGetDummyFrame for every size asked. RawResetDummyFrame leaves its
    // contents unchanged.
    std::uint8_t m_dummy[kEdrvRawDummyBufferSize] = {};
};

} // namespace servicestest
