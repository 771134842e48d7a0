// The notification, text and control-data members of the movies' library
// `game`.

#include <array>
#include <optional>
#include <string>

#include "app/script/GameScripter.h"
#include "app/scriptlib/GfxNodeGameLibrary.h"
#include "app/ui/GFX_dispatcherHook.h"
#include "app/ui/GfxNode.h"
#include "app/ui/Translator.h"

namespace application::gfx_game_detail {

namespace {

constexpr int kColorCount = 4;

int NotifyEvent(LuaStack& stack)
{
    const char* name = ReadText(stack.GetState(), 1);
    if (name) GFX_dispatcherHook::Broadcast(name, nullptr, 0);
    return 0;
}

int CongratulationsCallFadeOut(LuaStack&)
{
    GFX_dispatcherHook::Broadcast("eventCongratulationsFadeOut", nullptr, 0);
    return 0;
}

int ChangeBgColor(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    std::array<GFxValue, kColorCount> values;
    for (int i = 0; i < kColorCount; ++i) values[i] = GFxValue(static_cast<double>(ReadInt(state, i + 1)));
    GFX_dispatcherHook::Broadcast("ChangeBgColor", values.data(), kColorCount);
    return 0;
}

// The translation runs protected in the main state, not in this node's.
int TranslateMessage(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    const char* id = ReadText(state, 1);
    const std::optional<std::string> text = id ? Translator::GetInstance().ConvertMessageID(id) : std::nullopt;
    if (!text) {
        lua_pushnil(state);
        return 1;
    }
    lua_pushlstring(state, text->data(), text->size());
    return 1;
}

int GetMissionText(LuaStack& stack)
{
    const std::string text = GameScripter::GetAIGameMissionUIText();
    lua_pushlstring(stack.GetState(), text.data(), text.size());
    return 1;
}

// Stores a boolean, number or string under the name in the calling node's
// "control" table; a node that is gone stores nothing.
int SetControlData(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    luaL_checkstring(state, 1);
    const int type = lua_type(state, 2);
    if (type != LUA_TBOOLEAN && type != LUA_TNUMBER && type != LUA_TSTRING) {
        lua_pushstring(state, "SetControlData() not supported type");
        lua_error(state);
    }
    GfxNode* node = GfxNode::FromLuaState(state);
    if (node) node->SetControlData(state, 1, 2);
    return 0;
}

} // namespace

void AppendMessageMembers(LuaLibraryEntries& entries)
{
    entries.insert(entries.end(), {
        {"NotifyEvent", &NotifyEvent},
        {"CongratulationsCallFadeOut", &CongratulationsCallFadeOut},
        {"ChangeBgColor", &ChangeBgColor},
        {"TranslateMessage", &TranslateMessage},
        {"GetMissionText", &GetMissionText},
        {"SetControlData", &SetControlData},
    });
}

} // namespace application::gfx_game_detail
