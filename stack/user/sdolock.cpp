/*
 * Hands out one recursive mutex, built on first call, shared by all callers.
 */
#include "stack/user/sdolock.h"

std::recursive_mutex& sdolock_mutex(void)
{
    static std::recursive_mutex mutex;
    return mutex;
}
