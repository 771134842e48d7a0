// The per-frame update of animation objects: the freeze decision, the
// state machine, the action cells in 16.16 fixed-point steps, the variables
// and the motion step. Script functions run unprotected: an error in one
// throws LuaUnprotectedError out of Update or UpdateMove, and the owner
// stops the program at its update entry.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "app/script/LuaArguments.h"
#include "app/script/LuaNumber.h"
#include "app/anim/AnimEnvironment.h"
#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjBank.h"
#include "app/anim/AnimObjDrawer.h"
#include "app/anim/AnimObjEventTable.h"
#include "app/anim/AnimObjHook.h"
#include "app/anim/AnimObjSlowTickCounter.h"
#include "app/anim/AnimObjWeakProxy.h"
#include "app/anim/CheatSwitches.h"
#include "app/scene/ScreenTextDrawer.h"

namespace application {

namespace {


// Carries one animation object through a game frame in two calls: Update decides whether the frame
// is frozen and steps the logic, then UpdateMove moves the object, relying on the m_FlgFreezeFrame
// that Update left. In an unfrozen frame, pending events choose a state and its action
// (StepAction, SetAction), and the current cell then runs its script functions and uses up time
// (AdvanceCell). With a state table, the end of an action posts an event for the following step.
// m_NextTime links these parts: zero or less means the current cell is still to be entered, a
// positive value is the steps left in it.
constexpr std::uint16_t kMoveNumberMask = 0x3FFF;
// The upper two bits of a move word are flags and the lower fourteen the move number: 0xC005 is
// move 5, mirrored and already started. Assigning a plain number therefore starts the move afresh.
constexpr std::uint16_t kMoveMirrored = 0x4000;
constexpr std::uint16_t kMoveStarted = 0x8000;
// Modifier words have no mirror flag, so the number takes fifteen bits here and must not be read
// with the move mask.
constexpr std::uint16_t kModifierNumberMask = 0x7FFF;
constexpr std::uint16_t kModifierStarted = 0x8000;

// A value that must be an integer (a cell duration, a category's
// "condition"): Lua's integer check, raised outside any protected call when
// the value is not a number.
int CheckInteger(lua_State* L, int index, const char* what)
{
    // lua_isnumber also accepts numeric strings, so "3" passes as 3. luaL_error does not return,
    // so the conversion below sees a number or a numeric string.
    if (!lua_isnumber(L, index)) luaL_error(L, "%s: number expected, got %s", what, luaL_typename(L, index));
    return LuaNumberToInt32(lua_tonumber(L, index));
}

// The largest magnitude of a position or a script-made value that an object
// stores: a snapshot block refuses larger floats.
constexpr double kLargestStored = LuaArguments::kLargestStoredFloat;

float ClampStored(float value) noexcept
{
    return std::clamp(value, static_cast<float>(-kLargestStored), static_cast<float>(kLargestStored));
}

// The number a move or variable-modifier function returned: NaN and the
// infinities stop the script with an error naming the function's kind (they
// would spread into positions and gauges); finite values are clamped.
float CheckStoredNumber(lua_State* L, int index, const char* what)
{
    float stored = 0.0f;
    // The lua_tonumber result is tested before it is stored; callers check the Lua type first,
    // because lua_tonumber turns a non-number into 0, which would pass here as a valid result.
    if (!LuaArguments::ToStoredFloat(lua_tonumber(L, index), stored)) luaL_error(L, "%s returned no finite number", what);
    return stored;
}

// The index after a cell index that a script's jump may have made as large
// as it likes; past the largest index there is no element.
bool NextIndex(int index, int& next)
{
    // Adding 1 to the largest int would overflow, which is undefined for signed integers. next is
    // left unchanged on failure, and the callers push nil in place of the element.
    if (index == std::numeric_limits<int>::max()) return false;
    next = index + 1;
    return true;
}

// Action times come partly from scripts (a cell's start time); they
// saturate instead of overflowing.
std::int32_t AddSaturated(std::int32_t value, std::int32_t delta)
{
    // The sum is formed in 64 bits and then clamped: 2147483647 plus 1 stays 2147483647 instead of
    // wrapping to a negative time.
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(static_cast<std::int64_t>(value) + delta, INT32_MIN, INT32_MAX));
}

float ScaleOfZoomLevel(int level)
{
    // Levels 1 to 3 take off an eighth each, so level 2 gives 1 - 2/8 = 0.75. Any other level
    // leaves the scale at 1.
    switch (level) {
    case 1: return 0.875f;
    case 2: return 0.75f;
    case 3: return 0.625f;
    default: return 1.0f;
    }
}

// The field `name` (a string) of the table at index, or "".
std::string ReadName(lua_State* L, int index)
{
    if (!lua_istable(L, index)) return {};
    // The field lands above the table and is popped after its text is copied, since Lua guarantees
    // the pointer only while the value is on the stack. A numeric name is accepted too;
    // lua_tostring then converts the stack copy, not the table's field.
    lua_getfield(L, index, "name");
    std::string name;
    if (lua_isstring(L, -1)) name = lua_tostring(L, -1);
    lua_pop(L, 1);
    return name;
}

// The condition closure of OverrideTransition: whether the handle's
// GetProperty(name) is the bound value. Upvalues: name, value.
int TestPropertyCondition(LuaStack& stack)
{
    lua_State* L = stack.GetState();
    // Argument 1 is the handle that FindOverrideTransition passes to a condition. It is pushed
    // again as the first argument of GetProperty, as a Lua method call with a colon would do.
    lua_getfield(L, 1, "GetProperty");
    lua_pushvalue(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_call(L, 2, 1);
    const int result = LuaNumberToInt32(lua_tonumber(L, -1));
    // Both sides go through the same integer conversion, so the comparison is between integers. A
    // property that is not a number reads as 0 and therefore matches a bound 0.
    lua_pushboolean(L, result == LuaNumberToInt32(lua_tonumber(L, lua_upvalueindex(2))));
    return 1;
}

} // namespace

// ---------------------------------------------------------------------------
// Frame update

bool AnimObj::Update()
{
    // Returns true when the object is finished and false while it goes on. The kill tests come
    // before the freeze decision, so a freeze does not delay them, but a training pause does.
    AnimEnvironment& battle = AnimEnvironment::Get();
    if (battle.IsTrainingPaused()) return false;
    // EndAction sets this flag late in an update, so the object still registers its rectangles in
    // that update and finishes in the next one. The test precedes the sleep test, so a sleeping
    // object finishes as well.
    if (m_FlgFixAutoKill) {
        CreateAfterKilledEffect();
        return true;
    }
    if (m_FlgSleeping) return false;
    // SetAction raises m_FlgParentNewAction on the children when their parent starts a new action;
    // with option 1 such a child ends here.
    if (m_FlgAutoKill && m_AutoKillOption == 1 && m_FlgParentNewAction) {
        CreateAfterKilledEffect();
        return true;
    }
    // A following object stores its position relative to its parent, so it ends when the parent is
    // gone, here without the after-killed effect.
    if (m_FlgParentFollow && !GetParent()) return true;
    AnimObjHook* hook = m_Hook.Get();
    if (hook) hook->OnFrameBegin(*this);

    bool frozen = true;
    // m_FlgFreezing covers the object's own freeze count and the weak pause. A slow-motion frame
    // without a tick sets just m_FlgFreezeFrame, so the two flags differ there.
    if (m_FreezeCount != 0 || (battle.IsWeakPauseReplied() && !IsWeakPauseIgnored())) {
        m_FlgFreezing = true;
    } else {
        m_FlgFreezing = false;
        frozen = !AllInstanceSlowTickCounter::GetInstance().IsTickFrame();
    }
    m_FlgFreezeFrame = frozen;
    // Counted down after the test above, so a count of 1 freezes exactly this frame. It also runs
    // down during a weak pause and on frames without a tick.
    if (m_FreezeCount != 0) --m_FreezeCount;

    if (!frozen) {
        if (hook) hook->OnPreStep(*this);
        // A failed step ends an auto-kill object at once, before the post-step hook and the
        // rectangles. For other objects the failure is ignored and the current action plays on.
        if (!StepAction() && m_FlgAutoKill) return true;
        if (hook) hook->OnPostStep(*this);
        // Both lists are emptied after the state step and before the cell functions run, so what
        // those functions add belongs to this frame. Frozen frames skip this and keep the previous
        // entries, which RegisterRects then uses again.
        m_PendingDraws.clear();
        m_CollisionStack.clear();
        lua_State* L = GetLuaState();
        // Action 0 is what SetAction leaves when it finds no action table; there are then no cells
        // to advance.
        if (L && m_CurrentAction >= 1 && m_CurrentAction <= m_ActionCount) {
            const int top = lua_gettop(L);
            lua_rawgeti(L, LUA_REGISTRYINDEX, m_ScriptRefs[kRefActions]);
            lua_rawgeti(L, -1, m_CurrentAction);
            // A script may have replaced the action since it was set.
            const bool ended = lua_istable(L, -1) && AdvanceCell(L, lua_gettop(L));
            lua_settop(L, top);
            if (ended) EndAction();
        }
        if (hook) hook->OnUpdateEnd(*this);
    }
    // Frozen frames register the rectangles too, so a frozen object keeps
    // its collision.
    RegisterRects();
    if (m_FlgDebug) DrawDebugText();
    return false;
}

// With a state table the end becomes an event, which the next StepAction looks up like any other,
// so the script decides what follows. Without one, an auto-kill object is marked to finish at its
// next update, and any other object stays on its last cell.
void AnimObj::EndAction()
{
    if (m_ScriptRefs[kRefStates] != LUA_NOREF) {
        PostEvent(AnimObjEventTable::GetInstance().GetActionEndEvent());
    } else if (m_FlgAutoKill) {
        m_FlgFixAutoKill = true;
    }
}

void AnimObj::RegisterRects()
{
    if (!m_Hook) return;
    for (const CollisionParam& param : m_CollisionStack) m_Hook->RegisterRect(*this, param.m_Rect, param.m_RParam);
}

// ---------------------------------------------------------------------------
// State machine

bool AnimObj::StepAction()
{
    const AnimObjEventTable& eventTable = AnimObjEventTable::GetInstance();
    // An empty pool gets the idle event, so the loop below has at least one event and reading the
    // first element is valid.
    if (m_EventPool.empty()) m_EventPool.insert(eventTable.GetIdleEvent());
    bool succeeded = true;
    lua_State* L = GetLuaState();
    if (L && m_ScriptRefs[kRefStates] != LUA_NOREF) {
        const int top = lua_gettop(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_ScriptRefs[kRefStates]);
        lua_rawgeti(L, -1, m_CurrentTransition);
        if (!lua_istable(L, -1)) {
            succeeded = false;
        } else {
            const int transitions = lua_gettop(L);
            // The pool's first event is recorded for the debug text even if no transition takes
            // it.
            m_LastTopEvent = *m_EventPool.begin();
            // The hooks and behaviours may post events while the step runs;
            // the step works on the events pending when it began (copied
            // without a heap allocation for the usual few: this runs for
            // every object in every frame, catch-up frames included).
            constexpr std::size_t kInlineEvents = 8;
            std::array<std::int32_t, kInlineEvents> inlineEvents;
            std::vector<std::int32_t> moreEvents;
            const std::int32_t* pending = inlineEvents.data();
            const std::size_t pendingCount = m_EventPool.size();
            if (pendingCount <= kInlineEvents) {
                std::copy(m_EventPool.begin(), m_EventPool.end(), inlineEvents.begin());
            } else {
                moreEvents.assign(m_EventPool.begin(), m_EventPool.end());
                pending = moreEvents.data();
            }
            for (const std::int32_t event : std::span(pending, pendingCount)) {
                // For an auto-kill object event -1 means failure: the step stops here and Update
                // finishes the object. Other objects look -1 up like any other event.
                if (event == -1 && m_FlgAutoKill) {
                    succeeded = false;
                    break;
                }
                // Overrides come before the state's own table. A negative result means that none
                // applied, and only then is the event looked up as a key of the current state.
                int next = FindOverrideTransition(event);
                if (next < 0) {
                    lua_rawgeti(L, transitions, event);
                    const bool isNumber = lua_type(L, -1) == LUA_TNUMBER;
                    if (isNumber) next = LuaNumberToInt32(lua_tonumber(L, -1));
                    lua_pop(L, 1);
                    if (!isNumber) continue;
                }
                // A negative target is a refusal: the event is passed over and the next pending
                // one is tried.
                if (next < 0) continue;
                int action = -1;
                bool keepTime = false;
                if (m_ScriptRefs[kRefBehaviors] != LUA_NOREF) {
                    lua_rawgeti(L, LUA_REGISTRYINDEX, m_ScriptRefs[kRefBehaviors]);
                    // The behaviour of the target state returns the action to play and whether to
                    // keep the action time. Without a function or a numeric first result, action
                    // stays -1: the state changes but the playing action does not.
                    lua_rawgeti(L, -1, next);
                    if (lua_isfunction(L, -1)) {
                        PushHandle(L);
                        lua_call(L, 1, 2);
                        if (lua_type(L, -2) == LUA_TNUMBER) action = LuaNumberToInt32(lua_tonumber(L, -2));
                        keepTime = lua_toboolean(L, -1) != 0;
                    }
                    // Drops whatever the behaviour lookup pushed but keeps the transition table,
                    // which is still needed if the loop goes on to another event.
                    lua_settop(L, transitions);
                }
                if (action >= 0 && m_Hook) m_Hook->OnActionEvent(*this, event);
                // The previous pair moves to slot 2 before slot 1 is overwritten; in the other
                // order both slots would hold the new event.
                m_LastAppliedEvent2 = m_LastAppliedEvent1;
                m_IsChangedTransition2 = m_IsChangedTransition1;
                m_LastAppliedEvent1 = event;
                m_IsChangedTransition1 = false;
                // The state is stored before SetAction and the hooks run, so they see the new
                // state, and ApplyTransitionOptions reads the options of that state rather than
                // the old one.
                m_CurrentState = next;
                m_CurrentTransition = next;
                if (action >= 0) {
                    SetAction(action, keepTime);
                    if (m_Hook) m_Hook->OnTransition(*this);
                    ApplyTransitionOptions();
                    // The first event that yields an action ends the search. An event that changed
                    // the state without an action lets the loop continue, with later events still
                    // looked up in the table of the state in which the step began.
                    break;
                }
            }
        }
        lua_settop(L, top);
    }
    // This also drops events posted during the step itself. The end-of-action event survives
    // because Update calls EndAction after this step.
    m_EventPool.clear();
    // Overrides last for one step; scripts set them again every frame.
    ClearOverrides();
    m_SetOverrideTransitionHistory.clear();
    return succeeded;
}

// Finds the state that an active override gives for the event, or -1. Entries are tried from the
// newest to the oldest, so of two overrides that both answer the event, the one added last wins.
int AnimObj::FindOverrideTransition(int event)
{
    lua_State* L = GetLuaState();
    if (!L || m_ScriptRefs[kRefOverrideTable] == LUA_NOREF) return -1;
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_ScriptRefs[kRefOverrideTable]);
    const int overrides = lua_gettop(L);
    int result = -1;
    for (int i = static_cast<int>(lua_objlen(L, overrides)); i >= 1 && result < 0; --i) {
        // Cuts the stack back to the override table, which clears what the previous entry left
        // when it was skipped with continue.
        lua_settop(L, overrides);
        lua_rawgeti(L, overrides, i);
        if (!lua_istable(L, -1)) continue;
        const int entry = lua_gettop(L);
        lua_rawgeti(L, entry, 2);
        // Element 2 is the condition. AppendOverride stores nil there for an unconditional
        // override, which skips the call and goes straight to the category.
        if (lua_isfunction(L, -1)) {
            PushHandle(L);
            lua_call(L, 1, 1);
            if (!lua_toboolean(L, -1)) continue;
        }
        lua_rawgeti(L, entry, 1);
        if (!lua_istable(L, -1)) continue;
        const int category = lua_gettop(L);
        lua_getfield(L, category, "condition");
        // A category whose "condition" is 1 also needs the hook's consent, so without a hook it is
        // skipped. A value that is neither nil nor a number raises a script error.
        if (!lua_isnil(L, -1) && CheckInteger(L, -1, "condition") == 1) {
            if (!m_Hook || !m_Hook->TestCondition(*this, 1)) continue;
        }
        lua_rawgeti(L, category, event);
        if (lua_type(L, -1) == LUA_TNUMBER) result = LuaNumberToInt32(lua_tonumber(L, -1));
    }
    lua_settop(L, top);
    return result;
}

