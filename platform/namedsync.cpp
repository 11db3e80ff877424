/*
 * Keeps two process-wide registries, one of recursive mutexes and one of counting semaphores, each
 * mapping a name to one object and a handle count. Open creates the object on first use and
 * returns the same pointer afterwards. Close drops one handle and destroys the object when the
 * count reaches zero. Lock, release and wait work on the object directly, outside any registry
 * lock.
 */
#include "platform/namedsync.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

namespace Quarvel::Platform
{

class NamedMutex
{
public:
    std::recursive_mutex mutex;
};

class NamedSemaphore
{
public:
    NamedSemaphore(std::uint32_t initialCount, std::uint32_t maxCount)
        : count(initialCount), limit(maxCount)
    {
    }

    std::mutex lock;
    std::condition_variable available;
    std::uint32_t count;
    std::uint32_t limit;
};

namespace
{

template <typename T>
struct Entry
{
    std::unique_ptr<T> object;
    // This counts the opens not yet matched by a Close, and the entry exists only while it is
    // above zero.
    unsigned handles = 0;
};

// One registry per kind; the registry lock is held only while a name is
// opened or closed, never while an object is used.
template <typename T>
class Registry
{
public:
    template <typename Make>
    T* Open(const std::string& name, Make make)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // operator[] inserts an empty entry for a new name. make runs only then, so later opens
        // ignore their arguments.
        Entry<T>& entry = m_entries[name];
        if (!entry.object)
            entry.object = make();
        ++entry.handles;
        return entry.object.get();
    }

    void Close(T* pObject)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The lookup walks the map by pointer, and a pointer not in the registry is ignored.
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        {
            if (it->second.object.get() != pObject)
                continue;
            // Erasing the entry destroys the object through its unique_ptr.
            if (--it->second.handles == 0)
                m_entries.erase(it);
            return;
        }
    }

    std::size_t Count()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_entries.size();
    }

private:
    std::mutex m_lock;
    std::map<std::string, Entry<T>> m_entries;
};

Registry<NamedMutex>& Mutexes()
{
    // A function-local static is built on first use, and C++ makes that initialisation
    // thread-safe.
    static Registry<NamedMutex> registry;
    return registry;
}

Registry<NamedSemaphore>& Semaphores()
{
    static Registry<NamedSemaphore> registry;
    return registry;
}

} // namespace

NamedMutex* OpenNamedMutex(const std::string& name)
{
    return Mutexes().Open(name, [] { return std::make_unique<NamedMutex>(); });
}

void CloseNamedMutex(NamedMutex* pMutex)
{
    if (pMutex != nullptr)
        Mutexes().Close(pMutex);
}

void LockNamedMutex(NamedMutex* pMutex)
{
    pMutex->mutex.lock();
}

void UnlockNamedMutex(NamedMutex* pMutex)
{
    pMutex->mutex.unlock();
}

NamedSemaphore* OpenNamedSemaphore(const std::string& name, std::uint32_t initialCount,
                                   std::uint32_t maxCount)
{
    return Semaphores().Open(name, [&] {
        // The start count is capped at the maximum: an initial count of 5 with a maximum of 3
        // gives 3.
        return std::make_unique<NamedSemaphore>(std::min(initialCount, maxCount), maxCount);
    });
}

void CloseNamedSemaphore(NamedSemaphore* pSemaphore)
{
    if (pSemaphore != nullptr)
        Semaphores().Close(pSemaphore);
}

bool ReleaseNamedSemaphore(NamedSemaphore* pSemaphore)
{
    {
        std::lock_guard<std::mutex> guard(pSemaphore->lock);
        if (pSemaphore->count >= pSemaphore->limit)
            return false;
        ++pSemaphore->count;
    }
    // The notify comes after the lock is released, so the woken waiter can take the lock at once.
    pSemaphore->available.notify_one();
    return true;
}

bool WaitNamedSemaphore(NamedSemaphore* pSemaphore, std::uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> guard(pSemaphore->lock);
    // The predicate guards against spurious wake-ups. A timeout of 0 checks the count once, and a
    // count that turns positive just at the deadline still counts as success.
    if (!pSemaphore->available.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                        [pSemaphore] { return pSemaphore->count > 0; }))
        return false;
    --pSemaphore->count;
    return true;
}

std::size_t NamedSyncObjectCount()
{
    // The two counts are read under separate locks.
    return Mutexes().Count() + Semaphores().Count();
}

} // namespace Quarvel::Platform
