#pragma once

#include "app/scene/SceneShaderFloat4.h"
#include "app/scene/SceneShaderMatrix.h"
#include "app/scene/SceneShaderParam.h"
#include "app/script/LuaStack.h"

namespace application {

// The script side of shader parameters and colours: the SceneConfig
// functions Color, NewShaderMatrix, NewShaderFloat4 and SetShaderColor, and
// the native lookups of parameters by name.
//
// A ShaderMatrix or ShaderFloat4 userdata holds one pointer to its parameter
// and one reference to it, which its __gc handler releases; a Color userdata
// holds its four floats.

// The block of a ShaderMatrix / ShaderFloat4 userdata.
struct ShaderMatrixHandle {
    SceneShaderMatrix* m_Param;
};
struct ShaderFloat4Handle {
    SceneShaderFloat4* m_Param;
};

// SceneConfig.Color(c1, c2, c3, c4): a new Color; a missing or nil
// component is 0, a non-number raises the standard argument error.
int SceneConfig_Color(LuaStack& stack);
// SceneConfig.NewShaderMatrix(): a new identity matrix; arguments ignored.
int SceneConfig_NewShaderMatrix(LuaStack& stack);
// SceneConfig.NewShaderFloat4(x, y, z, w): missing or nil values are 0, 0,
// 0 and 1.
int SceneConfig_NewShaderFloat4(LuaStack& stack);
// SceneConfig.SetShaderColor(color, float4): copies the colour's four
// components into the parameter, first to first.
int SceneConfig_SetShaderColor(LuaStack& stack);

// The parameter stored under name in the global SceneConfig table of the
// state, when it is a userdata of the wanted type; null otherwise. The
// lookups are raw (they bypass the table's guards), so a name the
// configuration never defined answers null instead of raising an error
// outside any protected call. The stack is left as it was found.
SceneShaderMatrixPtr FindShaderMatrix(lua_State* state, const char* name);
SceneShaderFloat4Ptr FindShaderFloat4(lua_State* state, const char* name);
// The matrix under name when there is one, else the four-float parameter.
SceneShaderParamPtr FindShaderParam(lua_State* state, const char* name);

} // namespace application
