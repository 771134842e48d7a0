#pragma once

#include "app/script/LuaState.h"

namespace application {

// The Lua side of the scene configuration: the global table SceneConfig,
// which the configuration scripts fill with render targets, draw methods,
// shader parameters, stage parameters and scene classes.
//
// The table is guarded: a key must be a string, and reading a field that
// does not exist is an error ("SceneConfig Error: read nil value. key['...']"),
// so a misspelt name fails where it is used. A scene class made by
// SceneConfig.DeclScene{...} takes the name of the first key it is stored
// under, and its methods (Create, Dispose, Start, End, Suspend, Resume,
// IsReady, IsRunning, IsExist, IsDisposed) act on the scene of that name in
// the before-render set, or the after-render set when the declaration says
// after_render = true:
//
//   SceneConfig.title_scene = SceneConfig.DeclScene{
//     SceneConfig.TestModeNode{ test_kind = 1 },  -- node constructors
//     resident = false, rtlist = { "shadow_rt" },
//   }
//   SceneConfig.title_scene.Start()
//
// Game thread only.
class SceneConfig {
public:
    // The class table's field that marks a scene class.
    static constexpr const char* kDeclSceneType = "DeclScene";
    // The metatable of scene classes in the scene subsystem's registry table.
    static constexpr const char* kMetaSceneDecl = "MetaSceneDecl";

    // Registers the library's functions as the table SceneConfig and gives
    // the table its guards. The table is left on the top of the stack.
    static void Register(LuaState& state);

    // SceneConfig.DeclScene(decl): a new scene class over the declaration.
    static int DeclScene(LuaStack& stack);
    // SceneConfig.DisposeAllButResident(names...): disposes every live scene
    // that is neither resident nor named by a string argument.
    static int DisposeAllButResident(LuaStack& stack);

    // The scene class's Create: builds the scene unless its set already has
    // a live scene of that name. A node constructor's error propagates to the
    // caller and leaves nothing behind.
    static void CreateScene(lua_State* state, int classIndex);
};

} // namespace application
