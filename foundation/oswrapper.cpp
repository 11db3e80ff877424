/*
 * Implements OSWrapper on top of the Platform helpers. The impl holds only the descriptor of the
 * instance-lock file, -1 while none is held. TrySingleInstanceLock stores that descriptor and
 * SingleInstanceUnlock releases it. GetAppDataPath joins the per-user folder and creates it. The
 * path helpers split at either separator, and ExtendPath joins on a copy.
 */
#include "foundation/oswrapper.h"

#include "foundation/logdebug.h"
#include "platform/instancelock.h"
#include "platform/paths.h"
#include "platform/userinfo.h"

namespace Quarvel
{

const char* const OSWrapper::appFolderName = "Quarvel";
const char* const OSWrapper::instanceLockName = "QuarvelTool";

class OSWrapper::impl
{
public:
    // -1 means no lock file is held.
    int lockFd = -1;
};

OSWrapper::OSWrapper() : m_impl(std::make_unique<impl>())
{
}

// The impl does not close the lock file: it stays held until the process ends.
OSWrapper::~OSWrapper() = default;
// A defaulted move leaves the source's m_impl null, which is why the lock methods check it before
// use.
OSWrapper::OSWrapper(OSWrapper&& other) noexcept = default;
OSWrapper& OSWrapper::operator=(OSWrapper&& other) noexcept = default;

std::string OSWrapper::GetLoggedinUserName()
{
    return Platform::UserName();
}

std::string OSWrapper::GetAppDataPath()
{
    std::string folder = Platform::UserConfigFolder();
    // No config folder, or a join that does not fit, gives an empty path rather than a partial
    // one.
    if (folder.empty() || !Platform::PathAppend(folder, appFolderName))
    {
        return "";
    }
    // A non-zero error is only logged; callers still get the folder name.
    const int error = Platform::CreateFolders(folder);
    if (error != 0)
    {
        LogDebug::Log(0x1, "Cannot create folder '%s' (error: %s)", folder.c_str(),
                      Platform::ErrorText(error).c_str());
    }
    return folder;
}

std::string OSWrapper::GetBaseName(const std::string& path)
{
    // Both separators count. "a/b\\c.txt" gives "c.txt" here and "a/b" from GetDirName. "a/b/"
    // gives "" and "a/b".
    const std::size_t pos = path.find_last_of("\\/");
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string OSWrapper::GetDirName(const std::string& path)
{
    const std::size_t pos = path.find_last_of("\\/");
    return pos == std::string::npos ? "" : path.substr(0, pos);
}

bool OSWrapper::ExtendPath(std::string& path, const std::string& first, const std::string& second)
{
    // A path of kPathLimit characters or more is refused before any part is joined.
    if (path.size() + 1 > Platform::kPathLimit)
    {
        return false;
    }
    // The parts are joined on a copy, so a failure on the second part leaves path as it was.
    std::string extended = path;
    for (const std::string* part : {&first, &second})
    {
        if (!part->empty() && !Platform::PathAppend(extended, *part))
        {
            return false;
        }
    }
    path = extended;
    return true;
}

bool OSWrapper::TrySingleInstanceLock()
{
    if (!m_impl)
    {
        m_impl = std::make_unique<impl>();
    }
    // Only the outcome Held refuses the start; any other outcome, a failed one included, lets the
    // program run.
    const Platform::InstanceLock lock = Platform::TakeInstanceLock(instanceLockName);
    if (lock.outcome == Platform::LockOutcome::Held)
    {
        return false;
    }
    // Without a usable lock file the program still runs; only a lock held
    // by someone else refuses the start.
    m_impl->lockFd = lock.fd;
    return true;
}

void OSWrapper::SingleInstanceUnlock()
{
    if (m_impl)
    {
        Platform::ReleaseInstanceLock(m_impl->lockFd);
        // Reset so a second unlock does not pass the same descriptor again.
        m_impl->lockFd = -1;
    }
}

} // namespace Quarvel
