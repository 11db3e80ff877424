// One object-dictionary test list: the objects and sub-objects the SDO read,
// write and store/restore tests exercise, each with a value to write and a
// flag whether the value read is compared with the default.
//
// A list is read from its XML file once per program run (root element
// "SdoTransferTestArgs"; XddObject, XddSubObject, XddSubObjectRange and
// XddObjectSubObjectRange children) and completed from the reference
// dictionary; before every use UpdateTestObjects completes it again from the
// device's XDD. Only the test thread uses the lists, so there is no lock.
#pragma once

#include "device/xddmodel.h"
#include "result/failedodentry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Quarvel {

class Network;

class ODTestObjects
{
public:
    ODTestObjects() = default;
    ~ODTestObjects();
    ODTestObjects(const ODTestObjects&) = delete;
    ODTestObjects& operator=(const ODTestObjects&) = delete;

    // Reads one list file and completes it from the reference dictionary.
    // True when all of it succeeded. A failed read leaves the list empty, so
    // that a later read of another file starts clean.
    bool GenerateList(const std::string& path);
    // Loads the reference dictionary if needed and completes every entry
    // from it; false when the reference cannot be read.
    bool PostProcessTestObjects();
    // Completes the entries from the device's objects and cycle-time features
    // for this use only. `valid` then says whether the list can be used with
    // this device; a later call with another device decides afresh.
    void UpdateTestObjects(const std::vector<Object>& deviceObjects, const Network& network);

    // "first-last", both hexadecimal, the first ending exactly at the dash.
    static bool GetRange(const std::string& text, int& first, int& last);
    static bool GetIndex(const std::string& text, std::uint16_t& index);
    static bool GetSubIndex(const std::string& text, std::uint8_t& subIndex);

    // One entry per sub-index first..last of the template's index.
    void CopySubObjects(const FailedOdEntry& entry, int first, int last);
    // One entry per index and sub-index pair, indices outer.
    void CopyObjectsWithSubjects(const FailedOdEntry& entry, int indexFirst, int indexLast, int subFirst,
                                 int subLast);

    std::vector<FailedOdEntry*> entries; // owned, in file order
    bool valid = false;

private:
    void Clear();
    void CompleteFromReference();
    bool ReadChildren(const std::string& path);

    bool m_loaded = false; // the file was read and completed
};

} // namespace Quarvel
