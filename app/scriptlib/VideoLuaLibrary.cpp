/*
 * Registers the Lua library "Video", through which scripts name a video and control and poll the
 * factory's current player. SetName goes to the factory, while the playback functions fetch the
 * player afresh on each call, so no player is kept between calls. Play and Pause are dropped until
 * the player is ready, so a script polls IsReady before Play.
 */
#include "app/scriptlib/HostLuaLibraries.h"
#include "app/script/LuaLibraryRegistration.h"
#include "app/video/VideoPlayerFactory.h"

namespace application {

namespace {

// Each call holds the current player for its own duration; a player that
// is gone counts as none.
halde::HdRefCountablePtr<VideoPlayer> CurrentPlayer() { return VideoPlayerFactory::GetInstance().GetCurrentPlayer(); }

int SetName(LuaStack& stack)
{
    lua_State* L = stack.GetState();
    // lua_isstring also accepts numbers, which lua_tostring converts; other values would yield
    // null and so become an empty name.
    VideoPlayerFactory::GetInstance().SetName(lua_isstring(L, 1) ? lua_tostring(L, 1) : "");
    return 0;
}

int Play(LuaStack&)
{
    if (halde::HdRefCountablePtr<VideoPlayer> player = CurrentPlayer(); player && player->IsReady()) player->Play();
    return 0;
}

int Pause(LuaStack&)
{
    if (halde::HdRefCountablePtr<VideoPlayer> player = CurrentPlayer(); player && player->IsReady()) player->Pause();
    return 0;
}

int IsEnd(LuaStack& stack)
{
    const halde::HdRefCountablePtr<VideoPlayer> player = CurrentPlayer();
    // No player counts as ended, so a script waiting for the end is not left waiting.
    lua_pushboolean(stack.GetState(), !player || player->IsEnd());
    return 1;
}

int IsReady(LuaStack& stack)
{
    const halde::HdRefCountablePtr<VideoPlayer> player = CurrentPlayer();
    lua_pushboolean(stack.GetState(),
                    VideoPlayerFactory::GetInstance().IsCurrentPlayerGood() && player && player->IsReady());
    return 1;
}

int IsGood(LuaStack& stack)
{
    lua_pushboolean(stack.GetState(), VideoPlayerFactory::GetInstance().IsCurrentPlayerGood());
    return 1;
}

int Mute(LuaStack&)
{
    // Has no readiness test, unlike Play and Pause, so the volume also reaches a player still
    // preparing.
    if (halde::HdRefCountablePtr<VideoPlayer> player = CurrentPlayer()) player->SetVolume(0.0f);
    return 0;
}

} // namespace

void RegisterVideoLibrary(LuaState& state)
{
    RegisterLuaLibrary(state, "Video",
                       {
                           {"SetName", &SetName},
                           {"Play", &Play},
                           {"Pause", &Pause},
                           {"IsEnd", &IsEnd},
                           {"IsReady", &IsReady},
                           {"IsGood", &IsGood},
                           {"Mute", &Mute},
                       });
}

} // namespace application
