// The bench watch: whether the run met a fault of the bench that nobody
// excused, and how the run names it.
//
// A fault of the bench silences every device: the tester's own network
// interface (set down, removed, its driver failing), the link to the device
// (a pulled cable), another station sending what only the MN may send, or
// the tester itself (its capture stopped reading). None is ever the
// device's verdict. One loss is not a fault: a device cabled straight to
// the tester takes the carrier with it while it restarts after a reset the
// MN sent, or while it is switched off as a test asked. The silence watch
// (engine/silencewatch.h) says which leave holds such a loss; this watch
// keeps it until the carrier is back (the loss is then over and leaves no
// trace) or the leave is over with the carrier still down (then the loss is
// the link's fault, naming the reset or the power-off).
//
// The driver keeps the first fault text of its opening, excused or not, and
// tells each fault to the hook this watch sets. Every reader of the bench's
// fault asks Unexcused(): nothing else reads the driver's text.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "engine/eventqueue.h"
#include "engine/silencewatch.h"
#include "engine/stackport.h"
#include "foundation/logtest.h"
#include "result/testcaseresultbase.h"
#include "stack/os/edrv.h"

namespace Quarvel
{

// "the device does not answer", "network interface", "tester", ... as the
// logs' "Testcase run aborted (<text>)" lines say it.
const char* AbortText(CancelReason reason);

// How a fault of the bench is named, by whose it is.
struct BenchFaultNames
{
    CancelReason reason;
    const char* logName;    // "<logName>: <fault>" in both logs
    const char* notJudged;  // "Not judged, <notJudged> during the test: <ids>"
    const char* box;        // the box's first line
};
const BenchFaultNames& NamesOf(tEdrvFaultKind kind);

class BenchWatch
{
public:
    struct Fault
    {
        std::string text;  // empty: none
        tEdrvFaultKind kind = kEdrvFaultInterface;
        bool None() const { return text.empty(); }
    };

    // `queue`: interrupted when a fault ends the run, so that every wait of
    // the running test returns.
    BenchWatch(StackPort& stack, SilenceWatch& silenceWatch, LogTest& testLog, EventQueue& queue);
    BenchWatch(const BenchWatch&) = delete;
    BenchWatch& operator=(const BenchWatch&) = delete;

    // A run begins: nothing recorded, nothing excused, nothing logged.
    void Clear();
    // The test list begins: the driver's faults come to this watch.
    // `interfaceName` names the port in the notes of an excused loss,
    // `resetTimeoutMs` is the device's reset time-out. Run thread.
    void Start(const std::string& interfaceName, std::uint32_t resetTimeoutMs);
    // It ended: once this returned, the hook runs no more.
    void Stop();

    // The question: the run's fault of the bench that nobody excused (the
    // driver's report or the fault text it keeps, or a lost carrier still
    // down when its leave is over); none when there is none. A loss a
    // reset or a power-off excused is none, during its leave and after it.
    // The first such fault stays the run's. Test thread.
    Fault Unexcused();
    // The same as far as it is recorded, without a new look at the driver
    // or the carrier. Any thread.
    Fault Recorded();
    // A lost carrier held by a leave: dropped once the carrier is back and
    // the device with it (or, the carrier back, once the leave is over: the
    // silence rule judges the device then); the run's fault of the link,
    // naming the reset or power-off, once the leave is over with the
    // carrier still down. True when it became that fault. Any thread.
    bool CheckLostCarrier();
    // The fault into both logs (FATAL, "<name>: <fault>"), unless it is
    // there already.
    void Log(const Fault& fault);
    // Unexcused(), logged as Log() does.
    Fault LogUnexcused();
    // A fault found outside the driver (an MN that sends nothing while it
    // should cycle): taken as the driver's own faults are. Any thread.
    void Tell(const std::string& text, tEdrvFaultKind kind);

private:
    static bool OnDriverFault(const char* text, tEdrvFaultKind kind, void* watch, std::string* note);
    // A carrier lost while the device is away as the MN or the user asked
    // (a reset sent and not yet back within its reset time-out, a
    // power-off): true, the loss held and noted in the test log at once
    // (the first time it is told), `note` saying what it was taken for.
    // False for a loss nothing holds: a pulled cable.
    bool ExcuseLostCarrier(const std::string& fault, std::string& note);
    // Keeps the run's first fault; true when `text` is that one.
    bool Record(const std::string& text, tEdrvFaultKind kind);
    // Ends every wait of the running test, while the test list runs.
    void Interrupt();

    StackPort& m_stack;
    SilenceWatch& m_silenceWatch;
    LogTest& m_testLog;
    EventQueue& m_queue;

    std::mutex m_lock;
    // Under m_lock from here on.
    std::string m_interfaceName;
    std::int64_t m_resetTimeoutMs = 10000;
    bool m_watching = false;  // from Start to Stop
    Fault m_fault;  // the first of the run
    // The driver's text of the losses excused in this run: the driver keeps
    // it as its opening's fault all the same.
    std::string m_excusedText;
    // The loss a leave holds until the carrier is back (`fault` empty: none).
    struct LostCarrier
    {
        std::string fault;
        SilenceWatch::CarrierLeave leave;
    };
    LostCarrier m_lostCarrier;
    std::string m_logged;  // the fault text already in the run's test log
};

} // namespace Quarvel
