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
#include <map>
#include <string>
#include <vector>

#include "engine/event.h"
#include "engine/silencewatch.h"
#include "foundation/logdebug.h"
#include "foundation/logtest.h"
#include "foundation/testtypes.h"
#include "stack/common/frame.h"
#include "stack/common/nmtdefs.h"
#include "stack/user/sdocom.h"

namespace Quarvel
{

class EventQueue;
class Network;
class StackPort;
class TestCaseManagement;
class TestCaseResultBase;
class ODTestObjects;
struct FailedOdEntry;
struct NmtStateInfo;
struct Object;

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
    // What the last failed step met, in the user's words ("writing 0x1011/01
    // (restore default parameters) got no SDO answer in 30 s"): the services
    // note it where they give up, the run names it when the test ends the
    // run. The run clears it at each test's start.
    void NoteFailure(const std::string& text) { m_lastFailure = text; }
    // A wait that is itself the test: its subject is the device's answer
    // (an IdentResponse after a reset, a StatusResponse in STOPPED, where it
    // is the only frame due) and it has an error of its own for none. The
    // run's silence watch leaves a silence it meets to its verdict
    // (engine/silencewatch.h); the scope ends the wait.
    class SilenceIsTheTest
    {
    public:
        SilenceIsTheTest(TestCaseBase& test, bool on = true);
        ~SilenceIsTheTest();
        SilenceIsTheTest(const SilenceIsTheTest&) = delete;
        SilenceIsTheTest& operator=(const SilenceIsTheTest&) = delete;

    private:
        TestCaseBase* m_test;
    };
    const std::string& LastFailure() const { return m_lastFailure; }
    void ClearFailure() { m_lastFailure.clear(); }

    // Events. TestEvent may be called from any thread, the rest on the test thread.
    void TestEvent(int value);
    int WaitOnEvent(Event*& event, int timeoutMs);
    int WaitOnTestEvent(int& value, int timeoutMs);
    int SleepFlushEvents(int ms);
    // A fixed pause of the test, counted as such, that takes no event: it
    // ends early on the user's Stop (or a fault that ends the run) with
    // TC_RET_USER_ABORT, leaving the abort for the test's next wait.
    int Pause(int ms);
    int WaitOnUserConfirmation(const std::string& text, unsigned short state, int timeoutMs);
    // When the last WaitOnUserConfirmation took the user's Ok (GetTimeInNS);
    // 0 when it took none.
    std::int64_t UserConfirmedAt() const { return m_userConfirmedNs; }
    // One line about the event to the debug log (TCX MSG). A stack warning
    // or error that repeats gets one line per second and kind, with the
    // count of those held back (see foundation/logrepeat.h).
    void LogEvent(const Event* event);
    // Writes the counts still held back; the engine calls it after each
    // test case and at the end of the run.
    static void FlushRepeatedEventLines();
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

    // The device's boot step 2 is held (HoldDeviceBootStep2).
    bool m_holdBootStep2 = false;

    // SDO state: the connection last seen and whether it is open.
    tSdoComConHdl m_sdoHandle = 0;
    bool m_sdoOpen = false;

    TestCaseManagement* m_owner = nullptr;
    std::int64_t m_userConfirmedNs = 0;
    // The latest reset or state command to the device the test asked the MN
    // for, until the MN's own next transition (command 0: none). A wait for
    // the device's state after it reads the answer only from what happened
    // after the command passed the wire; `before` is the driver's record of
    // the latest command of its kind when it was asked for.
    struct DeviceCommand
    {
        std::uint8_t command = 0;
        bool reset = false;
        std::int64_t beforeNs = 0;
    };
    DeviceCommand m_deviceCommand;
    std::string m_lastFailure;  // test thread
    TextCallback m_confirm;
    TextCallback m_status;


