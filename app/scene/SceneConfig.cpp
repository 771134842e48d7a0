/*
 * Builds the SceneConfig script library and the scene classes declared through it. DeclScene wraps
 * a declaration table in a class table with native methods, and storing that class in SceneConfig
 * gives it its name. The methods read the name and the after_render flag from the class and act on
 * the matching scene of SceneManager; CreateScene turns the declaration into a SceneRoot with
 * render targets and nodes. A class therefore has to be stored before its methods are called.
 */
#include "app/scene/SceneConfig.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/scene/SceneDrawingLuaApi.h"
#include "app/scene/SceneLuaRegistry.h"
#include "app/scene/SceneManager.h"
#include "app/scene/SceneNodeRegistry.h"
#include "app/scene/SceneRoot.h"

namespace application {

namespace {

// --- The guards of the SceneConfig table -------------------------------------

int SceneConfig_NewIndex(LuaStack& stack)
{
    // Lua calls this only for keys the table does not hold yet, with the table, key and value at 1
    // to 3. Assigning to a key already present goes straight in, and no name is given.
    lua_State* state = stack.GetState();
    if (lua_type(state, 2) != LUA_TSTRING) return luaL_error(state, "ScneeConfig Internal Error: bad config type.");
    if (lua_istable(state, 3)) {
        // Read raw, because the value can be any table and an ordinary read could run its
        // metamethods.
        lua_pushstring(state, "typename");
        lua_rawget(state, 3);
        const bool sceneClass = lua_type(state, -1) == LUA_TSTRING &&
                                std::string_view(lua_tostring(state, -1)) == SceneConfig::kDeclSceneType;
        lua_pushstring(state, "name");
        lua_rawget(state, 3);
        const bool named = !lua_isnil(state, -1);
        lua_pop(state, 2);
        // A class keeps the name of the first key it was stored under.
        if (sceneClass && !named) {
            // Written raw because the class's own __newindex refuses new keys. After
            // SceneConfig.Menu = c and then SceneConfig.Other = c, the class is still called Menu.
            lua_pushstring(state, "name");
            lua_pushvalue(state, 2);
            lua_rawset(state, 3);
        }
    }
    // Raw again, since an ordinary assignment would call this function without end.
    lua_pushvalue(state, 2);
    lua_pushvalue(state, 3);
    lua_rawset(state, 1);
    return 0;
}

// Lua calls it only for keys that are not present.
int SceneConfig_Index(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    if (lua_type(state, 2) != LUA_TSTRING) return luaL_error(state, "SceneConfig Error: not string field.");
    const std::string_view key = lua_tostring(state, 2);
    // These are the fields of Lua's module(), which reads _NAME to see whether a table is already
    // set up; a missing one must give nil here and not an error.
    if (key == "_M" || key == "_NAME" || key == "_PACKAGE") {
        lua_pushvalue(state, 2);
        lua_rawget(state, 1);
        return 1;
    }
    return luaL_error(state, "SceneConfig Error: read nil value. key['%s']\n", lua_tostring(state, 2));
}

// --- Scene classes ------------------------------------------------------------

int SceneDecl_NewIndex(LuaStack& stack) { return luaL_error(stack.GetState(), "ScenDecl modify Error"); }

// The name a class was stored under, and its declaration's set.
struct SceneClassInfo {
    std::string m_Name;
    // Picks which of the manager's two scene sets is meant; scenes are looked up by name within
    // one set.
    bool m_FlgAfterRender;
};

// classIndex must be absolute or an upvalue index: a relative one such as -1 would point at
// something else after the first push. The stack is left as it was found.
SceneClassInfo ReadSceneClass(lua_State* state, int classIndex)
{
    const int top = lua_gettop(state);
    SceneClassInfo info;
    lua_pushstring(state, "name");
    lua_rawget(state, classIndex);
    std::size_t length = 0;
    // A number is accepted as a name too; lua_tolstring converts only the copy on the stack, so
    // the class keeps its number.
    const char* name = lua_type(state, -1) == LUA_TSTRING || lua_type(state, -1) == LUA_TNUMBER
                           ? lua_tolstring(state, -1, &length)
                           : nullptr;
    // A class that was never stored into SceneConfig has no scene name.
    if (!name) luaL_error(state, "SceneConfig : the scene class has no name (store it in SceneConfig first)");
    info.m_Name.assign(name, length);
    lua_pushstring(state, "construct_table");
    lua_rawget(state, classIndex);
    info.m_FlgAfterRender = false;
    // A declaration that is not a table counts as after_render false here; CreateScene is the one
    // that refuses it.
    if (lua_istable(state, -1)) {
        lua_getfield(state, -1, "after_render");
        info.m_FlgAfterRender = lua_toboolean(state, -1) != 0;
    }
    lua_settop(state, top);
    return info;
}

// Every method reads its class from upvalue 1 and ignores its arguments.
constexpr int kClassUpvalue = lua_upvalueindex(1);

int SceneDecl_Create(LuaStack& stack)
{
    SceneConfig::CreateScene(stack.GetState(), kClassUpvalue);
    return 0;
}

int SceneDecl_Dispose(LuaStack& stack)
{
    const SceneClassInfo info = ReadSceneClass(stack.GetState(), kClassUpvalue);
    SceneManager::GetInstance().DisposeScene(info.m_Name, info.m_FlgAfterRender);
    return 0;
}

// Creates the scene if its set has none of that name, then marks it started. A scene made earlier
// by Create is only marked.
int SceneDecl_Start(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    const SceneClassInfo info = ReadSceneClass(state, kClassUpvalue);
    SceneSet& set = SceneManager::GetInstance().GetSet(info.m_FlgAfterRender);
    if (!set.FindScene(info.m_Name)) SceneConfig::CreateScene(state, kClassUpvalue);
    // Looked up again because CreateScene returns nothing and has handed the new scene to the set.
    if (SceneRoot* scene = set.FindScene(info.m_Name)) scene->m_FlgStarted = true;
    return 0;
}

int SceneDecl_End(LuaStack& stack)
{
    const SceneClassInfo info = ReadSceneClass(stack.GetState(), kClassUpvalue);
    SceneManager::GetInstance().SetSceneEnd(info.m_Name, info.m_FlgAfterRender);
    return 0;
}

int SceneDecl_Suspend(LuaStack& stack)
{
    const SceneClassInfo info = ReadSceneClass(stack.GetState(), kClassUpvalue);
    SceneManager::GetInstance().SuspendScene(info.m_Name, info.m_FlgAfterRender);
    return 0;
}

int SceneDecl_Resume(LuaStack& stack)
{
    const SceneClassInfo info = ReadSceneClass(stack.GetState(), kClassUpvalue);
    SceneManager::GetInstance().ResumeScene(info.m_Name, info.m_FlgAfterRender);
    return 0;
}

// Returns 1, the number of results Lua is to take from the stack, so that callers can return it
// directly.
int PushBoolean(lua_State* state, bool value)
{
    lua_pushboolean(state, value ? 1 : 0);
    return 1;
}

int SceneDecl_IsReady(LuaStack& stack)
{
    const SceneClassInfo info = ReadSceneClass(stack.GetState(), kClassUpvalue);
    return PushBoolean(stack.GetState(), SceneManager::GetInstance().IsSceneReady(info.m_Name, info.m_FlgAfterRender));
}

int SceneDecl_IsRunning(LuaStack& stack)
{
    const SceneClassInfo info = ReadSceneClass(stack.GetState(), kClassUpvalue);
    return PushBoolean(stack.GetState(),
                       SceneManager::GetInstance().IsSceneRunning(info.m_Name, info.m_FlgAfterRender));
}

int SceneDecl_IsExist(LuaStack& stack)
{
    const SceneClassInfo info = ReadSceneClass(stack.GetState(), kClassUpvalue);
    return PushBoolean(stack.GetState(), SceneManager::GetInstance().IsSceneExist(info.m_Name, info.m_FlgAfterRender));
}

// Asks both sets, whatever the declaration says.
int SceneDecl_IsDisposed(LuaStack& stack)
{
    const SceneClassInfo info = ReadSceneClass(stack.GetState(), kClassUpvalue);
    return PushBoolean(stack.GetState(), SceneManager::GetInstance().IsSceneDisposed(info.m_Name));
}

// Has no closing null entry, unlike the list built in Register, because DeclScene walks it with a
// range-based loop.
constexpr LuaFunctionEntry kSceneClassMethods[] = {
    {"Create", &SceneDecl_Create},       {"Dispose", &SceneDecl_Dispose},     {"Start", &SceneDecl_Start},
    {"End", &SceneDecl_End},             {"Suspend", &SceneDecl_Suspend},     {"Resume", &SceneDecl_Resume},
    {"IsReady", &SceneDecl_IsReady},     {"IsRunning", &SceneDecl_IsRunning}, {"IsExist", &SceneDecl_IsExist},
    {"IsDisposed", &SceneDecl_IsDisposed},
};

// Pushes the metatable of scene classes, made on first use.
void PushSceneClassMetatable(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    SceneLuaRegistry::PushMetatable(state, SceneConfig::kMetaSceneDecl);
    lua_pushstring(state, "__newindex");
    lua_rawget(state, -2);
    // A __newindex already present shows that an earlier call filled the metatable. Either way
    // only the metatable stays on the stack for the caller.
    const bool guarded = !lua_isnil(state, -1);
    lua_pop(state, 1);
    if (guarded) return;
    stack.PushNativeFunction(&SceneDecl_NewIndex);
    stack.RawSetField(-2, "__newindex");
}

// --- Building a scene -----------------------------------------------------------

void UseListedRenderTargets(lua_State* state, int declaration, SceneRoot& scene)
{
    lua_getfield(state, declaration, "rtlist");
    const int list = lua_gettop(state);
    // A missing rtlist, or one that is not a table, simply names no targets.
    if (lua_istable(state, list)) {
        const int count = static_cast<int>(lua_objlen(state, list));
        for (int i = 1; i <= count; ++i) {
            lua_rawgeti(state, list, i);
            if (lua_type(state, -1) != LUA_TSTRING && lua_type(state, -1) != LUA_TNUMBER) {
                luaL_error(state, "SceneConfig : rtlist of scene '%s' holds a %s instead of a name",
                           scene.GetName().c_str(), luaL_typename(state, -1));
            }
            std::size_t length = 0;
            // A number in the list is used as text, so 7 names the target "7". The view passed on
            // is valid only until the pop, while the stack still holds the string.
            const char* name = lua_tolstring(state, -1, &length);
            scene.UseNamedRT(std::string_view(name, length));
            lua_pop(state, 1);
        }
    }
    lua_pop(state, 1);
}

// Calls each element of the declaration's array part with no argument and
// attaches the node it returns. A constructor's error leaves the call here
// (the scene, which owns the nodes attached so far, is deleted on the way).
void AttachConstructedNodes(lua_State* state, int declaration, SceneRoot& scene)
{
    // Counts only the array part, so named keys of the same table, such as rtlist and resident,
    // are not called.
    const int count = static_cast<int>(lua_objlen(state, declaration));
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(state, declaration, i);
        lua_call(state, 0, 1);
        scene.AttachChild(scene_detail::TakeConstructedNode(state, -1));
        lua_pop(state, 1);
    }
}

} // namespace

