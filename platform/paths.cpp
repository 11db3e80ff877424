/*
 * Joins path text and resolves "." and ".." without touching the disk, creates a chain of folders
 * one level at a time, and turns an errno into text. PathAppend passes its join through Normalized
 * and checks the length before writing back.
 */
#include "platform/paths.h"

#include <cerrno>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace Quarvel
{
namespace Platform
{

namespace
{

std::string Normalized(const std::string& path)
{
    const bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= path.size())
    {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
        {
            end = path.size();
        }
        std::string segment = path.substr(start, end - start);
        start = end + 1;
        // Empty segments from doubled or trailing slashes vanish, so "a//b/" becomes "a/b".
        if (segment.empty() || segment == ".")
        {
            continue;
        }
        // A ".." cancels the previous segment. In a relative path with nothing to cancel it is
        // kept, so "a/../../b" becomes "../b".
        if (segment == "..")
        {
            if (!segments.empty() && segments.back() != "..")
            {
                segments.pop_back();
                continue;
            }
            if (absolute)
            {
                continue; // nothing above the root
            }
        }
        segments.push_back(segment);
    }

    std::string result = absolute ? "/" : "";
    for (std::size_t i = 0; i < segments.size(); ++i)
    {
        result += (i ? "/" : "") + segments[i];
    }
    return result;
}

bool IsFolder(const std::string& path)
{
    struct stat info{};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

bool PathAppend(std::string& path, const std::string& part)
{
    std::string joined;
    if (!part.empty() && part.front() == '/')
    {
        joined = part;
    }
    else if (path.empty() || part.empty())
    {
        joined = path + part;
    }
    else
    {
        joined = path + "/" + part;
    }
    joined = Normalized(joined);
    // The extra one reserves room for the terminating null.
    if (joined.size() + 1 > kPathLimit)
    {
        return false;
    }
    path = joined;
    return true;
}

int CreateFolders(const std::string& path)
{
    if (path.empty())
    {
        return ENOENT;
    }
    // Each step is the prefix up to the next slash, ending with the whole path, so "/a/b" tries
    // "/a" and then "/a/b". The search starts at 1, so a leading slash is not a step.
    for (std::size_t pos = path.find('/', 1);; pos = path.find('/', pos + 1))
    {
        const std::string step = path.substr(0, pos);
        // A prefix ending in '/' comes from a doubled or trailing slash and names a folder already
        // tried.
        if (!step.empty() && step.back() != '/' && mkdir(step.c_str(), 0755) != 0)
        {
            const int error = errno;
            if (error != EEXIST)
            {
                return error;
            }
            // EEXIST alone is not enough, because an ordinary file with that name yields ENOTDIR.
            if (!IsFolder(step))
            {
                return ENOTDIR;
            }
        }
        if (pos == std::string::npos)
        {
            return 0;
        }
    }
}

std::string ErrorText(int error)
{
    return std::generic_category().message(error);
}

} // namespace Platform
} // namespace Quarvel
