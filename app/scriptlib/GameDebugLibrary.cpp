#include <cstdint>
#include <cstdio>
#include <string>

#include "app/battle/fighter/AiShared.h"
#include "app/script/GameScripter.h"
#include "app/script/LuaArguments.h"
#include "app/script/LuaLibraryRegistration.h"
#include "app/script/LuaLogCategory.h"
#include "app/scriptlib/HostLuaLibraries.h"
#include "app/scriptlib/ScriptTextSize.h"
#include "app/ui/GFX_TextDrawer.h"
#include "halde/HdDebuggerLog.h"

namespace application {

namespace {

// The script frame count at the last "time" log line.
std::uint32_t g_LastLogTimeFrame = 0;

// The debug keyboard is not read: no key is ever down.
int IsKeyDown(LuaStack& stack)
{
    lua_pushboolean(stack.GetState(), false);
    return 1;
}

// text, x, y, size, then the alignment as the option at index 5, mapped to
// the drawer's codes.
void QueueDebugLine(LuaStack& stack, const char* const names[], const int codes[], bool keepWhilePaused)
{
    const char* text = LuaArguments::String(stack, 1);
    // The drawer takes whole pixels: finite numbers within the int range,
    // the size within what the kit can draw.
    const std::int32_t x = LuaArguments::OptFiniteInteger(stack, 2, 0, INT32_MIN, INT32_MAX);
    const std::int32_t y = LuaArguments::OptFiniteInteger(stack, 3, 0, INT32_MIN, INT32_MAX);
    const std::int32_t size = LuaArguments::OptFiniteInteger(stack, 4, 20, 0, kLargestScriptTextSize);
    const int align = codes[LuaArguments::Option(stack, 5, "left", names)];
    GFX_TextDrawer::GetInstance().DrawText(text, static_cast<float>(x), static_cast<float>(y),
                                           static_cast<float>(size), align, keepWhilePaused);
}

// "left" starts the line at x, "right" ends it there, "center" centres it.
int DebugDisplay(LuaStack& stack)
{
    static const char* const kNames[] = {"left", "right", "center", nullptr};
    static const int kCodes[] = {0, 1, 2};
    QueueDebugLine(stack, kNames, kCodes, false);
    return 0;
}

// The same line, also queued while the frame is paused and kept on screen
// during the pause. "default" is "left", and "right" and "center" keep the
// meaning they have in DebugDisplay.
int DebugDisplayPauseVolatile(LuaStack& stack)
{
    static const char* const kNames[] = {"left", "default", "right", "center", nullptr};
    static const int kCodes[] = {0, 0, 1, 2};
    QueueDebugLine(stack, kNames, kCodes, true);
    return 0;
}

// White text centred in the box from (x, y) to the frame's corner, without
// the drawer's shadow.
int DisplayText(LuaStack& stack)
{
    const char* text = LuaArguments::String(stack, 1);
    // Size and position: NaN and the infinities raise, other text reads as 0.
    const float x = LuaArguments::LenientFiniteFloat(stack, 2);
    const float y = LuaArguments::LenientFiniteFloat(stack, 3);
    const float size = ClampScriptTextSize(LuaArguments::LenientFiniteFloat(stack, 4));
    constexpr std::uint32_t kOpaqueWhite = 0xFFFFFFFF;
    GFX_TextDrawer::GetInstance().DrawDebugText(text, x, y, size, kOpaqueWhite, middleware::uikit::TextFilter{},
                                                middleware::uikit::TextParams::kAlignCenter);
    return 0;
}

// message, kind: one line "lua:" + message in the kind's category. The kind
// "time" adds the script frame and the frames since the last "time" line;
// a table in place of the message is dumped instead.
int Log(LuaStack& stack)
{
    lua_State* L = stack.GetState();
    if (lua_istable(L, 1)) {
        stack.TraceTable(1, ":lua:");
        return 0;
    }
    static const char* const kKinds[] = {"trace", "error", "gmemory", "time", nullptr};
    static const std::uint32_t kCategories[] = {kLogCategoryLuaTrace, kLogCategoryLuaError, halde::kLogCategoryMemory,
                                                kLogCategoryLuaTrace};
    constexpr int kKindTime = 3;
    const int kind = LuaArguments::Option(stack, 2, "trace", kKinds);

    std::string line = "lua:";
    if (kind == kKindTime) {
        const std::uint32_t frame = GameScripter::GetScriptFrameCount();
        const auto difference = static_cast<std::int32_t>(frame - g_LastLogTimeFrame);
        g_LastLogTimeFrame = frame;
        char timing[64];
        std::snprintf(timing, sizeof timing, "(frame[%8u],difference[%8d])", frame, difference);
        line += timing;
    }
    const int type = lua_type(L, 1);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) line += lua_tostring(L, 1);
    halde::DebugLogLine::Begin(kCategories[kind]).Write(line);
    return 0;
}

int TestModeAIDifficulty(LuaStack&)
{
    AiShared::TestModeDifficulty = true;
    return 0;
}

} // namespace

void RegisterGameDebugLibrary(LuaState& state)
{
    RegisterLuaLibrary(state, "GameDebug",
                       {
                           {"IsKeyDown", &IsKeyDown},
                           {"DebugDisplay", &DebugDisplay},
                           {"DisplayText", &DisplayText},
                           {"Log", &Log},
                           {"TestModeAIDifficulty", &TestModeAIDifficulty},
                           {"DebugDisplay_PauseVolatile", &DebugDisplayPauseVolatile},
                           {"DumpMemory", &LuaDoNothing},
                       });
}

} // namespace application
