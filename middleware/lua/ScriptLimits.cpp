#include "middleware/lua/ScriptLimits.h"

#include <atomic>
#include <new>

#include "halde/HdDebuggerLog.h"

namespace middleware::lua {

namespace {

// Serials of runs, unique across threads: a state may be loaded on one
// thread and run on another.
std::atomic<std::uint64_t> g_NextSerial{1};

// The thread's open runs without a state, and how many outermost runs of
// any kind have ended on it.
struct ThreadRun {
    int m_Depth = 0;
    std::uint64_t m_Serial = 0;
    std::chrono::steady_clock::time_point m_Start{};
    std::uint64_t m_Ended = 0;
};
thread_local ThreadRun t_Run;

// Lua run outside any run counts as a run that lasts until the next
// outermost run on the thread ends: marked by the top bit, which the serials
// of real runs never reach.
constexpr std::uint64_t kOutsideRun = std::uint64_t{1} << 63;

std::chrono::steady_clock::time_point ReadSteadyClock() noexcept { return std::chrono::steady_clock::now(); }
std::atomic<ScriptLimits::Clock> g_Clock{&ReadSteadyClock};

} // namespace

ScriptLimits::ScriptLimits(std::size_t memoryLimit, RawRealloc realloc, void* reallocContext,
                           SpentAction onSpent) noexcept
    : m_MemoryLimit(memoryLimit), m_Realloc(realloc), m_ReallocContext(reallocContext), m_OnSpent(onSpent)
{
}

lua_State* ScriptLimits::NewState()
{
    lua_State* state = lua_newstate(&Allocate, this);
    if (!state) throw std::bad_alloc();
    // Coroutines made later copy the hook of the thread that makes them.
    lua_sethook(state, &CountHook, LUA_MASKCOUNT, kHookInterval);
    return state;
}

void ScriptLimits::SetClock(Clock clock) noexcept
{
    g_Clock.store(clock ? clock : &ReadSteadyClock, std::memory_order_relaxed);
}

std::chrono::steady_clock::time_point ScriptLimits::Now() noexcept
{
    return g_Clock.load(std::memory_order_relaxed)();
}

ScriptLimits* ScriptLimits::Find(lua_State* state) noexcept
{
    void* self = nullptr;
    if (!state || lua_getallocf(state, &self) != &Allocate) return nullptr;
    return static_cast<ScriptLimits*>(self);
}

void* ScriptLimits::Allocate(void* self, void* block, std::size_t oldSize, std::size_t newSize) noexcept
{
    auto* limits = static_cast<ScriptLimits*>(self);
    if (newSize == 0) {
        if (block) {
            limits->m_Realloc(limits->m_ReallocContext, block, oldSize, 0);
            limits->m_MemoryUsed -= oldSize;
        }
        return nullptr;
    }
    const std::size_t kept = block ? oldSize : 0;
    // The collector's own allocation (a smaller copy of the string table)
    // may pass the limit: refused, it would raise where no script runs.
    const bool overLimit = limits->m_MemoryUsed - kept + newSize > limits->m_MemoryLimit;
    if (newSize > kept && overLimit && limits->m_CollectorDepth == 0) return nullptr;
    void* grown = limits->m_Realloc(limits->m_ReallocContext, block, kept, newSize);
    if (grown) limits->m_MemoryUsed = limits->m_MemoryUsed - kept + newSize;
    return grown;
}

ScriptLimits::RunInfo ScriptLimits::GetCurrentRun() const noexcept
{
    if (m_Depth > 0) return {m_OwnSerial, m_OwnStart};
    if (t_Run.m_Depth > 0) return {t_Run.m_Serial, t_Run.m_Start};
    return {kOutsideRun | t_Run.m_Ended, {}};
}

void ScriptLimits::Charge(lua_State* state, std::uint64_t instructions)
{
    const RunInfo run = GetCurrentRun();
    if (run.m_Serial != m_ChargedSerial) {
        m_ChargedSerial = run.m_Serial;
        m_Used = 0;
        m_Spent = Spent::kNone;
    }
    const bool outside = (run.m_Serial & kOutsideRun) != 0;
    if (outside && !m_FlgLoggedOutsideRun) {
        // Native code called Lua without opening a run: the instructions
        // still count (until a run ends on the thread), the wall clock does
        // not.
        m_FlgLoggedOutsideRun = true;
        lua_Debug where{};
        const bool known = lua_getstack(state, 0, &where) && lua_getinfo(state, "Sl", &where);
        halde::DebugLogPrintf("> ScriptLimits: a script ran outside any script run (%s:%d)\n",
                              known ? where.short_src : "?", known ? where.currentline : 0);
    }
    m_Used += instructions;
    if (m_Spent == Spent::kNone) {
        if (m_Used > kInstructionBudget) {
            m_Spent = Spent::kInstructions;
        } else if (!outside && ScriptLimits::Now() - run.m_Start > kWallClockBound) {
            m_Spent = Spent::kWallClock;
        }
        if (m_Spent != Spent::kNone && m_OnSpent) m_OnSpent(GetSpentMessage());
    }
    if (m_Spent == Spent::kNone) return;
    // From now on every instruction of this thread raises again, so that the
    // error leaves each pcall as soon as the script gets control back.
    lua_sethook(state, &CountHook, LUA_MASKCOUNT, 1);
    luaL_error(state, "%s", GetSpentMessage());
}

const char* ScriptLimits::GetSpentMessage() const noexcept
{
    return m_Spent == Spent::kInstructions ? kBudgetMessage : kWallClockMessage;
}

void ScriptLimits::CountHook(lua_State* state, lua_Debug*)
{
    ScriptLimits* limits = Find(state);
    if (!limits) return;
    const int interval = lua_gethookcount(state);
    limits->Charge(state, static_cast<std::uint64_t>(interval));
    // A thread that raised at every instruction in a spent run goes back to
    // the usual interval in the next one.
    if (interval != kHookInterval) lua_sethook(state, &CountHook, LUA_MASKCOUNT, kHookInterval);
}

ScriptRun::ScriptRun() noexcept : m_FlgThreadRun(true)
{
    if (t_Run.m_Depth++ == 0) {
        t_Run.m_Serial = g_NextSerial.fetch_add(1, std::memory_order_relaxed);
        t_Run.m_Start = ScriptLimits::Now();
    }
}

ScriptRun::ScriptRun(lua_State* state) noexcept : m_Limits(ScriptLimits::Find(state))
{
    if (!m_Limits || m_Limits->m_Depth++ > 0) return;
    if (t_Run.m_Depth > 0 && m_Limits->m_ChargedSerial == t_Run.m_Serial) {
        // The state has run in the thread's open run and may be running
        // below this call: a nested call must not give it a fresh budget.
        m_Limits->m_OwnSerial = t_Run.m_Serial;
        m_Limits->m_OwnStart = t_Run.m_Start;
        return;
    }
    m_Limits->m_OwnSerial = g_NextSerial.fetch_add(1, std::memory_order_relaxed);
    m_Limits->m_OwnStart = ScriptLimits::Now();
}

ScriptRun::ScriptRun(lua_State* state, SharedBudget& budget) noexcept : ScriptRun(state)
{
    if (!m_Limits || m_Limits->m_Depth > 1) return;
    // Part of the thread's open run, where the state has already run.
    if (t_Run.m_Depth > 0 && m_Limits->m_OwnSerial == t_Run.m_Serial) return;
    m_Budget = &budget;
    m_Limits->m_OwnStart -= budget.m_Elapsed;
    m_Limits->m_ChargedSerial = m_Limits->m_OwnSerial;
    m_Limits->m_Used = budget.m_Used;
    m_Limits->m_Spent = ScriptLimits::Spent::kNone;
}

ScriptRun::~ScriptRun()
{
    if (m_FlgThreadRun && --t_Run.m_Depth == 0) ++t_Run.m_Ended;
    if (m_Budget) {
        if (m_Limits->m_ChargedSerial == m_Limits->m_OwnSerial) m_Budget->m_Used = m_Limits->m_Used;
        m_Budget->m_Elapsed = ScriptLimits::Now() - m_Limits->m_OwnStart;
    }
    if (m_Limits && --m_Limits->m_Depth == 0) ++t_Run.m_Ended;
}

} // namespace middleware::lua
