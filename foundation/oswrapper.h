// The operating-system services the tester's own code needs outside the
// POWERLINK stack: the logged-in user's name, the program's per-user data
// folder, splitting and joining paths, and the lock that keeps a second
// instance of the program from starting.
#pragma once

#include <memory>
#include <string>

namespace Quarvel
{

class OSWrapper
{
public:
    OSWrapper();
    // Frees the wrapper only: a lock taken stays held until the process ends.
    ~OSWrapper();
    OSWrapper(OSWrapper&& other) noexcept;
    OSWrapper& operator=(OSWrapper&& other) noexcept;
    OSWrapper(const OSWrapper&) = delete;
    OSWrapper& operator=(const OSWrapper&) = delete;

    // Empty when the system cannot tell the user's name.
    std::string GetLoggedinUserName();

    // The per-user configuration folder joined with "Quarvel", no trailing
    // '/', created with its parents when missing (a failure is logged and the
    // folder returned all the same). Empty when there is no such folder.
    std::string GetAppDataPath();

    // Part after the last '/' or '\'; the whole text when there is none.
    std::string GetBaseName(const std::string& path);
    // Part before the last '/' or '\'; empty text when there is none.
    std::string GetDirName(const std::string& path);

    // Appends first and then second (each skipped when empty) to path: a
    // relative part after one '/', an absolute part replaces the path, "."
    // and ".." resolved. False, path unchanged, when a result would not fit.
    bool ExtendPath(std::string& path, const std::string& first, const std::string& second);

    // Takes the lock "QuarvelTool"; false when another holder has it.
    bool TrySingleInstanceLock();
    void SingleInstanceUnlock();

    static const char* const appFolderName;
    static const char* const instanceLockName;

private:
    class impl;
    std::unique_ptr<impl> m_impl;
};

} // namespace Quarvel
