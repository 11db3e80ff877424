// Texts of the About box and of the device information tab.
//
// They are namespace-level constants so that every window part shows the
// same words. The version numbers are not part of them: the texts carry
// place markers that the About box fills from version.h, so a new release
// changes one file only.
#pragma once

#include <QString>

namespace Quarvel
{

// "Version: %1" with the program version.
extern const QString AppVersion;
// %1 = DS301 version, %2 = program version, %3 = test-specification version.
extern const QString AboutDescription;
// Licence texts as HTML (licensetexts.cpp).
extern const QString QtLicenseHtml;
extern const QString BoostLicense;
extern const QString OpenLicense;
// Shown for every empty field of the device information.
extern const QString StringNotAvailable;

} // namespace Quarvel
