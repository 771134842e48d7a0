#pragma once

#include "app/script/LuaStack.h"

namespace application {

// SceneConfig.DeclDrawMethod(table): each entry declares one draw method;
// the key is its name, the value a table with
//   rt         name of a render target of the latest DeclRenderTarget call
//              (absent: the main target)
//   vdecl      vertex layout (required), see DrawMethodDeclaration
//   vsh, psh   shader file names without folder and extension (required)
//   blend_cs 0, blend_cd 1, blendop_c 0, blend_as 0, blend_ad 1, blendop_a 0
//              blend factor and operation codes
//   color_write true, depth_write false, depth_test 0 (compare code)
// Entries whose value is not a table are skipped. Missing required keys,
// wrong types, redefinitions and layout errors raise Lua errors.
int SceneConfig_DeclDrawMethod(LuaStack& stack);

} // namespace application
