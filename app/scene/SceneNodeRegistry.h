#pragma once

#include <map>
#include <memory>
#include <string>

#include "app/script/LuaStack.h"

namespace application {

class SceneNode;

// A node type's factory: reads its parameters from the table on the top of
// the Lua stack (the stack may also be empty) and returns a new node. It
// raises a Lua error when the parameters are unusable ("TestModeNode:
// parameter error").
using SceneNodeFactory = std::unique_ptr<SceneNode> (*)(LuaStack& stack);

// Registers a node type, to become the constructor SceneConfig.<name>. Each
// subsystem that brings node types registers them explicitly at start-up
// (nothing relies on static initialisers, which static linking may drop).
// Every SceneConfig table that the scene manager publishes gets a constructor
// for each registered type; a type registered while a table exists is
// published into it at once. Registering a name again with the same factory
// does nothing; with another factory it replaces the factory for tables
// published later, and is a name conflict in a table that exists.
void registerSceneNodeType(const char* name, SceneNodeFactory factory);

namespace scene_detail {

// The registered node types, in name order.
std::map<std::string, SceneNodeFactory>& GetRegisteredNodeTypes();
// Set once a SceneConfig table exists: registrations publish at once.
void SetNodeTypesPublishedAtOnce(bool atOnce) noexcept;

// Stores, raw, the constructor of a node type in the table at tableIndex.
// A name that is already a field of the table raises "ScneConfig Error: Node
// Constructor name conflict --" followed by the name and "\n".
void PublishNodeType(lua_State* state, int tableIndex, const char* name, SceneNodeFactory factory);

// The metatable name of scene-node handles in the scene subsystem's registry
// table.
inline constexpr const char* kSceneNodeHandleType = "SceneNode";

// A node constructor returns its node in a full userdata of this type, which
// owns the node until a scene takes it; a handle that is collected before
// that deletes its node.
struct SceneNodeHandle {
    SceneNode* m_Node;
};

// Takes the node out of the handle at index for a scene to attach it. A
// value that is not a handle made by a node constructor, or whose node has
// been taken already, raises a Lua error.
std::unique_ptr<SceneNode> TakeConstructedNode(lua_State* state, int index);

} // namespace scene_detail
} // namespace application
