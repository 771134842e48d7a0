/*
 * Builds an animation object on the Lua state of its bank, holds its references into that state,
 * and takes it all down again. The creating constructor binds the bank's global tables, reads the
 * object's own description, and lets the first behaviour choose an action before the hook is
 * attached. Script tables are held as registry references in m_ScriptRefs, where LUA_NOREF means
 * that nothing is held. Other holders reach the object through its proxy, which the destructor
 * points at null.
 */
#include "app/anim/AnimObj.h"

#include <cstring>
#include <set>

#include "app/script/LuaNumber.h"
#include "app/anim/AnimEnvironment.h"
#include "app/anim/AnimObjBank.h"
#include "app/anim/AnimObjDrawer.h"
#include "app/anim/AnimObjEventTable.h"
#include "app/anim/AnimObjHandle.h"
#include "app/anim/AnimObjHook.h"
#include "app/anim/AnimObjIdentity.h"
#include "app/anim/AnimObjWeakProxy.h"
#include "app/sound/WwiseGameObject.h"
#include "app/sound/WwiseIntegrator.h"
#include "halde/platform/NullResourceFactory.h"

namespace application {

namespace {

// The eight guard events; a state category whose numeric keys are exactly
// these is the object's guard category.
constexpr const char16_t* kGuardEventNames[] = {
    u"必ガード", u"屈み必ガード", u"強ガード", u"屈み強ガード",
    u"弱ガード", u"屈み弱ガード", u"小弱ガード", u"屈み小弱ガード",
};

struct PropertyName {
    const char* m_Name;
    int m_Value;
};
constexpr PropertyName kDefaultProperties[] = {
    {"Distance", 0},   {"RectType", 1},   {"AttackAttribute", 2},    {"AttackKind", 3},
    {"AttackResult", 4}, {"IsGoodHit", 5}, {"Distance_D", 6},        {"IsAvatarDependMode", 7},
    {"IsLastDamagedCommandRankNoNormal", 8}, {"RivalAvater", 9},
};
constexpr const char* kDefaultFieldSymbols[] = {"category", "stealth", "combo_limit_rate_fix", "fulltime_attack_refresh"};

// Takes the global `name` and keeps a reference to it; when it is absent,
// first stores a new table filled by `fill` under that name.
template <class Fill>
int ReferenceGlobalOrDefault(lua_State* L, const char* name, Fill fill)
{
    // A non-nil global already in the Lua state wins over the default, whatever its type. The
    // default is stored under the same name, so a later object on that state finds it and does not
    // run fill again.
    lua_getglobal(L, name);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        fill(L);
        lua_pushvalue(L, -1);
        lua_setglobal(L, name);
    }
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

// The length of the table on the top, 0 for any other value.
int TableLength(lua_State* L, int index)
{
    return lua_istable(L, index) ? static_cast<int>(lua_objlen(L, index)) : 0;
}

} // namespace

AnimObj::AnimVariableSet AnimObj::GetDefaultVariables() noexcept
{
    AnimVariableSet variables{};
    for (int i : {0, 2, 3, 7}) variables[static_cast<std::size_t>(i)].m_Value = 100.0f;
    for (int i : {4, 5}) variables[static_cast<std::size_t>(i)].m_Value = 4.0f;
    return variables;
}

AnimObj::AnimObj()
    : m_OwnProxy(halde::MakeRefCounted<WeakProxy>()),
      m_PaletteTexture(halde::platform::NullResourceFactoryBase::GetInstance().NullTexture()),
      m_Projection(AnimEnvironment::Get().GetFighterDrawProjection())
{
    // The array has no initialiser of its own, and ReleaseScriptRefs would hand whatever it held
    // to luaL_unref.
    m_ScriptRefs.fill(LUA_NOREF);
    m_UUID = AnimObjIdentity::GetCurrent().Draw();
    m_OwnProxy->SetObject(this);
}

AnimObj::AnimObj(AnimObjBank& bank, halde::HdRefCountablePtr<AnimObjHook> hook, const char* name, bool makeSoundObject)
    : AnimObj()
{
    m_Bank = halde::HdRefCountablePtr<AnimObjBank>(&bank);
    if (PCSFileData* sprites = bank.GetSpriteData()) m_ImageDrawer = sprites->GetImageDrawer(0);
    m_Hook = std::move(hook);
    if (name) m_ObjName = name;
    if (makeSoundObject) m_SoundObject = WwiseIntegrator::GetInstance().CreateGameObject();
    // Binding comes before the description because the first behaviour is passed the handle that
    // binding stores. The delegated constructor has already finished, so a script error thrown
    // from here on still runs the destructor.
    BindScriptTables();
    if (name) ReadObjectScript(name);
    if (m_Hook) m_Hook->OnAttach(*this);
}

AnimObj::~AnimObj()
{
    if (m_Hook) m_Hook->OnDetach(*this);
    // From here every holder of the proxy sees the object gone.
    m_OwnProxy->SetObject(nullptr);
    // Must come before the bank is reset: GetLuaState would then answer null and the registry
    // entries would stay behind.
    ReleaseScriptRefs();
    m_CollisionStack.clear();
    m_EventPool.clear();
    m_SetOverrideTransitionHistory.clear();
    m_ObjName.clear();
    m_Projection.Reset();
    m_PaletteTexture.Reset();
    m_Hook.Reset();
    m_ImageDrawer.Reset();
    m_Bank.Reset();
    m_UpperScopeBank.Reset();
    m_PendingDraws.clear();
    m_SoundObject.reset();
    // Children stay in their lists; their parent proxy now reports the
    // parent gone.
    m_Children.Unlink();
    m_ParentProxy.Reset();
    m_OwnProxy.Reset();
    AnimObjChildNotifyLink::Unlink();
    AnimObjLink::Unlink();
}

void AnimObj::ReleaseScriptRefs()
{
    lua_State* L = GetLuaState();
    for (int& ref : m_ScriptRefs) {
        if (L && ref != LUA_NOREF) luaL_unref(L, LUA_REGISTRYINDEX, ref);
        ref = LUA_NOREF;
    }
}

lua_State* AnimObj::GetLuaState() const noexcept { return m_Bank ? m_Bank->GetLuaState().GetState() : nullptr; }

void AnimObj::PushHandle(lua_State* state) const { lua_rawgeti(state, LUA_REGISTRYINDEX, m_ScriptRefs[kRefSelf]); }

void AnimObj::BindScriptTables()
{
    LuaState& lua = m_Bank->GetLuaState();
    lua_State* L = lua.GetState();
    const int top = lua_gettop(L);

    lua_getglobal(L, "actions");
    // The length is read before luaL_ref, which pops the table. A missing global gives a count of
    // 0 and the reference LUA_REFNIL, which is not LUA_NOREF; luaL_unref ignores it.
    m_ActionCount = TableLength(L, -1);
    m_ScriptRefs[kRefActions] = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_getglobal(L, "moves");
    m_MoveCount = TableLength(L, -1);
    m_ScriptRefs[kRefMoves] = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_getglobal(L, "variables");
    m_ScriptRefs[kRefVariables] = luaL_ref(L, LUA_REGISTRYINDEX);

    AnimObjHandle::Push(lua, *m_OwnProxy);
    m_ScriptRefs[kRefSelf] = luaL_ref(L, LUA_REGISTRYINDEX);

    m_ScriptRefs[kRefPropertyEnum] = ReferenceGlobalOrDefault(L, "ENUM_ANIMOBJ_PROPERTY", [](lua_State* state) {
        for (const PropertyName& entry : kDefaultProperties) {
            lua_pushnumber(state, entry.m_Value);
            lua_setfield(state, -2, entry.m_Name);
        }
    });
    m_ScriptRefs[kRefFieldSymbols] = ReferenceGlobalOrDefault(L, "ANIMOBJ_FIELD_SYMBOL_TABLE", [](lua_State* state) {
        for (int i = 0; i < 4; ++i) {
            lua_pushstring(state, kDefaultFieldSymbols[i]);
            lua_rawseti(state, -2, i + 1);
        }
    });
    lua_settop(L, top);
}

void AnimObj::ReadObjectScript(const char* name)
{
    lua_State* L = GetLuaState();
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_Bank->GetObjectsRef());
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return;
    }
    lua_getfield(L, -1, name);
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return;
    }
    const int description = lua_gettop(L);
    lua_getfield(L, description, "states");
    // luaL_ref pops the table, while a failed test leaves the value on the stack; the lua_settop
    // that follows levels both cases. Without a table the slot stays LUA_NOREF, which MatchesName
    // tests for.
    if (lua_istable(L, -1)) m_ScriptRefs[kRefStates] = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_settop(L, description);
    lua_getfield(L, description, "behaviors");
    if (lua_istable(L, -1)) m_ScriptRefs[kRefBehaviors] = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_settop(L, description);
    lua_getfield(L, description, "stateCategories");
    if (lua_istable(L, -1)) {
        FindGuardCategory(L, lua_gettop(L));
        m_ScriptRefs[kRefStateCategories] = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    lua_settop(L, description);
    // A fresh table for each object, because the states table belongs to the description and is
    // shared by objects read from the same one.
    lua_newtable(L);
    m_ScriptRefs[kRefOverrideTable] = luaL_ref(L, LUA_REGISTRYINDEX);

    // The state-1 behaviour chooses the first action before the first
    // update; it runs unprotected.
    if (m_ScriptRefs[kRefBehaviors] != LUA_NOREF) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_ScriptRefs[kRefBehaviors]);
        lua_rawgeti(L, -1, m_CurrentState);
        if (lua_isfunction(L, -1)) {
            PushHandle(L);
            lua_call(L, 1, 1);
            // The type is tested with lua_type, not lua_isnumber, so a numeric string such as "3"
            // is not taken as an action. After any other result SetAction is not called.
            if (lua_type(L, -1) == LUA_TNUMBER) {
                const int action = LuaNumberToInt32(lua_tonumber(L, -1));
                lua_settop(L, top);
                SetAction(action, false);
            }
        }
    }
    lua_settop(L, top);
}

