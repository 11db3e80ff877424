// The working folder of quarvel-testrun: made (or created afresh under the
// temporary folder), checked against the source tree, filled with the files
// the run reads.
#include "tests/testrun/workdir.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace testrun
{

namespace fs = std::filesystem;

// Both paths are made absolute, then weakly canonical, and the path counts as inside when its form
// relative to the folder is neither empty nor begins with "..". For example, /a/b/c against /a/b
// gives "c", which is inside; /a/x against /a/b gives "../x", which is outside; equal paths give
// ".", which counts as inside.
bool IsInside(const std::string& path, const std::string& folder)
{
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    const fs::path f = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    // An error left in the shared error code, or an empty folder, yields false rather than a
    // guess.
    if (ec || f.empty())
        return false;
    const fs::path relative = p.lexically_relative(f);
    return !relative.empty() && *relative.begin() != "..";
}

// A requested folder is checked against `forbidden` before anything is created, so a refused
// request leaves no folders behind.
std::string MakeWorkdir(const std::string& requested, const std::string& forbidden, std::string& error)
{
    std::error_code ec;
    fs::path folder;
    if (requested.empty())
    {
        const char* tmp = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp, giving "/tmp/quarvel-testrun-XXXXXX";
        // mkdtemp rewrites the trailing X's in place, so it needs the writable, null-terminated
        // copy made below.
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quarvel-testrun-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) == nullptr)
        {
            error = "cannot create a working folder like " + pattern;
            return std::string();
        }
        folder = buffer.data();
    }
    else
    {
        folder = fs::absolute(requested, ec);
        if (!ec && !forbidden.empty() && IsInside(folder.string(), forbidden))
        {
            error = "--workdir " + requested + " lies inside the source tree " + forbidden;
            return std::string();
        }
        if (!ec)
            fs::create_directories(folder, ec);
        // is_directory also refuses a path that exists but is not a folder.
        if (ec || !fs::is_directory(folder))
        {
            error = "cannot use the working folder " + requested + (ec ? ": " + ec.message() : "");
            return std::string();
        }
    }
    folder = fs::weakly_canonical(folder, ec);
    return folder.string();
}

// A file already at the target is skipped before the source is looked at, so the user's own copy
// stays even when the source has none. A missing source is only collected, while a failing copy
// stops the loop and leaves earlier copies in place.
bool CopyDataFiles(const std::string& from, const std::string& workdir, const std::vector<std::string>& names,
                   std::vector<std::string>& notFound, std::string& error)
{
    for (const std::string& name : names)
    {
        const fs::path source = fs::path(from) / name;
        const fs::path target = fs::path(workdir) / name;
        std::error_code ec;
        if (fs::exists(target, ec))
            continue;
        if (!fs::is_regular_file(source, ec))
        {
            notFound.push_back(name);
            continue;
        }
        // A name may carry subfolders, so the target's parent is made first.
        fs::create_directories(target.parent_path(), ec);
        if (!ec)
            fs::copy_file(source, target, ec);
        if (ec)
        {
            error = "cannot copy " + source.string() + " to " + target.string() + ": " + ec.message();
            return false;
        }
    }
    return true;
}

} // namespace testrun
