/*
 * Gives the native functions of the scripts' Online table their shared ground: which device, match
 * layer and library state they act on, and how they hand values back to Lua. Device() chooses
 * between the override pointer and the program's own device at each call, and LibraryState() goes
 * through it, so an override redirects both. The push helpers leave one value on the Lua stack and
 * return 1, which a native function can return directly or add up.
 */
#include "app/scriptlib/OnlineLibraryConventions.h"

#include "app/online/transport/OskDevice.h"
#include "app/onlinebase/OnlineClock.h"
#include "app/onlinebase/OnlineMatching.h"
#include "app/save/CoinIndicator.h"

namespace application {

namespace {

OnlineDevice* g_DeviceOverride = nullptr;

} // namespace

ScopedOnlineLibraryDevice::ScopedOnlineLibraryDevice(OnlineDevice& device) noexcept : m_Previous(g_DeviceOverride)
{
    // Only the address is kept, so the device must outlive this scope.
    g_DeviceOverride = &device;
}

// Nested scopes have to end in reverse order, or an older pointer comes back too early.
ScopedOnlineLibraryDevice::~ScopedOnlineLibraryDevice() { g_DeviceOverride = m_Previous; }

namespace online_library_detail {

OnlineDevice& Device()
{
    if (g_DeviceOverride != nullptr) return *g_DeviceOverride;
    return OskDevice::GetInstance();
}

OnlineMatching& Matching() { return GetOnlineMatching(); }

OnlineLuaLibraryState& LibraryState() { return Device().GetLuaLibraryState(); }

int GetPrimaryUserId() { return CoinIndicator::GetInstance().GetPrimaryUserId(); }

std::uint64_t GetElapsedSeconds() noexcept
{
    return static_cast<std::uint64_t>(OnlineClock::GetElapsedSeconds());
}

// The stamps are 32 bits wide: the count wraps after 49 days, as the
// scripts' comparisons of them expect.
std::uint32_t GetElapsedMilliseconds() noexcept
{
    return static_cast<std::uint32_t>(OnlineClock::GetElapsedMilliseconds());
}

int PushInteger(LuaStack& stack, std::int64_t value)
{
    lua_pushnumber(stack.GetState(), static_cast<lua_Number>(value));
    return 1;
}

int PushText(LuaStack& stack, std::string_view text)
{
    // The length is passed along, so the text needs no terminating zero and may contain zero
    // bytes.
    lua_pushlstring(stack.GetState(), text.data(), text.size());
    return 1;
}

int PushTextOrNil(LuaStack& stack, const char* text)
{
    if (text == nullptr) {
        lua_pushnil(stack.GetState());
    } else {
        lua_pushstring(stack.GetState(), text);
    }
    return 1;
}

int ReturnTop(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    if (lua_gettop(state) > 0) {
        // Called with (4, 7), the script gets 7; a last argument of nil or false comes back as nil
        // or false.
        lua_pushvalue(state, -1);
        return 1;
    }
    // Level 0 is this very call; "f" pushes the function that runs it.
    lua_Debug record{};
    if (lua_getstack(state, 0, &record) != 0 && lua_getinfo(state, "f", &record) != 0) return 1;
    // Reached only when Lua gives no record of the running call; true keeps the result a true
    // value.
    lua_pushboolean(state, 1);
    return 1;
}

} // namespace online_library_detail

} // namespace application