// Passes the numbers in the current state's "option" list to the hook in list order. Zero and
// values that are not numeric are skipped, and a state without the list does nothing.
void AnimObj::ApplyTransitionOptions()
{
    lua_State* L = GetLuaState();
    if (!L || m_ScriptRefs[kRefStates] == LUA_NOREF) return;
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_ScriptRefs[kRefStates]);
    lua_rawgeti(L, -1, m_CurrentTransition);
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "option");
        if (lua_istable(L, -1)) {
            const int options = lua_gettop(L);
            const int count = static_cast<int>(lua_objlen(L, options));
            for (int i = 1; i <= count; ++i) {
                lua_rawgeti(L, options, i);
                // A number or a numeric string; other values are skipped.
                const int option = lua_isnumber(L, -1) ? LuaNumberToInt32(lua_tonumber(L, -1)) : 0;
                lua_settop(L, options);
                if (option != 0 && m_Hook) m_Hook->ApplyActionOption(*this, option);
            }
        }
    }
    lua_settop(L, top);
}

void AnimObj::ClearOverrides()
{
    lua_State* L = GetLuaState();
    if (!L || m_ScriptRefs[kRefOverrideTable] == LUA_NOREF) return;
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_ScriptRefs[kRefOverrideTable]);
    // Emptying from the end keeps the remaining entries a gapless list. The table itself stays, so
    // its registry reference remains valid.
    for (int i = static_cast<int>(lua_objlen(L, -1)); i >= 1; --i) {
        lua_pushnil(L);
        lua_rawseti(L, -2, i);
    }
    lua_pop(L, 1);
}

