/*
 * Lets scripts drive sound through the Wwise table. Switches and events go to the host's system
 * sound object and are dropped while there is none, whereas states and game parameters go to the
 * integrator and need no such object. None of the functions returns a value to the script.
 */
#include <algorithm>

#include "app/script/GameScripter.h"
#include "app/script/HostLuaLibraries.h"
#include "app/script/LuaArguments.h"
#include "app/script/LuaLibraryRegistration.h"
#include "app/sound/WwiseGameObject.h"
#include "app/sound/WwiseIntegrator.h"

namespace application {

namespace {

// The volume scale of the game parameters that the scripts set.
constexpr float kRtpcScale = 0.43f;

int Switch(LuaStack& stack)
{
    const char* group = LuaArguments::String(stack, 1);
    const char* state = LuaArguments::String(stack, 2);
    if (const WwiseGameObject* object = GameScripter::GetSystemSoundObject()) object->SetSwitch(group, state);
    return 0;
}

int SetState(LuaStack& stack)
{
    const char* group = LuaArguments::String(stack, 1);
    const char* state = LuaArguments::String(stack, 2);
    WwiseIntegrator::GetInstance().SetState(group, state);
    return 0;
}

int PostEvent(LuaStack& stack)
{
    const char* name = LuaArguments::String(stack, 1);
    if (const WwiseGameObject* object = GameScripter::GetSystemSoundObject()) object->PostEvent(name);
    return 0;
}

// value * 0.43, where any nonzero result below 1 is sent as 1.
int SetRTPC(LuaStack& stack)
{
    const char* name = LuaArguments::String(stack, 1);
    const float scaled = LuaArguments::LenientNumber(stack, 2) * kRtpcScale;
    // An argument of 100 is sent as 43, while 2 scales to 0.86 and is raised to 1. Negative values
    // also end at 1; a scaled value of exactly 0 is the one way to send 0.
    const float sent = scaled == 0.0f ? 0.0f : std::max(1.0f, scaled);
    WwiseIntegrator::GetInstance().SetRTPCValue(name, sent);
    return 0;
}

int ResetRTPC(LuaStack& stack)
{
    WwiseIntegrator& integrator = WwiseIntegrator::GetInstance();
    // lua_isstring also accepts numbers, which lua_tostring converts to text in place; a nil or
    // missing name resets nothing.
    if (lua_isstring(stack.GetState(), 1)) integrator.ResetRTPCValue(lua_tostring(stack.GetState(), 1));
    return 0;
}

} // namespace

void RegisterWwiseLibrary(LuaState& state)
{
    RegisterLuaLibrary(state, "Wwise",
                       {
                           {"Switch", &Switch},
                           {"SetState", &SetState},
                           {"PostEvent", &PostEvent},
                           {"SetRTPC", &SetRTPC},
                           {"ResetRTPC", &ResetRTPC},
                       });
}

} // namespace application