// Lua keys are unique, so a category's numeric keys equal the guard set when none lies outside it
// and the match count equals its size. With guard ids 40 to 47, a category keyed 40 to 47 counts 8
// and matches, one keyed 40 to 46 counts only 7, and a key 48 ends the walk when met. The first
// matching category wins.
void AnimObj::FindGuardCategory(lua_State* L, int categoriesIndex)
{
    std::set<int> guardEvents;
    const AnimObjEventTable& events = AnimObjEventTable::GetInstance();
    for (const char16_t* eventName : kGuardEventNames) {
        // A name the event table lacks is no event; without any, no category
        // (not even an empty one) is the guard category.
        const int event = events.GetEventId(eventName);
        if (event != -1) guardEvents.insert(event);
    }
    if (guardEvents.empty()) return;
    const int count = TableLength(L, categoriesIndex);
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, categoriesIndex, i);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            continue;
        }
        const int category = lua_gettop(L);
        std::size_t matched = 0;
        bool outside = false;
        lua_pushnil(L);
        while (lua_next(L, category) != 0) {
            lua_pop(L, 1);
            if (lua_type(L, -1) != LUA_TNUMBER) continue;
            const lua_Number key = lua_tonumber(L, -1);
            const int event = LuaNumberToInt32(key);
            // Comparing the converted value with the key catches fractions: 40.5 has no equal int
            // and counts as outside.
            if (static_cast<lua_Number>(event) != key || !guardEvents.contains(event)) {
                outside = true;
                lua_pop(L, 1);
                break;
            }
            ++matched;
        }
        lua_settop(L, category - 1);
        if (!outside && matched == guardEvents.size()) {
            m_GuardCategory = i;
            return;
        }
    }
}