// Does nothing if the set already has a scene of that name. Otherwise the scene is built
// completely before it joins the set, so a constructor that raises an error never leaves a
// half-built scene there.
void SceneConfig::CreateScene(lua_State* state, int classIndex)
{
    const int top = lua_gettop(state);
    // Made absolute because the pushes below would shift a relative index.
    const int sceneClass = LuaStack(state).ToAbsoluteIndex(classIndex);
    const SceneClassInfo info = ReadSceneClass(state, sceneClass);
    SceneSet& set = SceneManager::GetInstance().GetSet(info.m_FlgAfterRender);
    if (set.FindScene(info.m_Name)) return;

    lua_pushstring(state, "construct_table");
    lua_rawget(state, sceneClass);
    const int declaration = lua_gettop(state);
    // This is where a class declared without a table is refused; DeclScene accepts it silently.
    if (!lua_istable(state, declaration)) {
        luaL_error(state, "SceneConfig : scene '%s' has no declaration table", info.m_Name.c_str());
    }
    auto scene = std::make_unique<SceneRoot>(info.m_Name);
    lua_getfield(state, declaration, "resident");
    scene->m_FlgResident = lua_toboolean(state, -1) != 0;
    lua_pop(state, 1);
    UseListedRenderTargets(state, declaration, *scene);
    AttachConstructedNodes(state, declaration, *scene);
    scene->m_FlgCreated = true;
    FilePollableSet& loads = scene->GetLoadSet();
    // Comes after the last constructor, so this pass over the nodes is not reached when building
    // the scene fails. What the nodes load is gathered in the scene's own load set.
    scene->ForEachNode([&loads](SceneNode& node) { node.Load(loads); });
    // The set takes ownership here; the local pointer is null afterwards and must not be used.
    set.AddScene(std::move(scene));
    lua_settop(state, top);
}

