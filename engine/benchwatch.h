// The reasons of the run's watchers (engine/benchwatch.cpp): how the run
// names what ended a test, and how it names a fault of the bench.
#pragma once

#include "result/testcaseresultbase.h"
#include "stack/os/edrv.h"

namespace Quarvel
{

// "the device does not answer", "network interface", "tester", ... as the
// logs' "Testcase run aborted (<text>)" lines say it.
const char* AbortText(CancelReason reason);

// How a fault of the bench is named: the tester's own network interface
// (set down, removed, its driver failing), the link to the device (a pulled
// cable, a device switched off or restarting), another station sending what
// only the MN may send (the MN then never starts), or the tester itself (its
// capture stopped reading, so every answer it holds would be judged
// missing). None is ever the device's verdict.
struct BenchFaultNames
{
    CancelReason reason;
    const char* logName;    // "<logName>: <fault>" in both logs
    const char* notJudged;  // "Not judged, <notJudged> during the test: <ids>"
    const char* box;        // the box's first line
};
const BenchFaultNames& NamesOf(tEdrvFaultKind kind);

} // namespace Quarvel
