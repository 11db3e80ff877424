// Values of an XDD's objects that do not fit their data type.
//
// The reader keeps every value as text, and a value that is no number where
// the object's type needs one (defaultValue="forty" on an UNSIGNED32) would
// otherwise only show up as a wrong expectation during a run. The check reads
// each value as the configurator would encode it; it changes nothing.
#pragma once

#include "device/xddmodel.h"

#include <string>
#include <vector>

namespace Quarvel {

// One line per value that is no value of its object's data type, in XDD
// order, naming the object (and sub-object) and the attribute, e.g.
// "Object 0x1006, attribute defaultValue: value \"forty\" is no UNSIGNED32"
// (a sub-object is named "Object 0x1018/0x01"). The attributes
// checked are defaultValue, actualValue, lowLimit and highLimit; a value
// with "$NODEID" is read for node 1. Types the tester does not know and
// strings are not checked.
std::vector<std::string> CheckObjectValues(const std::vector<Object>& objects);

} // namespace Quarvel