// Returns a new class table around its argument. No scene exists yet and the declaration is not
// examined: its contents are read when a method is called.
int SceneConfig::DeclScene(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    // Drops extra arguments and fills a missing one with nil, so the new class is always at index
    // 2.
    lua_settop(state, 1);
    lua_newtable(state);
    const int sceneClass = lua_gettop(state);
    lua_pushstring(state, kDeclSceneType);
    stack.RawSetField(sceneClass, "typename");
    lua_pushvalue(state, 1);
    stack.RawSetField(sceneClass, "construct_table");
    for (const LuaFunctionEntry& method : kSceneClassMethods) {
        // The class becomes upvalue 1 of each method, where kClassUpvalue finds it. That is why
        // calling a method with a dot or with a colon gives the same result.
        lua_pushvalue(state, sceneClass);
        stack.PushNativeFunction(method.m_Function, 1);
        stack.RawSetField(sceneClass, method.m_Name);
    }
    // From here on a plain assignment of a new key to the class raises an error; only raw writes,
    // like the one that stores its name, get past.
    PushSceneClassMetatable(stack);
    lua_setmetatable(state, sceneClass);
    return 1;
}

// The arguments are the names of further scenes to keep. Those that are not strings are skipped
// without an error, so ("Menu", 5) passes on only Menu.
int SceneConfig::DisposeAllButResident(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    std::set<std::string, std::less<>> kept;
    const int count = lua_gettop(state);
    for (int i = 1; i <= count; ++i) {
        if (lua_type(state, i) != LUA_TSTRING) continue;
        std::size_t length = 0;
        const char* name = lua_tolstring(state, i, &length);
        kept.emplace(name, length);
    }
    SceneManager::GetInstance().DisposeAllButResident(kept);
    return 0;
}

