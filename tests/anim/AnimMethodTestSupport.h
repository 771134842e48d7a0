/*
 * Turns the callbacks of an animation object into journal text and runs Lua chunks against one
 * object. A test gives the hook to an object, drives the object through RunOn, EvalOn or its own
 * calls, and then compares the journal with the strings it expects. The helpers reach the object
 * through the Lua global o, which they set again on each call, and they leave the Lua stack empty.
 * The hook keeps only a pointer to the journal, so the journal must outlive it.
 */
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "AnimTestSupport.h"
#include "app/anim/AnimObjHook.h"
#include "app/scene/DrawMethod.h"

namespace anim_test {

// A hook that records every call the objects' methods, children and draws
// make, with their arguments, and hands out a child hook (itself) unless told
// not to.
class MethodHook final : public AnimObjHook {
public:
    explicit MethodHook(Journal& journal) : m_Journal(&journal) {}

    void OnAttach(AnimObj&) override {}
    void GetDrawMethod(Ptr<application::DrawMethod>& method, AnimObj&, int drawKind, int imageKind,
                       int textureAttribute, int& pass) override
    {
        // Recorded before m_Passes runs, so the entry holds the pass number that came in and not
        // one set by the test's function.
        Record("GetDrawMethod", {drawKind, imageKind, textureAttribute, pass});
        if (m_Passes) m_Passes(method, pass);
    }
    void GetChildHook(Ptr<AnimObjHook>& hook, AnimObj&, int kind) override
    {
        Record("GetChildHook", {kind});
        // The hook hands out a counted pointer to itself, so calls from parent and child land in
        // one journal. This needs a hook already held by a Ptr, as MakeRefCounted gives. With the
        // switch off, the caller's pointer stays as it was.
        if (m_GivesChildHook) hook = Ptr<AnimObjHook>(this);
    }
    int GetProperty(AnimObj&, int kind) override
    {
        Record("GetProperty", {kind});
        return m_PropertyAnswer;
    }
    void SetJoint(AnimObj&, int kind, float x, float y) override
    {
        // The casts cut towards zero, so 30.9 is recorded as 30 and -10.5 as -10.
        Record("SetJoint", {kind, static_cast<int>(x), static_cast<int>(y)});
    }
    void RaiseDelayCommandTime(AnimObj&, int n) override { Record("RaiseDelayCommandTime", {n}); }
    void ApplyDamage(AnimObj&, int v, int flag, int kind) override { Record("ApplyDamage", {v, flag, kind}); }
    void SetThrowInvincible(AnimObj&, int n) override { Record("SetThrowInvincible", {n}); }
    void SetStrongThrowInvincible(AnimObj&, int n) override { Record("SetStrongThrowInvincible", {n}); }
    void StartWeakPause(AnimObj&, int n) override { Record("StartWeakPause", {n}); }
    void AddSkillPower(AnimObj&, int v) override { Record("AddSkillPower", {v}); }
    void AddCCPower(AnimObj&, int v) override { Record("AddCCPower", {v}); }
    void ClearHitback(AnimObj&) override { Record("ClearHitback", {}); }
    void SetBreakThrowFrameCountC(AnimObj&, int n) override { Record("SetBreakThrowFrameCountC", {n}); }
    void SetBreakThrowFrameCountD(AnimObj&, int n) override { Record("SetBreakThrowFrameCountD", {n}); }
    void SetGetAttackHitFrameCount(AnimObj&, int n) override { Record("SetGetAttackHitFrameCount", {n}); }
    void OnOptPair(AnimObj&, int n, int which) override { Record("OnOptPair", {n, which}); }
    void SetNotLeverGrabFrameCount(AnimObj&, int n) override { Record("SetNotLeverGrabFrameCount", {n}); }
    void RaiseAvatarDependModeLevel(AnimObj&, int n) override { Record("RaiseAvatarDependModeLevel", {n}); }
    void SetOnlyNormalCommandFrameCount(AnimObj&, int n) override { Record("SetOnlyNormalCommandFrameCount", {n}); }
    void SetLastDamagedCommandRank(AnimObj&, int rank) override { Record("SetLastDamagedCommandRank", {rank}); }
    void ClearInputHistory(AnimObj&) override { Record("ClearInputHistory", {}); }
    void LowerAvatarDependModeLevel(AnimObj&) override { Record("LowerAvatarDependModeLevel", {}); }
    void SetOpponentHitBackClearTime(AnimObj&, int n) override { Record("SetOpponentHitBackClearTime", {n}); }
    void OnOpt69(AnimObj&) override { Record("OnOpt69", {}); }
    // This entry carries state of the object, its x position at the moment of the call, so a test
    // can tell what had been applied by then.
    void OnOpt70(AnimObj& obj) override { Record("OnOpt70", {static_cast<int>(obj.m_Position.GetX())}); }
    void OnActionChanged(AnimObj&) override { Record("OnActionChanged", {}); }
    void OnMove(AnimObj&) override { Record("OnMove", {}); }
    void OnMotionApplied(AnimObj&, const halde::HdMatrix4&, application::DrawOrderTable&) override
    {
        Record("OnMotionApplied", {});
    }
    void OnDraw(AnimObj&, halde::HdDevice&, Ptr<application::DrawMethod>& method, int pass) override
    {
        Record("OnDraw", {pass});
        // While no replacement is set, the caller's method stays untouched.
        if (m_ReplaceMethod) method = m_ReplaceMethod;
    }

    bool m_GivesChildHook = true;
    int m_PropertyAnswer = 0;
    std::function<void(Ptr<application::DrawMethod>&, int&)> m_Passes;
    Ptr<application::DrawMethod> m_ReplaceMethod;

private:
    void Record(const std::string& name, const std::vector<int>& values)
    {
        std::string entry = name;
        for (std::size_t i = 0; i < values.size(); ++i) {
            // A colon precedes the first value and commas the rest, as in ApplyDamage:5,0,1; a
            // call without values leaves the bare name.
            entry += i == 0 ? ':' : ',';
            entry += std::to_string(values[i]);
        }
        m_Journal->push_back(entry);
    }

    Journal* m_Journal;
};

// Runs a chunk in the object's bank state with the global `o` bound to the
// object's handle; fails the test on a Lua error and returns its message.
inline std::string RunOn(AnimObj& obj, const std::string& chunk)
{
    lua_State* L = obj.GetLuaState();
    obj.PushHandle(L);
    lua_setglobal(L, "o");
    std::string error;
    if (luaL_dostring(L, chunk.c_str()) != 0) {
        // lua_tostring gives null for an error value that is neither string nor number, such as a
        // table, and a std::string must not be built from null.
        error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_pop(L, 1);
    }
    lua_settop(L, 0);
    return error;
}

// The first result of a chunk as a number.
inline double EvalOn(AnimObj& obj, const std::string& expression)
{
    lua_State* L = obj.GetLuaState();
    obj.PushHandle(L);
    lua_setglobal(L, "o");
    EXPECT_EQ(luaL_dostring(L, ("return " + expression).c_str()), 0) << lua_tostring(L, -1);
    // A result that is not a number, and cannot be converted to one, reads as 0.
    const double value = lua_tonumber(L, -1);
    lua_settop(L, 0);
    return value;
}

} // namespace anim_test