// Adds a pair of category and condition to the end of the override list, and adds nothing if the
// category is missing. Either way the condition is taken off the stack, so the caller must have
// pushed exactly one value for it, nil included.
void AnimObj::AppendOverride(lua_State* L, int tableIndex)
{
    // The condition (a function or nil) is on the top.
    const int condition = lua_gettop(L);
    if (m_ScriptRefs[kRefStateCategories] != LUA_NOREF && m_ScriptRefs[kRefOverrideTable] != LUA_NOREF) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_ScriptRefs[kRefStateCategories]);
        lua_rawgeti(L, -1, tableIndex);
        if (lua_istable(L, -1)) {
            const int category = lua_gettop(L);
            lua_rawgeti(L, LUA_REGISTRYINDEX, m_ScriptRefs[kRefOverrideTable]);
            const int overrides = lua_gettop(L);
            lua_createtable(L, 2, 0);
            lua_pushvalue(L, category);
            lua_rawseti(L, -2, 1);
            lua_pushvalue(L, condition);
            lua_rawseti(L, -2, 2);
            lua_rawseti(L, overrides, static_cast<int>(lua_objlen(L, overrides)) + 1);
        }
    }
    lua_settop(L, condition - 1);
}

// Besides adding the override, records it as plain data, since the condition on the stack may be a
// closure. The name and argument must describe that condition, because RestoreOverride can rebuild
// it from nothing else.
void AnimObj::PushOverride(lua_State* L, int tableIndex, const std::string& functionName, int argument)
{
    AppendOverride(L, tableIndex);
    m_SetOverrideTransitionHistory.push_back({tableIndex, functionName, argument});
}

