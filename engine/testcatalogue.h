// Test-case catalogue: the fifteen test groups as a tree whose leaves are
// test-case identifiers, and a title and description for every group and
// test case.
//
// Plain constant data, never changed once built, so it is read without a
// lock from every thread. The group keys are compile-time constants and the
// two maps are built on first use inside a function, so no static object of
// any other file can meet them unbuilt. A look-up must use find(), never [].
#pragma once

#include <map>
#include <string>
#include <vector>

namespace Quarvel
{

struct TestCaseDescription
{
    std::string title;
    std::string description;
};

inline constexpr char TC_GRP_ALL[] = "All";
inline constexpr char TC_GRP_BASIC[] = "Basic";
inline constexpr char TC_GRP_ADVANCED[] = "Advanced";
inline constexpr char TC_GRP_OD[] = "OD";
inline constexpr char TC_GRP_BOOTUP[] = "Bootup";
inline constexpr char TC_GRP_SDO[] = "SDO";
inline constexpr char TC_GRP_NMT[] = "NMT";
inline constexpr char TC_GRP_READ[] = "Read";
inline constexpr char TC_GRP_WRITE[] = "Write";
inline constexpr char TC_GRP_STORE[] = "Store";
inline constexpr char TC_GRP_RESTORE[] = "Restore";
inline constexpr char TC_GRP_BEHAVIOR[] = "Behaviour";
inline constexpr char TC_GRP_ERROR[] = "Error";
inline constexpr char TC_GRP_EXTENSION[] = "Extension";
inline constexpr char TC_GRP_EXTERNAL[] = "External";

using TestGroupMap = std::map<std::string, std::vector<std::string>>;
using TestDescriptionMap = std::map<std::string, TestCaseDescription>;

// Built on the first call, then constant.
const TestGroupMap& TestGroups();
const TestDescriptionMap& TestDescriptions();

// Group key -> members (group keys for the inner groups, test ids for leaves).
inline const TestGroupMap& s_group_map = TestGroups();
// Group key or test id -> title and description.
inline const TestDescriptionMap& s_description = TestDescriptions();

// First group key (in key order) whose members list the id; empty when none.
std::string FindTestGroup(const std::string& id);
// Title of a group or test id; empty when the catalogue has none.
std::string GetTestTitle(const std::string& id);

} // namespace Quarvel
