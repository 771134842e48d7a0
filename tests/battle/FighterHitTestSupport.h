/*
 * Puts two fighters on the shared player port so that a hit between them can be tested without the
 * real battle scene, AI module or game scripts. The fixture's constructor installs a scripted
 * environment, event table and AI into process-wide singletons, then builds one body object per
 * side and ties it to that side's controller. A test changes the fakes or the controllers, lets
 * the code under test run, and reads back the events in each body's pool and the flags the fake AI
 * gathered. The destructor undoes the installation, because the controllers outlive the fixture
 * and the fakes do not.
 */
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjBank.h"
#include "app/anim/AnimObjList.h"
#include "app/anim/AnimObjSlowTickCounter.h"
#include "app/anim/AnimObjWeakProxy.h"
#include "app/battle/common/BattleEnvironment.h"
#include "app/battle/common/NamedEvent.h"
#include "app/battle/fighter/FighterAIEnvironment.h"
#include "app/battle/fighter/FighterParams.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerControllerAvatarHook.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/io/FileData.h"
#include "app/save/CoinIndicator.h"
#include "app/script/LuaState.h"
#include "tarn_test/FakeBattleEnvironment.h"

namespace fighter_hit_test {

using namespace application;

// The events of the fixture's table, numbered by their position.
enum Ev : int {
    // Starts at 1 because Lua lists do: 'ヒット' is entry 1 of the table below and 'ニュートラル', the
    // last, is entry 25, which is what kNeutral counts up to.
    kHit = 1,
    kGuarded,
    kGuardCrush,
    kDizzy,
    kReflect,
    kGCAttack,
    kGCRoll,
    kSpecialGuard,
    kStrongGuard,
    kWeakGuard,
    kLightWeakGuard,
    kCrouchSpecialGuard,
    kCrouchStrongGuard,
    kCrouchWeakGuard,
    kCrouchLightWeakGuard,
    kBodyDamage,
    kElectricBodyDamage,
    kCrouchDamage,
    kAirDamageNoRecovery,
    kCounterDamage,
    kCrouchCounterDamage,
    kAirCounterDamage,
    kAirCounterDamageNoRecovery,
    kIdle,
    kNeutral,
};

// The order must match Ev entry for entry. A name inserted in the middle shifts the numbers of all
// names after it, so the enum has to change in the same place.
inline constexpr const char* kEventTable =
    "event_table = { 'ヒット', 'ガードされた', 'ガードクラッシュ', 'ピヨリ', '反射', 'ＧＣ攻撃', 'ＧＣ前転', "
    "'必ガード', '強ガード', '弱ガード', '小弱ガード', '屈み必ガード', '屈み強ガード', '屈み弱ガード', "
    "'屈み小弱ガード', '体ダメージ', '電気・体ダメージ', '屈みダメージ', '空中ダメージ受け身不可', "
    "'カウンターダメージ', '屈みカウンターダメージ', '空中カウンターダメージ', "
    "'空中カウンターダメージ受け身不可', 'アイドル', 'ニュートラル' }";

// The smallest body that can be created: one action, and one object with a single empty state and
// a single behavior. The object's key, "fighter", is the name the fixture passes to CreateObject,
// so the two must change together.
inline constexpr const char* kBodyScript = R"(
actions = { { {4}, name = "stand", category = 0 } }
objects = { fighter = { states = { {} }, behaviors = { function(o) return 1 end } } }
)";

// What the AI module would answer, as the test sets it, and what the
// fighters told it.
class FakeAIEnvironment final : public FighterAIEnvironment {
public:
    // An option the test did not set reads as an empty string. The lookup uses find, so asking for
    // an option never adds it to the map.
    std::string GetTrainingModeOption(const char* option) override
    {
        auto found = m_Options.find(option);
        return found == m_Options.end() ? std::string() : found->second;
    }
    int GetKeyRecordMode() override { return m_KeyRecordMode; }
    bool IsSelectAction() override { return false; }
    bool IsTrialDemo() override { return m_FlgTrialDemo; }
    bool IsTutorialMode() override { return false; }
    bool IsTrialSceneRunning() override { return m_FlgTrialScene; }
    halde::HdRefCountablePtr<AI> CreateScriptAI(int) override { return nullptr; }
    // Bits from repeated calls add up, so a test sees the union of everything reported for that
    // side. The last game event, by contrast, is overwritten by each call.
    void AddSenseFlags(int side, std::uint32_t bits) override { m_SenseFlags[Index(side)] |= bits; }
    void AddEventFlags(int side, std::uint32_t bits) override { m_EventFlags[Index(side)] |= bits; }
    void SetLastGameEvent(int side, int event) override { m_LastGameEvent[Index(side)] = event; }
    int GetTrialAIActionId() override { return m_TrialAIActionId; }

    std::map<std::string, std::string> m_Options;
    int m_KeyRecordMode = 0;
    bool m_FlgTrialDemo = false;
    bool m_FlgTrialScene = false;
    int m_TrialAIActionId = 0;
    std::array<std::uint32_t, 2> m_SenseFlags{};
    std::array<std::uint32_t, 2> m_EventFlags{};
    std::array<int, 2> m_LastGameEvent{};

private:
    // Keeps the index inside the two-element arrays whatever side is passed: 2 becomes 0, 3
    // becomes 1.
    static std::size_t Index(int side) { return static_cast<std::size_t>(side & 1); }
};

// The player port's two controllers, each driving a body object of a
// fixture bank (with the controller's body hook when asked), the event
// table above, a scripted battle and AI. Shared state is put back
// afterwards.
class FighterPairFixture : public ::testing::Test {
protected:
    // The width of the hook's guard-range detection rect.
    static constexpr float kGuardActionDistance = 300.0f;

