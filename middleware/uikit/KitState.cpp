/*
 * Keeps one process-wide Lua state, built on first use, and steers work to the first thread that
 * was bound. Work from that thread runs at once; other work queues under m_Mutex until
 * RunPendingReleases drains it. The mutex covers the binding and the queue, not the Lua state, so
 * GetLua belongs on the game thread.
 */
#include "middleware/uikit/KitState.h"

#include "middleware/uikit/Clip.h"

namespace middleware::uikit {

KitState& KitState::GetInstance()
{
    // Never destroyed: definitions held by other process-wide objects may be
    // released during exit, after a static here would be gone.
    static KitState* const instance = new KitState;
    return *instance;
}

void KitState::BindGameThread()
{
    std::lock_guard lock(m_Mutex);
    if (m_FlgGameThreadBound) return;
    m_GameThread = std::this_thread::get_id();
    m_FlgGameThreadBound = true;
}

bool KitState::IsGameThread() const noexcept
{
    std::lock_guard lock(m_Mutex);
    return m_FlgGameThreadBound && m_GameThread == std::this_thread::get_id();
}

lua_State* KitState::GetLua()
{
    if (!m_Lua) {
        m_Lua = std::make_unique<kit_detail::KitLuaState>(kMaxMemory);
        m_Lua->SetAccountLimits(kMaxMemoryPerView, kKitReserve);
        kit_detail::OpenSafeLibraries(m_Lua->Get());
        clip_detail::RegisterClipType(m_Lua->Get());
    }
    return m_Lua->Get();
}

void KitState::ReleaseRef(int ref)
{
    RunOnGameThread([this, ref] {
        if (m_Lua) luaL_unref(m_Lua->Get(), LUA_REGISTRYINDEX, ref);
    });
}

void KitState::RunOnGameThread(std::function<void()> f)
{
    if (IsGameThread()) {
        f();
        return;
    }
    // IsGameThread has let go of m_Mutex by now, as a std::mutex cannot be locked twice by one
    // thread. Until a thread is bound, all work lands here.
    std::lock_guard lock(m_Mutex);
    m_Pending.push_back(std::move(f));
}

void KitState::RunPendingReleases()
{
    std::vector<std::function<void()>> pending;
    {
        std::lock_guard lock(m_Mutex);
        // Swapping lets the work run unlocked, since a function may call RunOnGameThread, which
        // locks again.
        pending.swap(m_Pending);
    }
    for (auto& f : pending) f();
}

std::uint32_t KitState::NextRandom()
{
    if (m_RandomSource) return m_RandomSource->NextRandom();
    // xorshift32
    m_OwnRandom ^= m_OwnRandom << 13;
    m_OwnRandom ^= m_OwnRandom >> 17;
    m_OwnRandom ^= m_OwnRandom << 5;
    return m_OwnRandom;
}

} // namespace middleware::uikit
