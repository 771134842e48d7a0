#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include <lua5.1/lua.hpp>

namespace middleware::lua {

// The limits of one Lua state (its main thread and every coroutine made in
// it), the same for every script state of the program and of the UI kit:
// - memory: the state's allocations past its limit fail ("not enough
//   memory");
// - instructions: a budget of kInstructionBudget per outermost script run
//   (ScriptRun), counted by a count hook that threads made in the state
//   inherit, plus the steps that native string functions do for the script
//   (Charge). Once spent, the hook raises "script ran too long" at every
//   instruction until the outermost run returns, so a pcall inside the
//   script cannot swallow it;
// - wall clock: the same hook raises once the outermost run has lasted
//   kWallClockBound, which also ends runs whose few instructions take long
//   (strings that collide in Lua's string hash).
// Both bounds are far above what any legitimate script needs on a loaded
// machine: in a battle a limit that fired on one peer only would split an
// online match. What a spent budget means is the layer's rule: a Lua error in
// the kit, the host's fatal stop in the program (the spent action below).
// The memory limit never refuses the collector steps that native code takes
// through CollectGarbage (CollectGarbage.h): a limit may only raise where a
// script can meet it.
class ScriptLimits {
public:
    static constexpr std::uint64_t kInstructionBudget = 50'000'000;
    static constexpr std::chrono::milliseconds kWallClockBound{5000};
    // Instructions between two calls of the count hook.
    static constexpr int kHookInterval = 1000;

    // The allocation behind the limit, as Lua's: a nonzero size reallocates
    // (null on failure, also to refuse a block below the state's limit),
    // zero frees. It gets the context given to the constructor; when it is
    // called to grow a block, GetMemoryUsed() still holds the use before it.
    using RawRealloc = void* (*)(void* context, void* block, std::size_t oldSize, std::size_t newSize) noexcept;
    // Called once when a run spends its budget on this state, with the
    // error's message, before the error is raised. Must not throw.
    using SpentAction = void (*)(const char* message) noexcept;
    // What the wall-clock bound reads; steady_clock unless a test set one.
    using Clock = std::chrono::steady_clock::time_point (*)() noexcept;

    ScriptLimits(std::size_t memoryLimit, RawRealloc realloc, void* reallocContext = nullptr,
                 SpentAction onSpent = nullptr) noexcept;
    ScriptLimits(const ScriptLimits&) = delete;
    ScriptLimits& operator=(const ScriptLimits&) = delete;

    // A new state whose memory comes through this object and whose
    // instructions are counted; this object must outlive it. Throws
    // std::bad_alloc when no state can be made.
    lua_State* NewState();

    // The limits of a state made by NewState (any of its threads), or null.
    static ScriptLimits* Find(lua_State* state) noexcept;

    // Counts instructions' worth of work done for the script on state (the
    // running thread) and raises the script error when the run's budget or
    // wall-clock bound is spent.
    void Charge(lua_State* state, std::uint64_t instructions);

    // Sets the clock of every state's wall-clock bound; null puts
    // steady_clock back. For tests that must not depend on the machine's
    // speed: a run's start and its checks read the same clock.
    static void SetClock(Clock clock) noexcept;
    static std::chrono::steady_clock::time_point Now() noexcept;

    std::size_t GetMemoryUsed() const noexcept { return m_MemoryUsed; }
    std::size_t GetMemoryLimit() const noexcept { return m_MemoryLimit; }

    // The messages of the two limits, which begin alike.
    static constexpr const char* kSpentMessage = "script ran too long";
    static constexpr const char* kBudgetMessage = "script ran too long (more than 50000000 instructions)";
    static constexpr const char* kWallClockMessage = "script ran too long (more than 5 seconds)";

private:
    friend class ScriptRun;
    friend class CollectorPass;

    enum class Spent { kNone, kInstructions, kWallClock };

    // The run being charged: its serial and start.
    struct RunInfo {
        std::uint64_t m_Serial;
        std::chrono::steady_clock::time_point m_Start;
    };
    RunInfo GetCurrentRun() const noexcept;
    const char* GetSpentMessage() const noexcept;

    static void* Allocate(void* self, void* block, std::size_t oldSize, std::size_t newSize) noexcept;
    static void CountHook(lua_State* state, lua_Debug* debug);

    std::size_t m_MemoryLimit;
    std::size_t m_MemoryUsed = 0;
    RawRealloc m_Realloc;
    void* m_ReallocContext;
    SpentAction m_OnSpent;
    // Collector steps under way (CollectorPass): growth past the limit is
    // let through while they run.
    int m_CollectorDepth = 0;

    // Runs opened on this state itself (ScriptRun(state)).
    int m_Depth = 0;
    std::uint64_t m_OwnSerial = 0;
    std::chrono::steady_clock::time_point m_OwnStart{};

    // The run that the count below belongs to.
    std::uint64_t m_ChargedSerial = 0;
    std::uint64_t m_Used = 0;
    Spent m_Spent = Spent::kNone;
    bool m_FlgLoggedOutsideRun = false;
};

// One budget spent by several runs in turn, each on a state of its own
// (a movie load: the movie and each import it reaches run in a sandbox of
// their own): a run opened on it starts with the instructions and the time
// that the runs before it spent, so that all of them together stay within
// one instruction budget and one wall-clock bound.
struct SharedBudget {
    std::uint64_t m_Used = 0;
    std::chrono::steady_clock::duration m_Elapsed{};
};

// One outermost script run: native code opens it around every place where
// it calls into Lua from outside Lua (a frame step, a loader, a resume of a
// coroutine, a protected call). The outermost open run gives the states it
// reaches a fresh budget and starts the wall clock; runs opened inside it
// (a native function called by a script that calls Lua again) change
// nothing. Without a state it covers every state that the calling thread
// enters while it is open; with a state it is a run of that state alone
// (the kit's state called from inside a program's step), or part of the
// thread's open run when the state has already run in it (it may be running
// below the call).
class ScriptRun {
public:
    ScriptRun() noexcept;
    explicit ScriptRun(lua_State* state) noexcept;
    // A run of the state that spends budget, which must outlive it: its
    // count starts from what the budget's earlier runs used and its clock
    // from the time they took, and both go back into the budget when it
    // ends. Nested in an open run of the state, it is part of that run.
    ScriptRun(lua_State* state, SharedBudget& budget) noexcept;
    ~ScriptRun();
    ScriptRun(const ScriptRun&) = delete;
    ScriptRun& operator=(const ScriptRun&) = delete;

private:
    ScriptLimits* m_Limits = nullptr;
    SharedBudget* m_Budget = nullptr;
    bool m_FlgThreadRun = false;
};

} // namespace middleware::lua
