// The Battle library's fighter control and battle presentation: the lock,
// health and state queries, the end-of-round poses and recovery, direct
// placing and prompting, the victory zoom and the background flashes.

#include <algorithm>

#include "app/anim/AnimObjWeakProxy.h"
#include "app/battle/BattleBGColorManager.h"
#include "app/battle/BattleCamera.h"
#include "app/battle/common/NamedEvent.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/battle/lua/BattleLuaArguments.h"
#include "app/battle/lua/BattleLuaFamilies.h"

namespace application {

namespace {

using Arguments = BattleLuaArguments;

// The upper bound SetFighterHealth passes when it reads its health argument. It is independent of
// a fighter's own m_FullHealth.
constexpr std::int32_t kMaxScriptHealth = 1000;
// The state and transition numbers of a neutral stance.
constexpr int kNeutralState = 1;

// The victory zoom: frames, approach, out time and scale of the request.
constexpr std::uint32_t kVictoryZoomFrames = 2048;
// A divisor: a request sets the scale delta to a sixteenth of the distance still to go, and the
// alpha delta to 1/16 = 0.0625.
constexpr float kVictoryZoomApproach = 16.0f;
// Stored with each request, then read by a later one to cap the countdown once both sides have
// asked.
constexpr std::uint32_t kVictoryZoomOutTime = 4;
constexpr float kVictoryZoomScale = 0.875f;

PlayerController& Player(int side) { return PlayerPort::GetInstance().GetPlayer(side); }

// The fighter's main object. Its operations do nothing once the object is
// gone.
AnimObj::WeakProxy* Body(int side)
{
    // The pointer can be null, so the callers here test it before they use it.
    return Player(side).GetBodyDelegate().GetProxy().Get();
}

void PostToBody(int side, int event)
{
    // Without a body the event is dropped silently and the script gets no error.
    if (AnimObj::WeakProxy* body = Body(side)) body->PostEvent(event);
}

// The gate of the end-of-round functions: while it is false they change nothing and still return
// normally to the script.
bool IsLocked() { return PlayerPort::GetInstance().IsOperationLocked(); }

void PushBoolean(LuaStack& stack, bool value) { lua_pushboolean(stack.GetState(), value ? 1 : 0); }

bool IsNeutral(int side)
{
    AnimObj::WeakProxy* body = Body(side);
    // Either number is enough: a fighter whose current state is 1 counts as neutral even if its
    // transition differs, and the reverse. A missing body is never neutral.
    return body && (body->GetCurrentState() == kNeutralState || body->GetCurrentTransition() == kNeutralState);
}

// ---------------------------------------------------------------------------
// Lock and queries

int Battle_FighterIsDead(LuaStack& stack)
{
    if (lua_isnoneornil(stack.GetState(), 1)) {
        // Without a side one dead fighter is enough, whereas IsPlayerNeutralAction without a side
        // needs both.
        PushBoolean(stack, Player(0).IsDead() || Player(1).IsDead());
    } else {
        PushBoolean(stack, Player(Arguments::Side(stack, 1)).IsDead());
    }
    return 1;
}

int Battle_FighterOperationLock(LuaStack& stack)
{
    PlayerPort& port = PlayerPort::GetInstance();
    // Testing for presence instead of nil separates the two uses: a call without arguments only
    // reads the lock, while an explicit nil is passed to Flag and written.
    if (Arguments::IsPresent(stack, 1)) port.SetOperationLock(LuaArguments::Flag(stack, 1));
    PushBoolean(stack, port.IsOperationLocked());
    return 1;
}

// Battle.FighterCompareHealth(): 1, 0 when side 0 has less health; 0, 1 when
// side 1 has; nil, nil when they are even.
int Battle_FighterCompareHealth(LuaStack& stack)
{
    const std::int32_t health0 = Player(0).m_health.m_health;
    const std::int32_t health1 = Player(1).m_health.m_health;
    if (health0 == health1) {
        // Nil is false in Lua but 0 is true, so a script can tell an even result by testing the
        // first value. Two nils keep the result count the same as in the uneven case.
        lua_pushnil(stack.GetState());
        lua_pushnil(stack.GetState());
        return 2;
    }
    Arguments::PushNumber(stack, health0 < health1 ? 1 : 0);
    Arguments::PushNumber(stack, health0 < health1 ? 0 : 1);
    return 2;
}

int Battle_FighterIsPerfect(LuaStack& stack)
{
    const PlayerHealth& health = Player(Arguments::StrictSide(stack, 1)).m_health;
    // Compares with the fighter's own full health at the time of the call, so one that was hurt
    // and then refilled also counts as perfect.
    PushBoolean(stack, health.m_health == health.m_FullHealth);
    return 1;
}

int Battle_FighterInvincible(LuaStack& stack)
{
    // The flag belongs to the port and not to a fighter, so no side is read. GetSetFlag works
    // directly on the member.
    return LuaArguments::GetSetFlag(stack, PlayerPort::GetInstance().m_FlgAvatarInvincible);
}

int Battle_IsHitStopFighter(LuaStack& stack)
{
    AnimObj::WeakProxy* body = Body(LuaArguments::OptInteger(stack, 1, 0));
    // A missing body reads as not frozen, so the script gets false and not an error.
    PushBoolean(stack, body && body->IsFrozen());
    return 1;
}

// Battle.IsPlayerNeutralAction(side): the fighter stands neutral; without a
// side, both do.
int Battle_IsPlayerNeutralAction(LuaStack& stack)
{
    if (lua_isnoneornil(stack.GetState(), 1)) {
        PushBoolean(stack, IsNeutral(0) && IsNeutral(1));
    } else {
        PushBoolean(stack, IsNeutral(Arguments::Side(stack, 1)));
    }
    return 1;
}

int Battle_IsCurrentState(LuaStack& stack)
{
    // Both arguments default to 0, so a bare call asks whether side 0 is in state 0. Only the
    // current state is compared; unlike IsNeutral, a matching transition does not count.
    const int side = LuaArguments::OptInteger(stack, 1, 0);
    const std::int32_t state = LuaArguments::OptInteger(stack, 2, 0);
    AnimObj::WeakProxy* body = Body(side);
    PushBoolean(stack, body && body->GetCurrentState() == state);
    return 1;
}

// ---------------------------------------------------------------------------
// The end of a round: each acts only while the fighters are locked.

int Battle_FighterVictoryPause(LuaStack& stack)
{
    // The side is checked before the lock, so a bad side raises its argument error even when the
    // fighters are unlocked and nothing would be done.
    const int side = Arguments::StrictSide(stack, 1);
    if (!IsLocked()) return 0;
    PostToBody(side, NamedEvent::GetInstance().GetBuiltinEventId(BuiltinEvent::kVictoryPose));
    return 0;
}

int Battle_FighterLosePause(LuaStack& stack)
{
    const int side = Arguments::StrictSide(stack, 1);
    if (!IsLocked()) return 0;
    // The victory pose has a built-in id, but this event is looked up by its name on each call.
    // Changing the text asks for a different event.
    PostToBody(side, NamedEvent::GetInstance().GetEventId(u"敗北演出"));
    return 0;
}

int Battle_FighterRecoverHealth(LuaStack& stack)
{
    const int side = Arguments::StrictSide(stack, 1);
    // As in the two functions that follow the same pattern, the side is validated first and an
    // unlocked call is silently ignored.
    if (IsLocked()) Player(side).RecoverHealth();
    return 0;
}

int Battle_FighterFullRecoverHealth(LuaStack& stack)
{
    const int side = Arguments::StrictSide(stack, 1);
    if (IsLocked()) Player(side).FullRecoverHealth();
    return 0;
}

// Battle.SetFighterHealth(side, health): 0 to 1000, shown at the HUD's next
// update.
int Battle_SetFighterHealth(LuaStack& stack)
{
    const int side = LuaArguments::OptInteger(stack, 1, 0);
    const std::int32_t health = LuaArguments::OptFiniteInteger(stack, 2, 0, 0, kMaxScriptHealth);
    // Writes the current health only and leaves m_FullHealth alone, so FighterIsPerfect answers
    // true afterwards only if the value given equals that maximum. An omitted health is 0.
    if (IsLocked()) Player(side).m_health.m_health = health;
    return 0;
}

int Battle_FighterInitializeGauge(LuaStack& stack)
{
    const int side = Arguments::StrictSide(stack, 1);
    if (IsLocked()) Player(side).InitializeGauge();
    return 0;
}

// ---------------------------------------------------------------------------
// Placing and prompting

int Battle_SetFighterPosition(LuaStack& stack)
{
    const int side = LuaArguments::OptInteger(stack, 1, 0);
    // The position is read as an integer, so a script cannot place a fighter at a fraction of a
    // unit.
    const float x = static_cast<float>(LuaArguments::OptFiniteInteger(stack, 2, 0, INT32_MIN, INT32_MAX));
    // Remembers whether the third argument was passed at all, because an omitted flip must keep
    // the present facing instead of setting it to false.
    const bool flipGiven = Arguments::IsPresent(stack, 3);
    const bool flip = LuaArguments::Flag(stack, 3);
    AnimObj::WeakProxy* body = Body(side);
    if (!body) return 0;
    // Height and depth are reset to 0 as well, so a fighter placed in mid-air comes down to height
    // 0.
    body->SetPosition({x, 0.0f, 0.0f});
    if (flipGiven) body->SetFlip(flip);
    return 0;
}

int Battle_PostEventForFighter(LuaStack& stack)
{
    const int side = LuaArguments::OptInteger(stack, 1, 0);
    const std::int32_t event = LuaArguments::OptInteger(stack, 2, 0);
    // Needs no lock, unlike the end-of-round poses: the event is posted whatever the round is
    // doing.
    PostToBody(side, event);
    return 0;
}

int Battle_SetVersusHandicapLevel(LuaStack& stack)
{
    const int side = Arguments::OptStrictSide(stack, 1, 0);
    const std::int32_t level = LuaArguments::OptInteger(stack, 2, 0);
    // Written straight to the fighter; leaving out the level sets it back to 0.
    Player(side).m_VersusHandicapLevel = level;
    return 0;
}

// ---------------------------------------------------------------------------
// Presentation

// Battle.VictoryCameraZoom(side): the camera's zoom request of the winner.
// When both sides asked, neither gets the view and a running zoom winds
// down within the out time.
int Battle_VictoryCameraZoom(LuaStack& stack)
{
    const std::int32_t side = Arguments::Integer(stack, 1);
    BattleCamera& camera = BattleCamera::GetInstance();
    // Each side owns one bit: side 0 gives 1 and side 1 gives 2. The bits add up over calls and
    // are not cleared here, so a repeated request by one side keeps its value, and 3 means both
    // have asked.
    camera.m_ZoomFocusRequest |= static_cast<std::uint32_t>(side & 1) + 1u;
    if (camera.m_ZoomFocusRequest == 3u) {
        // Only ever shortens the zoom: with an out time of 4, a countdown of 2000 drops to 4, but
        // one already at 3 stays at 3. The zero deltas below stop the approach.
        camera.m_ZoomFrameCountDown = std::min(camera.m_ZoomFocusOutTime, camera.m_ZoomFrameCountDown);
        camera.m_ZoomScaleDelta = 0.0f;
        camera.m_ZoomAlphaDelta = 0.0f;
    } else {
        // Only one side has asked at this point, so the method is 1 for side 0 or 2 for side 1.
        camera.m_ZoomFocusMethod = static_cast<std::int32_t>(camera.m_ZoomFocusRequest);
        camera.m_ZoomScaleGoal = kVictoryZoomScale;
        camera.m_ZoomFrameCountDown = kVictoryZoomFrames;
        // The step is taken from the present scale, so a request during a zoom starts from where
        // the camera is. From 1.0 it is (0.875 - 1.0) / 16 = -0.0078125.
        camera.m_ZoomScaleDelta = (kVictoryZoomScale - camera.m_ZoomScale) * (1.0f / kVictoryZoomApproach);
        camera.m_ZoomAlphaDelta = 1.0f / kVictoryZoomApproach;
    }
    // Set last, because the branch for two requests must read the out time that was in force
    // before this call.
    camera.m_ZoomFocusOutTime = kVictoryZoomOutTime;
    return 0;
}

int Battle_BGFXLastTeamMemberKO(LuaStack&)
{
    BattleBGColorManager::GetInstance().StartLastMemberKOFlash();
    return 0;
}

int Battle_BGFXVelmoFinish(LuaStack&)
{
    BattleBGColorManager::GetInstance().StartVelmoFinish();
    return 0;
}

} // namespace

void AppendBattleFighterFunctions(LuaLibraryEntries& entries)
{
    // The strings are the field names scripts call on the Battle table, so renaming one breaks its
    // callers even though the C++ still builds.
    const LuaLibraryEntries family = {
        {"FighterIsDead", &Battle_FighterIsDead},
        {"FighterOperationLock", &Battle_FighterOperationLock},
        {"FighterCompareHealth", &Battle_FighterCompareHealth},
        {"FighterIsPerfect", &Battle_FighterIsPerfect},
        {"FighterVictoryPause", &Battle_FighterVictoryPause},
        {"FighterLosePause", &Battle_FighterLosePause},
        {"FighterRecoverHealth", &Battle_FighterRecoverHealth},
        {"FighterFullRecoverHealth", &Battle_FighterFullRecoverHealth},
        {"SetFighterHealth", &Battle_SetFighterHealth},
        {"FighterInitializeGauge", &Battle_FighterInitializeGauge},
        {"FighterInvincible", &Battle_FighterInvincible},
        {"SetFighterPosition", &Battle_SetFighterPosition},
        {"PostEventForFighter", &Battle_PostEventForFighter},
        {"IsHitStopFighter", &Battle_IsHitStopFighter},
        {"IsPlayerNeutralAction", &Battle_IsPlayerNeutralAction},
        {"IsCurrentState", &Battle_IsCurrentState},
        {"SetVersusHandicapLevel", &Battle_SetVersusHandicapLevel},
        {"VictoryCameraZoom", &Battle_VictoryCameraZoom},
        {"BGFXLastTeamMemberKO", &Battle_BGFXLastTeamMemberKO},
        {"BGFXVelmoFinish", &Battle_BGFXVelmoFinish},
    };
    // Appends at the end, so entries added by earlier families stay in place.
    entries.insert(entries.end(), family.begin(), family.end());
}

} // namespace application
