/*
 * Binds the script names of the colour, render-target, draw-method and shader-parameter calls to
 * the native functions behind them, in one static table.
 */
#include "app/scene/SceneDrawingLuaApi.h"

#include "app/scene/DrawMethodLua.h"
#include "app/scene/NamedRTLua.h"
#include "app/scene/SceneShaderParamLua.h"

namespace application {

namespace {

// The null pair is the only end mark, so new entries go above it.
constexpr LuaFunctionEntry kFunctions[] = {
    {"Color", &SceneConfig_Color},
    {"RTFeature", &SceneConfig_RTFeature},
    {"DeclRenderTarget", &SceneConfig_DeclRenderTarget},
    {"DeclDrawMethod", &SceneConfig_DeclDrawMethod},
    {"NewShaderMatrix", &SceneConfig_NewShaderMatrix},
    {"NewShaderFloat4", &SceneConfig_NewShaderFloat4},
    {"SetShaderColor", &SceneConfig_SetShaderColor},
    {nullptr, nullptr},
};

} // namespace

const LuaFunctionEntry* GetSceneDrawingLuaFunctions() noexcept { return kFunctions; }

} // namespace application
