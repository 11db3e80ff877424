// Non-volatile store of the simulated node: a text file that outlives
// power cycles and program runs.
//
// One line per stored entry, "IIII/SS HEX" (index and sub-index in
// upper-case hex, the value's wire bytes as hex pairs). A missing file is
// an empty store. Bad lines make the whole file count as unreadable, so a
// damaged store is reported instead of half-applied.
#pragma once

#include <string>

#include "tests/simcn/od.h"

namespace simcn {

// Reads the store; returns an error text, empty on success (also when the
// file does not exist: then `values` is empty).
std::string loadStore(const std::string& path, OdValues& values);
// Writes the store atomically (temporary file, then rename).
std::string saveStore(const std::string& path, const OdValues& values);

}  // namespace simcn
