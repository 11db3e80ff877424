// The abstract base of every conformance test case: the contract between a
// test case and the test run (the virtual operations and the status codes
// they return), and the services every test case shares: logging, status
// texts, waits on the event queue, user confirmation, error ids and a few
// look-ups.
//
// The hard decision: every wait takes one event at a time and applies its
// time-out to the silence before the next event, not to the whole wait; each
// event taken is logged and either used or deleted, and an abort request
// taken by any wait ends it with status 2. Test cases rely on that rhythm.
//
// The frame-hook services, state control and SDO services are members of this
// class as well (their state is declared here); each lives in a file of its
// own beside this one.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/event.h"
#include "foundation/logdebug.h"
#include "foundation/logtest.h"
#include "foundation/testtypes.h"
#include "stack/kernel/frame.h"
#include "stack/user/sdocom.h"

namespace Quarvel
{

class EventQueue;
class Network;
class StackPort;
class TestCaseManagement;
class TestCaseResultBase;

// Debug-log levels of the engine: module TCX (test cases), TCM (run control)
// and TCL (mirror of the test log).
constexpr LogDebug::LogLevel kLogTcmErr = 0x10;
constexpr LogDebug::LogLevel kLogTcmWrn = 0x20;
constexpr LogDebug::LogLevel kLogTcmMsg = 0x30;
constexpr LogDebug::LogLevel kLogTcxErr = 0x100;
constexpr LogDebug::LogLevel kLogTcxWrn = 0x200;
constexpr LogDebug::LogLevel kLogTcxMsg = 0x300;
constexpr LogDebug::LogLevel kLogTcxDump = 0x400;
constexpr LogDebug::LogLevel kLogTclMsg = 0x30000000;

// Node ids of the test network.
constexpr std::uint8_t kMnNodeId = 240;
constexpr std::uint8_t kDutNodeId = 1;

class TestCaseBase
{
public:
    using TextCallback = std::function<void(const std::string&)>;
    // A stage of a base service, run by the frame callbacks instead of the
    // virtual hooks while armed; returns the transmit verdict.
    using FrameHook = std::uint32_t (*)(TestCaseBase* test, tPlkFrame* frame, bool received);

    TestCaseBase(std::string id, std::vector<std::string> prerequisites);
    virtual ~TestCaseBase();
    TestCaseBase(const TestCaseBase&) = delete;
    TestCaseBase& operator=(const TestCaseBase&) = delete;

    // The contract with the run (status codes: TCReturnCode).
    virtual std::uint32_t GetResultType() const = 0;
    virtual int Prepare(TestCaseResultBase& result) = 0;
    virtual int Run(TestCaseResultBase& result) = 0;
    virtual void Finish() = 0;
    virtual bool IsExternal() const;
    virtual bool NeedsUserInteraction() const;
    // Default hooks: a debug line with the message type, verdict 1 (send).
    virtual std::uint32_t OnFrameReceived(tPlkFrame* frame);
    virtual std::uint32_t OnFrameTransmit(tPlkFrame* frame);

    // Called once by TestCaseManagement::AddTestCase.
    void Init(LogTest* testLog, Network* network, EventQueue* queue, StackPort* stack, TextCallback confirm,
              TextCallback status, TestCaseManagement* owner);

    const std::string& GetId() const { return m_id; }
    const std::vector<std::string>& GetPrerequisites() const { return m_prerequisites; }

    // Logging: the same text to the debug log, then to the test log.
    void Log(LogTestLevel level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void Log(LogTestLevel level, const std::string& text);
    void Log(LogTestLevel level, LogDebug::LogLevel debugLevel, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    void Log(LogTestLevel level, LogDebug::LogLevel debugLevel, const std::string& text);

    // Status text of the running test for the user interface.
    void UpdateStatus(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // "E" + id without "Testcase_" + "_" + label.
    std::string GetErrorLabel(const std::string& label) const;
    // Records an unforeseen failure as a FATAL UNKNOWN_ERROR; returns 1.
    int UnexpectedError(TestCaseResultBase& result, const std::string& text);

    // Events. TestEvent may be called from any thread, the rest on the test thread.
    void TestEvent(int value);
    int WaitOnEvent(Event*& event, int timeoutMs);
    int WaitOnTestEvent(int& value, int timeoutMs);
    int SleepFlushEvents(int ms);
    int WaitOnUserConfirmation(const std::string& text, unsigned short state, int timeoutMs);
    // One line about the event to the debug log (TCX MSG).
    void LogEvent(const Event* event);
    // That line; the frame counter is passed in.
    static std::string EventLine(const Event& event, std::uint32_t frameCounter);

    // Look-ups.
    std::uint32_t GetNetworkCycleTime() const;    // microseconds
    std::uint32_t GetDeviceResetTimeout() const;  // milliseconds
    static std::int64_t GetTimeInNS();            // steady clock
    std::uint16_t GetCNState();                   // 0x100 | MN's 0x1F8E/1
    // A number in a device description value, as the engine reads defaults:
    // hexadecimal when the text holds an "x", else decimal, from the start up
    // to the first character that is no digit; "$NODEID" expressions count the
    // device's node id. False when no number starts the text.
    static bool ParseXddNumber(const std::string& text, std::uint64_t& value);

protected:
    const std::string m_id;
    const std::vector<std::string> m_prerequisites;
    EventQueue* m_queue = nullptr;
    Network* m_network = nullptr;
    LogTest* m_testLog = nullptr;
    StackPort* m_stack = nullptr;

    // Frame-hook state. Written by the hooks on the capture and transmit
    // threads; the test thread reads it only after a test event handed over
    // or after detaching.
    std::atomic<bool> m_hookArmed{false};
    std::atomic<FrameHook> m_armedHook{nullptr};
    std::uint8_t m_awaitedCommand = 0;
    std::uint8_t m_commandTarget = 0;
    std::uint8_t m_expectedState = 0;
    std::uint8_t m_lastState = 0;
    std::int64_t m_commandTimeNs = 0;
    std::int64_t m_requestTimeNs = 0;
    std::int64_t m_responseTimeNs = 0;
    std::uint32_t m_responseCount = 0;
    std::uint32_t m_retryLimit = 0;
    std::uint32_t m_socCount = 0;
    tPlkFrame m_statusResponse{};

    // SDO state: the connection last seen and whether it is open.
    tSdoComConHdl m_sdoHandle = 0;
    bool m_sdoOpen = false;

    TestCaseManagement* m_owner = nullptr;
    TextCallback m_confirm;
    TextCallback m_status;

private:
    void LogBoth(LogTestLevel level, LogDebug::LogLevel debugLevel, const std::string& text);
    void LogBothV(LogTestLevel level, LogDebug::LogLevel debugLevel, const char* format, va_list args);
};

} // namespace Quarvel
