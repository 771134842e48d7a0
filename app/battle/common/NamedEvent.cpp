/*
 * Loads a Lua list of event names and answers lookups from name to number and back. Prepare stores
 * the Lua state and launches a container, whose Install hands the file's text to Load. Load runs
 * the text, builds a reverse table from name to position, keeps both tables as registry references
 * and then resolves the built-in names through GetEventId. The lookups read those references and
 * answer with nothing until they are set. ReleaseLuaState must run while the state is still held,
 * since the references belong to its registry.
 */
#include "app/battle/common/NamedEvent.h"

#include <cassert>

#include "app/battle/common/BattleAnimEnvironment.h"
#include "app/io/FileData.h"
#include "halde/HdDebuggerLog.h"
#include "halde/HdTextConversion.h"

namespace application {

namespace named_event_detail {

// The lookup key of a name: its UTF-16 code units as little-endian bytes,
// two per unit, whatever the byte order of the machine.
std::string ToLookupKey(std::u16string_view name)
{
    std::string key;
    key.reserve(name.size() * 2);
    for (const char16_t unit : name) {
        // Low byte first: U+004A gives 4A 00 and U+FF2B gives 2B FF. Keys therefore contain zero
        // bytes and must go to Lua with their length.
        key.push_back(static_cast<char>(unit & 0xFF));
        key.push_back(static_cast<char>(unit >> 8));
    }
    return key;
}

} // namespace named_event_detail

// The order must follow BuiltinEvent, because Load stores the number found for entry i at index i.
// A list that is too short still compiles and leaves empty names at its end. Names match by exact
// code units, so the full-width and the ASCII J are different letters here.
const std::array<std::u16string_view, NamedEvent::kBuiltinEventCount> NamedEvent::kBuiltinEventNames = {
    u"アイドル",
    u"着地",
    u"アクション終了",
    u"振り向き",
    u"強攻撃Ｋ．Ｏ",
    u"削りＫ．Ｏ",
    u"勝利演出",
    u"ヒット",
    u"ガードされた",
    u"ステージ端ヒット",
    u"画面端ヒット",
    u"ガードアクション",
    u"ガードアクション終了",
    u"ガードクラッシュ",
    u"空中カウンターダメージ受け身不可",
    u"空中カウンターダメージ",
    u"カウンターダメージ",
    u"屈みカウンターダメージ",
    u"受け身",
    u"投げはずした",
    u"ジョイントがはずれた",
    u"モード発動",
    u"ピヨリ",
    u"反射",
    u"投げヒット",
    u"ニュートラル",
    u"前転",
    u"後転",
    u"垂直Ｊ",
    u"前方Ｊ",
    u"後方Ｊ",
    u"前方大Ｊ",
    u"後方大Ｊ",
    u"飛び道具ガード",
    u"飛び道具ヒット",
    u"キャンセルモード発動",
    u"Ｋ．Ｏした",
    u"レバガチャ",
    u"ＧＣ攻撃",
    u"ＧＣ前転",
    u"やられ側ロックはずれ",
    u"通常ＢＳ",
    u"ダッシュ",
    u"前進",
    u"屈みＩＮＯＵＴ",
    u"必ガード",
    u"強ガード",
    u"弱ガード",
    u"小弱ガード",
    u"屈み必ガード",
    u"屈み強ガード",
    u"屈み弱ガード",
    u"屈み小弱ガード",
    u"攻撃Ｃ",
    u"攻撃Ｄ",
    u"J攻撃Ｃ",
    u"J攻撃Ｄ",
    u"地上固有技28",
    u"地上固有技29",
    u"地上固有技30",
    u"地上固有技31",
    u"地上固有技32",
    u"地上固有技33",
    u"地上固有技34",
    u"地上固有技35",
    u"地上固有技51",
    u"地上固有技52",
    u"地上固有技61",
    u"地上固有技62",
    u"地上固有技63",
    u"地上固有技64",
    u"地上固有技65",
    u"頭ダメージ",
    u"体ダメージ",
    u"屈みダメージ",
    u"空中ダメージ",
    u"空中ダメージ受け身不可",
    u"炎・頭ダメージ",
    u"炎・体ダメージ",
    u"炎・屈みダメージ",
    u"炎・空中ダメージ",
    u"緑炎・頭ダメージ",
    u"緑炎・体ダメージ",
    u"緑炎・屈みダメージ",
    u"緑炎・空中ダメージ",
    u"電気・頭ダメージ",
    u"電気・体ダメージ",
    u"電気・屈みダメージ",
    u"電気・空中ダメージ",
    u"BG-観客用地震",
    u"BG-ステージ外",
    u"BG-ラウンドスタート",
    u"BG-ラウンドコール",
    u"BG-Ｋ．Ｏコール",
    u"BG-勝利者コール",
};

namespace {

NamedEvent* g_InstalledEvents = nullptr;

} // namespace

NamedEvent& NamedEvent::GetInstance()
{
    static NamedEvent instance;
    // The pointer is read on every call, so an installed table takes effect at once and null falls
    // back to the static one.
    return g_InstalledEvents ? *g_InstalledEvents : instance;
}

void NamedEvent::Install(NamedEvent* events) noexcept { g_InstalledEvents = events; }

// The array has no initializer of its own; without the fill the numbers would be indeterminate
// before the first load.
NamedEvent::NamedEvent() { m_BuiltinEventIds.fill(-1); }

NamedEvent::NamedEvent(halde::HdRefCountablePtr<LuaState> state) : NamedEvent() { m_State = std::move(state); }

NamedEvent::~NamedEvent() = default;

void NamedEvent::Prepare(halde::HdRefCountablePtr<LuaState> state, Renderer& renderer)
{
    m_State = std::move(state);
    if (!m_State) return;
    // The container keeps a plain pointer to this table, so the table must outlive the load.
    if (!LuaCodeContainerBase::Launch<LuaCodeContainer>(renderer, *this)) {
        halde::DebugLogPrintf("> NamedEvent: no device yet, %s is not loaded\n", kEventPath);
        assert(!"the game resources are prepared after the device exists");
    }
}

void NamedEvent::ReleaseLuaState()
{
    if (m_State) {
        // luaL_unref ignores LUA_NOREF, so this also works when nothing was loaded. It has to come
        // before the Reset below, which may drop the last hold on the state.
        luaL_unref(m_State->GetState(), LUA_REGISTRYINDEX, m_EventListRef);
        luaL_unref(m_State->GetState(), LUA_REGISTRYINDEX, m_WideNameLookupRef);
    }
    m_EventListRef = LUA_NOREF;
    m_WideNameLookupRef = LUA_NOREF;
    m_State.Reset();
}

void NamedEvent::Load(std::string_view text)
{
    // The state is used unchecked: a table must have been given one before Load is called.
    lua_State* state = m_State->GetState();
    const int top = lua_gettop(state);
    if (m_State->LoadBuffer(text.data(), text.size(), kChunkName) != 0) {
        // Drops whatever the failed compile left on the stack; the references are untouched.
        lua_settop(state, top);
        return;
    }
    lua_call(state, 0, 0);
    lua_getglobal(state, "event_table");
    if (!lua_istable(state, -1)) {
        halde::DebugLogPrintf("> NamedEvent: %s defines no table event_table\n", kEventPath);
        lua_settop(state, top);
        return;
    }
    const int list = lua_gettop(state);
    const int count = static_cast<int>(lua_objlen(state, list));
    lua_newtable(state);
    const int lookup = lua_gettop(state);
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(state, list, i);
        // A number in the list would pass lua_isstring: only real strings name events.
        if (lua_type(state, -1) == LUA_TSTRING) {
            std::size_t length = 0;
            const char* name = lua_tolstring(state, -1, &length);
            // The pointer from lua_tolstring is good only while the string is on the stack, so the
            // name is converted before the pop.
            const std::u16string wide = halde::ToWide({name, length});
            // Text that is not UTF-8 names nothing rather than the empty name.
            if (wide.empty() && length != 0) {
                lua_pop(state, 1);
                continue;
            }
            const std::string key = named_event_detail::ToLookupKey(wide);
            lua_pushlstring(state, key.data(), key.size());
            // A name listed twice keeps its last position: at 3 and 7 it looks up as 7, while both
            // numbers still give the name.
            lua_pushinteger(state, i);
            lua_rawset(state, lookup);
        }
        lua_pop(state, 1);
    }
    // luaL_ref pops the top of the stack, so the lookup, pushed last, is taken first and the list
    // second. Swapping the two lines would exchange the references.
    m_WideNameLookupRef = luaL_ref(state, LUA_REGISTRYINDEX);
    m_EventListRef = luaL_ref(state, LUA_REGISTRYINDEX);
    lua_settop(state, top);