    // ===== Services of the base in files of their own =====================
    // framehooks.cpp: raw-frame hooks, NMT commands through 0x1F9F and the
    // StatusResponse checks; statecontrol.cpp: MN and CN states, stack
    // restart, configuration and default parameters; sdoservices.cpp: SDO
    // transfers and look-ups in the device description and the test lists.
public:
    // Hook plumbing. The callbacks run the armed stage of a base service, or
    // else the test case's virtual hooks.
    int AttachEdrvCallbacks(unsigned int filter);
    void SetFilter(unsigned int filter);
    int DetachEdrvCallbacks();
    tPlkFrame* GetDummyFrame(int length);
    static int EdrvRXCallback(tPlkFrame* frame, void* arg);
    static int EdrvTXCallback(tPlkFrame* frame, void* arg);
    // Length of the received frame the receive hook is running for.
    std::uint32_t ReceivedFrameSize();

    // The process-wide copy of the device's IdentResponse (first 160 bytes).
    // Empty (all zero) at run start and after an IdentResponse test that got
    // no usable frame; tests that read it check IdentFrameHeld first.
    static tPlkFrame* GetIdentFrameHdl();
    static constexpr std::uint32_t kIdentFrameCopySize = 160;
    static void KeepIdentFrame(const tPlkFrame* frame);
    static void ClearIdentFrame();
    static bool IdentFrameHeld();
    // UnexpectedError when the frame is not held; true when it is.
    bool RequireIdentFrame(TestCaseResultBase& result);

    int NMTCommandReqEx(std::uint8_t command, std::uint8_t node, const std::uint8_t* data, std::uint32_t dataSize,
                        bool pollFast, NmtStateInfo* info);
    int NMTCommandReqWaitForStatusEx(std::uint8_t command, std::uint8_t node, std::uint8_t expectedState,
                                     const std::uint8_t* data, std::uint32_t dataSize, int* loops, int maxRetries,
                                     NmtStateInfo* info);
    int GetStatusFrm(tPlkFrame* frame, long long* latencyNs);

    // State control.
    int WaitForMNState(unsigned short state, std::uint32_t limitMs);
    int TransitStateWithEvent(tNmtEvent event, tNmtState state);
    int WaitForCNState(unsigned short state, std::uint32_t timeoutMs);
    int RestartStack();
    int WaitOnConfigDoneEvent();
    int SetToPreConditionState(std::uint8_t mnState, std::uint8_t cnState, bool force);
    int RestoreDefaults(bool startMaster);
    // Keeps the MN from sending its own NMTEnableReadyToOperate to the
    // device (boot step 2), so that a test can meet the device in
    // PRE_OPERATIONAL_2; asked again after each stack restart while on. Use
    // the guard below, which lets go on every way out of the test.
    void HoldDeviceBootStep2(bool hold);
    class DeviceBootStep2Hold
    {
    public:
        explicit DeviceBootStep2Hold(TestCaseBase& test) : m_test(test) { m_test.HoldDeviceBootStep2(true); }
        ~DeviceBootStep2Hold() { m_test.HoldDeviceBootStep2(false); }
        DeviceBootStep2Hold(const DeviceBootStep2Hold&) = delete;
        DeviceBootStep2Hold& operator=(const DeviceBootStep2Hold&) = delete;

    private:
        TestCaseBase& m_test;
    };

    // SDO and object-dictionary services.
    enum ODTestType
    {
        OD_DEFAULT = 0,
        OD_VALUE_TO_WRITE = 1,
        OD_LOW_LIMIT = 2,
        OD_HIGH_LIMIT = 3,
        OD_ZERO = 4,
        OD_TYPE_MAX = 5
    };
    enum XddODSource
    {
        XDD_DEVICE = 0,
        XDD_REFERENCE = 1,
        XDD_EMPTY = 2
    };
    int WaitOnReadSDOObject(std::uint16_t index, std::uint8_t subIndex, std::uint32_t sdoType, void* buffer,
                            std::uint32_t bufferSize, std::uint32_t& readSize, std::uint32_t& abortCode,
                            std::uint8_t node, tSdoComFinished* finished, bool freeChannel, FailedOdEntry* entry,
                            int timeoutMs);
    int WaitOnWriteSDOObject(std::uint16_t index, std::uint8_t subIndex, std::uint32_t sdoType, const void* data,
                             std::uint32_t size, std::uint32_t& abortCode, std::uint8_t node,
                             tSdoComFinished* finished, bool freeChannel, FailedOdEntry* entry);
    int SendDummySDOAndWaitOnTestEvent(std::uint8_t node, int& value, std::uint32_t unusedType, bool freeChannel);
    int SendSDOAbortAndWaitOnTestEvent(bool freeChannel);
    // Frees the recorded open SDO connection; a reset of the device or the
    // end of a test must not leave one behind.
    void ReleaseSdoChannel();
    static bool ODEntryToSDOBuffer(const FailedOdEntry& entry, ODTestType which, std::uint8_t* buffer,
                                   std::uint32_t& size, bool& skip, bool quiet);

