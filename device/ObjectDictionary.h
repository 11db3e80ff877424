// Reference object dictionary: the communication-profile objects as the tester
// expects a device to have them (data types, access types, defaults, limits).
//
// Read once per program run, on first use, from "ObjectDictionary.xml" (see
// DataFileCandidates for where it is looked for) and kept for the rest of the
// run. Only the test thread uses it, so the lazy creation takes no lock.
#pragma once

#include "device/XddModel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Quarvel {

class ObjectDictionary
{
public:
    // The reference object list, read on the first call. Empty when no file
    // could be read; there is no second attempt in the same run.
    static const std::vector<_Object>& gi();

    // Appends the objects of the file's communication profile to the list.
    // False on any failure, which leaves the list as it was before the call.
    static bool GenerateObjectDictionary(const std::string& fileName);

    // First object with the index, or null.
    static const _Object* GetObjectByIndex(std::uint16_t index);
    // Sub-object of the first object with the index, or null.
    static const _subObject* GetSubObject(std::uint16_t index, std::uint8_t subIndex);

    // True when the last read completed.
    static bool IsValid() { return s_valid; }

    // Forgets the list so that the next use reads again, from these files in
    // order (empty: the usual places). For tests only.
    static void ResetForTesting(std::vector<std::string> files = {});

private:
    static std::vector<_Object>* s_instance;
    static bool s_valid;
    static std::vector<std::string> s_files;
};

} // namespace Quarvel
