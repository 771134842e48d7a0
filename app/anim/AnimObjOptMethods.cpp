// The Opt_00 to Opt_74 methods of the objects' handles: hook calls, damage,
// facing and position, camera quakes and zooms, background colour effects
// and slow motion.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "app/anim/AnimEnvironment.h"
#include "app/anim/AnimObjHook.h"
#include "app/anim/AnimObjMethodArgs.h"
#include "app/anim/AnimObjMethods.h"
#include "app/anim/AnimObjSlowTickCounter.h"
#include "halde/HdMatrix4.h"
#include "halde/HdVector4.h"

namespace application::anim_detail {

namespace {

constexpr int kNoRank = -1;
constexpr int kBothSides = 3;
constexpr int kScreenHalfWidth = 640;
constexpr int kScreenHalfHeight = 360;
// Positions set from a script stay within what a stored float holds.
constexpr auto kPositionLimit = static_cast<std::int32_t>(MethodArgs::kLargestFloat);

using HookCall = void (AnimObjHook::*)(AnimObj&);
using HookIntCall = void (AnimObjHook::*)(AnimObj&, int);

// Runs `effect` on the living object of argument 1; a dead handle answers -1.
template <class Effect>
int WithObject(LuaStack& stack, Effect effect)
{
    MethodArgs args(stack);
    AnimObj* obj = args.GetObject();
    if (!obj) return args.Dead();
    effect(args, *obj);
    return 0;
}

template <HookCall Call>
int HookOnly(LuaStack& stack)
{
    return WithObject(stack, [](MethodArgs&, AnimObj& obj) {
        if (AnimObjHook* hook = obj.GetHook()) (hook->*Call)(obj);
    });
}

// A hook call with one n argument of the given default (a frame count or a
// level: finite).
template <HookIntCall Call, int Default>
int HookWithInt(LuaStack& stack)
{
    return WithObject(stack, [](MethodArgs& args, AnimObj& obj) {
        const int n = args.OptFiniteInt(2, Default);
        if (AnimObjHook* hook = obj.GetHook()) (hook->*Call)(obj, n);
    });
}

// A hook call with one required n argument.
template <HookIntCall Call>
int HookWithRequiredInt(LuaStack& stack)
{
    return WithObject(stack, [](MethodArgs& args, AnimObj& obj) {
        const int n = args.CheckFiniteInt(2);
        if (AnimObjHook* hook = obj.GetHook()) (hook->*Call)(obj, n);
    });
}

// A hook call with one v argument (a gauge amount: finite).
template <HookIntCall Call>
int HookWithValue(LuaStack& stack)
{
    return WithObject(stack, [](MethodArgs& args, AnimObj& obj) {
        const int v = args.FiniteValueInt(2);
        if (AnimObjHook* hook = obj.GetHook()) (hook->*Call)(obj, v);
    });
}

// ApplyDamage(v, flag, kind), then, unless kNoRank, the command rank of the
// damage.
template <int Flag, int Kind, int Rank>
int Damage(LuaStack& stack)
{
    return WithObject(stack, [](MethodArgs& args, AnimObj& obj) {
        const int v = args.FiniteValueInt(2);
        AnimObjHook* hook = obj.GetHook();
        if (!hook) return;
        hook->ApplyDamage(obj, v, Flag, Kind);
        if constexpr (Rank != kNoRank) hook->SetLastDamagedCommandRank(obj, Rank);
    });
}

template <int Which>
int OptPair(LuaStack& stack)
{
    return WithObject(stack, [](MethodArgs& args, AnimObj& obj) {
        const int n = args.OptFiniteInt(2, 0);
        if (AnimObjHook* hook = obj.GetHook()) hook->OnOptPair(obj, n, Which);
    });
}

void TurnAround(AnimObj& obj) { obj.m_Flip.m_Impl.x = obj.m_Flip.m_Impl.x < 0.0f ? 1.0f : -1.0f; }

// Opt_01: turns towards the opponent fighter's position at frame start.
int FaceOpponent(LuaStack& stack)
{
    return WithObject(stack, [](MethodArgs&, AnimObj& obj) {
        if (obj.m_CollisionGroup != 0 && obj.m_CollisionGroup != 1) return;
        const float opponentX = AnimEnvironment::Get().GetFighterXOnNewFrame(1 - obj.m_CollisionGroup);
        const float d = opponentX - obj.m_Position.m_Impl.x;
        const bool facingLeft = obj.m_Flip.m_Impl.x < 0.0f;
        if ((d < 0.0f && !facingLeft) || (d > 0.0f && facingLeft)) TurnAround(obj);
    });
}

int FaceAwayFromOpponentLater(LuaStack& stack)
{
    return WithObject(stack, [](MethodArgs&, AnimObj& obj) { obj.m_OpponentDependFlip = 2; });
}

int Turn(LuaStack& stack)
{
    return WithObject(stack, [](MethodArgs&, AnimObj& obj) { TurnAround(obj); });
}

template <int Facing>
int Face(LuaStack& stack)
{
    return WithObject(stack, [](MethodArgs&, AnimObj& obj) { obj.m_Flip.m_Impl.x = static_cast<float>(Facing); });
}

// Opt_04: a weak pause of n frames (60 for 0), then the hitback cleared.
int WeakPause(LuaStack& stack)
{
    return WithObject(stack, [](MethodArgs& args, AnimObj& obj) {
        const int n = args.CheckFiniteInt(2);
        AnimObjHook* hook = obj.GetHook();
        if (!hook) return;
        hook->StartWeakPause(obj, n == 0 ? 60 : n);
        hook->ClearHitback(obj);
    });
}

int SetPositionY(LuaStack& stack)
{
    return WithObject(stack, [](MethodArgs& args, AnimObj& obj) {
        obj.m_Position.m_Impl.y = static_cast<float>(args.OptFiniteInt(2, 0, -kPositionLimit, kPositionLimit));
    });
}

int SetPositionX(LuaStack& stack)
{
    return WithObject(stack, [](MethodArgs& args, AnimObj& obj) {
        obj.m_Position.m_Impl.x = static_cast<float>(args.OptFiniteInt(2, 0, -kPositionLimit, kPositionLimit));
    });
}

int Shake(LuaStack& stack)
{
    return WithObject(stack, [](MethodArgs& args, AnimObj& obj) {
        obj.m_ShakeFrameCount = args.OptFiniteInt(2, 30);
        obj.m_ShakeParametric = 2.0f;
    });
}

// Quakes of `frames` frames (30 when absent); amplitude in sixteenths so
// that it can be a template argument. The horizontal record serves the
// sideways quake options, the vertical one the others; the full vertical
// quake also stirs the stage audience.
template <int AmplitudeSixteenths>
int HorizontalQuake(LuaStack& stack)
{
    return WithObject(stack, [](MethodArgs& args, AnimObj&) {
        AnimEnvironment::Get().StartHorizontalQuake(args.OptFiniteInt(2, 30), AmplitudeSixteenths / 16.0f, 0.03125f,
                                                    0.125f);
    });
}

template <int AmplitudeSixteenths, bool NotifyAudience>
int VerticalQuake(LuaStack& stack)
{
    return WithObject(stack, [](MethodArgs& args, AnimObj&) {
        AnimEnvironment& battle = AnimEnvironment::Get();
        battle.StartVerticalQuake(args.OptFiniteInt(2, 30), AmplitudeSixteenths / 16.0f, 0.0f, 0.25f);
        if constexpr (NotifyAudience) battle.NotifyAudienceOfCameraQuake();
    });
}

// Opt_15, 16, 65, 66: background colour effects of n frames (60 when
// absent), the count taken unsigned.
template <AnimEnvironment::BackgroundEffect Effect>
int BackgroundEffect(LuaStack& stack)
{
    return WithObject(stack, [](MethodArgs& args, AnimObj&) {
        const auto frames = static_cast<std::uint32_t>(args.OptFiniteInt(2, 60));
        AnimEnvironment::Get().StartBackgroundEffect(Effect, frames);
    });
}

// Opt_21: 0 ends the camera's tracking fix; another n raises it to n.
int FixCameraTracking(LuaStack& stack)
{
    return WithObject(stack, [](MethodArgs& args, AnimObj&) {
        const auto frames = static_cast<std::uint32_t>(args.OptFiniteInt(2, 30));
        std::uint32_t& count = AnimEnvironment::Get().GetCameraTrackFixFrameCount();
        if (frames == 0) {
            count = 0;
        } else if (count < frames) {
            count = frames;
        }
    });
}

// A deferred zoom to a level: absent n zooms 30 frames on the own (or the
// other) side, a positive n for n frames, any other n one frame on both
// sides. The request reaches the camera at the next motion step, so the
// last request of a frame wins.
template <int Level, bool OtherSide>
int DeferredZoom(LuaStack& stack)
{
    return WithObject(stack, [](MethodArgs& args, AnimObj& obj) {
        const int side = OtherSide ? 1 - (obj.m_CollisionGroup & 1) : obj.m_CollisionGroup;
        const auto sideMask = static_cast<std::uint8_t>(1u << (side & 7));
        int time = 30;
        std::uint8_t focus = sideMask;
        if (!args.IsAbsent(2)) {
            const int n = args.OptFiniteInt(2, 0);
            time = n > 0 ? n : 1;
            focus = n > 0 ? sideMask : kBothSides;
        }
        obj.m_DeferredCameraZoomFocus = focus;
        // The stored time is 16 bits; longer requests last as long as it holds.
        obj.m_DeferredCameraZoomTime = static_cast<std::int16_t>(std::min(time, 32767));
        obj.m_DeferredCameraZoom = static_cast<std::uint8_t>(Level);
    });
}

// The point transformed by the inverse of the object's projection: screen
// to world, in float, in one fixed order of operations.
std::optional<halde::HdVector4> ScreenToWorld(const AnimObj& obj, const halde::HdVector4& point)
{
    if (!obj.GetProjection()) return std::nullopt;
    const std::optional<halde::HdMatrix4> inverse = halde::HdMatrix4::Inverse(obj.GetProjection()->GetMatrix());
    if (!inverse) return std::nullopt;
    return halde::HdMatrix4::Transform(point, *inverse);
}

void PlaceAtScreenX(AnimObj& obj, int n)
{
    const int x = std::clamp(n, -kScreenHalfWidth, kScreenHalfWidth);
    const halde::HdVector4 point{static_cast<float>(x) / static_cast<float>(kScreenHalfWidth), 0.0f, 0.0f, 1.0f};
    if (auto world = ScreenToWorld(obj, point)) obj.m_Position.m_Impl.x = world->m_Impl.x;
}

int ScreenX(LuaStack& stack)
{
    return WithObject(stack, [](MethodArgs& args, AnimObj& obj) { PlaceAtScreenX(obj, args.OptFiniteInt(2, 0)); });
}

int ScreenY(LuaStack& stack)
{
    return WithObject(stack, [](MethodArgs& args, AnimObj& obj) {
        const int y = args.OptFiniteInt(2, 0, -kScreenHalfHeight, kScreenHalfHeight);
        const halde::HdVector4 point{0.0f, static_cast<float>(y) / static_cast<float>(kScreenHalfHeight), 0.0f, 1.0f};
        if (auto world = ScreenToWorld(obj, point)) obj.m_Position.m_Impl.y = world->m_Impl.y;
    });
}

// Opt_46: screen x seen from the object's facing.
int FacingScreenX(LuaStack& stack)
{
    return WithObject(stack, [](MethodArgs& args, AnimObj& obj) {
        int n = args.OptFiniteInt(2, 0);
        if (obj.m_Flip.m_Impl.x < 0.0f) n = n == INT32_MIN ? INT32_MAX : -n;
        PlaceAtScreenX(obj, n);
    });
}

// Opt_47: slow motion of every object at half speed for n frames; a
// shorter request does not cut a running one.
int SlowMotion(LuaStack& stack)
{
    return WithObject(stack, [](MethodArgs& args, AnimObj&) {
        const int n = args.OptFiniteInt(2, 0);
        auto& counter = AnimObj::AllInstanceSlowTickCounter::GetInstance();
        if (n != 0 && counter.m_RemainingFrames >= n) return;
        counter.m_RemainingFrames = n;
        counter.m_Step = AnimObj::AllInstanceSlowTickCounter::kHalfSpeedStep;
    });
}

int ReturnToMark(LuaStack& stack)
{
    return WithObject(stack, [](MethodArgs&, AnimObj& obj) { obj.m_Position = obj.m_MarkPosition; });
}

int FreezeMoves(LuaStack& stack)
{
    return WithObject(stack, [](MethodArgs& args, AnimObj& obj) {
        obj.m_FreezeUpdateMoveFuncCount = args.OptFiniteInt(2, 0, 0, MethodArgs::kIntHigh);
    });
}

// The calling object's hook hears of every descendant in pre-order: each
// child, then its own descendants, in creation order.
void NotifyDescendants(AnimObj& obj, AnimObjHook& hook)
{
    obj.ForEachChild([&](AnimObj& child) {
        hook.OnOpt70(child);
        NotifyDescendants(child, hook);
    });
}

int NotifyDescendantsOpt70(LuaStack& stack)
{
    return WithObject(stack, [](MethodArgs&, AnimObj& obj) {
        if (AnimObjHook* hook = obj.GetHook()) NotifyDescendants(obj, *hook);
    });
}

const LuaFunctionEntry kOptMethods[] = {
    {"Opt_00", &HookOnly<&AnimObjHook::OnActionChanged>},
    {"Opt_01", &FaceOpponent},
    {"Opt_02", &FaceAwayFromOpponentLater},
    {"Opt_03", &Turn},
    {"Opt_04", &WeakPause},
    {"Opt_05", &HookWithRequiredInt<&AnimObjHook::SetThrowInvincible>},
    {"Opt_06", &HookWithInt<&AnimObjHook::RaiseDelayCommandTime, 0>},
    {"Opt_07", &SetPositionY},
    {"Opt_08", &Shake},
    {"Opt_09", &VerticalQuake<16, true>},
    {"Opt_10", &Face<1>},
    {"Opt_11", &Face<-1>},
    {"Opt_12", &SetPositionX},
    {"Opt_13", &Damage<1, 0, kNoRank>},
    {"Opt_14", &Damage<0, 0, 0>},
    {"Opt_15", &BackgroundEffect<AnimEnvironment::BackgroundEffect::kBlackOut>},
    {"Opt_16", &BackgroundEffect<AnimEnvironment::BackgroundEffect::kGrey>},
    {"Opt_17", &HookWithRequiredInt<&AnimObjHook::SetStrongThrowInvincible>},
    {"Opt_18", &HorizontalQuake<8>},
    {"Opt_19", &HorizontalQuake<16>},
    {"Opt_20", &HorizontalQuake<24>},
    {"Opt_21", &FixCameraTracking},
    {"Opt_22", &DeferredZoom<1, false>},
    {"Opt_23", &HookWithValue<&AnimObjHook::AddSkillPower>},
    {"Opt_24", &HookWithValue<&AnimObjHook::AddCCPower>},
    {"Opt_25", &HookOnly<&AnimObjHook::ClearHitback>},
    {"Opt_26", &DeferredZoom<1, true>},
    {"Opt_27", &HookWithInt<&AnimObjHook::SetBreakThrowFrameCountC, 0>},
    {"Opt_28", &HookWithInt<&AnimObjHook::SetBreakThrowFrameCountD, 0>},
    {"Opt_29", &HookWithInt<&AnimObjHook::SetGetAttackHitFrameCount, 0>},
    {"Opt_30", &OptPair<1>},
    {"Opt_31", &OptPair<2>},
    {"Opt_32", &OptPair<3>},
    {"Opt_33", &OptPair<4>},
    {"Opt_34", &OptPair<5>},
    {"Opt_35", &OptPair<6>},
    {"Opt_36", &HookWithInt<&AnimObjHook::SetNotLeverGrabFrameCount, 0>},
    {"Opt_37", &DeferredZoom<2, false>},
    {"Opt_38", &DeferredZoom<2, true>},
    {"Opt_39", &DeferredZoom<3, false>},
    {"Opt_40", &DeferredZoom<3, true>},
    {"Opt_41", &ScreenX},
    {"Opt_42", &ScreenY},
    {"Opt_43", &HookWithInt<&AnimObjHook::RaiseAvatarDependModeLevel, 0>},
    {"Opt_44", &VerticalQuake<8, false>},
    {"Opt_45", &VerticalQuake<24, false>},
    {"Opt_46", &FacingScreenX},
    {"Opt_47", &SlowMotion},
    {"Opt_48", &HookWithInt<&AnimObjHook::SetOnlyNormalCommandFrameCount, 0>},
    {"Opt_49", &Damage<0, 0, 8>},
    {"Opt_50", &DeferredZoom<4, false>},
    {"Opt_51", &ReturnToMark},
    {"Opt_52", &DeferredZoom<4, true>},
    {"Opt_53", &OptPair<7>},
    {"Opt_54", &Damage<0, 0, 10>},
    {"Opt_55", &FreezeMoves},
    {"Opt_56", &HookOnly<&AnimObjHook::ClearInputHistory>},
    {"Opt_57", &Damage<1, 1, kNoRank>},
    {"Opt_58", &Damage<0, 1, 0>},
    {"Opt_59", &Damage<0, 1, 8>},
    {"Opt_60", &Damage<0, 1, 10>},
    {"Opt_61", &Damage<1, 2, kNoRank>},
    {"Opt_62", &Damage<0, 2, 0>},
    {"Opt_63", &Damage<0, 2, 8>},
    {"Opt_64", &Damage<0, 2, 10>},
    {"Opt_65", &BackgroundEffect<AnimEnvironment::BackgroundEffect::kRedFromRedAndGreen>},
    {"Opt_66", &BackgroundEffect<AnimEnvironment::BackgroundEffect::kFullRed>},
    {"Opt_67", &HookOnly<&AnimObjHook::LowerAvatarDependModeLevel>},
    {"Opt_68", &HookWithInt<&AnimObjHook::SetOpponentHitBackClearTime, 0>},
    {"Opt_69", &HookOnly<&AnimObjHook::OnOpt69>},
    {"Opt_70", &NotifyDescendantsOpt70},
    {"Opt_71", &Damage<1, 3, kNoRank>},
    {"Opt_72", &Damage<0, 3, 0>},
    {"Opt_73", &Damage<0, 3, 8>},
    {"Opt_74", &Damage<0, 3, 10>},
    {nullptr, nullptr},
};

} // namespace

const LuaFunctionEntry* GetAnimObjOptMethods() noexcept { return kOptMethods; }

} // namespace application::anim_detail