// Compares only the first length bytes, so it is a prefix test: "fire" with length 4 accepts an
// object named "fire_2" and rejects "fir". The size check keeps memcmp inside the object's own
// name.
bool AnimObj::MatchesName(const char* name, std::size_t length) const
{
    if (m_ScriptRefs[kRefStates] == LUA_NOREF || !m_FlgAutoKill) return false;
    if (m_ActionCategory != 1 && m_ActionCategory != 3) return false;
    return m_ObjName.size() >= length && std::memcmp(m_ObjName.data(), name, length) == 0;
}

AnimObj* AnimObj::GetParent() const noexcept { return m_ParentProxy ? m_ParentProxy->GetObject() : nullptr; }

void AnimObj::SetParent(AnimObj& parent)
{
    // The child shares the parent's proxy, not the parent itself, so it does not keep the parent
    // alive; GetParent answers null once the parent is destroyed.
    m_ParentProxy = parent.m_OwnProxy;
    m_ParentUUID = parent.m_UUID;
    // The object may already stand in another parent's list and must leave it before joining the
    // new ring, whose end lies just before the head.
    AnimObjChildNotifyLink::Unlink();
    parent.m_Children.InsertBefore(*this);
}

void AnimObj::SetPaletteTexture(halde::platform::TexturePtr texture) { m_PaletteTexture = std::move(texture); }

void AnimObj::AddPendingDraw(halde::HdRefCountablePtr<Drawer> drawer) { m_PendingDraws.push_back(std::move(drawer)); }

void AnimObj::SetUpperScopeBank(halde::HdRefCountablePtr<AnimObjBank> bank) { m_UpperScopeBank = std::move(bank); }

AnimObj::DrawPassList AnimObj::CollectDrawPasses(int drawKind, int imageKind, int textureAttribute)
{
    DrawPassList passes;
    if (!m_Hook) return passes;
    int pass = 0;
    for (;;) {
        const int before = pass;
        halde::HdRefCountablePtr<DrawMethod> method;
        // The hook receives pass by reference and steers the loop with it. If it moves 0 to 1,
        // then 1 to 2, then leaves 2, it is called three times, and methods given by those calls
        // carry 0, 1 and 2. The last call's method is still kept. A null method does not end the
        // loop; only an unchanged value does.
        m_Hook->GetDrawMethod(method, *this, drawKind, imageKind, textureAttribute, pass);
        if (method) passes.push_back({std::move(method), before});
        if (pass == before) break;
    }
    return passes;
}

} // namespace application
