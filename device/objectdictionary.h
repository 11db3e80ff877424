// Reference object dictionary: the communication-profile objects as the tester
// expects a device to have them (data types, access types, defaults, limits).
//
// Read once per program run, on first use, from "ObjectDictionary.xml" (see
// DataFileCandidates for where it is looked for) and kept for the rest of the
// run. Only the test thread uses it, so the lazy creation takes no lock.
#pragma once

#include "device/xddmodel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Quarvel {

class ODTestObjects;

class ObjectDictionary
{
public:
    // The reference object list, read on the first call. Empty when no file
    // could be read; there is no second attempt in the same run.
    static const std::vector<Object>& gi();

    // Appends the objects of the file's communication profile to the list.
    // False on any failure, which leaves the list as it was before the call.
    static bool GenerateObjectDictionary(const std::string& fileName);

    // First object with the index, or null.
    static const Object* GetObjectByIndex(std::uint16_t index);
    // Sub-object of the first object with the index, or null.
    static const _subObject* GetSubObject(std::uint16_t index, std::uint8_t subIndex);

    // True when the last read completed.
    static bool IsValid() { return s_valid; }

    // Forgets the list so that the next use reads again, from these files in
    // order (empty: the usual places). For tests only.
    static void ResetForTesting(std::vector<std::string> files = {});

    // The eight OD test lists, each read on its first use from its file
    // (see DataFileCandidates) and kept for the rest of the run, also when
    // the read failed. Never null.
    static ODTestObjects* ReadODTestObjects();      // "ReadObjects.xml"
    static ODTestObjects* WriteODTestObjects();     // "WriteObjects.xml"
    static ODTestObjects* WriteODT3_1TestObjects(); // "WriteObjects_TC_3_2_9_T3_1.xml"
    static ODTestObjects* WriteODT3_2TestObjects(); // "WriteObjects_TC_3_2_9_T3_2.xml"
    static ODTestObjects* WriteODT3_3TestObjects(); // "WriteObjects_TC_3_2_9_T3_3.xml"
    static ODTestObjects* WriteODT3_4TestObjects(); // "WriteObjects_TC_3_2_9_T3_4.xml"
    static ODTestObjects* StoreODHighTestObjects(); // "StoreRestoreObjectsHighLimit.xml"
    static ODTestObjects* StoreODLowTestObjects();  // "StoreRestoreObjectsLowLimit.xml"

    // Forgets the eight lists; the next uses read them from these folders in
    // order (each ending in '/'; empty: the usual places). For tests only.
    static void ResetTestListsForTesting(std::vector<std::string> folders = {});

private:
    static std::vector<Object>* s_instance;
    static bool s_valid;
    static std::vector<std::string> s_files;
};

} // namespace Quarvel
