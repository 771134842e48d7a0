/*
 * Runs a Runnable on a std::thread and tracks its state in atomic flags. Join waits for the end
 * and clears the flags, after which the object can start again. A stop request only sets a flag
 * and wakes the runnable, which has to notice it and return by itself.
 */
#include "halde/HdThread.h"

#include <algorithm>
#include <system_error>

#include "halde/HdDebuggerLog.h"

namespace halde {

namespace {

thread_local HdThread* t_CurrentThread = nullptr;
// Threads started by HdThread remember the priority they were given, so that
// threads they start in turn derive theirs from it.
thread_local int t_CurrentPriority = 0;

} // namespace

HdThread::NullRunnable& HdThread::NullRunnable::GetInstance()
{
    static NullRunnable instance;
    return instance;
}

// Waits without requesting a stop, so a runnable that does not end blocks the destructor.
HdThread::~HdThread() { Join(); }

bool HdThread::Start(Runnable* runnable, int priorityOffset)
{
    m_Runnable = runnable ? runnable : &NullRunnable::GetInstance();
    m_Flags.fetch_or(kFlagStarted, std::memory_order_acq_rel);
    m_ExitCode = 0;
    // Relative to the calling thread; a caller that HdThread did not start counts as 0.
    const int priority = std::clamp(GetCurrentPriority() + priorityOffset, kLowestPriority, kHighestPriority);
    try {
        // Join has to come before a second Start: assigning over a joinable std::thread terminates
        // the program.
        m_Handle = std::thread(&HdThread::Entry, this, priority);
    } catch (const std::system_error& error) {
        DebugLogPrintf("> HdThread: Start: cannot make a thread: %s\n", error.what());
        m_Flags.store(0, std::memory_order_release);
        return false;
    }
    return true;
}

void HdThread::Join()
{
    if (IsStarted()) {
        if (m_Handle.joinable()) m_Handle.join();
    }
    m_Flags.store(0, std::memory_order_release);
}

void HdThread::RequestStop()
{
    m_Flags.fetch_or(kFlagStopRequested, std::memory_order_acq_rel);
    Wake();
}

HdThread* HdThread::GetCurrent() noexcept { return t_CurrentThread; }

int HdThread::GetCurrentPriority() noexcept { return t_CurrentPriority; }

int HdThread::Run() { return m_Runnable->Run(*this); }

void HdThread::Wake() { m_Runnable->OnWake(*this); }

void HdThread::Entry(HdThread* thread, int priority)
{
    t_CurrentThread = thread;
    t_CurrentPriority = priority;
    thread->m_ExitCode = thread->Run();
    // Raised after the exit code is stored, so whoever sees the flag with an acquiring load can
    // read the code.
    thread->m_Flags.fetch_or(kFlagFinished, std::memory_order_acq_rel);
    t_CurrentThread = nullptr;
}

} // namespace halde
