// Reads the simulated node's object list from its device description.
//
// Only what the object dictionary needs: every Object and SubObject with
// its texts as written (index, sub-index, data type, access type, default
// value, limits). Bad input gives an error text, never an exception.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace simcn {

struct XddEntry {
    uint16_t index = 0;
    uint8_t sub = 0;
    std::string name;
    std::string dataType;  // "0007" style hexadecimal code
    std::string accessType;
    std::string defaultValue;
    std::string lowLimit;
    std::string highLimit;
};

// Appends every entry of the file's object list to `entries`. An object
// without sub-objects becomes sub-index 0. Returns an error text, empty on
// success.
std::string readXddObjects(const std::string& path, std::vector<XddEntry>& entries);
std::string readXddObjectsFromText(const std::string& text, std::vector<XddEntry>& entries);

}  // namespace simcn
