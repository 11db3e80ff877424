// The predicate rules. Run states are tested by name, never by order, so a
// state added later is not offered anything by accident.
#include "gui/actionrules.h"

namespace Quarvel
{

namespace
{

bool IsIdleOrEnded(TestRunState runState)
{
    return runState == RUN_IDLE || runState == RUN_DONE || runState == RUN_ABORTED;
}

} // namespace

bool ActionRules::CanImportXDD(TestRunState runState)
{
    return IsIdleOrEnded(runState);
}

bool ActionRules::CanChangeSettings(TestRunState runState)
{
    return IsIdleOrEnded(runState);
}

bool ActionRules::CanImportResult(TestRunState runState)
{
    return runState != RUN_PREPARING && runState != RUN_RUNNING;
}

bool ActionRules::IsTestRunning(TestRunState runState)
{
    return runState == RUN_PREPARING || runState == RUN_RUNNING;
}

bool ActionRules::IsTestCompleted(TestRunState runState)
{
    return runState == RUN_DONE || runState == RUN_ABORTED;
}

bool ActionRules::CanGenerateReport(const State& state)
{
    // The import flushes and refills the list the report would write.
    if (state.importBusy)
        return false;
    if (state.importedReport)
        return IsIdleOrEnded(state.runState);
    return IsTestCompleted(state.runState) || state.hasResults;
}

bool ActionRules::CanStartStopTestRun(const State& state)
{
    // A run with a description that could not be read fails at once.
    return state.xddLoaded;
}

} // namespace Quarvel
