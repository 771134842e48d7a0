#pragma once

#include "app/script/LuaStack.h"

namespace application {

class BgRootNode;
class LuaState;

// The environment in which a stage's configuration script runs: constructor
// functions that build the stage nodes at once and hand them to one another
// in boxes, until BattleField attaches the groups under the root.
//
// Globals: BattleField, Scrolls, Scroll, Panel, Image, Objects, Object,
// __index (returns a function that does nothing) and True; [1] is the
// root's handle (a full userdata of type "BgRootNode" without a finalizer).
// The global table is its own metatable, so a global the script never
// assigned reads as the do-nothing function. The constructors find the root
// in an upvalue bound here, not in [1], so a script that overwrites [1]
// cannot make them use a bad pointer.
//
// A box is a full userdata holding one node pointer, whose metatable
// (LuaTypedUserdata: locked, __gc only for its own type) is the registry
// table of the node's type name; a parent that adopts the node empties the
// box, and closing the state deletes every node still in a box.
class BgStageConfig {
public:
    // Type names of the boxes' metatables.
    static constexpr const char* kScrollGroupType = "BgScrollGroupNode";
    static constexpr const char* kScrollType = "BgScrollNode";
    static constexpr const char* kPanelType = "BgPanelNode";
    static constexpr const char* kObjectsType = "BgObjectsNode";
    static constexpr const char* kRootType = "BgRootNode";

    // Installs the environment into a fresh state for the root.
    static void Install(LuaState& state, BgRootNode& root);

    // Whether this run builds the simple stage: always with the owner
    // setting BGRenderMethod 0; otherwise not while a matching of type zero
    // is busy, and else only when an online room has members.
    static bool UseSimpleBattleStage();

    // The finalizer of every box (called only with a box of its own type):
    // deletes the node still in it.
    static int DeleteBoxedBgNode(lua_State* state);
};

} // namespace application