    // Runs only after both references are set, since GetEventId answers -1 while the table is not
    // loaded. A built-in name missing from the file also gets -1.
    for (std::size_t i = 0; i < kBuiltinEventCount; ++i) {
        const std::u16string name(kBuiltinEventNames[i]);
        m_BuiltinEventIds[i] = GetEventId(name.c_str());
    }
}

int NamedEvent::GetEventId(const char16_t* name) const
{
    if (!name || !IsLoaded()) return -1;
    lua_State* state = m_State->GetState();
    const int top = lua_gettop(state);
    const std::string key = named_event_detail::ToLookupKey(name);
    lua_rawgeti(state, LUA_REGISTRYINDEX, m_WideNameLookupRef);
    lua_pushlstring(state, key.data(), key.size());
    lua_rawget(state, -2);
    // An absent name yields nil, which lua_tointeger would turn into 0; the type test makes it -1
    // instead.
    const int id = lua_type(state, -1) == LUA_TNUMBER ? static_cast<int>(lua_tointeger(state, -1)) : -1;
    lua_settop(state, top);
    return id;
}

std::string NamedEvent::GetEventName(int id) const
{
    if (!IsLoaded()) return {};
    lua_State* state = m_State->GetState();
    const int top = lua_gettop(state);
    lua_rawgeti(state, LUA_REGISTRYINDEX, m_EventListRef);
    lua_rawgeti(state, -1, id);
    // Any entry with a string value names its number: a string as it stands,
    // a number as Lua writes it (5 gives "5"); tables, booleans and nil name
    // nothing. The conversion rewrites only the copy on the stack, never the
    // list itself.
    std::string name;
    std::size_t length = 0;
    // The text is copied before the stack is reset, because a string converted from a number may
    // have no other reference. A number outside the list gives nil, hence null here and an empty
    // name.
    if (const char* text = lua_tolstring(state, -1, &length)) name.assign(text, length);
    lua_settop(state, top);
    return name;
}

void NamedEvent::LuaCodeContainer::Install(const FileData& contents) { m_Events->Load(contents.GetText()); }

namespace {
// The animation objects reach this file's state through the battle's
// environment, installed whenever the file is linked.
[[maybe_unused]] const bool g_FlgAnimEnvironmentInstalled = InstallBattleAnimEnvironment();
} // namespace

} // namespace application
