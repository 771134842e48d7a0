// The bundled game's training, reached through the mode select on the
// headless harness with two fake devices as the users: the dummy survives
// every blow, the pause menu holds the battle and its settings reach the
// dummy, player 2's keys are recorded and played back, and the exit goes
// back to the mode select.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TrainingTestSupport.h"
#include "app/battle/common/GamePause.h"
#include "app/battle/fighter/FighterAIEnvironment.h"
#include "app/save/CoinIndicator.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/RecordingUiReceiver.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application {
namespace {

using namespace training_test;
using tarn_test::RecordingUiReceiver;

class TrainingRunTest : public ::testing::Test {
protected:
    std::string ScriptLog() const
    {
        std::string text;
        for (const std::string& line : m_Log.GetLines()) {
            if (line.find("lua") != std::string::npos || line.find("GFx") != std::string::npos ||
                line.find("GfxNode") != std::string::npos) {
                text += line;
            }
        }
        return text;
    }
    // The events of that name received, as their arguments in text.
    std::vector<std::string> EventsNamed(const std::string& name) const
    {
        std::vector<std::string> found;
        for (const RecordingUiReceiver::Event& event : m_Ui.m_Events) {
            if (event.m_Name != name) continue;
            std::string text;
            for (const RecordingUiReceiver::Value& value : event.m_Args) {
                if (value.m_Type == GFxValue::kString) {
                    text += value.m_String;
                } else {
                    text += std::to_string(static_cast<int>(value.m_Number));
                }
                text += " ";
            }
            found.push_back(text);
        }
        return found;
    }
    static std::string Option(const char* name) { return FighterAIEnvironment::GetInstance().GetTrainingModeOption(name); }
    static bool MenuShown() { return ReadMovieText("training.lua", "menu._visible") == "true"; }

