// The sound members of the movies' library `game`, and the sound-bank
// handle they hand to movie scripts.

#include <new>
#include <string_view>

#include "app/script/GameScripter.h"
#include "app/script/LuaTypedUserdata.h"
#include "app/scriptlib/GfxNodeGameLibrary.h"
#include "app/scriptlib/TarnLibrary.h"
#include "app/sound/WwiseBank.h"
#include "app/sound/WwiseGameObject.h"
#include "app/sound/WwiseIntegrator.h"
#include "halde/HdDebuggerLog.h"

namespace application::gfx_game_detail {

namespace {

// A handle holds one reference to a bank, or none once disposed. Its
// metatable is the typed one of the node's state, kept in the registry.
using BankRef = halde::HdRefCountablePtr<WwiseBank>;
constexpr const char* kBankHandleType = "GfxNode.SoundBank";

int FinalizeBankHandle(lua_State* state)
{
    static_cast<BankRef*>(lua_touserdata(state, 1))->~BankRef();
    return 0;
}

BankRef* TestBankHandle(lua_State* state, int index)
{
    return static_cast<BankRef*>(LuaTypedUserdata::TestFullUserdata(state, index, LUA_REGISTRYINDEX, kBankHandleType));
}

// The name becomes a path under "sound/": nothing may leave that folder.
bool IsSafeBankName(std::string_view name)
{
    return name.find("..") == std::string_view::npos && name.find('\\') == std::string_view::npos &&
           (name.empty() || name.front() != '/');
}

// The text of the last argument given, null when there is none or it is no
// string.
const char* ReadLastText(lua_State* state)
{
    const int top = lua_gettop(state);
    return top > 0 ? ReadText(state, top) : nullptr;
}

int SoundPostEvent(LuaStack& stack)
{
    const char* name = ReadLastText(stack.GetState());
    WwiseGameObject* sounds = GameScripter::GetSystemSoundObject();
    if (name && sounds) sounds->PostEvent(name);
    return 0;
}

int PlayBGM(LuaStack& stack)
{
    const char* name = ReadLastText(stack.GetState());
    if (name) PlayBgm(name);
    return 0;
}

void DisposeAt(lua_State* state, int index)
{
    BankRef* handle = TestBankHandle(state, index);
    if (handle) handle->Reset();
}

int CreateSoundBank(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    lua_settop(state, 2);
    DisposeAt(state, 2);
    void* block = LuaTypedUserdata::NewUserdata(state, LUA_REGISTRYINDEX, kBankHandleType, sizeof(BankRef),
                                                &FinalizeBankHandle);
    auto* handle = new (block) BankRef();
    const char* name = lua_isnil(state, 1) ? "" : luaL_checkstring(state, 1);
    if (!IsSafeBankName(name)) {
        halde::DebugLogPrintf("> game.CreateSoundBank: refused bank name %s\n", name);
        return 1;
    }
    *handle = WwiseIntegrator::GetInstance().LoadBank(name);
    return 1;
}

int CompleteSoundBank(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    const BankRef* handle = TestBankHandle(state, 1);
    return PushBoolean(state, handle && *handle && (*handle)->GetState() == WwiseBank::kStateLoaded);
}

int DisposeSoundBank(LuaStack& stack)
{
    DisposeAt(stack.GetState(), 1);
    return 0;
}

} // namespace

void AppendSoundMembers(LuaLibraryEntries& entries)
{
    entries.insert(entries.end(), {
        {"SoundPostEvent", &SoundPostEvent},
        {"PlayBGM", &PlayBGM},
        {"CreateSoundBank", &CreateSoundBank},
        {"CompleteSoundBank", &CompleteSoundBank},
        {"DisposeSoundBank", &DisposeSoundBank},
    });
}

} // namespace application::gfx_game_detail
