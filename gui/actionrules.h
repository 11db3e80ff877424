// When the window's commands are offered: the rules behind the engine
// bridge's predicates, as pure functions of the engine's state.
//
// Kept apart from the bridge so that every combination of run state, imported
// report, result list and busy workers can be checked without driving a run.
// Two rules differ from the first design on purpose: a report is not offered
// while an import writes the result list and the report model, and a run is
// offered only once a device description was actually read.
#pragma once

#include "engine/testcasemanagement.h"

namespace Quarvel
{

class ActionRules
{
public:
    // What the rules read; the bridge fills it from the engine's atomics and
    // the locked result list.
    struct State
    {
        TestRunState runState = RUN_IDLE;
        bool importedReport = false;
        bool hasResults = false;
        bool importBusy = false;
        bool xddLoaded = false;
    };

    static bool CanImportXDD(TestRunState runState);
    static bool CanChangeSettings(TestRunState runState);
    static bool CanImportResult(TestRunState runState);
    static bool IsTestRunning(TestRunState runState);
    static bool IsTestCompleted(TestRunState runState);
    static bool CanGenerateReport(const State& state);
    static bool CanStartStopTestRun(const State& state);
};

} // namespace Quarvel
