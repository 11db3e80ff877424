// The hook behind stacklog_write: one atomic pointer, so the application may
// set or clear it while the stack's threads write.
#include "stack/common/stacklog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace
{

std::atomic<tStackLogHook> hook_l{nullptr};

} // namespace

void stacklog_setHook(tStackLogHook pfnHook)
{
    hook_l.store(pfnHook);
}

void stacklog_write(std::uint32_t level, const char* pFormat, ...)
{
    tStackLogHook pfnHook = hook_l.load();
    if (pfnHook == nullptr)
        return;
    char text[512];
    va_list args;
    va_start(args, pFormat);
    std::vsnprintf(text, sizeof(text), pFormat, args);
    va_end(args);
    pfnHook(level, text);
}