// Rebuilds an override from the three values that PushOverride records: an empty name gives no
// condition, any other a closure that compares the property with the argument. It leaves the
// history alone, so restoring entries does not record them twice.
void AnimObj::RestoreOverride(lua_State* L, int tableIndex, const std::string& functionName, int argument)
{
    if (functionName.empty()) {
        lua_pushnil(L);
    } else {
        lua_pushstring(L, functionName.c_str());
        lua_pushnumber(L, argument);
        LuaStack(L).PushNativeFunction(&TestPropertyCondition, 2);
    }
    AppendOverride(L, tableIndex);
}

void AnimObj::PostEvent(int event)
{
    // A sleeping object and one without states refuse events.
    if (m_FlgSleeping || m_ScriptRefs[kRefStates] == LUA_NOREF) return;
    m_EventPool.insert(event);
}

// Falling asleep drops pending draws and events, so none of them take effect on waking. Waking
// just clears the flag; the action and its time carry on from where they were.
void AnimObj::SetSleeping(bool sleeping)
{
    m_FlgSleeping = sleeping;
    if (!sleeping) return;
    m_PendingDraws.clear();
    m_EventPool.clear();
}

// ---------------------------------------------------------------------------
// Actions and cells

void AnimObj::SetActionStepRate(float rate)
{
    // 16.16 fixed point: rate 1 becomes 65536, one step per frame, and rate 0.5 becomes 32768, one
    // step every second frame.
    m_ActionStepMul = LuaNumberToInt32(static_cast<double>(rate) * 65536.0);
}

