#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace halde {

// A thread with a replaceable body. It is built stopped, started once by its
// owner, runs its body once, sets its finished flag and is joined by its
// destructor. A body's priority (its starter's plus an offset, within -2..+2)
// is kept for the code that runs on it; the system's default scheduling and
// stack size are used, so priority and stack size are information only.
// A subclass that overrides Run or Wake calls Join in its own destructor: the
// base destructor joins only after the subclass's members are gone.
class HdThread {
public:
    class Runnable {
    public:
        virtual ~Runnable() = default;
        virtual int Run(HdThread& thread) = 0;
        virtual void OnWake(HdThread& /*thread*/) {}
    };

    class NullRunnable final : public Runnable {
    public:
        int Run(HdThread&) override { return 0; }
        static NullRunnable& GetInstance();
    };

    static constexpr std::uint32_t kFlagStarted = 1u << 0;
    static constexpr std::uint32_t kFlagFinished = 1u << 1;
    static constexpr std::uint32_t kFlagStopRequested = 1u << 2;

    static constexpr int kLowestPriority = -2;
    static constexpr int kHighestPriority = 2;

    explicit HdThread(std::size_t stackSize = 0) noexcept : m_StackSize(stackSize) {}
    HdThread(const HdThread&) = delete;
    HdThread& operator=(const HdThread&) = delete;
    virtual ~HdThread();

    // Sets the runnable (the null runnable when none), the started flag and
    // exit code 0, then starts the body at the creator's priority plus
    // priorityOffset. Returns false when the system cannot make a thread; the
    // started flag is then clear again.
    bool Start(Runnable* runnable = nullptr, int priorityOffset = 0);

    // Waits for the body, keeps its exit code and clears the flags. Does not
    // wait for a thread that was never started.
    void Join();

    // Sets the stop flag and wakes the body, which polls the flag.
    void RequestStop();

    std::uint32_t GetFlags() const noexcept { return m_Flags.load(std::memory_order_acquire); }
    bool IsStarted() const noexcept { return GetFlags() & kFlagStarted; }
    bool IsFinished() const noexcept { return GetFlags() & kFlagFinished; }
    bool IsStopRequested() const noexcept { return GetFlags() & kFlagStopRequested; }
    int GetExitCode() const noexcept { return m_ExitCode; }
    std::size_t GetStackSize() const noexcept { return m_StackSize; }
    Runnable& GetRunnable() const noexcept { return *m_Runnable; }

    // The thread object whose body runs on the calling thread, or null.
    static HdThread* GetCurrent() noexcept;

    // The priority the calling thread runs at, within -2..+2.
    static int GetCurrentPriority() noexcept;

protected:
    // The body; the default calls the runnable.
    virtual int Run();
    // Wakes a body that waits; the default tells the runnable.
    virtual void Wake();

private:
    static void Entry(HdThread* thread, int priority);

    std::thread m_Handle;
    std::atomic<std::uint32_t> m_Flags{0};
    Runnable* m_Runnable = &NullRunnable::GetInstance();
    std::size_t m_StackSize;
    std::atomic<int> m_ExitCode{0};
};

} // namespace halde
