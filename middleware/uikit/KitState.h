#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <lua5.1/lua.hpp>

#include "middleware/uikit/KitSandbox.h"
#include "middleware/uikit/RandomSource.h"

namespace middleware::uikit {

// The one Lua state in which every movie instance's scripts run, on the
// game thread only: the thread of the first CreateInstance. Other threads
// only hand it work to finish (references of released definitions), which
// the game thread's next CreateInstance or Advance does.
class KitState {
public:
    // A movie's memory is bounded: the state holds at most kMaxMemory, each
    // view's scripts at most kMaxMemoryPerView of it, and views together
    // leave kKitReserve for the kit's own work between their calls (handles,
    // paths, values handed in), so that no movie can starve another or the
    // kit. A handler's instructions and time are bounded by the script
    // limits of every state (KitLuaState).
    static constexpr std::size_t kMaxMemory = 256 * 1024 * 1024;
    static constexpr std::size_t kMaxMemoryPerView = 32 * 1024 * 1024;
    static constexpr std::size_t kKitReserve = 16 * 1024 * 1024;

    static KitState& GetInstance();

    // Makes the calling thread the game thread unless one is set.
    void BindGameThread();
    bool IsGameThread() const noexcept;

    // The state, made on first use (game thread).
    lua_State* GetLua();

    // A memory account of the state for a view.
    std::uint32_t NewAccount() { return GetLuaState().NewAccount(); }
    std::size_t GetAccountUse(std::uint32_t account) { return GetLuaState().GetAccountUse(account); }
    // Charges what the state makes meanwhile to an account.
    class AccountScope {
    public:
        AccountScope(KitState& kit, std::uint32_t account) : m_Lua(kit.GetLuaState()), m_Previous(m_Lua.SetAccount(account)) {}
        ~AccountScope() { m_Lua.SetAccount(m_Previous); }
        AccountScope(const AccountScope&) = delete;
        AccountScope& operator=(const AccountScope&) = delete;

    private:
        kit_detail::KitLuaState& m_Lua;
        std::uint32_t m_Previous;
    };

    // Releases a registry reference now on the game thread, later from any
    // other thread.
    void ReleaseRef(int ref);
    // Runs f on the game thread: now there, at the next drain elsewhere.
    void RunOnGameThread(std::function<void()> f);
    void RunPendingReleases();

    // Where math.random draws from; the kit's own fixed-seed generator until
    // the program installs one.
    void SetRandomSource(RandomSource* source) noexcept { m_RandomSource = source; }
    std::uint32_t NextRandom();

private:
    KitState() = default;
    kit_detail::KitLuaState& GetLuaState()
    {
        GetLua();
        return *m_Lua;
    }

    mutable std::mutex m_Mutex;
    std::thread::id m_GameThread;
    bool m_FlgGameThreadBound = false;
    std::vector<std::function<void()>> m_Pending;
    std::unique_ptr<kit_detail::KitLuaState> m_Lua;
    RandomSource* m_RandomSource = nullptr;
    std::uint32_t m_OwnRandom = 0x9E3779B9u;
};

} // namespace middleware::uikit
