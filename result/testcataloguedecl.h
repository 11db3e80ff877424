// Test-case catalogue: the fifteen test groups as a tree whose leaves are
// test-case identifiers, and a title and description for every key.
//
// This data belongs to the test engine; it lives here for now because the
// results need the group of a test case and its title. Plain constant data,
// built before main and never changed, so it is read without a lock.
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

extern const std::string TC_GRP_ALL;
extern const std::string TC_GRP_BASIC;
extern const std::string TC_GRP_ADVANCED;
extern const std::string TC_GRP_OD;
extern const std::string TC_GRP_BOOTUP;
extern const std::string TC_GRP_SDO;
extern const std::string TC_GRP_NMT;
extern const std::string TC_GRP_READ;
extern const std::string TC_GRP_WRITE;
extern const std::string TC_GRP_STORE;
extern const std::string TC_GRP_RESTORE;
extern const std::string TC_GRP_BEHAVIOR;
extern const std::string TC_GRP_ERROR;
extern const std::string TC_GRP_EXTENSION;
extern const std::string TC_GRP_EXTERNAL;

// Group key -> members (group keys for the inner groups, test IDs for leaves).
extern const std::map<std::string, std::vector<std::string>> s_group_map;
// Group key or test ID -> title and description. Look up with find(), never [].
extern const std::map<std::string, TestCaseDescription> s_description;

} // namespace Quarvel
