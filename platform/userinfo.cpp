/*
 * Finds the effective user's login name and settings root. Each one is taken from the password
 * database or the environment, with the other as fallback. The name is cut to kUserNameLimit
 * bytes, and the settings root loses its trailing slashes.
 */
#include "platform/userinfo.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace Quarvel
{
namespace Platform
{

namespace
{

// Runs f on the password entry of the effective user; false when there is none.
template <typename F>
bool WithPasswdEntry(F f)
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may return -1 when there is no fixed maximum, and 16384 bytes is used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    {
        return false;
    }
    f(*found);
    return true;
}

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string WithoutTrailingSlashes(std::string path)
{
    // The size check keeps a lone "/" intact: "/home/u//" becomes "/home/u", while "/" stays "/".
    while (path.size() > 1 && path.back() == '/')
    {
        path.pop_back();
    }
    return path;
}

} // namespace

std::string UserName()
{
    std::string name;
    if (!WithPasswdEntry([&](const passwd& e) { name = e.pw_name ? e.pw_name : ""; }) || name.empty())
    {
        name = Env("USER");
    }
    if (name.size() > kUserNameLimit)
    {
        name.resize(kUserNameLimit);
    }
    return name;
}

std::string UserConfigFolder()
{
    // Relative values are to be ignored by the XDG rules.
    std::string config = Env("XDG_CONFIG_HOME");
    if (!config.empty() && config.front() == '/')
    {
        return WithoutTrailingSlashes(config);
    }
    std::string home = Env("HOME");
    if (home.empty())
    {
        WithPasswdEntry([&](const passwd& e) { home = e.pw_dir ? e.pw_dir : ""; });
    }
    if (home.empty())
    {
        return "";
    }
    home = WithoutTrailingSlashes(home);
    // Without this, a home of "/" would give "//.config".
    return (home == "/" ? "" : home) + "/.config";
}

} // namespace Platform
} // namespace Quarvel
