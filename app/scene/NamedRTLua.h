#pragma once

#include "app/script/LuaStack.h"

namespace application {

// The script side of named render targets: the SceneConfig functions
// RTFeature and DeclRenderTarget.

// SceneConfig.RTFeature(table): a new RTFeature userdata with the next
// feature id. Keys: mrt (1), w (1280), h (720), d ("n", "d16", "d24s8"),
// f ("A8R8G8B8" only), cc (a Color: clears colour), cd (a number >= 0
// clears depth, limited to 1), cs (an integer >= 0 clears stencil, limited to
// 255), keep_contents (boolean or nil), scale_limit (0.5).
int SceneConfig_RTFeature(LuaStack& stack);

// SceneConfig.DeclRenderTarget(table): every entry with a string key
// declares a render target of that name with the feature given as value.
// The features are also kept, by name and by feature id, in the RtDecl table
// of the scene registry, replacing the table of any earlier call: draw
// methods find by name only the targets of the latest call.
int SceneConfig_DeclRenderTarget(LuaStack& stack);

} // namespace application