// Starts an action from its first cell or, with keepTime, switches to it at the time already
// reached. An action number that is out of range changes nothing, while one in range without a
// table leaves action 0, which has no cells to play.
void AnimObj::SetAction(int action, bool keepTime)
{
    // The unsigned comparison also rejects negative numbers: -1 becomes 4294967295, which is above
    // any count.
    if (static_cast<std::uint32_t>(action) > static_cast<std::uint32_t>(m_ActionCount)) return;
    m_FlgStealthAction = false;
    m_FlgFullTimeAttackRefreshAction = false;
    m_CurrentAction = 0;
    m_ActionCellIndex = 0;
    m_MaxCellIndex = 0;
    m_ActionCategory = 0;
    lua_State* L = GetLuaState();
    if (L) {
        const int top = lua_gettop(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_ScriptRefs[kRefActions]);
        if (lua_istable(L, -1)) lua_rawgeti(L, -1, action);
        if (lua_istable(L, -1)) {
            const int cells = lua_gettop(L);
            m_CurrentAction = action;
            m_MaxCellIndex = static_cast<int>(lua_objlen(L, cells));
            m_ActionCellIndex = m_MaxCellIndex > 0 ? 1 : m_MaxCellIndex;
            // The action's fields, under the keys the field-symbol table gives.
            lua_rawgeti(L, LUA_REGISTRYINDEX, m_ScriptRefs[kRefFieldSymbols]);
            const int symbols = lua_gettop(L);
            // The key comes from the symbol table rather than being a fixed name. Without that
            // table the key is nil, and reading a table with a nil key gives nil, so the field
            // counts as not set.
            const auto pushField = [&](int which) {
                if (lua_istable(L, symbols)) {
                    lua_rawgeti(L, symbols, which);
                } else {
                    lua_pushnil(L);
                }
                lua_gettable(L, cells);
            };
            pushField(1);
            if (lua_type(L, -1) == LUA_TNUMBER) {
                const int category = LuaNumberToInt32(lua_tonumber(L, -1));
                // Numbers outside 0 to 6 are gathered under 7, so both 9 and -1 give 7. A field
                // that is not a number keeps the 0 set above.
                m_ActionCategory = (category >= 0 && category <= 6) ? category : 7;
            }
            pushField(2);
            m_FlgStealthAction = lua_toboolean(L, -1) != 0;
            pushField(3);
            m_FlgComboLimitRateFixAction = lua_toboolean(L, -1) != 0;
            pushField(4);
            m_FlgFullTimeAttackRefreshAction = lua_toboolean(L, -1) != 0;
            lua_settop(L, cells);
            lua_rawgeti(L, cells, 1);
            const bool firstIsCell = lua_istable(L, -1);
            lua_settop(L, cells);
            // The keepTime path returns before the resets below: the attack result, shake count
            // and variables carry over, OnActionChanged is not called and the children are not
            // told of a new action.
            if (keepTime && firstIsCell) {
                PlaceAtActionTime(L, cells);
                lua_settop(L, top);
                return;
            }
        }
        lua_settop(L, top);
    }
    // Zero makes the next AdvanceCell enter the first cell, loading its duration and calling its
    // start function.
    m_NextTime = 0;
    m_ActionTime = 0;
    if (m_Hook) m_Hook->OnActionChanged(*this);
    m_CurrentActionAttackResult = 0;
    m_ShakeFrameCount = 0;
    m_AnimVariableSet = GetDefaultVariables();
    ForEachChild([](AnimObj& child) { child.m_FlgParentNewAction = true; });
}

// Puts the object into state 1 directly, without an event or behaviour, and clears its events,
// freezes, velocity, moves, step rate and pending zoom. SetAction comes last so that its
// OnActionChanged call meets the cleared fields. If the action number is out of range, these
// resets still happen but the old action stays.
void AnimObj::RestartAtFirstState(int action)
{
    m_CurrentState = 1;
    m_CurrentTransition = 1;
    m_LastAppliedEvent1 = -1;
    m_LastAppliedEvent2 = -1;
    m_LastTopEvent = -1;
    m_IsChangedTransition1 = false;
    m_IsChangedTransition2 = false;
    m_EventPool.clear();
    m_FreezeCount = 0;
    m_FreezeUpdateMoveFuncCount = 0;
    m_FlgFreezing = false;
    m_FlgFreezeFrame = false;
    m_ShakeParametric = 0.0f;
    m_Velocity = halde::HdVector3(0.0f, 0.0f, 0.0f);
    m_MoveVxIndex = 0;
    m_MoveVyIndex = 0;
    m_ActionStepExpandTime = 0;
    m_ActionStepRate = 0;
    m_ActionStepMul = kDefaultStepMul;
    m_DeferredCameraZoom = 0;
    m_DeferredCameraZoomFocus = 0;
    m_DeferredCameraZoomTime = 0;
    SetAction(action, false);
}

