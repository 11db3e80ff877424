// One row of the result table: one error description of one result, or the
// result alone when it has no errors. Also the unit in which the user enters,
// edits and removes the result of an external test.
//
// A plain copy of the engine's data: the view and the dialogs never hold a
// pointer into the result list, which other threads change.
#pragma once

#include <QString>

namespace Quarvel
{

struct TestResultTableItem
{
    QString testCase;     // test-case id
    QString result;       // "PASSED", "FAILED" or "NOT_SUPPORTED"
    QString error;        // error id; empty for a result without errors
    QString severity;     // "INFO", "WARNING", "FATAL"; "NONE" in the dialog only
    QString description;
    QString details;      // shown below the table, not in a column
    bool isExternal = false;
};

} // namespace Quarvel
