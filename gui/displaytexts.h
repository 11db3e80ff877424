// Display texts of verdicts and severities, shared by the result table, the
// external-result dialog and the engine bridge.
//
// Defined once, here, as inline constants: every unit that shows or compares
// them sees the same objects. The severity WARN is shown as "WARNING", not as
// the engine's "WARN"; "NONE" exists only in the dialog (no error recorded).
#pragma once

#include <QString>

namespace Quarvel
{

inline const QString RESULT_PASSED = QStringLiteral("PASSED");
inline const QString RESULT_FAILED = QStringLiteral("FAILED");
inline const QString RESULT_NOTSUP = QStringLiteral("NOT_SUPPORTED");
inline const QString SEVERITY_NONE = QStringLiteral("NONE");
inline const QString SEVERITY_INFO = QStringLiteral("INFO");
inline const QString SEVERITY_WARN = QStringLiteral("WARNING");
inline const QString SEVERITY_FATAL = QStringLiteral("FATAL");

} // namespace Quarvel
