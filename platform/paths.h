// Joining paths and creating folders.
//
// Paths are joined by one rule everywhere: a relative part is added after one
// '/', an absolute part replaces what was there, and "." and ".." segments
// are resolved by text alone (no look at the file system, so a path that
// does not exist yet joins the same way). A result must stay below PATH_MAX.
#pragma once

#include <climits>
#include <cstddef>
#include <string>

namespace Quarvel
{
namespace Platform
{

// Longest path, terminator included, that a join may produce.
constexpr std::size_t kPathLimit = PATH_MAX;

// Appends one part to path by the rule above. False, path unchanged, when the
// result would not fit into kPathLimit.
bool PathAppend(std::string& path, const std::string& part);

// Creates the folder and any missing parents. 0 when the folder exists
// afterwards, else the errno of the step that failed.
int CreateFolders(const std::string& path);

// The text for an errno value, the same whatever the C library's variant.
std::string ErrorText(int error);

} // namespace Platform
} // namespace Quarvel
