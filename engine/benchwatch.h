// The reasons of the run's watchers (engine/benchwatch.cpp): how the run
// names what ended a test, and how it names a fault of the bench.
#pragma once

#include "result/testcaseresultbase.h"

namespace Quarvel
{

// "the device does not answer", "network interface", "tester", ... as the
// logs' "Testcase run aborted (<text>)" lines say it.
const char* AbortText(CancelReason reason);

// How a fault of the bench is named: the network interface's (a pulled
// cable, a port that cannot send), or the tester's own (its capture stopped
// reading, so every answer it holds would be judged missing). Neither is
// ever the device's verdict.
struct BenchFaultNames
{
    CancelReason reason;
    const char* logName;    // "<logName>: <fault>" in both logs
    const char* notJudged;  // "Not judged, <notJudged> during the test: <ids>"
    const char* box;        // the box's first line
};
const BenchFaultNames& NamesOf(bool testers);

} // namespace Quarvel
