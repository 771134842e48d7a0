/*
 * Gives scripts the `GFX` table, through which they load, query and release the fonts, images and
 * Lua tables that movies use. The functions are thin adapters: they read arguments from the Lua
 * stack, forward to a singleton manager or the movie loader, and return the number of results they
 * pushed. Fonts follow a fixed path: FontLoad requests one, FontIsReady lets the script poll, and
 * SetTextDrawFont installs what is pending and rebuilds the screen text's manager. No state is
 * held here, so effects outlive a call only in those managers.
 */
#include <algorithm>
#include <memory>
#include <string>

#include "app/save/CoinIndicator.h"
#include "app/script/LuaResults.h"
#include "app/scriptlib/HostLuaLibraries.h"
#include "app/scriptlib/ScriptTextSize.h"
#include "app/script/LuaArguments.h"
#include "app/script/LuaLibraryRegistration.h"
#include "app/ui/GFX_FontInstaller.h"
#include "app/ui/GFX_ImageManagement.h"
#include "app/ui/GFX_LuaManagement.h"
#include "app/ui/GFX_TextDrawer.h"
#include "app/ui/GFxLoader.h"
#include "app/ui/GfxNode.h"
#include "middleware/uikit/DrawTextManager.h"

namespace application {

namespace {

// The kit's font-map style for the scripts' mappings.
constexpr int kFontMapStyle = 4;
// Bit of the coin indicator's display flags: the screen-text font is set.
constexpr std::uint8_t kDisplayFlagTextFont = 0x02;

// Argument index as a string when it is one (numbers convert); null for
// anything else.
const char* OptionalString(LuaStack& stack, int index)
{
    // lua_isstring also accepts numbers, and lua_tostring then rewrites the stack slot in place,
    // so 12 becomes "12". The pointer belongs to Lua and holds only while the value stays on the
    // stack.
    return lua_isstring(stack.GetState(), index) ? lua_tostring(stack.GetState(), index) : nullptr;
}

// A required string with the library's own message.
const char* RequiredString(LuaStack& stack, int index, const char* message)
{
    const char* text = OptionalString(stack, index);
    // luaL_error does not return, so callers get a non-null pointer. Passing the message through
    // "%s" keeps a percent sign in it from being read as a format directive.
    if (!text) luaL_error(stack.GetState(), "%s", message);
    return text;
}

int ClearFontMap(LuaStack&)
{
    GetGFxLoader().ClearFontMap();
    return 0;
}

// Only the upper end of the scale is limited here; values of 0 or below pass through to the
// loader.
int MapFont(LuaStack& stack)
{
    const char* name = OptionalString(stack, 1);
    const char* mapped = OptionalString(stack, 2);
    // The kit takes a scale of 0 or below as 1; a larger one multiplies every
    // text size of the font.
    const float scale = std::min(LuaArguments::OptStoredFloat(stack, 3, 1.0f), kLargestScriptFontScale);
    // Both names are needed. If either is absent or not text, the map stays as it was and no error
    // is raised.
    if (name && mapped) GetGFxLoader().MapFont(name, mapped, kFontMapStyle, scale);
    return 0;
}

// A missing path raises a Lua error before the installer is touched, unlike FontIsReady, where it
// selects a different query.
int FontLoad(LuaStack& stack)
{
    GFX_FontInstaller::GetInstance().RequestFont(RequiredString(stack, 1, "GFX.FontLoad need string parameter."));
    return 0;
}

int FontIsReady(LuaStack& stack)
{
    const GFX_FontInstaller& fonts = GFX_FontInstaller::GetInstance();
    // A table or boolean counts as no path too, so it selects the pathless query instead of an
    // error.
    const char* path = OptionalString(stack, 1);
    return PushBoolean(stack, path ? fonts.IsReady(path) : fonts.IsReady());
}

// Asks the same per-path question as FontIsReady, but has no pathless form.
int FontIsLoaded(LuaStack& stack)
{
    return PushBoolean(stack, GFX_FontInstaller::GetInstance().IsReady(LuaArguments::String(stack, 1)));
}

int FontDispose(LuaStack& stack)
{
    GFX_FontInstaller::GetInstance().Dispose(LuaArguments::String(stack, 1));
    return 0;
}

int FontDisposeAll(LuaStack&)
{
    GFX_FontInstaller::GetInstance().DisposeAll();
    return 0;
}

// Installs the pending fonts and gives the screen text a new draw-text
// manager with the named font movie (none when it is not installed or never
// loaded) and the default format.
int SetTextDrawFont(LuaStack& stack)
{
    const char* name = OptionalString(stack, 1);
    // Without a name the call ends before any change: pending fonts stay pending and the display
    // flags keep their value.
    if (!name) return 0;
    GFX_FontInstaller& fonts = GFX_FontInstaller::GetInstance();
    // Must come before FindInstalledFont, or a font that is still pending would not be found by
    // name.
    fonts.InstallPendingFonts();
    auto manager = middleware::uikit::DrawTextManager::Create(GetGFxLoader(), fonts.FindInstalledFont(name));
    if (manager) {
        // Starts from the manager's own defaults, so parameters not set below keep their values.
        middleware::uikit::TextParams params = manager->GetDefaultTextParams();
        params.m_FontName = GFX_TextDrawer::Entity::kMenuFont;
        params.m_Color = 0xFFFFFFFF;
        params.m_FontSize = 20.0f;
        manager->SetDefaultTextParams(params);
    }
    // Ownership moves to the drawer, so the defaults have to be set first. A null manager is
    // handed over as well.
    GFX_TextDrawer::GetInstance().SetDrawTextManager(std::move(manager));
    CoinIndicator& indicator = CoinIndicator::GetInstance();
    // Adds the one bit and keeps the others, for example 0x05 becomes 0x07. The cast is needed
    // because the OR is computed as int.
    indicator.SetDisplayFlags(static_cast<std::uint8_t>(indicator.GetDisplayFlags() | kDisplayFlagTextFont));
    return 0;
}

int ImageResourceLoad(LuaStack& stack)
{
    GFX_ImageManagement::GetInstance().Load(
        RequiredString(stack, 1, "GFX.ImageResourceLoad need string parameter."));
    return 0;
}

int ImageResourceUnLoad(LuaStack& stack)
{
    GFX_ImageManagement& images = GFX_ImageManagement::GetInstance();
    // Only an absent or nil argument unloads everything; a value of another type is read as a
    // name.
    if (lua_isnoneornil(stack.GetState(), 1)) {
        images.UnloadAll();
    } else {
        images.Unload(LuaArguments::String(stack, 1));
    }
    return 0;
}

int ImageResourceIsReady(LuaStack& stack)
{
    const GFX_ImageManagement& images = GFX_ImageManagement::GetInstance();
    // Here a non-text argument, not just nil, asks about all images.
    const char* name = OptionalString(stack, 1);
    return PushBoolean(stack, name ? images.IsLoaded(name) : images.AreAllLoaded());
}

int IsAnyMovieTerminated(LuaStack& stack) { return PushBoolean(stack, GfxNode::IsAnyMovieTerminated()); }

// The table name comes first and its file second; swapping them in a script raises no error here.
int AttachLuaTable(LuaStack& stack)
{
    const char* name = LuaArguments::String(stack, 1);
    const char* file = LuaArguments::String(stack, 2);
    GFX_LuaManagement::GetInstance().AttachLuaTable(name, file);
    return 0;
}

int RemoveLuaTable(LuaStack& stack)
{
    GFX_LuaManagement& tables = GFX_LuaManagement::GetInstance();
    // Any argument that is not text takes the nameless branch, so passing a table or boolean acts
    // like passing nothing. ImageResourceUnLoad is narrower and does so only for nil or no
    // argument.
    if (const char* name = OptionalString(stack, 1)) {
        tables.RemoveLuaTable(name);
    } else {
        tables.RemoveLuaTable();
    }
    return 0;
}

int IsReadyLuaTable(LuaStack& stack)
{
    const GFX_LuaManagement& tables = GFX_LuaManagement::GetInstance();
    const char* name = OptionalString(stack, 1);
    return PushBoolean(stack, name ? tables.IsReadyLuaTable(name) : tables.IsReadyLuaTable());
}

int IsExistLuaTable(LuaStack& stack)
{
    return PushBoolean(stack, GFX_LuaManagement::GetInstance().IsExistLuaTable(LuaArguments::String(stack, 1)));
}

} // namespace

// The strings are the names scripts call, so changing one breaks scripts, while renaming the C++
// function behind it does not.
void RegisterGfxLibrary(LuaState& state)
{
    RegisterLuaLibrary(state, "GFX",
                       {
                           {"ClearFontMap", &ClearFontMap},
                           {"MapFont", &MapFont},
                           {"FontLoad", &FontLoad},
                           {"FontIsReady", &FontIsReady},
                           {"FontIsLoaded", &FontIsLoaded},
                           {"FontDispose", &FontDispose},
                           {"FontDisposeAll", &FontDisposeAll},
                           {"SetTextDrawFont", &SetTextDrawFont},
                           {"ImageResourceLoad", &ImageResourceLoad},
                           {"ImageResourceUnLoad", &ImageResourceUnLoad},
                           {"ImageResourceIsReady", &ImageResourceIsReady},
                           {"IsAnyMovieTerminated", &IsAnyMovieTerminated},
                           {"AttachLuaTable", &AttachLuaTable},
                           {"RemoveLuaTable", &RemoveLuaTable},
                           {"IsReadyLuaTable", &IsReadyLuaTable},
                           {"IsExistLuaTable", &IsExistLuaTable},
                       });
}

} // namespace application
