#pragma once

#include "app/script/LuaState.h"

namespace application {

// The SceneConfig functions of shader parameters, colours, named render
// targets and draw methods: Color, RTFeature, DeclRenderTarget,
// DeclDrawMethod, NewShaderMatrix, NewShaderFloat4 and SetShaderColor, ended
// by an entry of nulls, for LuaState::Register("SceneConfig", ...).
const LuaFunctionEntry* GetSceneDrawingLuaFunctions() noexcept;

} // namespace application
