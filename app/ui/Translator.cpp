/*
 * Turns message ids and paths into text by calling functions that a script file defines in the
 * global Lua table `Translator`. Install registers the first native functions and launches the
 * loader; when the file arrives, its container hands the text to InstallScript, which runs it with
 * that table as its environment and then marks the translator ready. Conversions ending in On run
 * on the caller's Lua state and let script errors pass through to it. The others run protected on
 * the main state and give an empty optional when the script is not ready or fails.
 */
#include "app/ui/Translator.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "app/core/Renderer.h"
#include "app/io/FileData.h"
#include "app/save/OwnerSetting.h"
#include "app/script/LuaCodeContainerBase.h"
#include "app/script/LuaProtectedCall.h"
#include "app/ui/GameLibraryNumbers.h"
#include "app/ui/TranslatorBattleFacts.h"

namespace application {

namespace {

// The ids that the script knows only with the platform's suffix; exact,
// case-sensitive matches.
constexpr std::array<std::string_view, 29> kSuffixedIds = {
    "MAINMENU_12",       "ON_MESSAGE01",      "ON_MESSAGE02",      "ON_MESSAGE03",     "ONLINEMENU_RANKING",
    "WARNING_MESSAGE123", "WARNING_MESSAGE112", "WARNING_MESSAGE57", "WARNING_MESSAGE07", "WARNING_MESSAGE27",
    "ONLINE_ID",         "FRIEND",            "CHAT",              "RANKING",          "NETWORK",
    "STORE",             "CONTROLLER",        "ACHIEVEMENTS",      "GAMEDATA",         "VIBRATION",
    "STORAGE",           "ONLINE",            "PRIVATE_SETTION",   "RANKED_MATCH",     "PLAYER_MATCH",
    "SELECT_BUTTON",     "WARNING_MESSAGE98", "OVL_PRESS_START",   "OVL_PRESS_START_ICON",
};

// By the owner setting "language"; any other value is English.
constexpr std::array<const char*, 9> kLanguageCodes = {"ja", "en", "zhCN", "zhTW", "fr", "it", "de", "es", "ko"};

// A script conversion: the function of the table `Translator` and the
// errors it raises. Unchecked conversions index and call without looking
// first, so Lua's own errors name what is missing.
struct Conversion {
    // Looked up in the table at each call, so a function the script replaces later takes effect at
    // once.
    const char* m_Function;
    const char* m_NoTable;
    const char* m_NoFunction;
    const char* m_BadResult;
    // When false, m_NoTable and m_NoFunction are not read and may be null. m_BadResult is needed
    // either way.
    bool m_FlgChecked;
};

// The argument of this conversion has already been through MapMessageID; the two path conversions
// get theirs unchanged.
constexpr Conversion kConvertMessageId = {
    "convertMessageId",
    "Translator::ConvertMessageID [Translator] table is not found.",
    "Translator::ConvertMessageID [convertMessageId] function is not deciared.",
    "Translator::ConvertMessageID [translator.lua] description error.",
    true,
};
constexpr Conversion kConvertMessageIdFromPath = {
    "convertMessageIdFromPath",
    nullptr,
    nullptr,
    "Translator::ConvertMessageIDfromPath [translator.lua] description error.",
    false,
};
constexpr Conversion kTranslatedStringFromPath = {
    "TranslatedStringFromPath",
    "Translator::TranslatedTextFromPath [Translator] table is not found.",
    "Translator::TranslatedTextFromPath [TranslatedTextFromPath] function is not deciared.",
    "Translator::TranslatedTextFromPath [translator.lua] description error.",
    true,
};

// Raises message as a Lua error. The stack is cut back to top before the message is pushed,
// because lua_error takes the value on the top as the error.
[[noreturn]] void RaiseAt(lua_State* state, int top, const char* message)
{
    lua_settop(state, top);
    lua_pushstring(state, message);
    lua_error(state);
    std::abort(); // lua_error never returns
}

// Calls one script function with one string and returns its result as text, leaving the stack at
// the height it had. It raises Lua errors, so it must run inside a protected call or a function
// called from Lua. When the function returns several values, the last one counts: "a", "b" gives
// "b".
std::string RunConversion(lua_State* state, const Conversion& conversion, std::string_view argument)
{
    const int top = lua_gettop(state);
    lua_getglobal(state, Translator::kTableName);
    if (conversion.m_FlgChecked && !lua_istable(state, -1)) RaiseAt(state, top, conversion.m_NoTable);
    lua_getfield(state, -1, conversion.m_Function);
    if (conversion.m_FlgChecked && !lua_isfunction(state, -1)) RaiseAt(state, top, conversion.m_NoFunction);
    // Drops the table from under the function, since lua_call expects just the function and then
    // its argument.
    lua_remove(state, -2);
    lua_pushlstring(state, argument.data(), argument.size());
    lua_call(state, 1, LUA_MULTRET);
    const int type = lua_type(state, -1);
    // An unchanged height means the function returned nothing; without that test, a string the
    // caller had left on the stack could pass for the result.
    if (lua_gettop(state) == top || (type != LUA_TSTRING && type != LUA_TNUMBER)) {
        RaiseAt(state, top, conversion.m_BadResult);
    }
    std::size_t length = 0;
    // A number is turned into a string in its stack slot. The characters belong to Lua, so they
    // are copied before lua_settop drops the slot; the length keeps embedded zeros.
    const char* text = lua_tolstring(state, -1, &length);
    std::string result(text, length);
    lua_settop(state, top);
    return result;
}

std::optional<std::string> ConvertProtected(const halde::HdRefCountablePtr<LuaState>& main, bool ready,
                                            const Conversion& conversion, std::string_view argument)
{
    // Must come before main is dereferenced, as main is null before Install and after
    // ReleaseLuaState.
    if (!ready) return std::nullopt;
    std::string text;
    // The lambda writes to text outside the protected call, so a script error leaves done false
    // and the partial work is discarded.
    const bool done = CallLuaProtected(main->GetState(), [&](lua_State* state) {
        text = RunConversion(state, conversion, argument);
    });
    if (!done) return std::nullopt;
    return text;
}

// --- The table's functions -----------------------------------------------------

// A string argument, or a number as its text; false for anything else.
bool ReadText(lua_State* state, int index, std::string& text)
{
    // The type is tested first because lua_tolstring gives null for other types. A number such as
    // 12 reads as "12", and a missing argument is refused like nil.
    const int type = lua_type(state, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return false;
    std::size_t length = 0;
    const char* chars = lua_tolstring(state, index, &length);
    text.assign(chars, length);
    return true;
}

int PushText(lua_State* state, const std::string& text)
{
    lua_pushlstring(state, text.data(), text.size());
    return 1;
}

int IsReady(LuaStack& stack)
{
    lua_pushboolean(stack.GetState(), Translator::GetInstance().IsReady() ? 1 : 0);
    return 1;
}

// Script access to the id conversion, including the changes MapMessageID makes. It runs on the
// calling script's state, so an error in the conversion reaches that script; unusable arguments
// and a translator that is not ready give nil instead.
int IDConvert(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    std::string id;
    Translator& translator = Translator::GetInstance();
    if (!ReadText(state, 1, id) || !translator.IsReady()) {
        lua_pushnil(state);
        return 1;
    }
    return PushText(state, translator.ConvertMessageIDOn(state, id));
}

int IDConvertFromPath(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    std::string path;
    Translator& translator = Translator::GetInstance();
    if (!ReadText(state, 1, path) || !translator.IsReady()) {
        lua_pushnil(state);
        return 1;
    }
    // The path goes to the script as it is, without MapMessageID.
    return PushText(state, translator.ConvertMessageIDfromPathOn(state, path));
}

// Calls the script's function with the arguments on the top (popped) and
// leaves its one result.
void CallScriptFunction(lua_State* state, const char* name, int argumentCount)
{
    // Neither the table nor the function is checked here, so a missing one raises Lua's own error.
    // The callers test IsReady first.
    lua_getglobal(state, Translator::kTableName);
    lua_getfield(state, -1, name);
    lua_remove(state, -2);
    // Moves the function below its arguments: with two arguments the stack a, b, function becomes
    // function, a, b, the insert position being -3.
    lua_insert(state, -1 - argumentCount);
    lua_call(state, argumentCount, 1);
}

// A script result as an integer: a number or a numeric string, truncated;
// anything else 0.
int PushIntegerResult(lua_State* state)
{
    const std::int32_t value = LuaArgumentToInt32(state, -1);
    lua_pop(state, 1);
    PushFloatNumber(state, value);
    return 1;
}

// The answer of the numeric debug functions while the script is not ready, so that their callers
// get a number rather than nil.
int PushZero(lua_State* state)
{
    PushFloatNumber(state, 0);
    return 1;
}

int DebugCategoryLength(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    lua_settop(state, 0);
    if (!Translator::GetInstance().IsReady()) return PushZero(state);
    CallScriptFunction(state, "GetCategoryLength", 0);
    return PushIntegerResult(state);
}

int DebugItemLength(LuaStack& stack)
{
    // The argument has to be read before lua_settop clears the stack; after that, only what is
    // pushed here reaches the script function.
    lua_State* state = stack.GetState();
    const std::int32_t category = LuaArgumentToInt32(state, 1);
    lua_settop(state, 0);
    if (!Translator::GetInstance().IsReady()) return PushZero(state);
    lua_pushnumber(state, category);
    CallScriptFunction(state, "GetItemLength", 1);
    return PushIntegerResult(state);
}

int DebugIndexToPath(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    const std::int32_t category = LuaArgumentToInt32(state, 1);
    const std::int32_t item = LuaArgumentToInt32(state, 2);
    lua_settop(state, 0);
    if (!Translator::GetInstance().IsReady()) {
        lua_pushnil(state);
        return 1;
    }
    lua_pushnumber(state, category);
    lua_pushnumber(state, item);
    CallScriptFunction(state, "IndexToPath", 2);
    std::string path;
    // A numeric result is accepted too and handed back as text.
    if (!ReadText(state, -1, path)) {
        lua_pushnil(state);
        return 1;
    }
    return PushText(state, path);
}

int DebugMessageFontFlugFromPath(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    std::string path;
    // The path is copied out before the stack is cleared. Without a usable path the script
    // function is still called, with nil, and decides the answer itself.
    const bool hasPath = ReadText(state, 1, path);
    lua_settop(state, 0);
    if (!Translator::GetInstance().IsReady()) return PushZero(state);
    if (hasPath) {
        PushText(state, path);
    } else {
        lua_pushnil(state);
    }
    CallScriptFunction(state, "MessageFontFlugFromPath", 1);
    return PushIntegerResult(state);
}

// Registered by Install before the script file has loaded, so movies can already ask IsReady and
// get harmless answers from the rest. The null entry ends the list.
constexpr LuaFunctionEntry kFirstFunctions[] = {
    {"IsReady", &IsReady},
    {"IDConvert", &IDConvert},
    {"IDConvertFromPath", &IDConvertFromPath},
    {"DebugCategoryLength", &DebugCategoryLength},
    {"DebugItemLength", &DebugItemLength},
    {"DebugIndexToPath", &DebugIndexToPath},
    {"DebugMessageFontFlugFromPath", &DebugMessageFontFlugFromPath},
    {nullptr, nullptr},
};

int SelectorLanguage(LuaStack& stack)
{
    const std::uint32_t language = OwnerSetting::GetInstance().GetLanguage();
    // The bound check covers settings past the table: 2 gives "zhCN", 8 gives "ko" and 9 falls
    // back to "en".
    lua_pushstring(stack.GetState(), language < kLanguageCodes.size() ? kLanguageCodes[language] : "en");
    return 1;
}

// "C" and the character id in at least two upper-case hex digits; -1 is
// "CFFFFFFFF".
int PushAvatarCode(lua_State* state, std::int32_t character)
{
    // The longest text is "C", eight hex digits and the terminator, 10 bytes. Character 5 becomes
    // "C05" and 171 becomes "CAB".
    char code[16];
    std::snprintf(code, sizeof code, "C%02X", static_cast<unsigned>(character));
    lua_pushstring(state, code);
    return 1;
}

int SelectorBattleWinAvater(LuaStack& stack)
{
    TranslatorBattleFacts* facts = Translator::GetInstance().GetBattleFacts();
    // Before Install there are no battle facts, and the character counts as -1.
    return PushAvatarCode(stack.GetState(), facts ? facts->GetWinnerCharacter() : -1);
}

int SelectorBattleLoseAvater(LuaStack& stack)
{
    TranslatorBattleFacts* facts = Translator::GetInstance().GetBattleFacts();
    return PushAvatarCode(stack.GetState(), facts ? facts->GetLoserCharacter() : -1);
}

// Serves both selectorMovie and selectorMovieTitle, whatever their arguments.
int PushEmptyText(LuaStack& stack)
{
    lua_pushstring(stack.GetState(), "");
    return 1;
}

int SelectorKeyword(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    std::string keyword;
    if (!ReadText(state, 1, keyword)) {
        lua_pushnil(state);
        return 1;
    }
    // The keyword comes back unchanged, except that a number comes back as its text.
    return PushText(state, keyword);
}

// Tells the script false in every case; the versus limit is applied natively in MapMessageID,
// before the script sees the id.
int IsVersusLimit(LuaStack& stack)
{
    lua_pushboolean(stack.GetState(), 0);
    return 1;
}

int GetSuffix(LuaStack& stack)
{
    // The same suffix that MapMessageID appends to the ids in kSuffixedIds.
    lua_pushstring(stack.GetState(), Translator::kSuffix);
    return 1;
}

// Registered just before the script file runs, so its top-level code can already call these. A
// global function of the same name in the file replaces the native one, since the file's globals
// land in this table.
constexpr LuaFunctionEntry kScriptFunctions[] = {
    {"selectorLanguage", &SelectorLanguage},
    {"selectorBattleWinAvater", &SelectorBattleWinAvater},
    {"selectorBattleLoseAvater", &SelectorBattleLoseAvater},
    {"selectorMovie", &PushEmptyText},
    {"selectorMovieTitle", &PushEmptyText},
    {"selectorKeyword", &SelectorKeyword},
    {"IsVersusLimit", &IsVersusLimit},
    {"GetSuffix", &GetSuffix},
    {nullptr, nullptr},
};

// Pushes the table `Translator`, made and published when the global is nil;
// another value raises.
void PushTranslatorTable(lua_State* state)
{
    lua_getglobal(state, Translator::kTableName);
    if (lua_isnil(state, -1)) {
        lua_pop(state, 1);
        lua_newtable(state);
        // lua_setglobal pops one reference; the duplicate keeps the table on the stack for the
        // caller.
        lua_pushvalue(state, -1);
        lua_setglobal(state, Translator::kTableName);
    }
    if (!lua_istable(state, -1)) luaL_error(state, "Translator: the global Translator is not a table");
}

} // namespace

// Loads the script, installs it once loaded (polled after drawing) and
// deletes itself; a file that does not load waits for the shutdown.
class Translator::LuaCodeContainer final : public LuaCodeContainerBase {
public:
    // Keeps a plain pointer to the owner, which must outlive the container.
    explicit LuaCodeContainer(Translator& owner)
        : LuaCodeContainerBase(kPath, Renderer::kHookAfterDraw), m_Owner(&owner)
    {
    }
    // Clears the owner's pointer so that it does not dangle, and so that a later Install launches
    // a new load.
    ~LuaCodeContainer() override { m_Owner->m_Container = nullptr; }

protected:
    void Install(const FileData& contents) override
    {
        const std::string_view text = contents.GetText();
        m_Owner->InstallScript(text.data(), text.size());
    }

private:
    Translator* m_Owner;
};

// ---------------------------------------------------------------------------

Translator& Translator::GetInstance()
{
    static Translator instance;
    return instance;
}

Translator::~Translator() { ReleaseLuaState(); }

// Drops the state and the ready flag together, because a ready translator without a state would
// make ConvertProtected dereference null. A load still under way is left alone; InstallScript
// ignores its text if no state has been installed by then.
void Translator::ReleaseLuaState() noexcept
{
    m_LuaState.Reset();
    m_FlgReady = false;
}

void Translator::Install(LuaState& mainState, Renderer& renderer, TranslatorBattleFacts& facts)
{
    // While a state is held, a second call changes nothing, not even the battle facts. A new state
    // needs ReleaseLuaState first.
    if (m_LuaState) return;
    m_LuaState = halde::HdRefCountablePtr<LuaState>(&mainState);
    // Just the address is kept, so the facts must outlive their use here.
    m_Facts = &facts;
    LuaState& main = *m_LuaState;
    CallLuaProtected(main.GetState(), [&](lua_State* state) {
        PushTranslatorTable(state);
        main.Register(nullptr, kFirstFunctions);
        lua_settop(state, 0);
    });
    // A container left from an earlier Install is reused, and its script then goes into the state
    // set above.
    if (!m_Container) m_Container = LuaCodeContainerBase::Launch<LuaCodeContainer>(renderer, *this);
}

void Translator::InstallScript(const char* text, std::size_t size)
{
    // The state may have been released while the file was loading.
    if (!m_LuaState) return;
    LuaState& main = *m_LuaState;
    // Named after the file, so that its errors name it.
    const std::string chunkName = std::string("@") + kPath;
    const bool done = CallLuaProtected(main.GetState(), [&](lua_State* state) {
        PushTranslatorTable(state);
        const int table = lua_gettop(state);
        main.Register(nullptr, kScriptFunctions);
        // Drops anything above the table, whose index is used again below.
        lua_settop(state, table);
        // LoadBuffer has reported a compile error; raising it makes it fatal
        // like any error of the file.
        if (main.LoadBuffer(text, size, chunkName.c_str()) != 0) lua_error(state);
        // With the table as its environment, the script finds bare names only there. Its `_G`
        // field leads to the real globals, so the standard library is reached as `_G.string` and
        // the like.
        lua_pushvalue(state, LUA_GLOBALSINDEX);
        lua_setfield(state, table, "_G");
        lua_pushvalue(state, table);
        // Sets the environment of the loaded chunk, which the functions it creates inherit. A
        // script line `function convertMessageId` therefore defines `Translator.convertMessageId`,
        // where RunConversion looks for it.
        lua_setfenv(state, -2);
        lua_call(state, 0, 0);
    });
    // Set only after the whole file has run without an error, so conversions never start on a
    // half-defined table through this call.
    if (done) m_FlgReady = true;
}

// Replaces ids before the script sees them. Any id containing "WinMsg" becomes "WIN_MES", or the
// limit message once the playing side has enough wins: with a limit of 3, two wins give "WIN_MES"
// and three give "PVP_BATTLE_LIMIT_MESSAGE". A limit of 0 switches this off. Then the ids listed
// in kSuffixedIds get the suffix; "RANKING" does, "RANKING2" does not.
std::string Translator::MapMessageID(std::string_view id)
{
    std::string mapped(id);
    if (mapped.find("WinMsg") != std::string::npos) {
        mapped = "WIN_MES";
        const std::uint32_t limit = OwnerSetting::GetInstance().GetVersusLimit();
        // Without battle facts the wins count as 0, so a limit is not reached.
        const std::uint32_t wins = m_Facts ? m_Facts->GetPlayingSideWinCount() : 0;
        if (limit > 0 && wins >= limit) mapped = "PVP_BATTLE_LIMIT_MESSAGE";
    }
    for (std::string_view suffixed : kSuffixedIds) {
        if (mapped == suffixed) {
            mapped += kSuffix;
            break;
        }
    }
    return mapped;
}

// The three On forms do not test readiness themselves and raise on failure, so callers check
// IsReady first and run where a Lua error can be caught.
std::string Translator::ConvertMessageIDOn(lua_State* state, std::string_view id)
{
    return RunConversion(state, kConvertMessageId, MapMessageID(id));
}

std::string Translator::ConvertMessageIDfromPathOn(lua_State* state, std::string_view path)
{
    return RunConversion(state, kConvertMessageIdFromPath, path);
}

std::string Translator::TranslatedTextFromPathOn(lua_State* state, std::string_view path)
{
    return RunConversion(state, kTranslatedStringFromPath, path);
}

std::optional<std::string> Translator::ConvertMessageID(std::string_view id)
{
    // Tested before MapMessageID runs, which is why ConvertProtected is simply told true below.
    if (!IsReady()) return std::nullopt;
    return ConvertProtected(m_LuaState, true, kConvertMessageId, MapMessageID(id));
}

std::optional<std::string> Translator::ConvertMessageIDfromPath(std::string_view path)
{
    return ConvertProtected(m_LuaState, IsReady(), kConvertMessageIdFromPath, path);
}

// Offered to native code alone; neither function table above exposes this conversion to scripts.
std::optional<std::string> Translator::TranslatedTextFromPath(std::string_view path)
{
    return ConvertProtected(m_LuaState, IsReady(), kTranslatedStringFromPath, path);
}

} // namespace application
