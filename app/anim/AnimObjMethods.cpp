// The methods the bank scripts call on an object's handle (handle, colon,
// method name): moves, variables, images, rectangles, transitions,
// properties, child objects, sounds and the weighted choice. The Opt
// methods are in AnimObjOptMethods.cpp.
#include "app/anim/AnimObjMethods.h"

#include <string>
#include <vector>

#include "app/anim/AnimObjBank.h"
#include "app/anim/AnimObjHook.h"
#include "app/anim/AnimObjMethodArgs.h"
#include "app/sound/WwiseGameObject.h"
#include "halde/HdVector4.h"

namespace application::anim_detail {

namespace {

constexpr int kPropertyAttackResult = 4;
constexpr int kPropertyIsGoodHit = 5;
constexpr int kPropertyMissing = 10;
constexpr int kLastVariable = AnimObj::kVariableCount - 1;
// Move numbers fill bits 0-13 of a move word; modifier numbers bits 0-14.
constexpr int kMoveNumberLimit = 0x3FFF;
constexpr int kModifierNumberLimit = 0x7FFF;

int ReturnMinusOne(LuaStack& stack)
{
    lua_pushnumber(stack.GetState(), -1);
    return 1;
}

// "__index"(table, key): a function that returns -1, so a method the table
// lacks answers -1 instead of raising an error.
int IndexMissingMethod(LuaStack& stack)
{
    stack.PushNativeFunction(&ReturnMinusOne);
    return 1;
}

// n + 1 restarts the move with its init function (mirrored and started
// bits clear); -1 stops it. A number that does not fit the word's move bits
// stops it too, instead of setting the mirrored or started bit.
std::uint16_t MoveWord(int n)
{
    const long long word = static_cast<long long>(n) + 1;
    return (word < 0 || word > kMoveNumberLimit) ? 0 : static_cast<std::uint16_t>(word);
}

int SetMoveVx(LuaStack& stack)
{
    MethodArgs args(stack);
    AnimObj* obj = args.GetObject();
    if (!obj) return args.Dead();
    obj->m_MoveVxIndex = MoveWord(args.OptInt(2, 0));
    return 0;
}

int SetMoveVy(LuaStack& stack)
{
    MethodArgs args(stack);
    AnimObj* obj = args.GetObject();
    if (!obj) return args.Dead();
    obj->m_MoveVyIndex = MoveWord(args.OptInt(2, 0));
    return 0;
}

int SetVariable(LuaStack& stack)
{
    MethodArgs args(stack);
    AnimObj* obj = args.GetObject();
    if (!obj) return args.Dead();
    const int variable = args.OptInt(2, AnimObj::kVariableCount);
    const int modifier = args.OptInt(3, 0);
    if (variable < 0 || variable > kLastVariable) return 0;
    // -1 leaves the modifier; a number beyond the modifier bits is refused
    // alike instead of setting the started bit.
    if (modifier < 0 || modifier >= kModifierNumberLimit) return 0;
    obj->m_AnimVariableSet[static_cast<std::size_t>(variable)].m_ModifierIndex = static_cast<std::uint16_t>(modifier + 1);
    return 0;
}

int SetImage(LuaStack& stack)
{
    MethodArgs args(stack);
    AnimObj* obj = args.GetObject();
    if (!obj) return args.Dead();
    // Position, scale and colour: finite, within what a stored float holds.
    auto number = [&](int index) { return args.FiniteValue(index); };
    obj->SetImage(args.ValueInt(2), number(3), number(4), number(5), number(6), args.ValueInt(7), args.ValueInt(8),
                  halde::HdVector4{number(9), number(10), number(11), number(12)});
    return 0;
}

int SetRect(LuaStack& stack)
{
    MethodArgs args(stack);
    AnimObj* obj = args.GetObject();
    if (!obj) return args.Dead();
    const int parameter = args.OptInt(2, 0);
    // Half the stored range each, so that the corners and sizes built from
    // them stay within it.
    constexpr double kHalfRange = MethodArgs::kLargestFloat / 2.0;
    const float cx = args.OptFiniteFloat(3, kHalfRange);
    const float cy = args.OptFiniteFloat(4, kHalfRange);
    const float halfWidth = args.OptFiniteFloat(5, kHalfRange);
    const float halfHeight = args.OptFiniteFloat(6, kHalfRange);
    AnimObj::CollisionParam param;
    param.m_Rect[0] = cx - halfWidth;
    param.m_Rect[1] = cy - halfHeight;
    param.m_Rect[2] = 2.0f * halfWidth;
    param.m_Rect[3] = 2.0f * halfHeight;
    if (AnimObjBank* bank = obj->GetBank()) param.m_RParam.m_BankID = bank->GetCollisionBank().m_BankID;
    param.m_RParam.m_ParamIndex = static_cast<std::uint32_t>(parameter) + 1u;
    obj->m_CollisionStack.push_back(param);
    return 0;
}

int SetJoint(LuaStack& stack)
{
    MethodArgs args(stack);
    AnimObj* obj = args.GetObject();
    if (!obj) return args.Dead();
    const int kind = args.OptInt(2, 0);
    const float x = args.OptFiniteFloat(3);
    const float y = args.OptFiniteFloat(4);
    if (AnimObjHook* hook = obj->GetHook()) hook->SetJoint(*obj, kind, x, y);
    return 0;
}

// Events are looked up in another state's table while the behaviour stays.
int ChangeTransition(LuaStack& stack)
{
    MethodArgs args(stack);
    AnimObj* obj = args.GetObject();
    if (!obj) return args.Dead();
    obj->m_CurrentTransition = args.OptInt(2, 1);
    obj->ApplyTransitionOptions();
    obj->m_IsChangedTransition1 = true;
    return 0;
}

// With a property name and a value, the override holds only in steps where
// GetProperty(name) is that value; otherwise it always holds.
int OverrideTransition(LuaStack& stack)
{
    MethodArgs args(stack);
    AnimObj* obj = args.GetObject();
    if (!obj) return args.Dead();
    lua_State* L = args.GetState();
    const int index = args.CheckInt(2);
    std::string name;
    int value = 0;
    if (lua_type(L, 3) == LUA_TSTRING && lua_type(L, 4) == LUA_TNUMBER) {
        name = lua_tostring(L, 3);
        value = args.ValueInt(4);
    }
    obj->RestoreOverride(L, index, name, value);
    obj->m_SetOverrideTransitionHistory.push_back({index, name, value});
    return 0;
}

// ENUM_ANIMOBJ_PROPERTY[key] as a property number; kPropertyMissing for a
// key it lacks or a value outside 0..9.
int PropertyNumber(lua_State* L, const AnimObj& obj, int keyIndex)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, obj.GetScriptRef(AnimObj::kRefPropertyEnum));
    int number = kPropertyMissing;
    if (lua_istable(L, -1) && !lua_isnoneornil(L, keyIndex)) {
        lua_pushvalue(L, keyIndex);
        lua_rawget(L, -2);
        if (lua_type(L, -1) == LUA_TNUMBER) {
            const int value = LuaNumberToInt32(lua_tonumber(L, -1));
            if (value >= 0 && value < kPropertyMissing) number = value;
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return number;
}

int GetProperty(LuaStack& stack)
{
    MethodArgs args(stack);
    AnimObj* obj = args.GetObject();
    if (!obj) return args.Dead();
    lua_State* L = args.GetState();
    const int property = PropertyNumber(L, *obj, 2);
    int result = 0;
    if (property == kPropertyAttackResult) {
        result = obj->m_CurrentActionAttackResult != 0 ? 1 : 0;
    } else if (property == kPropertyIsGoodHit) {
        result = obj->m_CurrentActionAttackResult == 2 ? 1 : 0;
    } else if (AnimObjHook* hook = obj->GetHook()) {
        result = hook->GetProperty(*obj, property);
    }
    lua_pushnumber(L, result);
    return 1;
}

int CreateEffect(LuaStack& stack)
{
    MethodArgs args(stack);
    AnimObj* obj = args.GetObject();
    if (!obj) return args.Dead();
    const int scope = args.OptInt(2, 0);
    const int action = args.OptInt(3, 0);
    const float x = args.OptFiniteFloat(4);
    const float y = args.OptFiniteFloat(5);
    int option = args.OptInt(6, 0);
    const bool follow = args.IsTruthy(7);
    const bool ignoreWeakPause = args.IsTruthy(8);
    const int killedScope = args.OptInt(9, -1);
    const int killedAction = args.OptInt(10, -1);
    if (option != 0 && option != 1) option = 2;
    obj->CreateEffectObject(scope, action, x, y, option, follow, ignoreWeakPause, killedScope, killedAction);
    return 0;
}

int CreateObject(LuaStack& stack)
{
    MethodArgs args(stack);
    AnimObj* obj = args.GetObject();
    if (!obj) return args.Dead();
    lua_State* L = args.GetState();
    const std::string name = luaL_optstring(L, 2, "");
    const float x = args.FiniteValue(3);
    const float y = args.FiniteValue(4);
    obj->CreateDerivedObject(name.c_str(), args.IsTruthy(5), args.IsTruthy(6), x, y);
    return 0;
}

int CreateSound(LuaStack& stack)
{
    MethodArgs args(stack);
    AnimObj* obj = args.GetObject();
    if (!obj) return args.Dead();
    const std::string name = luaL_optstring(args.GetState(), 2, "");
    if (WwiseGameObject* sound = obj->GetSoundObject()) sound->PostEvent(name);
    return 0;
}

// math.random() of the calling state: the game's generator, so the choice
// replays alike. 0 when a script replaced the function with something else.
float DrawRandom(lua_State* L)
{
    float r = 0.0f;
    lua_getglobal(L, "math");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "random");
        if (lua_isfunction(L, -1)) {
            lua_call(L, 0, 1);
            r = static_cast<float>(lua_tonumber(L, -1));
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return r;
}

// A weighted choice among all arguments, the handle included (weight 0):
// the 1-based position of the chosen argument, 1 when none qualifies. Sum,
// draw and running total are float, so every platform chooses alike.
int RandomSelect(LuaStack& stack)
{
    MethodArgs args(stack);
    if (!args.GetObject()) return args.Dead();
    lua_State* L = args.GetState();
    const int count = lua_gettop(L);
    float sum = 0.0f;
    for (int i = 1; i <= count; ++i) sum += static_cast<float>(lua_tonumber(L, i));
    const float r = DrawRandom(L) * sum;
    float total = 0.0f;
    int chosen = 1;
    for (int i = 1; i <= count; ++i) {
        const float weight = static_cast<float>(lua_tonumber(L, i));
        if (weight > 0.0f) total += weight;
        if (r < total) {
            chosen = i;
            break;
        }
    }
    lua_pushnumber(L, chosen);
    return 1;
}

std::vector<LuaFunctionEntry> BuildMethods()
{
    std::vector<LuaFunctionEntry> methods = {
        {"__index", &IndexMissingMethod},
        {"SetMoveVx", &SetMoveVx},
        {"SetMoveVy", &SetMoveVy},
        {"SetVariable", &SetVariable},
        {"SetImage", &SetImage},
        {"SetRect", &SetRect},
        {"SetJoint", &SetJoint},
        {"ChangeTransition", &ChangeTransition},
        {"OverrideTransition", &OverrideTransition},
        {"GetProperty", &GetProperty},
    };
    for (const LuaFunctionEntry* opt = GetAnimObjOptMethods(); opt->m_Name; ++opt) methods.push_back(*opt);
    methods.push_back({"CreateEffect", &CreateEffect});
    methods.push_back({"CreateObject", &CreateObject});
    methods.push_back({"CreateSound", &CreateSound});
    methods.push_back({"RandomSelect", &RandomSelect});
    methods.push_back({nullptr, nullptr});
    return methods;
}

} // namespace

const LuaFunctionEntry* GetAnimObjMethods() noexcept
{
    static const std::vector<LuaFunctionEntry> methods = BuildMethods();
    return methods.data();
}

} // namespace application::anim_detail
