#include "app/scene/SceneNodeRegistry.h"

#include <utility>

#include "app/scene/SceneLuaRegistry.h"
#include "app/scene/SceneManager.h"
#include "app/scene/SceneNode.h"

namespace application {

namespace scene_detail {

namespace {

bool g_FlgPublishAtOnce = false;

SceneNodeFactory GetBoundFactory(lua_State* state)
{
    return reinterpret_cast<SceneNodeFactory>(lua_touserdata(state, lua_upvalueindex(1)));
}

// Deletes the node of a handle that no scene took; a value of another type
// is left alone.
int CollectNodeHandle(lua_State* state)
{
    auto* handle =
        static_cast<SceneNodeHandle*>(SceneLuaRegistry::TestFullUserdata(state, 1, kSceneNodeHandleType));
    if (handle) delete std::exchange(handle->m_Node, nullptr);
    return 0;
}

// Calls the factory with whatever is on the stack and returns its node in a
// new handle (nil when the factory made none).
int ConstructNode(LuaStack& stack, SceneNodeFactory factory)
{
    lua_State* state = stack.GetState();
    std::unique_ptr<SceneNode> node = factory(stack);
    if (!node) {
        lua_pushnil(state);
        return 1;
    }
    auto* handle = static_cast<SceneNodeHandle*>(
        SceneLuaRegistry::NewUserdata(state, sizeof(SceneNodeHandle), kSceneNodeHandleType, &CollectNodeHandle));
    handle->m_Node = node.release();
    return 1;
}

// The closure a node constructor returns for a parameter table: upvalue 1 the
// factory, upvalue 2 the table. A scene's creation calls it with no argument.
int SceneConfig_DeferredNodeConstructor(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    lua_settop(state, 0);
    lua_pushvalue(state, lua_upvalueindex(2));
    return ConstructNode(stack, GetBoundFactory(state));
}

// SceneConfig.<NodeType>(): with no argument builds the node at once; with a
// parameter table returns a deferred constructor over that table.
int SceneConfig_NodeConstructor(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    const int argumentCount = lua_gettop(state);
    if (argumentCount == 0) return ConstructNode(stack, GetBoundFactory(state));
    if (argumentCount == 1 && lua_istable(state, 1)) {
        lua_pushvalue(state, lua_upvalueindex(1));
        lua_pushvalue(state, 1);
        stack.PushNativeFunction(&SceneConfig_DeferredNodeConstructor, 2);
        return 1;
    }
    return luaL_error(state, "SceneConfig : node constructor bad argument...");
}

} // namespace

std::map<std::string, SceneNodeFactory>& GetRegisteredNodeTypes()
{
    static std::map<std::string, SceneNodeFactory> types;
    return types;
}

void SetNodeTypesPublishedAtOnce(bool atOnce) noexcept { g_FlgPublishAtOnce = atOnce; }

void PublishNodeType(lua_State* state, int tableIndex, const char* name, SceneNodeFactory factory)
{
    LuaStack stack(state);
    const int table = stack.ToAbsoluteIndex(tableIndex);
    lua_pushstring(state, name);
    lua_rawget(state, table);
    const bool taken = !lua_isnil(state, -1);
    lua_pop(state, 1);
    if (taken) luaL_error(state, "ScneConfig Error: Node Constructor name conflict --%s\n", name);
    lua_pushlightuserdata(state, reinterpret_cast<void*>(factory));
    stack.PushNativeFunction(&SceneConfig_NodeConstructor, 1);
    stack.RawSetField(table, name);
}

std::unique_ptr<SceneNode> TakeConstructedNode(lua_State* state, int index)
{
    auto* handle = static_cast<SceneNodeHandle*>(lua_touserdata(state, index));
    // Only full userdata carry metatables of their own, so a light userdata
    // or a foreign full userdata fails the test.
    if (!handle || lua_type(state, index) != LUA_TUSERDATA ||
        !SceneLuaRegistry::TestUserdata(state, index, kSceneNodeHandleType)) {
        luaL_error(state, "SceneConfig : a scene element must return a node made by a node constructor, got %s",
                   luaL_typename(state, index));
    }
    if (!handle->m_Node) luaL_error(state, "SceneConfig : a node can belong to one scene only");
    return std::unique_ptr<SceneNode>(std::exchange(handle->m_Node, nullptr));
}

} // namespace scene_detail

void registerSceneNodeType(const char* name, SceneNodeFactory factory)
{
    auto& types = scene_detail::GetRegisteredNodeTypes();
    if (const auto found = types.find(name); found != types.end() && found->second == factory) return;
    // A conflict in the existing table raises before the type is kept.
    if (scene_detail::g_FlgPublishAtOnce) SceneManager::GetInstance().RegisterNodeType(name, factory);
    types[name] = factory;
}

} // namespace application