// Finds the cell in which the kept m_ActionTime falls by adding up durations from the current cell
// and following jumps. With cells of 4 and 6 steps and time 5, the first ends at 4 and the second
// at 10, so cell 2 is chosen with 10 - 5 = 5 steps left.
void AnimObj::PlaceAtActionTime(lua_State* L, int cells)
{
    // A script's jumps may form a cycle, and a looping action of empty
    // cells never reaches the time: after more hops than the action has
    // elements without time passing, the placement gives up as at the end.
    const int hopLimit = m_MaxCellIndex + 1;
    int idleHops = 0;
    // Sums of script durations, kept wide so that no sum overflows.
    std::int64_t sum = 0;
    m_NextTime = 0;
    int index = m_ActionCellIndex;
    for (;;) {
        lua_rawgeti(L, cells, index);
        lua_rawgeti(L, -1, 1);
        const std::int32_t duration = lua_type(L, -1) == LUA_TNUMBER ? LuaNumberToInt32(lua_tonumber(L, -1)) : 0;
        lua_settop(L, cells);
        const std::int64_t end = sum + duration;
        if (m_ActionTime < end) {
            // Inside the cell, the remaining steps are set and its start function is not called.
            // Exactly at its beginning m_NextTime stays 0, so AdvanceCell enters it normally; in
            // the example above that is time 4.
            if (sum < m_ActionTime) m_NextTime = static_cast<std::int32_t>(end - m_ActionTime);
            return;
        }
        // Only hops that add no time are counted, so a loop with real durations may be followed
        // for as long as the action time requires.
        idleHops = end == sum ? idleHops + 1 : 0;
        sum = end;
        if (NextIndex(index, index)) {
            lua_rawgeti(L, cells, index);
        } else {
            lua_pushnil(L);
        }
        while (lua_type(L, -1) == LUA_TNUMBER && idleHops <= hopLimit) {
            index = LuaNumberToInt32(lua_tonumber(L, -1));
            ++idleHops;
            lua_pop(L, 1);
            lua_rawgeti(L, cells, index);
        }
        const bool isCell = lua_istable(L, -1) && idleHops <= hopLimit;
        lua_settop(L, cells);
        if (!isCell) {
            // Past the end, the object is put one step before it, on the last cell reached. With 4
            // and 6 steps and time 12, the time becomes 9 with 1 step left, so the next whole step
            // ends the action.
            m_ActionTime = static_cast<std::int32_t>(std::clamp<std::int64_t>(end - 1, INT32_MIN, INT32_MAX));
            m_NextTime = 1;
            return;
        }
        // Stored only after the element proved to be a table, so giving up above leaves the index
        // on a real cell.
        m_ActionCellIndex = index;
    }
}

// Plays one frame of the current cell and returns whether the action ended. On entry it loads the
// duration (element 1) and calls the start function (2); then come the variable modifiers and the
// per-frame function (3), and last the time is used up. At most one cell is left per call, so even
// a cell of duration 0 gets one frame.
bool AnimObj::AdvanceCell(lua_State* L, int cells)
{
    if ((m_FlgAutoAttackRefresh || m_FlgFullTimeAttackRefreshAction) && m_Hook) m_Hook->OnActionChanged(*this);
    const int top = lua_gettop(L);
    lua_rawgeti(L, cells, m_ActionCellIndex);
    const int cell = lua_gettop(L);
    const bool isCell = lua_istable(L, cell);
    if (m_NextTime <= 0) {
        // Not a cell: the action stays where it is.
        if (!isCell) {
            lua_settop(L, top);
            return false;
        }
        lua_rawgeti(L, cell, 1);
        // A missing duration counts as one step; any other value that is not numeric stops the
        // script with an error.
        m_NextTime = lua_isnil(L, -1) ? 1 : CheckInteger(L, -1, "cell duration");
        lua_settop(L, cell);
        lua_rawgeti(L, cell, 2);
        if (lua_isfunction(L, -1)) {
            PushHandle(L);
            lua_call(L, 1, 0);
        }
        lua_settop(L, cell);
    }
    UpdateVariables(L);
    if (isCell) {
        lua_rawgeti(L, cell, 3);
        if (lua_isfunction(L, -1)) {
            PushHandle(L);
            lua_call(L, 1, 0);
        }
        lua_settop(L, cell);
    }

    // 16.16 fixed point: the fraction stays for the next frame, the whole
    // part is this frame's step count.
    const std::int64_t total = static_cast<std::int64_t>(m_ActionStepRate) + m_ActionStepMul;
    m_ActionStepRate = static_cast<std::uint16_t>(total & 0xFFFF);
    std::int32_t steps = static_cast<std::int32_t>(total >> 16);
    if (m_ActionStepExpandTime != 0) {
        // Expand time absorbs steps before the cell gets them. An expand time of 3 at one step per
        // frame holds the cell for three frames, while its per-frame function still runs.
        const std::int32_t swallowed = std::min(m_ActionStepExpandTime, steps);
        m_ActionStepExpandTime -= swallowed;
        steps -= swallowed;
    }
    // Steps beyond the cell's end are dropped.
    const std::int32_t taken = std::min(m_NextTime, steps);
    m_ActionTime = AddSaturated(m_ActionTime, taken);
    m_NextTime -= taken;

    bool ended = false;
    int nextIndex = 0;
    if (m_NextTime < 1) {
        if (NextIndex(m_ActionCellIndex, nextIndex)) {
            lua_rawgeti(L, cells, nextIndex);
        } else {
            lua_pushnil(L);
        }
        const int type = lua_type(L, -1);
        if (type == LUA_TNIL) {
            // The action ended; its last cell stays.
            m_NextTime = 1;
            m_ActionTime = AddSaturated(m_ActionTime, -1);
            ended = true;
        } else if (type == LUA_TNUMBER) {
            // A number in place of a cell is a jump to that index. m_NextTime is already spent, so
            // the next frame enters the target; the action time restarts at the target's element
            // 4, or at 0 if it has none.
            m_ActionCellIndex = LuaNumberToInt32(lua_tonumber(L, -1));
            lua_rawgeti(L, cells, m_ActionCellIndex);
            m_ActionTime = 0;
            if (lua_istable(L, -1)) {
                lua_rawgeti(L, -1, 4);
                if (lua_type(L, -1) == LUA_TNUMBER) m_ActionTime = LuaNumberToInt32(lua_tonumber(L, -1));
            }
        } else if (type == LUA_TTABLE) {
            ++m_ActionCellIndex;
        }
    }
    lua_settop(L, top);
    return ended;
}