    explicit FighterPairFixture(bool withHooks = false)
    {
        // Overwriting the shared parameters is fine here: m_SavedParams copied them when the
        // members were initialised, before this body began.
        Params() = FighterParams{};
        Params().m_DistanceGuardAction = kGuardActionDistance;
        PlayerPort::GetInstance().SetEnvironment(m_Environment);
        NamedEvent::Install(&m_Events);
        m_Events.Load(kEventTable);
        FighterAIEnvironment::Install(&m_AI);
        ResetPort();
        // The bank receives the script's bytes without the terminating zero, as the end pointer is
        // the start plus the string's length.
        m_Bank->Load(FileData(std::vector<std::uint8_t>(kBodyScript, kBodyScript + std::string(kBodyScript).size())),
                     nullptr);
        for (int side : {0, 1}) {
            // Stays null when no hooks were asked for, and the body is then created without one.
            // m_Hooks keeps the created hooks within a test's reach.
            halde::HdRefCountablePtr<AnimObjHook> hook;
            if (withHooks) {
                m_Hooks[static_cast<std::size_t>(side)] = Player(side).CreateAvatarHook();
                hook = m_Hooks[static_cast<std::size_t>(side)];
            }
            m_Bank->CreateObject(m_Lists[static_cast<std::size_t>(side)], hook, "fighter", false);
            Player(side).GetBodyDelegate().SetProxy(Body(side).GetProxy());
            Reset(Player(side));
        }
        // Building and resetting the fighters may itself raise events and environment calls.
        // Dropping them here means a test finds only what it caused.
        TakeEvents(0);
        TakeEvents(1);
        m_Environment.TakeCalls();
    }
    ~FighterPairFixture() override
    {
        for (int side : {0, 1}) {
            // The controllers live on in the player port while the bodies go with this fixture's
            // members, so each controller gets a fresh, unattached proxy first.
            Player(side).GetBodyDelegate().SetProxy(halde::MakeRefCounted<AnimObj::WeakProxy>());
            Reset(Player(side));
        }
        Params() = m_SavedParams;
        PlayerPort::GetInstance().SetEnvironment(BattleEnvironment::GetSystem());
        NamedEvent::Install(nullptr);
        FighterAIEnvironment::Install(nullptr);
        ResetPort();
        CoinIndicator::GetInstance().SetSceneMode(CoinIndicator::kSceneModeNone);
        auto& slow = AnimObj::AllInstanceSlowTickCounter::GetInstance();
        // The counter is a singleton, so a slowdown started by one test would otherwise carry on
        // into the next.
        slow.m_RemainingFrames = 0;
        slow.m_Step = 0;
    }

    static void ResetPort()
    {
        PlayerPort& port = PlayerPort::GetInstance();
        port.m_LastAttackSide = 0;
        port.m_TrainingModeAIZenithGuardTimer = 0;
        port.SetOperationLock(false);
        port.m_FlgAvatarInvincible = false;
        port.SetLastHitScore(0, 0);
        port.SetLastHitScore(1, 0);
    }

    static FighterParams& Params() { return FighterParams::GetInstance(); }
    static PlayerController& Player(int side) { return PlayerPort::GetInstance().GetPlayer(side); }
    AnimObj& Body(int side) const { return *m_Lists[static_cast<std::size_t>(side)]->GetFirst(); }

    static void Reset(PlayerController& player)
    {
        player.SetAvatar(0, 0, false);
        player.m_health = PlayerHealth{};
        player.m_ComboCount = PlayerComboCount{};
        player.m_CCPower = PlayerCCPower{};
        player.m_SkillPower = PlayerSkillPower{};
        player.m_FlgAI = false;
        player.m_FlgNoStun = false;
        player.m_AvatarDependModeLevel = 0;
        player.m_LastAcceptedCommandRank = 0;
        player.m_LastAcceptedHitCommandRank = 0;
        player.m_LastAcceptedCommandEvent = 0;
        player.m_EffectiveName.clear();
        player.m_JointParam = PlayerController::JointParam{};
        // Runs last, so the round starts from the values cleared above and not from those of an
        // earlier test.
        player.InitializeRound();
    }

    // The events the side's body holds, which are then dropped.
    std::vector<int> TakeEvents(int side)
    {
        // The pool is a set: events come back in ascending number with repeats merged, not in the
        // order raised. Raising 16, 1 and 16 gives 1, 16.
        std::set<std::int32_t>& pool = Body(side).m_EventPool;
        std::vector<int> events(pool.begin(), pool.end());
        pool.clear();
        return events;
    }

    // The newest input word of a side.
    static void Hold(int side, std::uint32_t direction) { Player(side).m_AvatarOpHistory->Push(direction); }

    // Side 1 as the training dummy with the given options; no key recording.
    void MakeDummy(std::map<std::string, std::string> options)
    {
        Player(1).m_FlgAI = true;
        m_Environment.m_FlgTrainingScene = true;
        // Replaces the whole map, so options from an earlier call are gone unless they are passed
        // again.
        m_AI.m_Options = std::move(options);
    }

    FighterParams m_SavedParams = FighterParams::GetInstance();
    tarn_test::FakeBattleEnvironment m_Environment;
    NamedEvent m_Events{LuaState::Create()};
    FakeAIEnvironment m_AI;
    halde::HdRefCountablePtr<AnimObjBank> m_Bank = halde::MakeRefCounted<AnimObjBank>("fixture/body");
    std::array<halde::HdRefCountablePtr<AnimObjList>, 2> m_Lists;
    std::array<halde::HdRefCountablePtr<PlayerController::AvatarHook>, 2> m_Hooks;
};

} // namespace fighter_hit_test
