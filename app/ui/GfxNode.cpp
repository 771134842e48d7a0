/*
 * Turns a Lua declaration table into a scene node that owns a movie view, a private Lua state and
 * a drawable. CreateFromLua validates the table, Load starts the file load, and Setup builds the
 * view, runs the script, attaches the ExternalInterface handler and joins the event list, in that
 * order. After that SubmitDraws advances and queues the movie, OnEvent changes its rate or calls
 * into it, and Draw shows it through a weak proxy. Data goes back to the declaring configuration
 * through SetControlData, which copies plain values between the two Lua states.
 */
#include "app/ui/GfxNode.h"

#include <string_view>

#include "app/io/FileContentsRegistry.h"
#include "app/io/FilePollableSet.h"
#include "app/onlinebase/OnlineMatching.h"
#include "app/scene/DrawMethodFactory.h"
#include "app/scene/DrawOrderTable.h"
#include "app/scene/NamedRTFactory.h"
#include "app/scene/SceneManager.h"
#include "app/scene/SceneNodeRegistry.h"
#include "app/script/LuaLibraryRegistration.h"
#include "app/script/LuaMathRandom.h"
#include "app/script/LuaNumber.h"
#include "app/script/LuaProtectedCall.h"
#include "app/script/LuaTypedUserdata.h"
#include "app/ui/ExternalInterfaceHandler.h"
#include "app/ui/GFx_MovieData.h"
#include "app/ui/GfxNodeGameMembers.h"
#include "app/ui/KitRandom.h"
#include "halde/HdDebuggerLog.h"
#include "middleware/uikit/KitState.h"

