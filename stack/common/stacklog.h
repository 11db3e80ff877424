// The stack's diagnostic lines, handed to whatever log the application keeps.
//
// The stack owns no log of its own and links nothing of the tester's: a line
// goes to the one hook the application sets (plk_setLogHook), or nowhere. The
// level word is the application's: eight 4-bit module fields whose value is
// the severity, so the hook can filter it as it filters its own lines.
#pragma once

#include <cstdint>

extern "C" {

// Called on the thread that writes the line; it must not call into the stack.
typedef void (*tStackLogHook)(std::uint32_t level, const char* pText);

// A null hook drops every line (the default).
void stacklog_setHook(tStackLogHook pfnHook);
// Formats printf-style and passes the line on; does nothing without a hook.
void stacklog_write(std::uint32_t level, const char* pFormat, ...) __attribute__((format(printf, 2, 3)));

} // extern "C"
