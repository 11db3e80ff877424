// One object-dictionary entry under test and the outcome of its SDO transfer.
//
// The OD test lists create it and complete it from the reference dictionary
// and the device's XDD; the SDO helpers fill in what the transfer returned;
// a test error keeps a copy of each failed one for the report.
#pragma once

#include <cstdint>
#include <string>

namespace Quarvel
{

struct FailedOdEntry
{
    bool existsInDeviceXdd = false;       // object, or sub-object for a sub-object entry
    bool existsInSpecXdd = false;         // present in the reference dictionary
    bool indexExistsInDeviceXdd = false;  // the object exists even if its sub-object does not
    std::uint16_t index = 0;
    std::uint8_t subIndex = 0;            // 0 for a whole-object entry
    bool isSubObject = false;
    std::uint64_t specHighLimit = 0;      // reference high limit, or the type's maximum
    std::uint64_t specLowLimit = 0;
    std::uint64_t highLimit = 0;          // working limit: the device XDD's where it has one
    std::uint64_t lowLimit = 0;
    std::string defaultValue;             // working default
    std::string specDefaultValue;
    bool cmpDefValueToActValue = false;
    std::string valueToWrite;             // hexadecimal digits
    std::string valueOnDevice;            // received bytes as one LE number, lower-case hex
    std::uint64_t sdoTimeoutNs = 0;       // request start until the transfer ended
    std::uint32_t dataType = 0;           // DS301 data type number
    std::string odAccessType;             // "ro", "rw", "wo", "const" as the XDD writes it
    std::string specAccessType;
    std::uint32_t sdoTransferMode = 0;    // 0 auto, 1 UDP, 2 ASnd, 3 PDO
    std::string sdoAccessType;            // written to the report unchanged
    std::uint32_t sdoComConState = 0;     // SDO connection state at the end of the transfer
    std::uint32_t sdoAbortCode = 0;       // 0 when none
};

} // namespace Quarvel