// Joins the drawing functions with the two defined here into one list, registers it as the
// library, then puts the guards on the library table.
void SceneConfig::Register(LuaState& state)
{
    std::vector<LuaFunctionEntry> entries;
    // The source list ends at the first entry without a name or a function; that entry is not
    // copied, so a new terminator is added below.
    for (const LuaFunctionEntry* entry = GetSceneDrawingLuaFunctions(); entry->m_Name && entry->m_Function; ++entry) {
        entries.push_back(*entry);
    }
    entries.push_back({"DeclScene", &SceneConfig::DeclScene});
    entries.push_back({"DisposeAllButResident", &SceneConfig::DisposeAllButResident});
    entries.push_back({nullptr, nullptr});
    state.Register(SceneManager::kLibraryName, entries.data());

    lua_State* lua = state.GetState();
    // Relies on Register leaving the library table on top of the stack.
    const int library = lua_gettop(lua);
    lua_newtable(lua);
    state.PushNativeFunction(&SceneConfig_NewIndex);
    state.RawSetField(-2, "__newindex");
    state.PushNativeFunction(&SceneConfig_Index);
    state.RawSetField(-2, "__index");
    SceneLuaRegistry::LockMetatable(lua, -1);
    // Attached only after registration, so the library's functions do not pass through
    // SceneConfig_NewIndex. Later reads of an unknown key raise an error.
    lua_setmetatable(lua, library);
}

} // namespace application
