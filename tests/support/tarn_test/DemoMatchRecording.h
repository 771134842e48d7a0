#pragma once

#include <string>
#include <vector>

#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/snapshot/SyncTest.h"
#include "tarn_test/HeadlessHarness.h"
#include "tarn_test/ScopedTarnHome.h"

namespace tarn_test {

// Steps the booted bundled game to its title; false when it does not show.
inline bool BootToTitle(HeadlessHarness& harness)
{
    if (!harness.BootScriptHostWithin(60)) return false;
    for (int i = 0; i < 300; ++i) {
        if (HeadlessHarness::AskGame("TARN.IsSceneMode('title')")) return true;
        harness.StepFrame();
    }
    return false;
}

// The demo match from its start with the computer on both sides (the stage
// is set up again for two computers once the match has handed side 1 to
// the computer): both fighters' words of each frame, as raw pad words.
// Empty when the game did not boot. Boots the bundled game in this process,
// which a process does once: tests run it in a child process.
inline std::vector<application::SyncTest::Words> RecordComputerMatch(const char* dataFolder, int frames)
{
    using application::PlayerController;
    using application::PlayerPort;
    // The stage and the round set up again with the computer on both sides.
    constexpr const char* kTwoComputers = "Battle.InitializeStage(2) Battle.InitializeRound()";
    ScopedTarnHome home;
    HeadlessHarness harness(dataFolder);
    if (!BootToTitle(harness) || !HeadlessHarness::RunInGame("start_battle()")) return {};
    const PlayerController& side0 = PlayerPort::GetInstance().GetPlayer(0);
    const PlayerController& side1 = PlayerPort::GetInstance().GetPlayer(1);
    std::vector<application::SyncTest::Words> words;
    for (int frame = 0; frame < frames; ++frame) {
        const bool secondComputer = side1.m_FlgAI && !side0.m_FlgAI;
        if (secondComputer && !HeadlessHarness::RunInGame(kTwoComputers)) return {};
        harness.StepFrame();
        words.push_back(application::SyncTest::TakeFighterWords());
    }
    return words;
}

} // namespace tarn_test