    bool GetOBDDefaultValue(const std::string& index, std::uint32_t& value) const;
    bool GetOBDDefaultString(const std::string& index, std::string& value) const;
    bool GetOBDDefaultSubValue(const std::string& index, const std::string& subIndex, std::uint32_t& value) const;
    std::string GetVendorId() const;
    std::map<std::string, std::string> GetGeneralFeatures() const;
    std::map<std::string, std::string> GetMNFeatures() const;
    std::map<std::string, std::string> GetCNFeatures() const;
    const std::vector<Object>& GetODObjects(XddODSource source) const;
    bool ExistsODObject(std::uint16_t index, std::uint8_t subIndex) const;
    ODTestObjects* GetReadTestObjects();
    ODTestObjects* GetWriteTestObjects();
    ODTestObjects* GetWriteTestObjectsT3_1();
    ODTestObjects* GetWriteTestObjectsT3_2();
    ODTestObjects* GetWriteTestObjectsT3_3();
    ODTestObjects* GetWriteTestObjectsT3_4();
    ODTestObjects* GetStoreTestObjectsHigh();
    ODTestObjects* GetStoreTestObjectsLow();

private:
    // Stages of the base services, run by the callbacks while armed.
    static std::uint32_t StageNmtCommandSent(TestCaseBase* test, tPlkFrame* frame, bool received);
    static std::uint32_t StageStatusRequestSent(TestCaseBase* test, tPlkFrame* frame, bool received);
    static std::uint32_t StageStatusResponse(TestCaseBase* test, tPlkFrame* frame, bool received);
    static std::uint32_t StageGetStatusRequest(TestCaseBase* test, tPlkFrame* frame, bool received);
    static std::uint32_t StageGetStatusResponse(TestCaseBase* test, tPlkFrame* frame, bool received);
    void ArmHook(FrameHook hook, unsigned int filter);
    void DisarmHook();
    // Takes events until the armed stage reports; see framehooks.cpp.
    int WaitOnStageEvent(int& value, const char* failedLine);
    // One SDO transfer's wait for its completion (read or write).
    struct SdoWait;
    int WaitOnSdoCompletion(SdoWait& wait);
    ODTestObjects* UpdatedList(ODTestObjects* list);
    // The failure texts of the state waits and the stack restart.
    void NoteCnStateMissed(std::uint16_t state, std::uint16_t current, std::uint32_t timeoutMs,
                           std::int64_t waitStartNs);
    // The silence rule's verdict on the driver's record now: the run's, or
    // outside a run the rule alone.
    SilenceWatch::Verdict DeviceSilenceVerdict(const tEdrvNodeSilence& silence);
    void NoteRestartFailure(const char* step, tPlkError error);
    // The wire time of m_deviceCommand in the driver's record (0: not seen
    // on the wire yet, or no command).
    std::int64_t DeviceCommandWireNs();
    // RestoreDefaults' write of the restore signature to 0x1011/1.
    int WriteRestoreSignature(const std::uint8_t* data, std::uint32_t size);
    // ====================================================================

private:
    void LogBoth(LogTestLevel level, LogDebug::LogLevel debugLevel, const std::string& text);
    void LogBothV(LogTestLevel level, LogDebug::LogLevel debugLevel, const char* format, va_list args);
};

} // namespace Quarvel
