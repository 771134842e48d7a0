#pragma once

#include <mutex>

namespace halde {

// A recursive lock that counts its depth, so that a waiter can release it
// completely and take it back to the same depth.
class HdRecursiveLock {
public:
    HdRecursiveLock() = default;
    HdRecursiveLock(const HdRecursiveLock&) = delete;
    HdRecursiveLock& operator=(const HdRecursiveLock&) = delete;

    void Lock()
    {
        m_Mutex.lock();
        ++m_Depth;
    }
    void Unlock()
    {
        --m_Depth;
        m_Mutex.unlock();
    }

    // Only meaningful to the thread that holds the lock.
    int GetDepth() const noexcept { return m_Depth; }

    // Leaves the lock completely; returns the depth it had.
    int UnlockAll()
    {
        const int depth = m_Depth;
        for (int i = 0; i < depth; ++i) Unlock();
        return depth;
    }
    void RelockTo(int depth)
    {
        for (int i = 0; i < depth; ++i) Lock();
    }

    // For std::unique_lock and std::scoped_lock.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    std::recursive_mutex m_Mutex;
    int m_Depth = 0;
};

// Holds an HdRecursiveLock for one scope; built locked.
class HdLockGuard {
public:
    explicit HdLockGuard(HdRecursiveLock& lock) : m_Lock(&lock) { m_Lock->Lock(); }
    ~HdLockGuard() { m_Lock->Unlock(); }
    HdLockGuard(const HdLockGuard&) = delete;
    HdLockGuard& operator=(const HdLockGuard&) = delete;

    HdRecursiveLock& GetLock() const noexcept { return *m_Lock; }

private:
    HdRecursiveLock* m_Lock;
};

// Gives each object its own lock.
template <class T>
class HdObjectLevelLockable {
public:
    void Lock() { m_ObjectLock.Lock(); }
    void Unlock() { m_ObjectLock.Unlock(); }
    HdRecursiveLock& GetObjectLock() noexcept { return m_ObjectLock; }

private:
    HdRecursiveLock m_ObjectLock;
};

// One lock for all objects of class T, built on first use.
template <class T>
class HdClassLevelLockable {
public:
    static HdRecursiveLock& GetClassLock()
    {
        static HdRecursiveLock lock;
        return lock;
    }
};

} // namespace halde
