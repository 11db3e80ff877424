// Who is running the program and where their per-user settings live.
//
// The user name comes from the password database for the effective user, then
// from $USER; the settings root follows the XDG base-directory rules
// ($XDG_CONFIG_HOME, else $HOME/.config, else the home of the password entry).
#pragma once

#include <string>

namespace Quarvel
{
namespace Platform
{

// Longest user name handed out (longer names are cut).
constexpr std::size_t kUserNameLimit = 256;

// Login name of the effective user; empty when nothing can tell it.
std::string UserName();

// The per-user configuration root (no trailing '/'); empty when unknown.
std::string UserConfigFolder();

} // namespace Platform
} // namespace Quarvel
