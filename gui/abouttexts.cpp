// The short About and device-tab texts; the licence texts are in
// licensetexts.cpp because of their length.
#include "gui/abouttexts.h"

namespace Quarvel
{

const QString AppVersion = QStringLiteral("Version: %1");
const QString AboutDescription = QStringLiteral(
    "Quarvel is an application to test POWERLINK CNs for conformance with the Ethernet POWERLINK Communication "
    "Profile Specification (DS301 %1). Quarvel v%2 complies with the Conformance Test Specification %3.");
const QString StringNotAvailable = QStringLiteral("<not available>");

} // namespace Quarvel
