/*
 * Keeps, per side, a fighter's controller, body delegate and frame-start position, and hands them
 * out by side number. The constructor builds both controllers and fills their HUD event names, so
 * these are ready before a caller can reach a controller through the port. The delegate, colour
 * and position accessors ignore a side outside 0..1 or answer with a default, while GetPlayer
 * folds the side to its lowest bit. The Lua work is a mission counter kept in the main state and
 * the loading of the fighter parameters at registration.
 */
#include "app/battle/PlayerPort.h"

#include <cstdio>

#include "app/anim/AnimDelegateBase.h"
#include "app/battle/AnimTestLibrary.h"
#include "app/battle/BattleEnvironment.h"
#include "app/battle/FighterParams.h"
#include "app/battle/PlayerController.h"
#include "app/script/GameScripter.h"
#include "app/script/LuaState.h"

namespace application {

namespace {

bool IsSide(int side) noexcept { return side >= 0 && side < PlayerPort::kSideCount; }

// The HUD event formats; a placeholder takes the own player number (1 or 2)
// or, for the combo display that shows on the attacker's side, the other
// player's.
enum class HudNumber { kOwn, kOther, kNone };
// m_Format is both the pattern to expand and the key under which the result is stored, so two
// entries must not share one.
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

// Stores the finished names under their raw formats, so a lookup uses the same literal for both
// sides: "eventP%dHpChanged" yields "eventP1HpChanged" for side 0 and "eventP2HpChanged" for side
// 1.
void FillHudEventNames(PlayerController& controller)
{
    const int own = controller.GetSide() + 1;
    // Side 0 gives 2 and side 1 gives 1, the opponent's player number.
    const int other = 2 - controller.GetSide();
    for (const HudEventFormat& entry : kHudEventFormats) {
        std::string name = entry.m_Format;
        if (entry.m_Number != HudNumber::kNone) {
            char text[64];
            // An expanded name must fit 63 characters plus the terminator; snprintf would cut a
            // longer one without an error.
            std::snprintf(text, sizeof text, entry.m_Format, entry.m_Number == HudNumber::kOwn ? own : other);
            name = text;
        }
        controller.GetHudEventNames()[entry.m_Format] = std::move(name);
    }
}

} // namespace

PlayerPort& PlayerPort::GetInstance()
{
    // The controllers are built inside this initialisation, so their constructors must not call
    // GetInstance: re-entering a local static's initialisation is undefined.
    static PlayerPort instance;
    return instance;
}

// The environment pointer is set before the body runs, so it already points at the system's
// environment while the controllers are built.
PlayerPort::PlayerPort() : m_Environment(&BattleEnvironment::GetSystem())
{
    for (int side = 0; side < kSideCount; ++side) {
        m_Player[static_cast<std::size_t>(side)] = std::make_unique<PlayerController>(side);
        FillHudEventNames(*m_Player[static_cast<std::size_t>(side)]);
    }
}

// Defined here because the header only declares PlayerController, and destroying the unique_ptr
// members needs the complete type.
PlayerPort::~PlayerPort() = default;

AnimDelegateBase* PlayerPort::GetBodyDelegate(int side) const noexcept
{
    // The caller borrows the pointer: the port keeps its own reference until SetBodyDelegate or
    // Reset drops it.
    return IsSide(side) ? m_Body[static_cast<std::size_t>(side)].Get() : nullptr;
}

void PlayerPort::SetBodyDelegate(int side, halde::HdRefCountablePtr<AnimDelegateBase> body)
{
    if (IsSide(side)) m_Body[static_cast<std::size_t>(side)] = std::move(body);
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
    // Counts only a human on this side against a computer on the other; two humans or two
    // computers leave the table untouched.
    if (GetPlayer(side).m_FlgAI || !GetPlayer(1 - (side & 1)).m_FlgAI) return;
    const halde::HdRefCountablePtr<LuaState>& main = GameScripter::GetMainLuaState();
    if (!main) return;
    lua_State* state = main->GetState();
    // The paths below leave one to three values on the stack, so the height is remembered here and
    // restored once at the end.
    const int top = lua_gettop(state);
    lua_getfield(state, LUA_GLOBALSINDEX, "TARN");
    if (lua_istable(state, -1)) {
        lua_getfield(state, -1, "AIGameMissionResult");
        if (lua_istable(state, -1)) {
            lua_getfield(state, -1, key);
            const lua_Number count = lua_tonumber(state, -1);
            // Popping the old count puts the result table back on top; after the push it sits at
            // -2, where lua_setfield expects it. A count of 4 becomes 5, a missing one becomes 1.
            lua_pop(state, 1);
            lua_pushnumber(state, count + 1);
            lua_setfield(state, -2, key);
        }
    }
    lua_settop(state, top);
}

void PlayerPort::DrawDebugInfo()
{
    for (int side = 0; side < kSideCount; ++side) GetPlayer(side).DrawDebugInfo(*m_Environment, GetLastHitScore(side));
}

void PlayerPort::RegisterLuaLibrary(LuaState& state)
{
    // Called only to build the port. If this is the first use, both controllers are constructed
    // before the fighter parameters are read.
    GetInstance();
    RegisterAnimTestLibrary(state);
    LoadFighterParams(state, FighterParams::GetInstance());
}

halde::HdVector3 PlayerPort::GetPositionOnNewFrame(int side) const noexcept
{
    return IsSide(side) ? m_PositionOnNewFrame[static_cast<std::size_t>(side)] : halde::HdVector3{0.0f, 0.0f, 0.0f};
}

void PlayerPort::SetPositionOnNewFrame(int side, const halde::HdVector3& position) noexcept
{
    if (IsSide(side)) m_PositionOnNewFrame[static_cast<std::size_t>(side)] = position;
}

void PlayerPort::Reset()
{
    // Assigning an empty array releases the port's references to both bodies. The controllers
    // themselves, the last hit scores and the chosen environment survive a reset.
    m_Body = {};
    m_PositionOnNewFrame = {};
    for (const std::unique_ptr<PlayerController>& player : m_Player) player->SetColorVariation(0);
}

} // namespace application
