#include <array>
#include <cstring>
#include <vector>

#include "app/ai/AIFactory.h"
#include "app/anim/AnimDelegateBase.h"
#include "app/anim/AnimObjSlowTickCounter.h"
#include "app/battle/BattleCamera.h"
#include "app/battle/common/GamePause.h"
#include "app/battle/common/NamedEvent.h"
#include "app/battle/common/PlayerClut.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/core/Renderer.h"
#include "app/io/IOJobQueue.h"
#include "app/save/DisplayModeSize.h"
#include "app/save/OwnerSetting.h"
#include "app/save/OwnerSettingMap.h"
#include "app/script/GameScripter.h"
#include "app/script/LuaArguments.h"
#include "app/script/LuaNumber.h"
#include "app/scriptlib/TarnFamilies.h"
#include "app/sound/PendingLoads.h"
#include "app/ui/GFX_dispatcherHook.h"
#include "app/ui/GFxLoader.h"
#include "app/ui/GFxValue.h"
#include "halde/HdDevice.h"
#include "halde/platform/DeviceBase.h"

namespace application {

namespace {

// The arguments of the last UI event, kept between calls. Never empty, so
// that its storage always exists.
std::vector<GFxValue>& UiEventArguments()
{
    static std::vector<GFxValue> arguments(1);
    return arguments;
}

// name, values...: the values become UI-kit values (booleans, numbers as the
// `float` a script meant, strings; null for everything else) and the event
// goes to every UI event receiver. String values point into Lua's own
// strings, which stay on the stack during the broadcast: receivers copy what
// they keep.
int UIEvent(LuaStack& stack)
{
    lua_State* L = stack.GetState();
    const char* name = LuaArguments::String(stack, 1);
    const int count = lua_gettop(L) - 1;
    std::vector<GFxValue>& values = UiEventArguments();
    values.assign(static_cast<std::size_t>(count < 1 ? 1 : count), GFxValue(nullptr));
    for (int k = 2; k <= count + 1; ++k) {
        GFxValue& value = values[static_cast<std::size_t>(k - 2)];
        switch (lua_type(L, k)) {
        case LUA_TBOOLEAN:
            value = GFxValue(lua_toboolean(L, k) != 0);
            break;
        case LUA_TNUMBER:
            value = GFxValue(static_cast<double>(LuaNumberToFloat(lua_tonumber(L, k))));
            break;
        case LUA_TSTRING:
            value = GFxValue(lua_tostring(L, k));
            break;
        default:
            value = GFxValue(nullptr);
            break;
        }
    }
    GFX_dispatcherHook::Broadcast(name, values.data(), static_cast<std::uint32_t>(count < 0 ? 0 : count));
    return 0;
}

void ResetSlowMotion()
{
    auto& counter = AnimObj::AllInstanceSlowTickCounter::GetInstance();
    counter.m_RemainingFrames = 0;
    counter.m_Step = AnimObj::AllInstanceSlowTickCounter::kHalfSpeedStep;
}

int GamePauseCancel(LuaStack&)
{
    GamePause::GetInstance().Cancel();
    ResetSlowMotion();
    return 0;
}

int GamePauseIsReplyFrame(LuaStack& stack)
{
    lua_pushboolean(stack.GetState(), GamePause::GetInstance().IsPaused());
    return 1;
}

// lock: holds the battle scene while menus run; a weak pause under way
// gives way to it. The UI hears "NodeEventScenePause" with the lock.
int SceneAdvanceLock(LuaStack& stack)
{
    LuaArguments::SetCount(stack, 1);
    GamePause::GetInstance().SetSceneAdvanceLock(LuaArguments::Flag(stack, 1));
    return 0;
}

// The UI kit's loader makes no movie yet, so it has no loads of its own to
// cancel.
int LoadCancel(LuaStack&)
{
    IOJobQueue::GetInstance().CancelAll();
    GetGFxLoader().CancelLoading();
    return 0;
}

int LoadIsPending(LuaStack& stack)
{
    lua_pushboolean(stack.GetState(), IsAnyLoadPending());
    return 1;
}

int CameraZeroReset(LuaStack&)
{
    BattleCamera::GetInstance().Reset(0.0f, 0.0f, 0.0f);
    return 0;
}

int CameraReset(LuaStack& stack)
{
    LuaArguments::SetCount(stack, 1);
    BattleCamera::GetInstance().Reset(static_cast<float>(LuaArguments::OptInteger(stack, 1, 0)), 0.0f, 0.0f);
    return 0;
}

// The fighter event numbers: jump, mode activation, forward; -1 unresolved.
std::array<std::int32_t, 3>& FighterEvents()
{
    static std::array<std::int32_t, 3> events{-1, -1, -1};
    return events;
}

// Resolved from the named-event table while any is still unresolved: a call
// before the table loaded must not leave them -1 for good.
void ResolveFighterEvents()
{
    std::array<std::int32_t, 3>& events = FighterEvents();
    if (events[0] != -1 && events[1] != -1 && events[2] != -1) return;
    const NamedEvent& table = NamedEvent::GetInstance();
    if (!table.IsLoaded()) return;
    events = {table.GetEventId(u"垂直Ｊ"), table.GetEventId(u"モード発動"), table.GetEventId(u"前進")};
}

// side, name: posts a named event to that side's fighter. Forward is refused
// to fighters of category 2, and mode activation while the fighter's HD
// mode is active (never, until the player controllers exist).
int PostFighterEvent(LuaStack& stack)
{
    static const char* const kNames[] = {"", "JUMP", "START_HD_MODE", "FORWARD", nullptr};
    ResolveFighterEvents();
    LuaArguments::SetCount(stack, 2);
    const std::int32_t side = LuaArguments::OptInteger(stack, 1, 0) & 1;
    const int index = LuaArguments::Option(stack, 2, "", kNames);
    if (index == 0) return 0;
    const std::array<std::int32_t, 3>& events = FighterEvents();
    const std::int32_t event = events[static_cast<std::size_t>(index - 1)];
    AnimDelegateBase* fighter = PlayerPort::GetInstance().GetBodyDelegate(side);
    if (!fighter) return 0;
    if (fighter->GetCategory() == 2 && event == events[2]) return 0;
    fighter->PostEvent(event);
    return 0;
}

int ClearCustomizeMaskPalette(LuaStack&)
{
    PlayerClut::GetInstance().ClearCustomizeMaskPalettes();
    return 0;
}

int SetCustomizeMaskPalette(LuaStack& stack)
{
    LuaArguments::SetCount(stack, 3);
    PlayerClut::GetInstance().SetCustomizeMaskPalette(LuaArguments::LenientInteger(stack, 1),
                                                      LuaArguments::LenientInteger(stack, 2),
                                                      LuaArguments::LenientInteger(stack, 3));
    return 0;
}

// name: whether the training menu's selection (option "SELECT") is the one
// named; names compare exactly, and an unknown one gives false.
int IsTrainingSelectAction(LuaStack& stack)
{
    LuaArguments::SetCount(stack, 1);
    const char* name = LuaArguments::String(stack, 1);
    static constexpr const char* kModes[] = {"COMMAND_LIST", "FORWARD", "JUMP", "RESTART"};
    bool selected = false;
    for (int mode = 0; mode < static_cast<int>(std::size(kModes)); ++mode) {
        if (std::strcmp(name, kModes[mode]) == 0) selected = AIFactory::GetInstance().m_TrainingSelectMode == mode;
    }
    lua_pushboolean(stack.GetState(), selected);
    return 1;
}

int GetVersion(LuaStack& stack)
{
    const std::string version = GameScripter::GetGameVersion();
    lua_pushlstring(stack.GetState(), version.data(), version.size());
    return 1;
}

int IsNoRecoverError(LuaStack& stack)
{
    lua_pushboolean(stack.GetState(), GameScripter::IsNoRecoverError());
    return 1;
}

// The game thread leaves its loop and the program shuts down in order.
int ExitGame(LuaStack&)
{
    Renderer::GetInstance().RequestStop();
    return 0;
}

halde::platform::DeviceBase* DeviceImpl()
{
    halde::HdDevice* device = Renderer::GetInstance().GetDevice();
    return device ? device->GetImpl() : nullptr;
}

// mode: 0 framed window, 1 borderless over the screen, 2 exclusive full
// screen. The main thread's device watch carries the switch out; the mode
// is saved with the owner settings, so the next start uses it.
int FlipDisplayMode(LuaStack& stack)
{
    const std::int32_t mode = LuaArguments::LenientInteger(stack, 1);
    if (halde::platform::DeviceBase* device = DeviceImpl()) device->RequestDisplayMode(mode);
    if (mode >= 0 && static_cast<std::uint32_t>(mode) <= OwnerSetting::kMaxDisplayMode) {
        OwnerSetting::GetInstance().SetDisplayMode(static_cast<std::uint32_t>(mode));
        OwnerSettingMap::GetInstance().Save();
    }
    return 0;
}

// index: a display size 1 to 11; any other asks for -1 by -1.
int ChangeResolution(LuaStack& stack)
{
    const std::int32_t index = LuaArguments::LenientInteger(stack, 1);
    int width = -1;
    int height = -1;
    GetDisplayModeSize(index, width, height);
    if (halde::platform::DeviceBase* device = DeviceImpl()) device->RequestWindowSize(width, height);
    if (index >= 1 && index <= OwnerSetting::kMaxResolution) {
        OwnerSetting::GetInstance().SetResolution(index);
        OwnerSettingMap::GetInstance().Save();
    }
    return 0;
}

int SetNowMemory(LuaStack& stack)
{
    LuaArguments::SetCount(stack, 1);
    return 0;
}

} // namespace

void AppendTarnFlowFunctions(LuaLibraryEntries& entries)
{
    entries.insert(entries.end(), {
                                      {"UIEvent", &UIEvent},
                                      {"GamePauseCancel", &GamePauseCancel},
                                      {"GamePauseIsReplyFrame", &GamePauseIsReplyFrame},
                                      {"SceneAdvanceLock", &SceneAdvanceLock},
                                      {"LoadCancel", &LoadCancel},
                                      {"LoadIsPending", &LoadIsPending},
                                      {"CameraZeroReset", &CameraZeroReset},
                                      {"CameraReset", &CameraReset},
                                      {"PostFighterEvent", &PostFighterEvent},
                                      {"ClearCustomizeMaskPalette", &ClearCustomizeMaskPalette},
                                      {"SetCustomizeMaskPalette", &SetCustomizeMaskPalette},
                                      {"IsTrainingSelectAction", &IsTrainingSelectAction},
                                      {"GetVersion", &GetVersion},
                                      {"IsNoRecoverError", &IsNoRecoverError},
                                      {"ExitGame", &ExitGame},
                                      {"FlipDisplayMode", &FlipDisplayMode},
                                      {"ChangeResolution", &ChangeResolution},
                                      {"SetNowMemory", &SetNowMemory},
                                  });
}

} // namespace application