// Runs each variable's modifier: element 1 of its entry on the first frame, element 2 afterwards.
// The function receives the current value and returns the new one; a result that is not a number
// gives 0, while an entry without a function leaves the value alone.
void AnimObj::UpdateVariables(lua_State* L)
{
    if (m_ScriptRefs[kRefVariables] == LUA_NOREF) return;
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_ScriptRefs[kRefVariables]);
    if (lua_istable(L, -1)) {
        const int variables = lua_gettop(L);
        for (AnimVariable& variable : m_AnimVariableSet) {
            const int entry = variable.m_ModifierIndex & kModifierNumberMask;
            if (entry == 0) continue;
            lua_rawgeti(L, variables, entry);
            if (lua_istable(L, -1)) {
                lua_rawgeti(L, -1, (variable.m_ModifierIndex & kModifierStarted) ? 2 : 1);
                if (lua_isfunction(L, -1)) {
                    lua_pushnumber(L, variable.m_Value);
                    lua_call(L, 1, 1);
                    variable.m_Value =
                        lua_type(L, -1) == LUA_TNUMBER ? CheckStoredNumber(L, -1, "a variable modifier") : 0.0f;
                }
            }
            // Marks the modifier as started even if no function ran: word 3 becomes 0x8003, and
            // from the next frame on entry 3 uses its second function.
            variable.m_ModifierIndex = static_cast<std::uint16_t>(variable.m_ModifierIndex | kModifierStarted);
            lua_settop(L, variables);
        }
    }
    lua_settop(L, top);
}

bool AnimObj::IsLastCell() const
{
    lua_State* L = GetLuaState();
    if (!L) return true;
    const int top = lua_gettop(L);
    bool last = true;
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_ScriptRefs[kRefActions]);
    if (lua_istable(L, -1)) lua_rawgeti(L, -1, m_CurrentAction);
    if (lua_istable(L, -1)) {
        const int cells = lua_gettop(L);
        lua_rawgeti(L, cells, m_ActionCellIndex);
        const bool currentIsCell = lua_istable(L, -1);
        int nextIndex = 0;
        if (NextIndex(m_ActionCellIndex, nextIndex)) {
            lua_rawgeti(L, cells, nextIndex);
        } else {
            lua_pushnil(L);
        }
        // A jump after the current cell counts as the end as well, since no further cell follows
        // in sequence. If the action or the Lua state is missing, the answer stays true.
        last = lua_isnil(L, -1) || (lua_type(L, -1) == LUA_TNUMBER && currentIsCell);
    }
    lua_settop(L, top);
    return last;
}

// ---------------------------------------------------------------------------
// Motion

void AnimObj::UpdateMove()
{
    // m_FlgFreezeFrame comes from this object's latest Update, so Update must run first in a
    // frame; otherwise the movement follows the previous frame's decision.
    if (m_FlgSleeping || m_FlgFreezeFrame || AnimEnvironment::Get().IsTrainingPaused()) return;
    if (m_CollisionGroup != kNoSide) {
        // A missing opponent changes nothing.
        if (AnimDelegateBase* opponent = AnimEnvironment::Get().GetBodyDelegate(1 - m_CollisionGroup)) {
            const bool opponentLeft = opponent->IsFlipped();
            // Request 1 takes the opponent's facing and request 2 the opposite one. A request is
            // cleared once an opponent has been found, so until then it stays pending.
            if (m_OpponentDependFlip == 1) m_Flip.m_Impl.x = opponentLeft ? -1.0f : 1.0f;
            if (m_OpponentDependFlip == 2) m_Flip.m_Impl.x = opponentLeft ? 1.0f : -1.0f;
            m_OpponentDependFlip = 0;
        }
    }
    if (m_FreezeUpdateMoveFuncCount > 0) {
        --m_FreezeUpdateMoveFuncCount;
    } else {
        // The velocity is renewed before it is added, so a move's result already counts in this
        // frame. The z velocity has no move function and stays as set.
        m_Velocity.m_Impl.x = EvaluateMove(m_Velocity.m_Impl.x, m_MoveVxIndex);
        m_Velocity.m_Impl.y = EvaluateMove(m_Velocity.m_Impl.y, m_MoveVyIndex);
        // float, component by component: the facing mirrors x.
        // Positions stay within what a snapshot stores, however long a
        // script keeps the velocity up.
        m_Position.m_Impl.x = ClampStored(m_Position.m_Impl.x + m_Velocity.m_Impl.x * m_Flip.m_Impl.x);
        m_Position.m_Impl.y = ClampStored(m_Position.m_Impl.y + m_Velocity.m_Impl.y * m_Flip.m_Impl.y);
        m_Position.m_Impl.z = ClampStored(m_Position.m_Impl.z + m_Velocity.m_Impl.z * m_Flip.m_Impl.z);
    }
    // The request waits until here so that the duration and hold, variables 4 and 5, are read
    // after the cell functions and modifiers have run. It is sent once, even while the move
    // functions are held, but not in a frozen frame.
    if (m_DeferredCameraZoom != 0) {
        const float duration = std::max(1.0f, m_AnimVariableSet[4].m_Value);
        const float hold = std::max(1.0f, m_AnimVariableSet[5].m_Value);
        AnimEnvironment::Get().RequestCameraZoom(m_DeferredCameraZoomFocus,
                                                 static_cast<std::uint32_t>(m_DeferredCameraZoomTime),
                                                 LuaNumberToInt32(duration), LuaNumberToInt32(hold),
                                                 ScaleOfZoomLevel(m_DeferredCameraZoom));
        m_DeferredCameraZoom = 0;
    }
}

