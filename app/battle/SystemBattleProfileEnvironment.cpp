/*
 * Answers the battle profile's questions and carries out its requests by passing them to the
 * singletons that own the matter: coin indicator, scene manager, scripts, bookkeeping and player
 * port. The object has no data of its own, so an answer reflects the owner's state at the moment
 * of the call. Fighter requests go through PlayerPort::GetPlayer, which folds the side to its
 * lowest bit instead of rejecting a bad one. Preparing a fighter is split in two: the stage step
 * sets who controls it and its gauges, the round step its character and round state.
 */
#include "app/battle/profile/BattleProfileEnvironment.h"

#include <utility>

#include "app/battle/BattlerNode.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/collision/AgingTimer.h"
#include "app/save/BookKeeping.h"
#include "app/save/CoinIndicator.h"
#include "app/scene/SceneManager.h"
#include "app/script/GameScripter.h"
#include "app/script/LuaProtectedCall.h"
#include "app/script/LuaState.h"
#include "app/sound/WwiseGameObject.h"

// The profile's environment as the program wires it. It lives with the
// match, above the player port and the fighters that it asks; the interface
// and the current environment that tests replace stay with the profile.

namespace application {

namespace {

// The program's neighbours.
class SystemBattleProfileEnvironment final : public BattleProfileEnvironment {
public:
    halde::HdRefCountablePtr<Input> GetUserInput(int slot) override
    {
        return CoinIndicator::GetInstance().GetUserInput(slot);
    }
    int GetSceneMode() override { return CoinIndicator::GetInstance().GetSceneMode(); }

    bool HasScene(std::string_view name) override { return SceneManager::GetInstance().HasScene(name); }
    // Reads TARN[name] from the main Lua state. Without that state, without the table or without
    // the field the answer is false, just as for a flag that is off.
    bool IsScriptFlagSet(const char* name) override
    {
        const halde::HdRefCountablePtr<LuaState>& main = GameScripter::GetMainLuaState();
        if (!main) return false;
        bool set = false;
        // The lookups may raise a Lua error, for instance from a metamethod, hence the protected
        // call. The result is written only in the last step, so an error before it leaves the
        // answer false.
        CallLuaProtected(main->GetState(), [&set, name](lua_State* state) {
            lua_getglobal(state, "TARN");
            if (!lua_istable(state, -1)) return;
            lua_getfield(state, -1, name);
            // Lua's own truth rule applies: only nil and false count as unset, so a flag holding 0
            // or an empty string is set.
            set = lua_toboolean(state, -1) != 0;
        });
        return set;
    }

    void PostSound(const char* event) override
    {
        // Without a system sound object the event is dropped silently.
        if (const WwiseGameObject* sound = GameScripter::GetSystemSoundObject()) sound->PostEvent(event);
    }

    void StartTime(int kind) override { BookKeeping::GetInstance().StartTime(kind); }
    void EndTime(int kind) override { BookKeeping::GetInstance().EndTime(kind); }
    void CancelTime(int kind) override { BookKeeping::GetInstance().CancelTime(kind); }
    // StartPlayLog and EndPlayLog must name the same log kind to form a pair; CloseLogStamp ends
    // whichever kind the caller passes.
    void StartPlayLog(int side) override { BookKeeping::GetInstance().StartLogTime(side, BookKeeping::kLogPlayTime); }
    void EndPlayLog(int side) override { BookKeeping::GetInstance().EndLogTime(side, BookKeeping::kLogPlayTime); }
    void CloseLogStamp(int side, int logKind) override { BookKeeping::GetInstance().EndLogTime(side, logKind); }
    void CountSelection(int character, int colour) override
    {
        BookKeeping::GetInstance().AddCharacterUse(character, colour);
    }

    void SetFighterInput(int side, halde::HdRefCountablePtr<Input> input) override
    {
        // The parameter is already this call's own reference, so it is moved on rather than
        // counted once more.
        PlayerPort::GetInstance().GetPlayer(side).SetInput(std::move(input));
    }
    void PrepareFighterForStage(int side, bool ai) override
    {
        PlayerController& player = PlayerPort::GetInstance().GetPlayer(side);
        player.m_FlgAI = ai;
        // A computer side starts the stage without an input source; until one is set, the
        // controller's TakeOperationWord gives 0 for it. A human side's script AI pointer is left
        // as it is.
        if (ai) player.SetScriptAI(nullptr);
        player.InitializeGauge();
    }
    void PrepareFighterForRound(int side, int character, int colour, bool alternative, bool memberChanged) override
    {
        PlayerController& player = PlayerPort::GetInstance().GetPlayer(side);
        // The character is set first on both paths; then exactly one of the two preparations runs,
        // depending on whether a new team member steps in.
        player.SetAvatar(character, colour, alternative);
        if (memberChanged) {
            player.PrepareNewMember();
        } else {
            player.InitializeRound();
        }
    }
    // The port's invincibility flag doubles as the round-over flag. Attack
    // ages restart with the round; before the battle has its objects only
    // the clock does.
    void StartPortRound() override
    {
        PlayerPort& port = PlayerPort::GetInstance();
        port.ApplyRoundStartHandicaps();
        // From here IsPortRoundOver answers false until the flag is set again.
        port.m_FlgAvatarInvincible = false;
        if (BattlerNode* node = BattlerNode::GetCurrent()) {
            node->RestartAttackAging();
        } else {
            collision::AgingTimer::GetInstance().Restart();
        }
    }
    bool IsPortRoundOver() override { return PlayerPort::GetInstance().m_FlgAvatarInvincible; }
    bool IsFighterDead(int side) override { return PlayerPort::GetInstance().GetPlayer(side).IsDead(); }
    bool IsFighterHealthFull(int side) override
    {
        const PlayerHealth& health = PlayerPort::GetInstance().GetPlayer(side).m_health;
        // An exact match is required: 1000 of 1000 is full, 999 is not.
        return health.m_health == health.m_FullHealth;
    }
    bool IsFighterHealthBelowZero(int side) override
    {
        // Zero health is still alive and gives false; the knocked-out value -1 gives true.
        return PlayerPort::GetInstance().GetPlayer(side).m_health.m_health < 0;
    }
    std::uint32_t GetLastDamagedCommandRank(int side) override
    {
        return PlayerPort::GetInstance().GetPlayer(side).m_LastDamagedCommandRank;
    }
    bool IsFighterLocal(int side) override { return PlayerPort::GetInstance().GetPlayer(side).IsStatisticsCountable(); }
};

} // namespace

BattleProfileEnvironment& BattleProfileEnvironment::GetSystem()
{
    // Built on the first call and kept until exit. Having no members, it starts none of the
    // singletons when built; a method reaches them only when it is called.
    static SystemBattleProfileEnvironment environment;
    return environment;
}

} // namespace application
