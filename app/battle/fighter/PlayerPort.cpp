#include "app/battle/fighter/PlayerPort.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

#include "app/anim/AnimObjEventTable.h"
#include "app/anim/AnimObjIdentity.h"
#include "app/anim/AnimObjSlowTickCounter.h"
#include "app/anim/AnimObjWeakProxy.h"
#include "app/battle/common/BattleAnimEnvironment.h"
#include "app/battle/common/BattleEnvironment.h"
#include "app/battle/common/BattleRules.h"
#include "app/battle/common/GamePause.h"
#include "app/battle/fighter/AnimTestLibrary.h"
#include "app/battle/fighter/FighterParams.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/collision/CollisionEngine.h"
#include "app/input/InputRoot.h"
#include "app/onlinebase/OnlineMatching.h"
#include "app/save/CoinIndicator.h"
#include "app/script/GameScripter.h"
#include "app/script/LuaNumber.h"
#include "app/script/LuaState.h"

namespace application {

namespace {

// The current battle's source of object identities; null outside a battle.
AnimObjIdentity* g_BattleObjectIdentity = nullptr;

bool IsSide(int side) noexcept { return side >= 0 && side < PlayerPort::kSideCount; }

// The battle profile's game state of a side that is playing.
constexpr int kGameStatePlaying = 1;

// The health a continue service takes from the computer's fighter.
constexpr std::int32_t kServiceHealthPenalty = 750;

// The HUD event formats; a placeholder takes the own player number (1 or 2)
// or, for the combo display that shows on the attacker's side, the other
// player's.
enum class HudNumber { kOwn, kOther, kNone };
struct HudEventFormat {
    const char* m_Format;
    HudNumber m_Number;
};
constexpr HudEventFormat kHudEventFormats[] = {
    {"eventP%dHpChanged", HudNumber::kOwn},
    {"eventP%dGuardChanged", HudNumber::kOwn},
    {"eventP%dGuardGaugeRecovery", HudNumber::kOwn},
    {"eventP%dPowerGaugeAnimationChange", HudNumber::kOwn},
    {"eventP%dCCGaugeAnimationChange", HudNumber::kOwn},
    {"eventP%dCCmodeAnimationChange", HudNumber::kOwn},
    {"eventP%dPowerLidAnimationChange", HudNumber::kOwn},
    {"eventP%dCCLidAnimationChange", HudNumber::kOwn},
    {"eventP%dSpecialItemVisibleChange", HudNumber::kOwn},
    {"eventP%dSpecialItemNumChange", HudNumber::kOwn},
    {"ChangePlayer%dComboAnimation", HudNumber::kOther},
    {"Player%dComboFinish", HudNumber::kOther},
    {"eventTrainingScoreBoardSetScore", HudNumber::kNone},
    {"AddKeyHistory", HudNumber::kNone},
    {"VisibleKeyHistory", HudNumber::kNone},
    {"eventNextTrialEvent", HudNumber::kNone},
    {"eventRestartTrialEvent", HudNumber::kNone},
    {"eventReplayScoreBoardSetScore", HudNumber::kNone},
};

void FillHudEventNames(PlayerController& controller)
{
    const int own = controller.GetSide() + 1;
    const int other = 2 - controller.GetSide();
    for (const HudEventFormat& entry : kHudEventFormats) {
        std::string name = entry.m_Format;
        if (entry.m_Number != HudNumber::kNone) {
            char text[64];
            std::snprintf(text, sizeof text, entry.m_Format, entry.m_Number == HudNumber::kOwn ? own : other);
            name = text;
        }
        controller.GetHudEventNames()[entry.m_Format] = std::move(name);
    }
}

// The fighter's main animation object.
AnimObj::WeakProxy& MainObject(PlayerController& controller) { return *controller.GetBodyDelegate().GetProxy(); }

// Posts an action event by its name in the battle scripts' event table; a
// name the table lacks names no event, so nothing is posted.
void PostNamedEvent(AnimDelegateBase& object, const char16_t* name)
{
    const int event = AnimObjEventTable::GetInstance().GetEventId(name);
    if (event >= 0) object.PostEvent(event);
}

// The mission key of the rank of a command that started a throw hold.
const char* MissionKeyOfRank(std::int32_t rank) noexcept
{
    if (rank == 0) return "attack";
    const char* name = EffectiveNameOfRank(rank);
    return name ? name : "";
}

// Fills the CC gauge (unless it is being spent) and every skill stock.
void FillPowerGauges(PlayerController& controller)
{
    if (!controller.m_CCPower.m_FlgConsumeMode) controller.m_CCPower.Add(controller.m_CCPower.m_MaxValue);
    controller.m_SkillPower.Add(static_cast<float>(controller.m_SkillPower.m_MaxStockCount + 1) * 100.0f);
}

// The versus handicap of round 1: level 1 half a CC gauge and one bar of
// skill, level 2 everything.
void ApplyVersusHandicap(PlayerController& controller)
{
    switch (controller.m_VersusHandicapLevel) {
    case 1:
        if (!controller.m_CCPower.m_FlgConsumeMode) controller.m_CCPower.Add(50.0f);
        controller.m_SkillPower.Add(100.0f);
        break;
    case 2: FillPowerGauges(controller); break;
    default: break;
    }
}

// TARN.ContinueService of the main Lua state; nullopt when it is missing or
// not a number. Raw reads: a script's metatables cannot raise here.
std::optional<std::int32_t> ReadContinueService()
{
    const halde::HdRefCountablePtr<LuaState>& main = GameScripter::GetMainLuaState();
    if (!main) return std::nullopt;
    lua_State* state = main->GetState();
    const int top = lua_gettop(state);
    std::optional<std::int32_t> service;
    lua_pushliteral(state, "TARN");
    lua_rawget(state, LUA_GLOBALSINDEX);
    if (lua_istable(state, -1)) {
        lua_pushliteral(state, "ContinueService");
        lua_rawget(state, -2);
        if (lua_isnumber(state, -1)) service = LuaNumberToInt32(lua_tonumber(state, -1));
    }
    lua_settop(state, top);
    return service;
}

} // namespace

PlayerPort& PlayerPort::GetInstance()
{
    static PlayerPort* const instance = [] {
        // The battle profile goes first: the input root calls the newest
        // hook first, so the port's step runs before the round clock.
        BattleEnvironment::GetSystem().BuildBattleProfile();
        static PlayerPort port;
        return &port;
    }();
    return *instance;
}

PlayerPort::PlayerPort() : PlayerPort(InputRoot::GetInstance()) {}

PlayerPort::PlayerPort(InputRoot& root) : InputHook(root), m_Environment(&BattleEnvironment::GetSystem())
{
    for (int side = 0; side < kSideCount; ++side) {
        m_Player[static_cast<std::size_t>(side)] = std::make_unique<PlayerController>(side);
        FillHudEventNames(*m_Player[static_cast<std::size_t>(side)]);
    }
}

PlayerPort::~PlayerPort() = default;

// ---------------------------------------------------------------------------
// The frame step

void PlayerPort::SetBattleObjectIdentity(AnimObjIdentity* identity) noexcept { g_BattleObjectIdentity = identity; }

void PlayerPort::OnInputFrame(InputRoot& /*root*/) { StepFrame(false); }

void PlayerPort::OnExtraFrame(InputRoot& /*root*/) { StepFrame(true); }

void PlayerPort::StepFrame(bool extraFrame)
{
    m_Environment->ClearBossDrawn();
    UpdateInputReaders();
    const bool paused = IsFramePaused();
    if (!paused) {
        // The fighters' step makes objects (projectiles, effects): they take
        // their identities from the battle's source, as in the node's steps.
        std::optional<AnimObjIdentity::ScopedInstall> identity;
        if (g_BattleObjectIdentity) identity.emplace(*g_BattleObjectIdentity);
        AdvanceFighters(extraFrame);
    }
    // The camera reports also in a paused frame.
    m_Environment->UpdateCamera(paused);
}

void PlayerPort::UpdateInputReaders()
{
    if (m_FlgInputReadersBound) {
        for (InputReader& reader : m_InputReaders) reader.Update();
        return;
    }
    const CoinIndicator& coins = CoinIndicator::GetInstance();
    const int users = coins.GetUserCount();
    if (users == 0) return;
    m_InputReaders[0].Bind(coins.GetUserInput(0));
    if (users >= 2) m_InputReaders[1].Bind(coins.GetUserInput(1));
    m_FlgInputReadersBound = true;
}

bool PlayerPort::IsFramePaused() const
{
    const GamePause& pause = GamePause::GetInstance();
    if (pause.m_FlgPauseReply || pause.m_FlgTrainingPause) return true;
    // Both peers of an online match hold while the synchroniser waits, so
    // they simulate the same frames; a spectator does not wait.
    // Before the sync's first frame an online game's battle stands still.
    const OnlineMatching& online = GetOnlineMatching();
    return !online.IsWatchGameStart() && (IsOnlineSyncWaitFrame(online) || IsOnlineGameAwaitingSync(online));
}

void PlayerPort::AdvanceFighters(bool extraFrame)
{
    for (const std::unique_ptr<PlayerController>& player : m_Player) {
        AnimObj::WeakProxy& body = MainObject(*player);
        player->m_PositionOnNewFrame = body.GetPosition();
        player->m_FlipOnNewFrame = body.IsFlipped();
        player->CountDeadFrame();
    }
    // A slow-motion frame without a whole tick stops here, unpaused.
    if (!AnimObj::AllInstanceSlowTickCounter::GetInstance().IsTickFrame()) return;
    const OnlineMatching& online = GetOnlineMatching();
    const bool watching = online.IsWatchGameStart();
    // In an online game the fighters move only while the game synchronises.
    if (!watching && IsInOnlineRoom(online) && online.IsInGame() && !online.IsGameSyncRunning()) return;

    if (GamePause::GetInstance().m_FlgWeakPauseReply) {
        m_TrainingModeAIZenithGuardTimer = kZenithGuardFrames;
    } else if (m_TrainingModeAIZenithGuardTimer != 0) {
        --m_TrainingModeAIZenithGuardTimer;
    }

    // Side 0 first in every step: this is the one place of the battle with
    // a fixed order of the sides.
    for (int side = 0; side < kSideCount; ++side) m_Environment->UpdateFighter(side);
    for (int side = 0; side < kSideCount; ++side) m_Environment->StepFighterOperation(side, watching, extraFrame);
    for (int side = 0; side < kSideCount; ++side) m_Environment->PostUpdateFighter(side);
}

// ---------------------------------------------------------------------------
// After the collision pass

void PlayerPort::PostCollisionStep()
{
    m_PreviousMissileCount = m_MissileCount;
    m_MissileCount = {};

    std::array<halde::HdVector3, kSideCount> position;
    for (int side = 0; side < kSideCount; ++side) {
        position[static_cast<std::size_t>(side)] = MainObject(GetPlayer(side)).GetPosition();
    }

    using Joint = PlayerController::JointParam;
    bool joined = false;
    for (int i = 0; i < kSideCount; ++i) {
        const int o = 1 - i;
        PlayerController& self = GetPlayer(i);
        PlayerController& other = GetPlayer(o);
        const bool wasHeld = self.m_FlgThrowGrabbedTrack;
        const bool applies =
            other.ApplyJoint(position[static_cast<std::size_t>(i)], MainObject(self).IsFlipped(), self.m_JointParam);
        joined = joined || applies;
        const bool held = applies && self.m_JointParam.m_Category == Joint::kPlaceAtHolder;
        self.m_FlgThrowGrabbedTrack = held;

        if (held && !wasHeld) CountAIGameMissionResult(o, MissionKeyOfRank(other.m_LastAcceptedCommandRank));
        if (wasHeld && !held) {
            PostNamedEvent(MainObject(GetPlayer(0)), u"ジョイントがはずれた");
            PostNamedEvent(MainObject(GetPlayer(1)), u"ジョイントがはずれた");
        }
        if (self.m_JointParam.m_Category == Joint::kPlaceAtHolder) {
            if (other.m_JointParam.m_Category != Joint::kHolder) {
                PostNamedEvent(MainObject(self), u"やられ側ロックはずれ");
            }
            self.m_FlgStunRecoveryBlockFrame = true;
        }
    }
    if (!joined) return;

    // Pushes the pair back inside the edges as one, in float and in this
    // order, so that every machine moves it alike.
    const float x0 = position[0].GetX();
    const float x1 = position[1].GetX();
    const float shift = std::max({0.0f, -kStageEdgeX - x0, -kStageEdgeX - x1}) +
                        std::min({0.0f, kStageEdgeX - x0, kStageEdgeX - x1});
    for (halde::HdVector3& p : position) p.Set(p.GetX() + shift, p.GetY(), p.GetZ());
    if (std::fabs(shift) > kFloatEpsilon) {
        PostNamedEvent(MainObject(GetPlayer(0)), u"ステージ端ヒット");
        PostNamedEvent(MainObject(GetPlayer(1)), u"ステージ端ヒット");
    }
    for (int side = 0; side < kSideCount; ++side) {
        MainObject(GetPlayer(side)).SetPosition(position[static_cast<std::size_t>(side)]);
    }
}

// ---------------------------------------------------------------------------
// Queries and round set-up

AnimDelegateBase* PlayerPort::GetBodyDelegate(int side) const noexcept
{
    if (!IsSide(side)) return nullptr;
    AnimObj::WeakProxy* body = m_Player[static_cast<std::size_t>(side)]->GetBodyDelegate().GetProxy().Get();
    return body && body->IsAlive() ? body : nullptr;
}

int PlayerPort::GetColorVariation(int side) const noexcept
{
    return IsSide(side) ? m_Player[static_cast<std::size_t>(side)]->GetColorVariation() : 0;
}

void PlayerPort::SetColorVariation(int side, int variation) noexcept
{
    if (IsSide(side)) m_Player[static_cast<std::size_t>(side)]->SetColorVariation(variation);
}

void PlayerPort::CountAIGameMissionResult(int side, const char* key)
{
    if (GetPlayer(side).m_FlgAI || !GetPlayer(1 - (side & 1)).m_FlgAI) return;
    UpdateAIGameMissionResult(key, MissionUpdate::kAdd, 1.0);
}

void PlayerPort::UpdateAIGameMissionResult(const char* key, MissionUpdate how, double value)
{
    const halde::HdRefCountablePtr<LuaState>& main = GameScripter::GetMainLuaState();
    if (!main) return;
    lua_State* state = main->GetState();
    const int top = lua_gettop(state);
    lua_pushliteral(state, "TARN");
    lua_rawget(state, LUA_GLOBALSINDEX);
    if (lua_istable(state, -1)) {
        lua_pushliteral(state, "AIGameMissionResult");
        lua_rawget(state, -2);
        if (lua_istable(state, -1)) {
            lua_pushstring(state, key);
            lua_pushvalue(state, -1);
            lua_rawget(state, -3);
            // Not a number (nor a numeric string): 0.
            const lua_Number recorded = lua_tonumber(state, -1);
            lua_pop(state, 1);
            lua_pushnumber(state, how == MissionUpdate::kAdd ? recorded + value : std::max(recorded, value));
            lua_rawset(state, -3);
        }
    }
    lua_settop(state, top);
}

bool PlayerPort::IsOperationLocked() const
{
    const OnlineMatching& online = GetOnlineMatching();
    if (!IsOnlineRollingBack(online)) return m_FlgOperationLock;
    if (m_FlgOperationLock) return true;
    const auto begin = static_cast<std::uint32_t>(m_Environment->GetRoundBeginFrame());
    const auto frame = static_cast<std::uint32_t>(online.GetSyncFrameCount());
    const auto end = static_cast<std::uint32_t>(m_Environment->GetRoundEndFrame());
    return !(begin < frame && frame < end);
}

void PlayerPort::ApplyRoundStartHandicaps()
{
    CollisionEngine& engine = CollisionEngine::GetInstance();
    for (int side = 0; side < kSideCount; ++side) {
        engine.SetAttackRate(side, 1.0f);
        engine.SetDefenceRate(side, 1.0f);
    }
    const bool firstRound = m_Environment->GetRound() == 1;
    if (CoinIndicator::GetInstance().IsSceneMode("versus")) {
        if (!firstRound) return;
        for (const std::unique_ptr<PlayerController>& player : m_Player) ApplyVersusHandicap(*player);
        return;
    }

    const bool playing0 = m_Environment->GetGameState(0) == kGameStatePlaying;
    const bool playing1 = m_Environment->GetGameState(1) == kGameStatePlaying;
    if ((playing0 && playing1) || !firstRound) return;
    const int human = playing0 ? 0 : 1;
    const int computer = 1 - human;

    const std::optional<std::int32_t> service = ReadContinueService();
    switch (service.value_or(0)) {
    case 0: FillPowerGauges(GetPlayer(human)); break;
    case 1: {
        PlayerHealth& health = GetPlayer(computer).m_health;
        health.m_health =
            std::max(-1, std::min(health.m_FullHealth, std::max(0, health.m_health) - kServiceHealthPenalty));
        break;
    }
    case 2: {
        const FighterParams& params = FighterParams::GetInstance();
        engine.SetAttackRate(human, std::max(0.0f, 1.0f + params.m_ServiceAttackHandicap));
        engine.SetDefenceRate(human, std::max(0.0f, 1.0f - params.m_ServiceDamageHandicap));
        break;
    }
    default: break;
    }
}

void PlayerPort::DrawDebugInfo()
{
    for (int side = 0; side < kSideCount; ++side) GetPlayer(side).DrawDebugInfo(*m_Environment, GetLastHitScore(side));
}

void PlayerPort::RegisterLuaLibrary(LuaState& state)
{
    GetInstance();
    RegisterAnimTestLibrary(state);
    LoadFighterParams(state, FighterParams::GetInstance());
}

halde::HdVector3 PlayerPort::GetPositionOnNewFrame(int side) const noexcept
{
    return IsSide(side) ? m_Player[static_cast<std::size_t>(side)]->m_PositionOnNewFrame
                        : halde::HdVector3{0.0f, 0.0f, 0.0f};
}

void PlayerPort::SetPositionOnNewFrame(int side, const halde::HdVector3& position) noexcept
{
    if (IsSide(side)) m_Player[static_cast<std::size_t>(side)]->m_PositionOnNewFrame = position;
}

void PlayerPort::Reset()
{
    for (const std::unique_ptr<PlayerController>& player : m_Player) {
        player->SetColorVariation(0);
        player->m_PositionOnNewFrame = {0.0f, 0.0f, 0.0f};
        player->m_FlipOnNewFrame = false;
    }
}

namespace {
// The animation objects reach this file's state through the battle's
// environment, installed whenever the file is linked.
[[maybe_unused]] const bool g_FlgAnimEnvironmentInstalled = InstallBattleAnimEnvironment();
} // namespace

} // namespace application
