/*
 * Sets a fighter up for a character and links it to its body, then answers questions that depend
 * on that set-up: power coefficients, joint placement, HUD events and debug text. SetAvatar turns
 * the fighter parameters into distances, gauge limits and a coefficient table, which
 * SetAvatarDependModeLevel indexes and GetPowerCoefficients reads. The table is empty after
 * construction, so the mode level cannot rise until SetAvatar has run. CreateAvatarHook shares a
 * proxy with the body's hook, through which the hook reaches back here. Position, flip and sound
 * go through the body delegate's weak proxy.
 */
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerControllerAvatarHook.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "app/anim/CheatSwitches.h"
#include "app/battle/common/BattleEnvironment.h"
#include "app/battle/fighter/CommandBuildConditions.h"
#include "app/battle/fighter/FighterParams.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/onlinebase/OnlineMatching.h"
#include "app/save/CoinIndicator.h"
#include "app/save/SceneMode.h"
#include "app/scene/ScreenTextDrawer.h"
#include "app/script/LuaNumber.h"
#include "app/ui/GFX_dispatcherHook.h"

namespace application {

namespace {

// Scene modes the boss handicap tests.

// The armour coefficient is the reciprocal of the armour value, at most this.
constexpr float kMaxArmorCoefficient = 100.0f;

// The character whose mode level is shown as a HUD item count.
constexpr int kSpecialItemCharacter = 14;

// Where the two debug texts of a side start; the second goes to the other
// side's place.
constexpr int kDebugTextX[PlayerPort::kSideCount] = {64, 800};
constexpr int kDebugTextY = 350;
constexpr int kDebugTextSize = 24;

// Returns a pointer into the map, not a copy, so it is good only while that entry stays. Null
// means the character has no entry of its own and lets the caller fall back to a default.
template <class Map>
const typename Map::mapped_type* FindEntry(const Map& map, int character)
{
    auto found = map.find(character);
    return found == map.end() ? nullptr : &found->second;
}

void DrawDebugText(const std::string& text, int x)
{
    ScreenTextDrawer::GetInstance().DrawText(text, kDebugTextSize, ScreenTextDrawer::kAlignLeft,
                                             ScreenTextDrawer::kAlignTop, false, x, kDebugTextY);
}

} // namespace

// The command table is built for no character, so GetCommandTable has an object to dereference
// before SetAvatar runs. The hook proxy stays null until CreateAvatarHook.
PlayerController::PlayerController(int side)
    : m_Side(side),
      m_CommandTable(BuildCommandTable(kCharacterNone)),
      m_DistanceNearAttack(FighterParams::GetInstance().m_DefaultDistanceNearAttack),
      m_DistanceNearAttack_D(FighterParams::GetInstance().m_DefaultDistanceNearAttack_D),
      m_BodyDelegate(halde::MakeRefCounted<AnimController>()),
      m_AvatarOpHistory(halde::MakeRefCounted<AvatarOpHistory>())
{
}

// The members then go in reverse declaration order, the hook proxy last.
PlayerController::~PlayerController()
{
    if (m_HookProxy) m_HookProxy->m_Controller = nullptr;
}

// The parameters are read before the refills because they set the full values the gauges are
// filled to. The mode level and its count-down are left as they were; GetPowerCoefficients clamps
// a level that the new table is too short for.
void PlayerController::SetAvatar(int character, int colour, bool alternative)
{
    m_CharacterId = character;
    m_ColorVariation = colour < 0 ? m_Side : colour;
    m_isAlternativeColor = alternative;
    m_CommandTable = BuildCommandTable(character);
    ReadCharacterParams(character);
    BuildPowerCoefTable(character);
    m_GuardHardiness.Refill();
    m_StunHardiness.Refill();
    m_ComboCount.Empty();
    m_ComboCountClearPending = 0;
}

void PlayerController::ReadCharacterParams(int character)
{
    const FighterParams& params = FighterParams::GetInstance();
    const float* near = FindEntry(params.m_DistanceNearAttack, character);
    m_DistanceNearAttack = near ? *near : params.m_DefaultDistanceNearAttack;
    const float* nearD = FindEntry(params.m_DistanceNearAttack_D, character);
    m_DistanceNearAttack_D = nearD ? *nearD : params.m_DefaultDistanceNearAttack_D;

    const float* guard = FindEntry(params.m_GuardHardiness, character);
    // A value that is not above 0 after conversion is ignored, and the gauge keeps the full value
    // it had, which may come from the character set before.
    const std::int32_t guardFull = LuaNumberToInt32(guard ? *guard : params.m_DefaultGuardHardiness);
    if (guardFull > 0) m_GuardHardiness.m_FullValue = guardFull;
    // Stun hardiness has no entry per character here; all take the default.
    const std::int32_t stunFull = LuaNumberToInt32(params.m_DefaultStunHardiness);
    if (stunFull > 0) m_StunHardiness.m_FullValue = stunFull;
}

// Entry 0 is the mode's off level (1, 1); entry i + 1 pairs the i-th attack
// and armour values, a shorter list repeating its last value.
void PlayerController::BuildPowerCoefTable(int character)
{
    const FighterParams& params = FighterParams::GetInstance();
    // Static, so that the references below have something lasting to bind to when the character
    // has no list.
    static const std::vector<float> kEmpty;
    const std::vector<float>* attack = FindEntry(params.m_StyleChangeAttackPowerCoef, character);
    const std::vector<float>* armor = FindEntry(params.m_StyleChangeArmorPowerCoef, character);
    const std::vector<float>& a = attack ? *attack : kEmpty;
    const std::vector<float>& r = armor ? *armor : kEmpty;

    m_AvatarDependModePowerCoefTable.clear();
    m_AvatarDependModePowerCoefTable.emplace_back(1.0f, 1.0f);
    float lastAttack = 1.0f;
    float lastArmor = 1.0f;
    // Runs to the longer list's end. Attack {1.2, 1.5} with armour {0.9} gives (1, 1), (1.2, 0.9),
    // (1.5, 0.9). An empty list contributes 1.0 throughout, and two empty lists leave just the off
    // level.
    for (std::size_t i = 0; i < a.size() || i < r.size(); ++i) {
        if (i < a.size()) lastAttack = a[i];
        if (i < r.size()) lastArmor = r[i];
        m_AvatarDependModePowerCoefTable.emplace_back(lastAttack, lastArmor);
    }
}

halde::HdRefCountablePtr<PlayerController::AvatarHook> PlayerController::CreateAvatarHook()
{
    // Must come before the proxy is replaced: afterwards the old one is out of reach here, and the
    // old hook would still find this controller.
    if (m_HookProxy) m_HookProxy->m_Controller = nullptr;
    auto hook = halde::MakeRefCounted<AvatarHook>();
    m_HookProxy = hook->GetProxy();
    m_HookProxy->m_Controller = this;
    return hook;
}

std::pair<float, float> PlayerController::GetPowerCoefficients() const
{
    std::pair<float, float> entry{1.0f, 1.0f};
    if (!m_AvatarDependModePowerCoefTable.empty()) {
        const std::size_t last = m_AvatarDependModePowerCoefTable.size() - 1;
        // The level is clamped to the last entry because the table may have been rebuilt shorter
        // since the level was raised.
        entry = m_AvatarDependModePowerCoefTable[std::min<std::size_t>(m_AvatarDependModeLevel, last)];
    }
    float attack = entry.first;
    float armor = entry.second;
    if (IsBossHandicapped()) {
        const FighterParams& params = FighterParams::GetInstance();
        attack *= params.m_AIBossAttackHandicap;
        armor *= params.m_AIBossArmorHandicap;
    }
    // The handicap is already in the armour value, so one below 1 raises the result. Armour 0.8
    // gives 1.25; 0.005 would give 200 and is cut to 100. Zero or negative armour skips the
    // division and gives 100 as well.
    const float reciprocal = armor > 0.0f ? 1.0f / armor : kMaxArmorCoefficient;
    return {attack, reciprocal <= kMaxArmorCoefficient ? reciprocal : kMaxArmorCoefficient};
}

// Two bosses are handicapped wherever the computer plays them except in
// survival; three others only in the arcade and online modes, outside
// training and when nobody watches.
bool PlayerController::IsBossHandicapped() const
{
    if (!m_FlgAI) return false;
    const int mode = CoinIndicator::GetInstance().GetSceneMode();
    const int c = m_CharacterId;
    // In survival these two fall through to the next test, which refuses them.
    if ((c == 25 || c == 26) && mode != kSceneModeSurvival) return true;
    if (c != 37 && c != 31 && c != 24) return false;
    return !PlayerPort::GetInstance().GetEnvironment().IsTrainingSceneRunning() &&
           !GetOnlineMatching().IsWatchGameStart() &&
           (mode == kSceneModeArcade || mode == kSceneModeOnline || mode == kSceneModeOnlineArcade);
}

void PlayerController::SetAvatarDependModeLevel(int frames)
{
    if (frames < 0) {
        m_AvatarDependModeLevel = 0;
        m_AvatarDependModeCountDownTimer = 0;
        return;
    }
    const std::size_t count = m_AvatarDependModePowerCoefTable.size();
    // Without this, count - 1 below would wrap round to a huge index limit.
    if (count == 0) return;
    // With three entries, successive calls give levels 1, 2, 2. A call at the top level changes no
    // level but still restarts the count-down.
    m_AvatarDependModeLevel =
        static_cast<std::uint32_t>(std::min<std::size_t>(std::size_t{m_AvatarDependModeLevel} + 1, count - 1));
    // The table holds only the off level, so there is no mode to time or to show.
    if (m_AvatarDependModeLevel == 0) return;
    m_AvatarDependModeCountDownTimer = static_cast<std::uint32_t>(frames);
    if (m_CharacterId == kSpecialItemCharacter) {
        const GFxValue level(static_cast<double>(m_AvatarDependModeLevel));
        PostHudEvent("eventP%dSpecialItemNumChange", &level, 1);
    }
}

void PlayerController::OnAvatarAttached()
{
    AnimObj::WeakProxy& body = *m_BodyDelegate->GetProxy();
    float x = -FighterParams::GetInstance().m_DistanceRoundStart;
    if (m_Side == 1) {
        body.SetFlip(true);
        x = -x;
    }
    body.SetPosition({x, 0.0f, 0.0f});
    // The frame-start copies are taken at once, so that code comparing positions or facing before
    // the next frame sees the new place and not the old one.
    m_PositionOnNewFrame = body.GetPosition();
    m_FlipOnNewFrame = body.IsFlipped();
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02d", m_CharacterId);
    body.SetSoundSwitch("character", digits);
}

void PlayerController::RestartBody()
{
    AnimObj* body = GetBody().GetObject();
    if (!body) return;
    // The cast gives null for a missing hook or one of another type, and the controller test
    // leaves alone a hook tied to another controller. The body restarts in either case.
    auto* hook = dynamic_cast<AvatarHook*>(body->GetHook());
    if (hook && hook->GetController() == this) hook->ResetRoundTimers();
    body->RestartAtFirstState(kFirstBodyAction);
}

bool PlayerController::ApplyJoint(halde::HdVector3& out, bool mirrored, const JointParam& joint) const
{
    AnimObj::WeakProxy& body = *m_BodyDelegate->GetProxy();
    const halde::HdVector3 p = body.GetPosition();
    // Only x is mirrored. The offset is subtracted below, which brings the object's joint onto the
    // body's position: body (100, 0, 0) and offset (20, 50, 0), mirrored, give (120, -50, 0).
    const halde::HdVector3 o(mirrored ? -joint.m_Offset.GetX() : joint.m_Offset.GetX(), joint.m_Offset.GetY(),
                             joint.m_Offset.GetZ());
    switch (joint.m_Category) {
    case JointParam::kPlaceXYZ:
        out = p - o;
        return true;
    case JointParam::kPlaceX:
        out.Set(p.GetX() - o.GetX(), out.GetY(), out.GetZ());
        return true;
    case JointParam::kPlaceY:
        out.Set(out.GetX(), p.GetY() - o.GetY(), out.GetZ());
        return true;
    case JointParam::kPlaceAtHolder: {
        // Needs a joint on this fighter too; without one, out is left untouched.
        if (m_JointParam.m_Category != JointParam::kHolder) return false;
        const halde::HdVector3& own = m_JointParam.m_Offset;
        // The holder's offset follows the body's own flip, while the object's follows the mirrored
        // argument, so the two may differ. Body x 100, own x 30 flipped and object x 10 mirrored
        // give 100 - 30 + 10 = 80.
        const halde::HdVector3 j(body.IsFlipped() ? -own.GetX() : own.GetX(), own.GetY(), own.GetZ());
        out = p + j - o;
        return true;
    }
    default:
        return false;
    }
}

void PlayerController::PostHudEvent(const char* format, const GFxValue* args, std::uint32_t count) const
{
    // The format is only a lookup key: its %d is compared literally and never filled in. It must
    // not be null, since a std::string key is made from it.
    auto found = m_HudEventNames.find(format);
    if (found == m_HudEventNames.end()) return;
    GFX_dispatcherHook::Broadcast(found->second.c_str(), args, count);
}

void PlayerController::PostCancelEffect(int kind) const
{
    // Kind 5 from side 1 plays on side 1; kind 2 from side 1 plays on side 0. Kind 4 lies in the
    // own-side range, so the mission result below is counted for this fighter.
    const int side = (kind >= 3 && kind <= 7) ? m_Side : 1 - m_Side;
    if (kind == 4) PlayerPort::GetInstance().CountAIGameMissionResult(side, "drive_cancel");
    const GFxValue argument(static_cast<double>(kind));
    GFX_dispatcherHook::Broadcast(side == 0 ? "Player1MessageAnimationStart" : "Player2MessageAnimationStart",
                                  &argument, 1);
}

void PlayerController::DrawDebugInfo(BattleEnvironment& environment, std::int32_t lastHitScore) const
{
    if (!CheatSwitches::GetInstance().IsAvatarInfo()) return;
    const halde::HdVector3 body = m_BodyDelegate->GetProxy()->GetPosition();
    char own[256];
    // Here bpos is the body's present position and epos the one stored at the start of the frame.
    // Text beyond the buffer is cut off, still terminated.
    std::snprintf(own, sizeof own, "bpos(%.1f,%.1f)\nepos(%.1f,%.1f)\ncombo:%u\nstun:%d\nchar mode:%u(%u)\n",
                  static_cast<double>(body.GetX()), static_cast<double>(body.GetY()),
                  static_cast<double>(m_PositionOnNewFrame.GetX()), static_cast<double>(m_PositionOnNewFrame.GetY()),
                  m_ComboCount.m_Value, m_StunHardiness.GetWholeValue(), m_AvatarDependModeLevel,
                  m_AvatarDependModeCountDownTimer);
    char scores[256];
    std::snprintf(scores, sizeof scores, " damage[%8d]\n c_damage[%8d]\n point[%8d]\n t_Point[%8d]\n", m_Damage,
                  m_ComboDamage, lastHitScore, environment.GetScore(m_Side, BattleEnvironment::ScoreKind::kTotal));
    DrawDebugText(own, kDebugTextX[m_Side & 1]);
    DrawDebugText(scores, kDebugTextX[(m_Side & 1) ^ 1]);
}

} // namespace application
