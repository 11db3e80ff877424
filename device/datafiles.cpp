/*
 * Builds the ordered list of paths to try for a shipped data file, adding the executable's folder
 * last unless it is the working folder.
 */
#include "device/datafiles.h"

#include <filesystem>
#include <system_error>

namespace Quarvel {

namespace fs = std::filesystem;

std::string ExecutableFolder()
{
    std::error_code ec;
    // Reads the Linux /proc link of the running executable; any error gives "".
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty())
        return std::string();
    return exe.parent_path().string() + "/";
}

std::vector<std::string> DataFileCandidates(const std::string& fileName)
{
    std::vector<std::string> candidates{fileName, "../../../../_run/" + fileName};
    const std::string exeFolder = ExecutableFolder();
    if (exeFolder.empty())
        return candidates;
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    // An error in either call keeps the executable's folder in the list.
    if (!ec && fs::equivalent(cwd, exeFolder, ec) && !ec)
        return candidates;
    candidates.push_back(exeFolder + fileName);
    return candidates;
}

} // namespace Quarvel
