// The eight OD test lists of the reference dictionary: each created on the
// first call of its accessor and read once per program run.
#include "device/datafiles.h"
#include "device/devicelog.h"
#include "device/objectdictionary.h"
#include "device/odtestobjects.h"

#include <memory>

namespace Quarvel {

namespace {


// Slot indexes both kFileNames and s_lists, and SlotCount sizes both arrays.
enum Slot { Read, Write, WriteT3_1, WriteT3_2, WriteT3_3, WriteT3_4, StoreHigh, StoreLow, SlotCount };

const char* const kFileNames[SlotCount] = {
    "ReadObjects.xml",
    "WriteObjects.xml",
    "WriteObjects_TC_3_2_9_T3_1.xml",
    "WriteObjects_TC_3_2_9_T3_2.xml",
    "WriteObjects_TC_3_2_9_T3_3.xml",
    "WriteObjects_TC_3_2_9_T3_4.xml",
    "StoreRestoreObjectsHighLimit.xml",
    "StoreRestoreObjectsLowLimit.xml",
};

std::unique_ptr<ODTestObjects> s_lists[SlotCount];
std::vector<std::string> s_folders;

ODTestObjects* List(Slot slot)
{
    // The list is created before its file is read, so a list whose read failed stays empty for the
    // rest of the run.
    if (s_lists[slot])
        return s_lists[slot].get();
    s_lists[slot] = std::make_unique<ODTestObjects>();
    ODTestObjects* list = s_lists[slot].get();
    const std::string name = kFileNames[slot];
    std::vector<std::string> paths;
    // Test folders are joined to the name without a separator, which is why each of them must end
    // in '/'.
    if (s_folders.empty()) {
        paths = DataFileCandidates(name);
    } else {
        for (const std::string& folder : s_folders)
            paths.push_back(folder + name);
    }
    // Paths are tried in order and the first one that GenerateList accepts is kept; GenerateList
    // clears the list at the start of every attempt.
    for (const std::string& path : paths)
        if (list->GenerateList(path))
            return list;
    LogDebug::Log(OD_ERR, "failed to parse %s", name.c_str());
    return list;
}

} // namespace

ODTestObjects* ObjectDictionary::ReadODTestObjects() { return List(Read); }
ODTestObjects* ObjectDictionary::WriteODTestObjects() { return List(Write); }
ODTestObjects* ObjectDictionary::WriteODT3_1TestObjects() { return List(WriteT3_1); }
ODTestObjects* ObjectDictionary::WriteODT3_2TestObjects() { return List(WriteT3_2); }
ODTestObjects* ObjectDictionary::WriteODT3_3TestObjects() { return List(WriteT3_3); }
ODTestObjects* ObjectDictionary::WriteODT3_4TestObjects() { return List(WriteT3_4); }
ODTestObjects* ObjectDictionary::StoreODHighTestObjects() { return List(StoreHigh); }
ODTestObjects* ObjectDictionary::StoreODLowTestObjects() { return List(StoreLow); }

void ObjectDictionary::ResetTestListsForTesting(std::vector<std::string> folders)
{
    // Destroys the lists; pointers returned by the accessors earlier become invalid.
    for (auto& list : s_lists)
        list.reset();
    s_folders = std::move(folders);
}

} // namespace Quarvel
