/*
 * Runs a loaded movie's Lua script for one view of it and lets the host program call into the
 * result. StartScripts runs the movie's chunk in an environment made for the view, then pairs the
 * tables it returns with the display tree the load already built. Host calls such as Invoke,
 * GetVariable and SetVariable check the thread, resolve a dotted path with PushPath, work on the
 * value left on the Lua stack, and put the stack height back. Scripts reach the host the other
 * way, through closures that carry the view's address and check it against a table of live views
 * in the Lua registry. Views share one Lua state, so stack balance, the script budget and the
 * memory account matter in nearly every method here.
 */
#include "middleware/uikit/MovieView.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "middleware/uikit/ImageLoader.h"
#include "middleware/uikit/KitState.h"
#include "middleware/uikit/Log.h"
#include "middleware/uikit/Translator.h"

namespace middleware::uikit {

namespace {

constexpr const char* kConstructorNames[] = {"movie", "sprite", "rect", "shape", "bitmap", "text"};
// Registry key of a table that maps a view's address to true while the view lives. SetLive writes
// it and ToLiveView reads it.
constexpr const char* kLiveViewsKey = "uikit.views";

// Script closures can outlive their view, because Lua decides when they are collected. The address
// in upvalue 1 therefore serves just as a lookup key until the registry table confirms it; a
// destroyed view yields null, and the callers then do nothing.
MovieView* ToLiveView(lua_State* state)
{
    void* view = lua_touserdata(state, lua_upvalueindex(1));
    lua_getfield(state, LUA_REGISTRYINDEX, kLiveViewsKey);
    lua_pushlightuserdata(state, view);
    lua_rawget(state, -2);
    const bool alive = lua_toboolean(state, -1) != 0;
    lua_pop(state, 2);
    return alive ? static_cast<MovieView*>(view) : nullptr;
}

int ExternalCall(lua_State* state)
{
    MovieView* view = ToLiveView(state);
    return view ? view->CallExternalInterface(state) : 0;
}

int TraceText(lua_State* state)
{
    MovieView* view = ToLiveView(state);
    const char* text = luaL_checkstring(state, 1);
    if (view) view->Trace(text);
    return 0;
}

// At instance run time the display constructors only hand back their table:
// the display tree comes from the load, the run supplies the functions.
int KeepTable(lua_State* state)
{
    // Cuts extra arguments and pads a missing one with nil, so exactly one value is there to
    // return.
    lua_settop(state, 1);
    return 1;
}

// math.random from the kit's random source, as Lua's own.
int Random(lua_State* state)
{
    // Dividing by 2 to the 32nd scales a 32-bit value to the range from 0 up to, but not
    // including, 1. That open upper end keeps the results below from passing high.
    const double r = static_cast<double>(KitState::GetInstance().NextRandom()) / 4294967296.0;
    switch (lua_gettop(state)) {
    case 0: lua_pushnumber(state, r); break;
    case 1: {
        const lua_Number high = luaL_checknumber(state, 1);
        luaL_argcheck(state, 1 <= high, 1, "interval is empty");
        // With high 6 and r 0.5 this is floor(3) + 1 = 4; r near 0 gives 1 and r near 1 gives 6.
        lua_pushnumber(state, std::floor(r * high) + 1);
        break;
    }
    default: {
        const lua_Number low = luaL_checknumber(state, 1);
        const lua_Number high = luaL_checknumber(state, 2);
        luaL_argcheck(state, low <= high, 2, "interval is empty");
        // The + 1 makes both ends reachable: low 3, high 5 and r 0.5 give floor(1.5) + 3 = 4.
        lua_pushnumber(state, std::floor(r * (high - low + 1)) + low);
        break;
    }
    }
    return 1;
}

// Creates the table on first use. Storing nil removes the key, so dead views leave no entry
// behind.
void SetLive(lua_State* state, MovieView* view, bool live)
{
    lua_getfield(state, LUA_REGISTRYINDEX, kLiveViewsKey);
    if (lua_isnil(state, -1)) {
        lua_pop(state, 1);
        lua_newtable(state);
        lua_pushvalue(state, -1);
        lua_setfield(state, LUA_REGISTRYINDEX, kLiveViewsKey);
    }
    lua_pushlightuserdata(state, view);
    if (live) {
        lua_pushboolean(state, 1);
    } else {
        lua_pushnil(state);
    }
    lua_rawset(state, -3);
    lua_pop(state, 1);
}

} // namespace

// The lock spans both the null test and TryAddRef. The view's destructor has to pass through
// Clear, which takes the same lock, so the view's memory cannot go away between the two steps.
// TryAddRef can still refuse, and the caller then gets null; on success the new reference is
// adopted, not counted a second time.
halde::HdRefCountablePtr<MovieView> MovieViewProxy::GetMovieAddRef() const
{
    std::lock_guard lock(m_Mutex);
    if (!m_View || !m_View->TryAddRef()) return nullptr;
    return halde::HdRefCountablePtr<MovieView>(m_View, halde::kAdoptRef);
}

void MovieViewProxy::Clear() noexcept
{
    std::lock_guard lock(m_Mutex);
    m_View = nullptr;
}

MovieView::MovieView(MovieDef& def)
    : m_Def(&def), m_Proxy(halde::MakeRefCounted<MovieViewProxy>(this)), m_Account(KitState::GetInstance().NewAccount())
{
    m_Root = MakeNode(*def.GetData().m_Root, nullptr);
    // Scripts find the view from here on, once its root node exists.
    SetLive(KitState::GetInstance().GetLua(), this, true);
}

MovieView::~MovieView()
{
    // The order matters: first the proxy stops handing the view out, then script closures stop
    // finding it, and then its nodes and registry references go. Anything that runs during the
    // later steps sees no live view.
    m_Proxy->Clear();
    lua_State* state = KitState::GetInstance().GetLua();
    SetLive(state, this, false);
    RemoveNode(*m_Root);
    if (m_EnvironmentRef != LUA_NOREF) luaL_unref(state, LUA_REGISTRYINDEX, m_EnvironmentRef);
    if (m_ActionsRef != LUA_NOREF) luaL_unref(state, LUA_REGISTRYINDEX, m_ActionsRef);
}

void MovieView::Dispose()
{
    // The last reference may go on any thread; the view's scripts and
    // display objects are let go on the game thread.
    KitState::GetInstance().RunOnGameThread([this] { delete this; });
}

// Gate for the host calls that touch Lua. The flag limits the log to one line per view, so a
// caller that polls from a wrong thread does not flood it; later refusals just return false.
bool MovieView::CheckGameThread(const char* operation)
{
    if (KitState::GetInstance().IsGameThread()) return true;
    if (!m_FlgLoggedThread && m_Def->GetServices().m_Log) {
        m_Def->GetServices().m_Log->LogMessage(kLogMisuse, "movie %s: %s off the game thread refused",
                                               m_Def->GetFileUrl().c_str(), operation);
    }
    m_FlgLoggedThread = true;
    return false;
}

unsigned MovieView::GetFrameCount() const noexcept { return m_Def->GetFrameCount(); }

// The node counts frames from 1 and callers see them from 0, so m_CurrentFrame 1 is reported as 0.
unsigned MovieView::GetCurrentFrame() const noexcept { return static_cast<unsigned>(m_Root->m_CurrentFrame - 1); }

// Compiles the chunk if needed, builds the environment, runs the chunk, gathers the sprites'
// action tables and last calls the movie's "script" function with the root clip. It raises Lua
// errors freely while building, so it has to run under StartScriptsProtected.
void MovieView::StartScripts()
{
    lua_State* state = KitState::GetInstance().GetLua();
    const int top = lua_gettop(state);
    // The compiled chunk is kept on the MovieDef, so further views of the same movie skip the
    // compile.
    if (m_Def->GetChunkRef() == LUA_NOREF) {
        const std::string& source = m_Def->GetData().m_Source;
        // The leading "@" tells Lua that the chunk name is a file name, which it then shows in
        // error positions.
        const std::string chunkName = "@" + m_Def->GetFileUrl();
        if (luaL_loadbuffer(state, source.data(), source.size(), chunkName.c_str()) != 0) {
            Trace(lua_tostring(state, -1));
            lua_settop(state, top);
            return;
        }
        m_Def->SetChunkRef(luaL_ref(state, LUA_REGISTRYINDEX));
    }
    kit_detail::PushSafeEnvironment(state);
    const int environment = lua_gettop(state);
    for (const char* name : kConstructorNames) {
        lua_pushcfunction(state, &KeepTable);
        lua_setfield(state, environment, name);
    }
    lua_pushlightuserdata(state, this);
    lua_pushcclosure(state, &TraceText, 1);
    lua_setfield(state, environment, "trace");
    lua_newtable(state);
    lua_pushlightuserdata(state, this);
    lua_pushcclosure(state, &ExternalCall, 1);
    lua_setfield(state, -2, "call");
    lua_setfield(state, environment, "ExternalInterface");
    lua_getfield(state, environment, LUA_MATHLIBNAME);
    lua_pushcfunction(state, &Random);
    lua_setfield(state, -2, "random");
    lua_pop(state, 1);
    clip_detail::PushClip(state, *m_Root);
    lua_setfield(state, environment, "_root");
    // luaL_ref pops what it stores, so a copy goes in and the original stays on the stack for the
    // steps below. The actions table is treated the same way.
    lua_pushvalue(state, environment);
    m_EnvironmentRef = luaL_ref(state, LUA_REGISTRYINDEX);
    lua_newtable(state);
    const int actions = lua_gettop(state);
    lua_pushvalue(state, actions);
    m_ActionsRef = luaL_ref(state, LUA_REGISTRYINDEX);

    lua_rawgeti(state, LUA_REGISTRYINDEX, m_Def->GetChunkRef());
    lua_pushvalue(state, environment);
    // The chunk function is shared between views, so its environment is replaced before each run.
    // Functions created during a run take the environment in force then, so those of a view
    // started earlier keep their own.
    lua_setfenv(state, -2);
    // On failure CallProtected has already logged and popped the error, so the stack top is not a
    // result; the test order relies on this.
    if (CallProtected(state, 0, 1) && lua_istable(state, -1)) {
        const int result = lua_gettop(state);
        lua_getfield(state, result, "root");
        if (lua_istable(state, -1)) CollectActions(state, lua_gettop(state), *m_Def->GetData().m_Root, actions);
        lua_pop(state, 1);
        lua_getfield(state, result, "script");
        if (lua_isfunction(state, -1)) {
            clip_detail::PushClip(state, *m_Root);
            CallProtected(state, 1, 0);
        } else {
            lua_pop(state, 1);
        }
    }
    lua_settop(state, top);
}

void MovieView::StartScriptsProtected()
{
    // The view's environment and functions are its own memory, made under
    // Lua's protection: a view out of memory fails to start with its line.
    lua_State* state = KitState::GetInstance().GetLua();
    // When lua_cpcall fails it leaves one error value on the stack, which the last line of this
    // method pops after logging.
    int status = 0;
    {
        const KitState::AccountScope scope(KitState::GetInstance(), m_Account);
        status = lua_cpcall(state, [](lua_State* inner) {
            static_cast<MovieView*>(lua_touserdata(inner, 1))->StartScripts();
            return 0;
        }, this);
    }
    if (status == 0) return;
    if (const auto& log = m_Def->GetServices().m_Log) {
        log->LogMessage(kLogScriptError, "Error: [%s] %s", m_Def->GetFileUrl().c_str(),
                        status == LUA_ERRMEM ? "out of memory" : lua_tostring(state, -1));
    }
    lua_pop(state, 1);
}

// Walks the script's returned table and the loaded definition tree side by side, and stores each
// sprite's "actions" table in actions under the sprite's m_Index. Kinds other than sprites are
// skipped. A missing or mistyped table is passed over without an error, since a fresh run of the
// script need not return the same shape as the load did. Recursion depth follows the definition
// tree, not the script's tables, so a table that contains itself cannot make it endless.
void MovieView::CollectActions(lua_State* state, int table, const DisplayDef& def, int actions)
{
    if (def.m_Kind != DisplayDef::kSprite) return;
    // Each level of the tree keeps two values on the stack.
    luaL_checkstack(state, 4, "display tree");
    lua_getfield(state, table, "actions");
    if (lua_istable(state, -1)) {
        lua_pushvalue(state, -1);
        lua_rawseti(state, actions, def.m_Index);
    }
    lua_pop(state, 1);
    lua_getfield(state, table, "children");
    if (lua_istable(state, -1)) {
        const int children = lua_gettop(state);
        for (std::size_t i = 0; i < def.m_Children.size(); ++i) {
            // Definitions count from 0 and Lua arrays from 1: m_Children[0] pairs with
            // children[1].
            lua_rawgeti(state, children, static_cast<int>(i + 1));
            if (lua_istable(state, -1)) CollectActions(state, lua_gettop(state), *def.m_Children[i], actions);
            lua_pop(state, 1);
        }
    }
    lua_pop(state, 1);
}

// Expects the function and its nargs arguments on top of the stack, and consumes them. True leaves
// nresults values there; false leaves nothing, as the error value is logged and popped. Callers
// may read a result only after true.
bool MovieView::CallProtected(lua_State* state, int nargs, int nresults)
{
    KitState& kit = KitState::GetInstance();
    // An outermost call into the kit's state starts the budget; one nested
    // in a handler (through the program's external interface) spends it on.
    const middleware::lua::ScriptRun run(state);
    int status = 0;
    {
        const KitState::AccountScope scope(kit, m_Account);
        status = lua_pcall(state, nargs, nresults, 0);
    }
    if (status == 0) return true;
    // lua_tostring gives null when a script raises something like a table, which is why the log
    // line has the fallback "error".
    const char* message = status == LUA_ERRMEM ? "out of memory" : lua_tostring(state, -1);
    // The file name comes first, so a movie's message can never pass for
    // one of the kit messages that the program's log drops.
    if (const auto& log = m_Def->GetServices().m_Log) {
        log->LogMessage(kLogScriptError, "Error: [%s] %s", m_Def->GetFileUrl().c_str(), message ? message : "error");
    }
    lua_pop(state, 1);
    return false;
}

// For host calls that catch a KitPanic. Since the stack is emptied, stack positions saved before
// the panic no longer hold, so those callers return false at once and do not restore their saved
// top.
void MovieView::RecoverFromPanic(const kit_detail::KitPanic& panic)
{
    // Lua emptied the stack when the error found no protected call; the kit
    // state goes on.
    lua_settop(KitState::GetInstance().GetLua(), 0);
    if (const auto& log = m_Def->GetServices().m_Log) {
        log->LogMessage(kLogScriptError, "Error: [%s] %s", m_Def->GetFileUrl().c_str(), panic.what());
    }
}

void MovieView::Trace(const char* text)
{
    if (const auto& log = m_Def->GetServices().m_Log) {
        log->LogMessage(kLogScriptMessage, "[%s] %s", m_Def->GetFileUrl().c_str(), text ? text : "");
    }
}

// Serves ExternalInterface.call(name, ...) from a script. The handler answers by calling
// SetExternalInterfaceRetVal during the callback, and that value becomes the script's result. With
// no handler set, the script gets no value back.
int MovieView::CallExternalInterface(lua_State* state)
{
    // The name takes stack slot 1, so call("buy", 3, true) has a top of 3 and two arguments, read
    // from slots 2 and 3.
    const int argCount = lua_gettop(state) - 1;
    const char* name = luaL_checkstring(state, 1);
    std::vector<Value> args(static_cast<std::size_t>(argCount > 0 ? argCount : 0));
    for (int i = 0; i < argCount; ++i) {
        const int index = i + 2;
        switch (lua_type(state, index)) {
        case LUA_TNIL: args[i] = Value(nullptr); break;
        case LUA_TBOOLEAN: args[i] = Value(lua_toboolean(state, index) != 0); break;
        case LUA_TNUMBER: args[i] = Value(static_cast<double>(lua_tonumber(state, index))); break;
        case LUA_TSTRING: args[i] = Value(lua_tostring(state, index)); break;
        // Tables, functions and other types with no Value form reach the handler as a default
        // Value, so argument positions stay right.
        default: args[i] = Value(); break;
        }
    }
    // Cleared before the callback, so a handler that sets no answer gives the script nil and not
    // the answer to an earlier call.
    m_ExternalRetVal = Value();
    m_ExternalRetString.clear();
    if (!m_ExternalInterface) return 0;
    // Hold the view and its handler: the handler may release either.
    const halde::HdRefCountablePtr<MovieView> self(this);
    const halde::HdRefCountablePtr<ExternalInterface> handler = m_ExternalInterface;
    // The handler may call back into this view and use the same Lua stack; the saved top undoes
    // whatever it leaves.
    const int top = lua_gettop(state);
    std::string failure;
    // A standard exception must not unwind through the Lua frames that called this function, so it
    // is caught here and raised again as a Lua error carrying its message.
    try {
        handler->Callback(*this, name, args.data(), static_cast<unsigned>(args.size()));
    } catch (const std::exception& error) {
        failure = error.what();
    }
    lua_settop(state, top);
    if (!failure.empty()) return luaL_error(state, "ExternalInterface.call %s: %s", name, failure.c_str());
    std::string unused;
    PushValue(state, m_ExternalRetVal);
    return 1;
}

// String text is first copied into a member, so it does not depend on the handler's buffer, which
// may be gone by the time the value is pushed. Wide strings are replaced with a default Value,
// which the script sees as nil.
void MovieView::SetExternalInterfaceRetVal(const Value& value)
{
    if (value.GetType() == Value::kString) {
        m_ExternalRetString = value.GetString();
        m_ExternalRetVal = Value(m_ExternalRetString.c_str());
    } else {
        m_ExternalRetVal = value.GetType() == Value::kStringW ? Value() : value;
    }
}

void MovieView::SetState(int kind, halde::HdRefCountablePtr<State> state)
{
    // Other kinds are ignored, and so is a state whose own kind disagrees; the static_cast below
    // depends on that match. A null state passes and removes the handler.
    if (kind != kStateExternalInterface || (state && state->GetStateKind() != kind)) return;
    m_ExternalInterface = halde::HdRefCountablePtr<ExternalInterface>(static_cast<ExternalInterface*>(state.Get()));
}

halde::HdRefCountablePtr<State> MovieView::GetStateAddRef(int kind) const
{
    return kind == kStateExternalInterface ? halde::HdRefCountablePtr<State>(m_ExternalInterface) : nullptr;
}

void MovieView::PushValue(lua_State* state, const Value& value)
{
    switch (value.GetType()) {
    case Value::kBoolean: lua_pushboolean(state, value.GetBool()); break;
    case Value::kNumber: lua_pushnumber(state, value.GetNumber()); break;
    case Value::kString: lua_pushstring(state, value.GetString()); break;
    default: lua_pushnil(state); break;
    }
}

// A string is copied into store and the Value is built from that copy, because Lua may collect its
// own string once it is popped. Invoke and GetVariable both pass m_ResultString, so the next
// string result overwrites the buffer.
Value MovieView::ToValue(lua_State* state, int index, std::string& store)
{
    switch (lua_type(state, index)) {
    case LUA_TNIL: return Value(nullptr);
    case LUA_TBOOLEAN: return Value(lua_toboolean(state, index) != 0);
    case LUA_TNUMBER: return Value(static_cast<double>(lua_tonumber(state, index)));
    case LUA_TSTRING: {
        std::size_t length = 0;
        const char* text = lua_tolstring(state, index, &length);
        store.assign(text, length);
        return Value(store.c_str());
    }
    default: return Value();
    }
}

namespace {

// Arguments for WalkPath, handed over by address as light userdata; they need to live just for the
// protected call. With m_FlgParent set the walk stops one segment early and leaves the holder and
// the last name, as an assignment needs.
struct PathWalk {
    const char* m_Path;
    bool m_FlgParent;
    DisplayNode* m_Root;
};

// Walks a dotted path from _root under Lua's protection: a script's __index
// may fail, and every value it pushes (the root's handle first) may meet a
// full state. Leaves the value, or the holder and the last name; nothing
// when a segment is missing.
int WalkPath(lua_State* state)
{
    const auto* walk = static_cast<const PathWalk*>(lua_touserdata(state, 1));
    std::string path = walk->m_Path;
    // A leading "_root" is optional: "_root.a.b" becomes "a.b", and "_root" alone becomes empty
    // and means the root clip. "_rootx" is left as it is, since no dot follows the prefix.
    if (path.rfind("_root", 0) == 0 && (path.size() == 5 || path[5] == '.')) path.erase(0, path.size() == 5 ? 5 : 6);
    std::vector<std::string> segments;
    std::size_t start = 0;
    // The <= lets a trailing dot produce an empty last segment: "a." splits into "a" and "", and
    // the walk rejects the empty one.
    while (start <= path.size()) {
        const std::size_t dot = path.find('.', start);
        segments.push_back(path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (path.empty()) segments.clear();
    clip_detail::PushClip(state, *walk->m_Root);
    // With no segments the subtraction wraps round, so the next line has to return before walked
    // is used: the root itself has no holder to assign through.
    const std::size_t walked = walk->m_FlgParent ? segments.size() - 1 : segments.size();
    if (walk->m_FlgParent && segments.empty()) return 0;
    for (std::size_t i = 0; i < walked; ++i) {
        // Indexing goes on only through tables and clips; a path that passes through a number or
        // string counts as missing.
        if (segments[i].empty() || !(lua_istable(state, -1) || clip_detail::ToNode(state, -1))) return 0;
        lua_getfield(state, -1, segments[i].c_str());
        lua_remove(state, -2);
        if (lua_isnil(state, -1)) return 0;
    }
    if (!walk->m_FlgParent) return 1;
    if (segments.back().empty() || !(lua_istable(state, -1) || clip_detail::ToNode(state, -1))) return 0;
    lua_pushstring(state, segments.back().c_str());
    return 2;
}

} // namespace

// On true the stack holds the value, or the holder and name when parent is set, above the old top.
// On false the stack is as it was. An error raised during the walk is dropped without a log line
// and looks the same to the caller as a missing path. A final nil counts as missing too, but a
// field holding false is found.
bool MovieView::PushPath(lua_State* state, const char* path, bool parent)
{
    if (!path) return false;
    const int top = lua_gettop(state);
    PathWalk walk{path, parent, m_Root.Get()};
    lua_pushcfunction(state, &WalkPath);
    lua_pushlightuserdata(state, &walk);
    KitState& kit = KitState::GetInstance();
    const middleware::lua::ScriptRun run(state);
    int status = 0;
    {
        const KitState::AccountScope scope(kit, m_Account);
        status = lua_pcall(state, 1, LUA_MULTRET, 0);
    }
    if (status != 0 || lua_gettop(state) == top) {
        lua_settop(state, top);
        return false;
    }
    return true;
}

bool MovieView::IsAvailable(const char* path)
{
    if (!CheckGameThread("IsAvailable")) return false;
    try {
        lua_State* state = KitState::GetInstance().GetLua();
        const int top = lua_gettop(state);
        const bool found = PushPath(state, path, false);
        lua_settop(state, top);
        return found;
    } catch (const kit_detail::KitPanic& panic) {
        RecoverFromPanic(panic);
        return false;
    }
}

bool MovieView::Invoke(const char* path, Value* result, const Value* args, unsigned argCount)
{
    // Set before the first refusal, so any return of false leaves a default Value in result.
    if (result) *result = Value();
    if (!CheckGameThread("Invoke")) return false;
    // The called function can reach the host's handler, which may release the view; this reference
    // keeps it alive until the call ends.
    const halde::HdRefCountablePtr<MovieView> self(this);
    try {
        KitState::GetInstance().RunPendingReleases();
        lua_State* state = KitState::GetInstance().GetLua();
        const int top = lua_gettop(state);
        if (!PushPath(state, path, false) || !lua_isfunction(state, -1)) {
            lua_settop(state, top);
            return false;
        }
        // The arguments go on the stack before the call: as many as it takes.
        if (argCount > static_cast<unsigned>(LUAI_MAXCSTACK) ||
            !lua_checkstack(state, static_cast<int>(argCount) + LUA_MINSTACK)) {
            lua_settop(state, top);
            return false;
        }
        for (unsigned i = 0; i < argCount; ++i) PushValue(state, args[i]);
        // One result is requested, so a function that returns nothing still leaves a nil to
        // convert.
        const bool done = CallProtected(state, static_cast<int>(argCount), 1);
        if (done && result) *result = ToValue(state, -1, m_ResultString);
        lua_settop(state, top);
        return done;
    } catch (const kit_detail::KitPanic& panic) {
        RecoverFromPanic(panic);
        return false;
    }
}

bool MovieView::GetVariable(Value* value, const char* path)
{
    if (!CheckGameThread("GetVariable")) return false;
    try {
        lua_State* state = KitState::GetInstance().GetLua();
        const int top = lua_gettop(state);
        const bool found = PushPath(state, path, false);
        // Unlike Invoke, a failed lookup leaves the caller's value untouched.
        if (found && value) *value = ToValue(state, -1, m_ResultString);
        lua_settop(state, top);
        return found;
    } catch (const kit_detail::KitPanic& panic) {
        RecoverFromPanic(panic);
        return false;
    }
}

namespace {

int AssignField(lua_State* state)
{
    // Slot 1 is the holder, with the name and value above it. This is a full assignment, not a raw
    // one, so a metatable's __newindex takes part.
    lua_settable(state, 1);
    return 0;
}

} // namespace

bool MovieView::SetVariable(const char* path, const Value& value)
{
    if (!CheckGameThread("SetVariable")) return false;
    try {
        return SetVariableAt(path, value);
    } catch (const kit_detail::KitPanic& panic) {
        RecoverFromPanic(panic);
        return false;
    }
}

bool MovieView::SetVariableAt(const char* path, const Value& value)
{
    lua_State* state = KitState::GetInstance().GetLua();
    // The path and the assignment are one call (a setter may run a script).
    const middleware::lua::ScriptRun run(state);
    const int top = lua_gettop(state);
    // For "_root.a.b" this leaves a and the name "b". The path "_root" alone fails here, having no
    // last name.
    if (!PushPath(state, path, true)) return false;
    // holder, name -> AssignField(holder, name, value), protected: setting a
    // clip property to a wrong type fails in Lua.
    lua_pushcfunction(state, &AssignField);
    // Moves the function below its arguments: holder, name, function becomes function, holder,
    // name, and the value pushed next completes the three arguments.
    lua_insert(state, top + 1);
    PushValue(state, value);
    bool done = false;
    {
        const KitState::AccountScope scope(KitState::GetInstance(), m_Account);
        done = lua_pcall(state, 3, 0, 0) == 0;
    }
    // Also drops the error value of a failed assignment, which is reported by the return value
    // alone and not logged.
    lua_settop(state, top);
    return done;
}

// The URL is recorded whatever happens, and the old image is dropped first, so a failed load does
// not leave the previous picture in place. The loader is asked only for text containing "://"; a
// plain name such as "icon" leaves the node with its URL and no image.
void MovieView::LoadNodeImage(DisplayNode& node, const std::string& url)
{
    node.m_ImageUrl = url;
    node.m_Image = nullptr;
    const auto& loader = m_Def->GetServices().m_ImageLoader;
    if (loader && url.find("://") != std::string::npos) node.m_Image = loader->LoadImage(url.c_str());
}

} // namespace middleware::uikit