namespace application {

namespace {

constexpr const char* kScriptFolder = "ui/";
constexpr float kFrameSeconds = 1.0f / 60.0f;
constexpr unsigned kCatchUpFrames = 2;

// Head of the ring that links the live nodes, built on first use. Its destructor takes it out of
// the ring, so nodes that outlive it at exit do not keep links to a dead head.
GfxNodeLink& MovieNodeList() noexcept
{
    static struct Head : GfxNodeLink {
        ~Head() { Unlink(); }
    } head;
    return head;
}

int AnswerOne(LuaStack& stack)
{
    lua_pushnumber(stack.GetState(), 1);
    return 1;
}

// The __index handler of `game`: an unknown member reads as a function, not nil, so a script's
// game.Unknown(5) runs AnswerOne, which ignores the 5 and returns 1.
int IndexMissingGameMember(LuaStack& stack)
{
    stack.PushNativeFunction(&AnswerOne);
    return 1;
}

// Movie scripts run only in drawn frames, which differ between peers: they
// draw KitRandom and never reseed the battle's generators.
int KitMathRandom(LuaStack& stack) { return LuaMathRandomFrom(stack.GetState(), KitRandom); }

// Absent and refused are kept apart because "dst" may be left out but may not be, say, a table,
// while "config" must be read.
enum class KeyRead { kAbsent, kRead, kRefused };

// A string key: a string or a number in its string form.
KeyRead ReadStringKey(lua_State* state, const char* key, std::string& value)
{
    lua_getfield(state, 1, key);
    KeyRead read = KeyRead::kRefused;
    switch (lua_type(state, -1)) {
    case LUA_TNIL: read = KeyRead::kAbsent; break;
    case LUA_TSTRING:
    case LUA_TNUMBER: {
        std::size_t length = 0;
        // On a number this converts the stack slot in place; that slot is a copy, so the
        // declaration table keeps its number. The text is copied before the pop, while the slot
        // still keeps it alive.
        const char* text = lua_tolstring(state, -1, &length);
        value.assign(text, length);
        read = KeyRead::kRead;
        break;
    }
    default: break;
    }
    lua_pop(state, 1);
    return read;
}

// A number, or a numeric string as its number; anything else is 0. Absent
// (nil) gives nothing.
bool ReadNumberKey(lua_State* state, const char* key, double& value)
{
    lua_getfield(state, 1, key);
    const bool present = !lua_isnil(state, -1);
    if (present) value = static_cast<double>(lua_tonumber(state, -1));
    lua_pop(state, 1);
    return present;
}

// The fallback stands in for nil alone: with fallback 1, left = "abc" is present, reads as 0.0 and
// does not become 1.
std::int32_t ReadIntegerKey(lua_State* state, const char* key, std::int32_t fallback)
{
    double value = 0.0;
    return ReadNumberKey(state, key, value) ? LuaNumberToInt32(value) : fallback;
}

// Lua truth, not a number test: 0 and "" count as true, nil and an absent key as false.
bool ReadFlagKey(lua_State* state, const char* key)
{
    lua_getfield(state, 1, key);
    const bool flag = lua_toboolean(state, -1) != 0;
    lua_pop(state, 1);
    return flag;
}

// The declaring state, or the scene configuration's main state when the
// declaration runs in a coroutine of it: the reference outlives the
// coroutine.
lua_State* ChooseControlState(lua_State* caller)
{
    // lua_pushthread answers 1 for a state's main thread, and pushes the thread either way, hence
    // the pop.
    const bool isMain = lua_pushthread(caller) == 1;
    lua_pop(caller, 1);
    if (isMain) return caller;
    LuaState* main = SceneManager::GetInstance().GetLuaState();
    return main ? main->GetState() : caller;
}

// A value that may cross into another state.
struct PlainValue {
    int m_Type = LUA_TNIL;
    bool m_Bool = false;
    double m_Number = 0.0;
    std::string m_Text;
};

// Copies the value out so that it no longer depends on the source state. Tables, functions,
// userdata and threads answer false, as they belong to the state that made them. Strings are taken
// by length and may hold zero bytes.
bool ReadPlainValue(lua_State* state, int index, PlainValue& value)
{
    value.m_Type = lua_type(state, index);
    switch (value.m_Type) {
    case LUA_TNIL: return true;
    case LUA_TBOOLEAN: value.m_Bool = lua_toboolean(state, index) != 0; return true;
    case LUA_TNUMBER: value.m_Number = static_cast<double>(lua_tonumber(state, index)); return true;
    case LUA_TSTRING: {
        std::size_t length = 0;
        const char* text = lua_tolstring(state, index, &length);
        value.m_Text.assign(text, length);
        return true;
    }
    default: return false;
    }
}

void PushPlainValue(lua_State* state, const PlainValue& value)
{
    switch (value.m_Type) {
    case LUA_TBOOLEAN: lua_pushboolean(state, value.m_Bool ? 1 : 0); break;
    case LUA_TNUMBER: lua_pushnumber(state, value.m_Number); break;
    case LUA_TSTRING: lua_pushlstring(state, value.m_Text.data(), value.m_Text.size()); break;
    default: lua_pushnil(state); break;
    }
}

} // namespace

// ---------------------------------------------------------------------------

GfxNode::GfxNode(Settings settings, lua_State* controlState)
    : GFX_dispatcherHook(kJoinLater), m_Settings(std::move(settings)), m_ControlState(ChooseControlState(controlState))
{
    MovieNodeList().InsertAfter(*this);
    // Pops the value and stores it in the registry, which a coroutine shares with its main state;
    // a reference taken through the caller can thus be used and freed through m_ControlState. A
    // nil "control" gives LUA_REFNIL, which is negative.
    m_ControlRef = luaL_ref(controlState, LUA_REGISTRYINDEX);
}

GfxNode::~GfxNode()
{
    // A tree torn down at shutdown, after the game thread has ended, goes
    // on the main thread, where the kit runs no script: the movie is not
    // asked there.
    if (m_MovieView && middleware::uikit::KitState::GetInstance().IsGameThread() &&
        m_MovieView->IsAvailable("_root.Dispose")) {
        // Comes before the node pointer is cleared below, so `game` members reached from Dispose
        // still find this node.
        m_MovieView->Invoke("_root.Dispose", nullptr, nullptr, 0);
    }
    // LUA_NOREF and LUA_REFNIL are both negative and own no registry slot.
    if (m_ControlRef >= 0) luaL_unref(m_ControlState, LUA_REGISTRYINDEX, m_ControlRef);
    // The state may outlive the node inside a view someone still holds: its
    // `game` members then find no node.
    if (m_LuaState) {
        lua_pushnil(m_LuaState->GetState());
        lua_setfield(m_LuaState->GetState(), LUA_REGISTRYINDEX, kNodePointerKey);
    }
    GfxNodeLink::Unlink();
}

std::unique_ptr<SceneNode> GfxNode::CreateFromLua(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    // Leaves exactly one value, so the key readers can address the table as index 1 whatever the
    // caller passed.
    lua_settop(state, 1);
    if (!lua_istable(state, 1)) luaL_error(state, kParameterError);
    Settings settings;
    if (ReadStringKey(state, "config", settings.m_Config) != KeyRead::kRead || settings.m_Config.empty()) {
        luaL_error(state, kParameterError);
    }
    settings.m_Left = ReadIntegerKey(state, "left", 1);
    settings.m_Top = ReadIntegerKey(state, "top", 1);
    if (ReadStringKey(state, "dst", settings.m_Dst) == KeyRead::kRefused) luaL_error(state, kParameterError);
    double bgAlpha = 0.0;
    if (ReadNumberKey(state, "bgalpha", bgAlpha)) settings.m_BgAlpha = LuaNumberToFloat(bgAlpha);
    settings.m_Priority = ReadIntegerKey(state, "priority", 0);
    settings.m_FlgPauseInvalid = ReadFlagKey(state, "pause_invalid");
    settings.m_FlgFirstForwarding = ReadFlagKey(state, "first_forwarding");
    settings.m_FlgGameSyncWait = ReadFlagKey(state, "game_sync_wait");
    // Stays on the stack top for the constructor, which pops it into its reference.
    lua_getfield(state, 1, "control");
    return std::make_unique<GfxNode>(std::move(settings), state);
}

void GfxNode::RegisterNodeType() { registerSceneNodeType(kTypeName, &GfxNode::CreateFromLua); }

void GfxNode::Load(FilePollableSet& loads)
{
    m_MovieLoad = FileContentsRegistry::GetInstance().Load<GFx_MovieData>(kScriptFolder + m_Settings.m_Config);
    loads.Add(m_MovieLoad);
}

void GfxNode::Setup(halde::HdDevice* /*device*/)
{
    halde::HdRefCountablePtr<GFx_MovieData> data;
    m_MovieLoad.Poll(data);
    // The node lets go of its load here; the local data pointer serves the rest of the setup.
    m_MovieLoad.Reset();
    halde::HdRefCountablePtr<GFxMovieView> view;
    if (data && data->GetMovie()) view = data->GetMovie()->CreateInstance(false);
    if (!view) {
        halde::DebugLogPrintf("> GfxNode: no movie for %s%s\n", kScriptFolder, m_Settings.m_Config.c_str());
        return;
    }
    m_MovieView = view;
    view->SetBackgroundAlpha(m_Settings.m_BgAlpha);
    // The script runs before the handler is attached and before the first Advance, so functions it
    // defines exist when the movie first calls out.
    MakeLuaState(data->GetScriptText());
    view->SetState(middleware::uikit::kStateExternalInterface,
                   halde::MakeRefCounted<ExternalInterfaceHandler>(m_LuaState));

    middleware::uikit::Viewport viewport;
    viewport.m_BufferWidth = kBufferWidth;
    viewport.m_BufferHeight = kBufferHeight;
    viewport.m_Left = m_Settings.m_Left;
    viewport.m_Top = m_Settings.m_Top;
    viewport.m_Width = LuaNumberToInt32(view->GetMovieDef().GetWidth());
    viewport.m_Height = LuaNumberToInt32(view->GetMovieDef().GetHeight());
    view->SetViewport(viewport);
    {
        const std::lock_guard lock(m_Mutex);
        // A step of zero seconds, taken before Join, so the movie has been advanced once before
        // any event can reach it.
        view->Advance(0.0f, 0);
    }
    Join();
    const std::int32_t target = NamedRTFactory::GetInstance().FindIndex(m_Settings.m_Dst);
    m_Draw = halde::MakeRefCounted<Draw>(*view, DrawMethodFactory::CreateSelectOnlyMethod(target));
}

void GfxNode::MakeLuaState(std::string_view script)
{
    m_LuaState = LuaState::Create();
    LuaState& state = *m_LuaState;
    lua_State* L = state.GetState();
    // The library and the node pointer must be in place before DoBuffer, as the script's top level
    // may already call `game` members.
    RegisterGameLibrary(state);
    lua_pushlightuserdata(L, this);
    lua_setfield(L, LUA_REGISTRYINDEX, kNodePointerKey);
    // Replaces both entries before the script runs, so a local copy it takes of math.random is
    // already the kit's.
    static constexpr LuaFunctionEntry kKitRandom[] = {
        {"random", &KitMathRandom},
        {"randomseed", &LuaDoNothing},
        {nullptr, nullptr},
    };
    lua_getglobal(L, "math");
    if (lua_istable(L, -1)) state.Register(nullptr, kKitRandom);
    lua_settop(L, 0);
    // Built by appending: GCC 12's -O3 flags a string prepend with a false
    // overlap warning.
    std::string chunkName = "@";
    // Lua reads a leading "@" as a file name: "menu/top.lua" becomes "@ui/menu/top.lua", and
    // errors are reported as ui/menu/top.lua with the line.
    chunkName.append(kScriptFolder).append(m_Settings.m_Config);
    state.DoBuffer(script.data(), script.size(), chunkName.c_str());
    lua_settop(L, 0);
}

void GfxNode::SubmitDraws(DrawOrderTable& table)
{
    if (!m_MovieView) return;
    // On a sync wait frame the movie stands still but is still submitted below, so its picture
    // does not vanish.
    if (!(m_Settings.m_FlgGameSyncWait && IsOnlineSyncWaitFrame())) {
        // The movie's scripts may let go of the node's last hold on the view.
        const halde::HdRefCountablePtr<GFxMovieView> view = m_MovieView;
        const std::lock_guard lock(m_Mutex);
        // The normal rate steps 1/60 s, forwarding 3/60 = 0.05 s, and a paused movie 0 s.
        view->Advance(m_AdvanceRate * kFrameSeconds, kCatchUpFrames);
        if (view->HasLooped()) {
            // Frames count from 0: a movie of 120 frames is put back on frame 119. The end flag is
            // not cleared afterwards, so the node keeps counting as ended.
            view->GotoFrame(view->GetFrameCount() - 1);
            m_FlgMovieEnd = true;
        }
    }
    table.Add(SceneDrawPtr(m_Draw.Get()), m_Settings.m_Priority, false);
}

// Rate events are consumed here; others go to the movie function of the same name, if it has one.
// With pause_invalid set, the pause event is passed on like any other name. Both rate events write
// the same field, so the latest wins: forward on, pause on, pause off ends at 1, not 3. An event
// without arguments counts as off.
void GfxNode::OnEvent(const char* name, std::size_t length, const GFxValue* args, std::uint32_t count)
{
    const bool on = count > 0 && args[0].GetBool();
    if (!m_Settings.m_FlgPauseInvalid && IsEvent(name, length, kPauseEvent)) {
        m_AdvanceRate = on ? kPausedRate : kNormalRate;
        return;
    }
    if (m_Settings.m_FlgFirstForwarding && IsEvent(name, length, kFirstForwardEvent)) {
        m_AdvanceRate = on ? kForwardRate : kNormalRate;
        return;
    }
    if (!m_MovieView) return;
    const halde::HdRefCountablePtr<GFxMovieView> view = m_MovieView;
    // The name comes with a length, so it is copied by that length and gains the terminator that
    // c_str() supplies.
    const std::string path = "_root." + std::string(name, length);
    if (!view->IsAvailable(path.c_str())) return;
    const std::lock_guard lock(m_Mutex);
    view->Invoke(path.c_str(), nullptr, args, count);
}

bool GfxNode::SetControlData(lua_State* from, int keyIndex, int valueIndex)
{
    PlainValue key;
    PlainValue value;
    if (!ReadPlainValue(from, keyIndex, key) || !ReadPlainValue(from, valueIndex, value)) return false;
    // Lua raises an error for a nil or NaN key in a store, so both are turned away first; NaN is
    // the one number unequal to itself.
    if (key.m_Type == LUA_TNIL || (key.m_Type == LUA_TNUMBER && key.m_Number != key.m_Number)) return false;
    if (m_ControlRef < 0) return false;
    bool stored = false;
    CallLuaProtected(m_ControlState, [&](lua_State* state) {
        lua_rawgeti(state, LUA_REGISTRYINDEX, m_ControlRef);
        if (!lua_istable(state, -1)) return;
        PushPlainValue(state, key);
        PushPlainValue(state, value);
        lua_settable(state, -3);
        // Set after the store has returned: a metamethod that raises an error leaves it false.
        stored = true;
    });
    return stored;
}

void GfxNode::RegisterGameLibrary(LuaState& state)
{
    lua_State* L = state.GetState();
    state.Register("game", GfxNodeGameMembers::GetEntries().data());
    // Lua consults this metatable just for names the table lacks, so registered members are not
    // affected.
    lua_newtable(L);
    state.PushNativeFunction(&IndexMissingGameMember);
    lua_setfield(L, -2, "__index");
    LuaTypedUserdata::Lock(L, -1);
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
}

// Works from a coroutine of the node's state too, since they share the registry. A key never set
// or already cleared is nil, for which lua_touserdata gives null.
GfxNode* GfxNode::FromLuaState(lua_State* state)
{
    lua_getfield(state, LUA_REGISTRYINDEX, kNodePointerKey);
    auto* node = static_cast<GfxNode*>(lua_touserdata(state, -1));
    lua_pop(state, 1);
    return node;
}

bool GfxNode::IsAnyMovieTerminated() noexcept
{
    const GfxNodeLink& head = MovieNodeList();
    for (const GfxNodeLink* link = head.GetNext(); link != &head; link = link->GetNext()) {
        // The cast holds because the constructor links GfxNode objects alone and the walk stops at
        // the head, the one link that is no node. Nodes without a movie are walked too, with their
        // flag still false.
        if (static_cast<const GfxNode*>(link)->m_FlgMovieEnd) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------

GfxNode::Draw::Draw(GFxMovieView& view, DrawMethodPtr method)
    : SceneDraw(std::move(method)), m_Proxy(view.GetWeakProxy())
{
}

void GfxNode::Draw::Execute(halde::HdDevice& /*device*/)
{
    if (!m_Proxy) return;
    // The strong reference keeps the view alive through Display, even if the node drops its own
    // meanwhile. Once the view is gone the proxy is dropped, and later calls return at the first
    // test.
    const halde::HdRefCountablePtr<GFxMovieView> view = m_Proxy->GetMovieAddRef();
    if (!view) {
        m_Proxy.Reset();
        return;
    }
    view->Display();
}

} // namespace application
