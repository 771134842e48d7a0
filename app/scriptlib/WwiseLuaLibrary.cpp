/*
 * Registers the Lua library "Wwise", which passes sound requests from scripts to the sound engine.
 * Switches and events act on the system sound object of GameScripter, while states and RTPC values
 * go through the WwiseIntegrator singleton without naming an object. No function here returns a
 * value to Lua.
 */
#include "app/save/OwnerSettingApply.h"
#include "app/script/GameScripter.h"
#include "app/scriptlib/HostLuaLibraries.h"
#include "app/script/LuaArguments.h"
#include "app/script/LuaLibraryRegistration.h"
#include "app/sound/WwiseGameObject.h"
#include "app/sound/WwiseIntegrator.h"

namespace application {

namespace {

int Switch(LuaStack& stack)
{
    const char* group = LuaArguments::String(stack, 1);
    const char* state = LuaArguments::String(stack, 2);
    // Without a system sound object the request is dropped silently, as in PostEvent.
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

// value * 0.43, where any nonzero result below 1 is sent as 1: the mapping
// of the owner settings' volumes.
int SetRTPC(LuaStack& stack)
{
    const char* name = LuaArguments::String(stack, 1);
    // By the mapping above, 100 is sent as 43, 2 gives 0.86 and is sent as 1, and 0 stays 0.
    WwiseIntegrator::GetInstance().SetRTPCValue(name, ScaleVolumeParameter(LuaArguments::LenientFiniteFloat(stack, 2)));
    return 0;
}

int ResetRTPC(LuaStack& stack)
{
    WwiseIntegrator& integrator = WwiseIntegrator::GetInstance();
    // Numbers pass this test too, since Lua converts them to strings; with other values nothing is
    // reset.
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
