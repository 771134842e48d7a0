/*
 * Runs a movie's caption script once and, for each drawn frame, turns the entries whose time span
 * holds the movie's position into translated screen text. PollLoad takes the script's text when it
 * arrives, Install runs it in the captions' own Lua state and builds the path prefix, and only
 * then does CollectLines give lines. The table stays in that Lua state and is walked again on each
 * call, so no list is cached. Draw passes each line's path to the Translator, which works in a
 * different Lua state, and queues the result.
 */
#include "app/video/MovieCaptions.h"

#include <cmath>
#include <limits>
#include <optional>

#include "app/io/FileLoadKey.h"
#include "app/script/LuaProtectedCall.h"
#include "app/script/LuaSandbox.h"
#include "app/ui/GFX_TextDrawer.h"
#include "app/ui/Translator.h"

namespace application {

namespace {

// A number, or a string that reads as one; else 0.
double ReadNumberField(lua_State* state, int table, const char* key)
{
    lua_getfield(state, table, key);
    const double value = lua_isnumber(state, -1) ? static_cast<double>(lua_tonumber(state, -1)) : 0.0;
    lua_pop(state, 1);
    return value;
}

// As ReadNumberField, truncated to an integer; a value beyond the integers
// (or not finite) counts as 0.
int ReadIntegerField(lua_State* state, int table, const char* key)
{
    // Truncating before the range check lets 2147483647.9 through as 2147483647, while 2147483648
    // gives 0. The check must come before the cast, which is undefined for values that int cannot
    // hold.
    const double value = std::trunc(ReadNumberField(state, table, key));
    if (!std::isfinite(value) || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        return 0;
    }
    return static_cast<int>(value);
}

// A string, or a number as its text; else "".
std::string ReadTextValue(lua_State* state, int index)
{
    const int type = lua_type(state, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return {};
    // On a copy, so that a number under iteration keeps its type.
    lua_pushvalue(state, index);
    std::size_t length = 0;
    const char* text = lua_tolstring(state, -1, &length);
    std::string result(text, length);
    lua_pop(state, 1);
    return result;
}

// Wraps instead of clamping: 256 gives 0 and -1 gives 255, so a colour part cannot spill into its
// neighbour.
std::uint32_t LowByte(int value) { return static_cast<std::uint32_t>(value) & 0xFFu; }

} // namespace

MovieCaptions::MovieCaptions(std::string name, std::string path, FileContentsRef scriptLoad)
    : m_Name(std::move(name)),
      m_Path(std::move(path)),
      m_LuaState(LuaState::Create()),
      m_ScriptLoad(std::move(scriptLoad))
{
}

bool MovieCaptions::IsLoadPending() const
{
    // False covers finished and failed loads alike; IsLoaded tells them apart.
    const int state = m_ScriptLoad.GetState();
    return state == kPollStateQueued || state == kPollStateLoading;
}

void MovieCaptions::PollLoad()
{
    if (m_FlgLoaded || !m_ScriptLoad) return;
    m_ScriptLoad.Poll(m_Script);
    if (m_Script) m_FlgLoaded = true;
}

void MovieCaptions::Install()
{
    if (!m_FlgLoaded || m_FlgInstalled) return;
    const std::string chunkName = "@" + m_Path;
    std::string scene;
    const bool ran = CallLuaProtected(m_LuaState->GetState(), [&](lua_State* state) {
        const std::string_view text = m_Script->GetText();
        // luaL_loadbuffer takes bytecode as well as source, so precompiled chunks have to be
        // refused before it.
        if (lua_integrate_detail::IsPrecompiledChunk(text.data(), text.size())) {
            luaL_error(state, "%s: %s", chunkName.c_str(), lua_integrate_detail::kPrecompiledChunkRefusal);
        }
        if (luaL_loadbuffer(state, text.data(), text.size(), chunkName.c_str()) != 0) lua_error(state);
        lua_call(state, 0, 0);
        lua_getglobal(state, "Scene");
        scene = ReadTextValue(state, -1);
    });
    // The text is needed only for the run; m_FlgLoaded stays set, so PollLoad does not take it
    // again.
    m_Script.Reset();
    if (!ran) return;
    // With Scene "OP" and ID "LINE_1" the full path becomes
    // Translator.trans_table.MOVIE.Contents.OP.Contents.LINE_1.
    m_PathPrefix = std::string(kPathPrefix) + scene + ".Contents.";
    m_FlgInstalled = true;
}

std::vector<MovieCaptions::Line> MovieCaptions::CollectLines(double t) const
{
    std::vector<Line> lines;
    if (!m_FlgInstalled || t == 0.0) return lines;
    CallLuaProtected(m_LuaState->GetState(), [&](lua_State* state) {
        lua_getglobal(state, "Caption");
        if (!lua_istable(state, -1)) return;
        const int captions = lua_gettop(state);
        lua_pushnil(state);
        while (lua_next(state, captions) != 0) {
            const int entry = lua_gettop(state);
            // Missing fields read as 0, so an entry without EndTime never shows at a positive t.
            if (lua_istable(state, entry) && ReadNumberField(state, entry, "StartTime") <= t &&
                t <= ReadNumberField(state, entry, "EndTime")) {
                Line line;
                line.m_Size = ReadIntegerField(state, entry, "Size");
                line.m_X = ReadIntegerField(state, entry, "PosX");
                line.m_Y = ReadIntegerField(state, entry, "PosY");
                // Red 255, Green 128, Blue 0 give 0xFFFF8000; alpha is always full.
                line.m_Colour = 0xFF000000u + LowByte(ReadIntegerField(state, entry, "Red")) * 65536u +
                                LowByte(ReadIntegerField(state, entry, "Green")) * 256u +
                                LowByte(ReadIntegerField(state, entry, "Blue"));
                lua_getfield(state, entry, "ID");
                line.m_TextPath = m_PathPrefix + ReadTextValue(state, -1);
                lua_pop(state, 1);
                lines.push_back(std::move(line));
            }
            // Drops the value but keeps the key, which the next lua_next call needs on top of the
            // stack.
            lua_settop(state, entry - 1);
        }
    });
    return lines;
}

void MovieCaptions::Draw(double t)
{
    GFX_TextDrawer::Entity& drawer = GFX_TextDrawer::GetInstance();
    for (const Line& line : CollectLines(t)) {
        // A path the translator cannot resolve raises a script error there,
        // which is reported and stops the program.
        const std::optional<std::string> text = Translator::GetInstance().TranslatedTextFromPath(line.m_TextPath);
        if (!text) continue;
        drawer.DrawTextWithFace(*text, static_cast<float>(line.m_X), static_cast<float>(line.m_Y),
                                static_cast<float>(line.m_Size), line.m_Colour, m_TextFilter, 0, kFaceName);
    }
}

} // namespace application
