#pragma once

#include <gtest/gtest.h>

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjList.h"
#include "app/battle/BattlerNode.h"
#include "app/battle/fighter/PlayerPort.h"
#include "tarn_test/HeadlessHarness.h"

namespace bundled_battle_test {

using namespace application;

// The battle scene runs once its node is current and has made its shadow
// drawing.
inline bool IsBattleSceneSetUp()
{
    return BattlerNode::GetCurrent() && BattlerNode::GetCurrent()->GetShadowDraw();
}

// A fighter's body in the current battle.
inline AnimObj& FighterBody(int side) { return *BattlerNode::GetCurrent()->GetPlayer(side).anim_list->GetFirst(); }

// Steps the started battle until its scene runs (at most `frames`), lets it
// settle for five frames and puts the demo fighters a step apart, facing
// each other: side 0 at -50 facing right, side 1 at +50 facing left. False
// when the scene did not run.
inline bool PlaceFightersAStepApartWithin(tarn_test::HeadlessHarness& harness, int frames)
{
    for (int frame = 0; frame < frames && !IsBattleSceneSetUp(); ++frame) harness.StepFrame();
    if (!IsBattleSceneSetUp()) return false;
    harness.StepFrames(5);
    for (int side = 0; side < BattlerNode::kSideCount; ++side) {
        AnimObj& body = FighterBody(side);
        body.m_Position = halde::HdVector3{side == 0 ? -50.0f : 50.0f, 0.0f, 0.0f};
        body.m_Flip = halde::HdVector3{side == 0 ? 1.0f : -1.0f, 1.0f, 1.0f};
        PlayerPort::GetInstance().SetPositionOnNewFrame(side, body.m_Position);
    }
    return true;
}

// Steps the booted game until its title runs; false when it does not within
// `frames`.
inline bool StepToTitleWithin(tarn_test::HeadlessHarness& harness, int frames)
{
    for (int i = 0; i < frames && !tarn_test::HeadlessHarness::AskGame("TARN.IsSceneMode('title')"); ++i) {
        harness.StepFrame();
    }
    return tarn_test::HeadlessHarness::AskGame("TARN.IsSceneMode('title')");
}

// Boots the bundled game and, at its title, starts the battle scene of the
// two demo fighters without the demo's match script: the script's round
// flow (waits, locks, round set-up) lives in its coroutine, which no
// snapshot holds, so only the battle runs. The fighters are put a step
// apart and take input at once, as the round's start call of the match flow
// lets them.
inline ::testing::AssertionResult StartBareBattleAStepApart(tarn_test::HeadlessHarness& harness)
{
    if (!harness.BootScriptHostWithin(60)) return ::testing::AssertionFailure() << "the script host boots";
    if (!StepToTitleWithin(harness, 300)) return ::testing::AssertionFailure() << "the title runs";
    if (!tarn_test::HeadlessHarness::RunInGame("AnimTest.SetAvatar(0, 0) AnimTest.SetAvatar(1, 1) "
                                               "Battle.SetPlayerInputOperation(0, 0) "
                                               "Battle.SetPlayerInputOperation(1, 1) "
                                               "TARN.SetSceneMode('versus') SceneConfig.battle_scene.Start()")) {
        return ::testing::AssertionFailure() << "the battle scene starts";
    }
    if (!PlaceFightersAStepApartWithin(harness, 300)) return ::testing::AssertionFailure() << "the battle scene runs";
    PlayerPort::GetInstance().SetOperationLock(false);
    return ::testing::AssertionSuccess();
}

// Boots the bundled game, starts its battle of the two demo fighters as a
// confirm on the title does, puts the fighters a step apart and runs one
// frame with them there.
inline ::testing::AssertionResult StartFightersAStepApart(tarn_test::HeadlessHarness& harness)
{
    if (!harness.BootScriptHostWithin(60)) return ::testing::AssertionFailure() << "the script host boots";
    if (!harness.StartBundledBattleWithin(300)) return ::testing::AssertionFailure() << "the battle starts";
    if (!PlaceFightersAStepApartWithin(harness, 300)) return ::testing::AssertionFailure() << "the battle scene runs";
    harness.StepFrame();
    return ::testing::AssertionSuccess();
}

} // namespace bundled_battle_test