    tarn_test::ScopedTarnHome m_Home;
    tarn_test::CapturingLog m_Log;
    RecordingUiReceiver m_Ui;
    HeadlessHarness m_Harness{TARN_DATA_DIR};
    TrainingWalk m_Walk{m_Harness};
};

// The training entry starts the training scene on the demo stage against
// a dummy that stands; at 10 health it takes a blow, stays alive at no less
// than 0 however often it is hit, the score board shows the damage, and its
// health refills once the blows stop.
TEST_F(TrainingRunTest, TheTrainingEntryReachesADummyThatTakesABlowAtTenHealthAndStaysAlive)
{
    ASSERT_TRUE(m_Walk.EnterTraining()) << ScriptLog();
    EXPECT_TRUE(SceneManager::GetInstance().HasScene("training_scene"));
    EXPECT_TRUE(TrainingWalk::Ask("TARN.IsSceneMode('practice')"));
    EXPECT_TRUE(TrainingWalk::Ask("Battle.IsTrainingActionStand()"));
    EXPECT_EQ(Option("ACTION"), "STAND");
    EXPECT_TRUE(TrainingWalk::Ask("SceneConfig.BattleBG() == 'bg00'"));
    PlayerController& dummy = TrainingWalk::Dummy();
    ASSERT_TRUE(dummy.m_FlgAI) << "the computer's fighter is the dummy";
    EXPECT_EQ(EventsNamed("eventMenuItem").at(4), "4 MENU_TRAINING ");

    // Close enough for the punch, the dummy is set to 10 health.
    ASSERT_TRUE(m_Walk.WalkUpToTheDummy(600)) << ScriptLog();
    dummy.m_health.m_health = 10;
    for (int i = 0; i < 120 && dummy.m_health.m_health == 10; ++i) m_Walk.StepPunching();
    ASSERT_LT(dummy.m_health.m_health, 10) << ScriptLog();
    EXPECT_EQ(dummy.m_health.m_health, 0) << "a blow of more than 10 leaves 0";
    EXPECT_FALSE(dummy.IsDead());
    for (int i = 0; i < 120; ++i) {
        m_Walk.StepPunching();
        ASSERT_GE(dummy.m_health.m_health, 0) << "frame " << i;
    }
    EXPECT_FALSE(TrainingWalk::Ask("Battle.FighterIsDead()"));
    EXPECT_TRUE(TrainingWalk::InTraining());
    EXPECT_NE(ReadMovieText("training.lua", "board.damage.value.text"), "0") << "the score board shows the blow";

    // Once nobody is held in a hit for a second, both have full health.
    ASSERT_TRUE(m_Walk.StepUntil([&] { return dummy.m_health.m_health == dummy.m_health.m_FullHealth; }, 300));
    EXPECT_EQ(PlayerPort::GetInstance().GetPlayer(0).m_health.m_health,
              PlayerPort::GetInstance().GetPlayer(0).m_health.m_FullHealth);
}

// The pause menu holds the fighters while it shows; the dummy's guard set
// to "AUTO" there reaches the computer's options, and the dummy then guards
// the blows that hit it before.
TEST_F(TrainingRunTest, ThePauseMenuHoldsTheBattleAndItsAutoGuardMakesTheDummyGuard)
{
    ASSERT_TRUE(m_Walk.EnterTraining()) << ScriptLog();
    EXPECT_EQ(Option("GUARD"), "NONE");
    EXPECT_EQ(Option("ACTION"), "STAND");
    m_Walk.OpenMenuAt(kGuard);
    ASSERT_TRUE(MenuShown()) << ScriptLog();
    EXPECT_TRUE(GamePause::GetInstance().m_FlgTrainingPause);
    const float before = TrainingWalk::DummyX();
    const float player = PlayerPort::GetInstance().GetBodyDelegate(0)->GetPosition().GetX();
    for (int i = 0; i < 30; ++i) m_Walk.Step(kRawRight, kRawLeft);
    EXPECT_EQ(TrainingWalk::DummyX(), before) << "the battle holds";
    EXPECT_EQ(PlayerPort::GetInstance().GetBodyDelegate(0)->GetPosition().GetX(), player);

    m_Walk.Press(0, kRawRight);
    EXPECT_EQ(Option("GUARD"), "ALL_GUARD");
    EXPECT_EQ(EventsNamed("eventTrainingMenuItem").back(), "2 TRAINING_GUARD TRAINING_AUTO ");
    EXPECT_EQ(ReadMovieText("training.lua", "menu.panel.row3.value.text"), "< AUTO >");
    m_Walk.Press(0, kRawHeavyKick);
    ASSERT_TRUE(m_Walk.StepUntil([] { return !MenuShown(); }, 10));
    EXPECT_FALSE(GamePause::GetInstance().m_FlgTrainingPause);

    // The punches that connect are guarded (the demo fighters' guard is
    // their body's state 7): the dummy keeps its health.
    PlayerController& dummy = TrainingWalk::Dummy();
    const int full = dummy.m_health.m_FullHealth;
    int guardedFrames = 0;
    for (int i = 0; i < 400; ++i) {
        m_Walk.StepPunching();
        guardedFrames += TrainingWalk::Ask("Battle.IsCurrentState(1, 7)") ? 1 : 0;
    }
    EXPECT_GT(guardedFrames, 0);
    EXPECT_EQ(dummy.m_health.m_health, full);
    EXPECT_TRUE(m_Log.Contains("lua:training menu: continue")) << ScriptLog();

    // Guard off again: the next punch hurts.
    m_Walk.OpenMenuAt(kGuard);
    m_Walk.Press(0, kRawLeft);
    EXPECT_EQ(Option("GUARD"), "NONE");
    m_Walk.Press(0, kRawStart);
    EXPECT_TRUE(m_Walk.StepUntil([&] { m_Walk.StepPunching(); return dummy.m_health.m_health < full; }, 400));
}

// "Record dummy" hands the dummy to player 2's keys and records them until
// the menu opens again; "Play recording" on "Loop" makes the dummy do them
// again by itself, and "Exit training" goes back to the mode select.
TEST_F(TrainingRunTest, PlayerTwosRecordedKeysArePlayedBackAndTheExitLeadsToTheModeSelect)
{
    ASSERT_TRUE(m_Walk.EnterTraining()) << ScriptLog();
    m_Walk.OpenMenuAt(kRecord);
    m_Walk.Press(0, kRawLightKick);
    ASSERT_TRUE(m_Walk.StepUntil([] { return !MenuShown(); }, 10));
    EXPECT_TRUE(TrainingWalk::Ask("Battle.IsTrainingKeyRecord('key_record')"));
    EXPECT_EQ(ReadMovieText("training.lua", "notice.text"), "PLAYER 2 MOVES THE DUMMY - START / ESC STOPS");

    // Player 2 walks the dummy towards player 1 (to its left) for a second.
    const float start = TrainingWalk::DummyX();
    for (int i = 0; i < 60; ++i) m_Walk.Step(0, kRawLeft);
    const float walked = start - TrainingWalk::DummyX();
    EXPECT_GT(walked, 20.0f);
    EXPECT_EQ(CoinIndicator::GetInstance().GetSideState(0), CoinIndicator::kStateRecording);
    EXPECT_EQ(ReadMovieText("training.lua", "state.text"), "RECORDING: 9") << "the front panel's seconds left";

    // The menu stops the recording; the loop plays it from the menu's close.
    m_Walk.OpenMenuAt(kReplay);
    EXPECT_TRUE(TrainingWalk::Ask("Battle.IsTrainingKeyRecord('')"));
    EXPECT_TRUE(TrainingWalk::Ask("Battle.IsTrainingKeyRecordFrameOver(1) == false"));
    m_Walk.Press(0, kRawRight);
    m_Walk.Press(0, kRawRight);
    EXPECT_EQ(EventsNamed("eventTrainingMenuItem").back(), "7 TRAINING_REPLAY TRAINING_LOOP ");
    m_Walk.Press(0, kRawHeavyKick);
    ASSERT_TRUE(m_Walk.StepUntil([] { return !MenuShown(); }, 10));
    EXPECT_TRUE(TrainingWalk::Ask("Battle.IsTrainingKeyRecord('key_replay_loop')"));
    const float replayed = TrainingWalk::DummyX();
    for (int i = 0; i < 40; ++i) m_Walk.Step();
    EXPECT_LT(TrainingWalk::DummyX(), replayed - 10.0f) << "the dummy walks by itself";
    EXPECT_EQ(CoinIndicator::GetInstance().GetSideState(0), CoinIndicator::kStatePlayingBack);
    EXPECT_EQ(ReadMovieText("training.lua", "state.text"), "PLAYING");

    // Up from the first row wraps to the exit.
    m_Walk.Press(0, kRawStart);
    m_Walk.Press(0, kRawUp);
    m_Walk.Press(0, kRawLightKick);
    ASSERT_TRUE(m_Walk.StepUntil([] { return TrainingWalk::Ask("SceneConfig.mode_select_scene.IsRunning()"); }, 240))
        << ScriptLog();
    EXPECT_FALSE(SceneManager::GetInstance().HasScene("training_scene"));
    EXPECT_FALSE(SceneManager::GetInstance().HasScene("battle_scene"));
    EXPECT_TRUE(TrainingWalk::Ask("Battle.IsTrainingKeyRecord('')"));
    EXPECT_FALSE(GamePause::GetInstance().m_FlgTrainingPause);
    EXPECT_TRUE(m_Log.Contains("lua:training ends")) << ScriptLog();
}

} // namespace
} // namespace application