// Gives the new velocity of one axis. Without a valid move the value is returned unchanged, but an
// entry without a function, or a result that is not a number, gives 0. The index word is updated
// in place, so the caller must pass the stored word and not a copy.
float AnimObj::EvaluateMove(float value, std::uint16_t& indexWord)
{
    const int move = indexWord & kMoveNumberMask;
    lua_State* L = GetLuaState();
    if (!L || move == 0 || move > m_MoveCount) return value;
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_ScriptRefs[kRefMoves]);
    lua_rawgeti(L, -1, move);
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return value;
    }
    lua_rawgeti(L, -1, (indexWord & kMoveStarted) ? 2 : 1);
    float result = 0.0f;
    if (lua_isfunction(L, -1)) {
        // A mirrored move is computed in its own direction: the sign is removed from the input and
        // put back on the result, so the script function need not know about it.
        lua_pushnumber(L, (indexWord & kMoveMirrored) ? -value : value);
        lua_call(L, 1, 2);
        // A true second result asks for mirroring if the last hit came from behind. The flag stays
        // in the word: if word 5 returns 3 and true, the word becomes 0xC005 and the result -3,
        // and the next call receives 3 again.
        if (lua_toboolean(L, -1) && m_CollisionGroup != kNoSide && m_Hook && m_Hook->IsLastDamageBacked(*this)) {
            indexWord = static_cast<std::uint16_t>(indexWord | kMoveMirrored);
        }
        if (lua_type(L, -2) == LUA_TNUMBER) result = CheckStoredNumber(L, -2, "a move function");
    }
    indexWord = static_cast<std::uint16_t>(indexWord | kMoveStarted);
    lua_settop(L, top);
    return (indexWord & kMoveMirrored) ? -result : result;
}

// The position of a following object is an offset in its parent's facing: an offset of 10 from a
// parent at x 100 with flip -1 gives 90. Parents are resolved recursively, so the chain of parents
// must not form a loop. An object that does not follow, or has no parent, returns its own
// position.
halde::HdVector3 AnimObj::GetWorldPosition() const
{
    halde::HdVector3 position = m_Position;
    if (!m_FlgParentFollow) return position;
    const AnimObj* parent = GetParent();
    if (!parent) return position;
    const halde::HdVector3 base = parent->GetWorldPosition();
    return {position.m_Impl.x * parent->m_Flip.m_Impl.x + base.m_Impl.x,
            position.m_Impl.y * parent->m_Flip.m_Impl.y + base.m_Impl.y,
            position.m_Impl.z * parent->m_Flip.m_Impl.z + base.m_Impl.z};
}

// ---------------------------------------------------------------------------
// Debug text

void AnimObj::DrawDebugText()
{
    // Besides the object's own debug flag, this global switch must be on, so the name lookups
    // below cost nothing otherwise.
    if (!CheatSwitches::GetInstance().IsAvatarInfo()) return;
    lua_State* L = GetLuaState();
    const AnimObjEventTable& events = AnimObjEventTable::GetInstance();
    std::string actionName;
    std::string stateName;
    std::string transitionName;
    if (L) {
        const int top = lua_gettop(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_ScriptRefs[kRefActions]);
        if (lua_istable(L, -1)) {
            lua_rawgeti(L, -1, m_CurrentAction);
            actionName = ReadName(L, lua_gettop(L));
        }
        lua_settop(L, top);
        if (m_ScriptRefs[kRefStates] != LUA_NOREF) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, m_ScriptRefs[kRefStates]);
            const int states = lua_gettop(L);
            if (m_CurrentState > 0) {
                lua_rawgeti(L, states, m_CurrentState);
                stateName = ReadName(L, lua_gettop(L));
            }
            if (m_CurrentTransition > 0) {
                lua_rawgeti(L, states, m_CurrentTransition);
                transitionName = ReadName(L, lua_gettop(L));
            }
        }
        lua_settop(L, top);
    }
    // The mask keeps the side index at 0 or 1, also for an object that belongs to no side.
    std::string text = "Color:" + std::to_string(AnimEnvironment::Get().GetColorVariation(m_CollisionGroup & 1)) + "\n";
    text += "Action:" + actionName + "\n";
    text += "State:" + stateName + "\n";
    text += "Transision:" + transitionName + "\n";
    // Event numbers of 0 or less, such as the -1 set by RestartAtFirstState, are shown as an empty
    // name and not looked up.
    text += "Event:" + (m_LastAppliedEvent1 > 0 ? events.GetEventName(m_LastAppliedEvent1) : std::string()) + "\n";
    text += "Top Event:" + (m_LastTopEvent > 0 ? events.GetEventName(m_LastTopEvent) : std::string()) + "\n";
    const int x = m_CollisionGroup == 1 ? 800 : 64;
    ScreenTextDrawer::GetInstance().DrawText(text, 24, ScreenTextDrawer::kAlignLeft, ScreenTextDrawer::kAlignTop, false,
                                             x, 150);
}

} // namespace application
