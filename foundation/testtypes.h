// Codes shared by the test engine, the test cases, the results and the report.
// Severity and ResultType belong to the results (result/).
#pragma once

namespace Quarvel
{

// Status of Prepare, Run and the waits of a test case.
enum TCReturnCode
{
    TC_RET_OK = 0,
    TC_RET_FAILED = 1,          // time-out or failure
    TC_RET_USER_ABORT = 2,
    TC_RET_INTERNAL_ERROR = 3,
    TC_RET_NOT_SUPPORTED = 4    // Prepare and Run only
};

// Verdict of one test case.
enum TCResult
{
    PASSED = 0,
    FAILED = 1,
    NOT_SUPPORTED = 2
};

// Progress of one test case.
enum TCState
{
    NOT_STARTED = 0,
    RUNNING = 1,
    COMPLETED = 2,
    CANCELLED = 3
};

} // namespace Quarvel
