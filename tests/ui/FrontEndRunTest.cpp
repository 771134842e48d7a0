// The bundled game's whole front end on a virtual keyboard: key events go
// through SDL's queue into the program's own input root, and the game
// script walks logo, title, mode select, character select, match, result
// screen and back to the title. The debug log is captured, and any movie
// script error (the kit's kind-32 lines) or a movie that did not load fails
// the run.
#include <SDL.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/battle/BattleProfile.h"
#include "app/battle/BattlerNode.h"
#include "app/battle/PlayerController.h"
#include "app/battle/PlayerPort.h"
#include "app/input/InputRoot.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/HeadlessHarness.h"
#include "tarn_test/RecordingUiReceiver.h"
#include "tarn_test/ScopedTarnHome.h"
#include "tarn_test/SdlKeyEvents.h"

namespace application {
namespace {

using tarn_test::HeadlessHarness;
using tarn_test::PushKeyEvent;
using tarn_test::RecordingUiReceiver;

class FrontEndRunTest : public ::testing::Test {
protected:
    FrontEndRunTest()
    {
        EXPECT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        InputRoot::GetInstance();
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
        EXPECT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }
    ~FrontEndRunTest() override { SDL_QuitSubSystem(SDL_INIT_EVENTS); }

    // A key pressed for one frame and released.
    void Tap(SDL_Scancode scancode)
    {
        PushKeyEvent(scancode, true);
        m_Harness.StepFrame();
        PushKeyEvent(scancode, false);
        m_Harness.StepFrame();
    }
    template <class Condition>
    bool StepUntil(Condition condition, int frames)
    {
        for (int i = 0; i < frames && !condition(); ++i) m_Harness.StepFrame();
        return condition();
    }
    static bool Ask(const std::string& expression) { return HeadlessHarness::AskGame(expression); }
    // The scene runs and the screen has faded in on it.
    static bool Shows(const std::string& scene)
    {
        return Ask("SceneConfig." + scene + ".IsRunning() and TARN.FadeIsEnd(true)");
    }
    // The movies' errors and the movies that did not load, as logged.
    std::string MovieFaults() const
    {
        std::string faults;
        for (const std::string& line : m_Log.GetLines()) {
            if (line.find("> GFx: Error") != std::string::npos || line.find("GfxNode: no movie") != std::string::npos ||
                line.find("bad movie") != std::string::npos) {
                faults += line;
            }
        }
        return faults;
    }
    std::string ScriptLog() const
    {
        std::string text;
        for (const std::string& line : m_Log.GetLines()) {
            if (line.find("lua") != std::string::npos || line.find("GFx") != std::string::npos) text += line;
        }
        return text;
    }
    // The select events in the order received: name and arguments.
    std::vector<std::string> SelectEvents() const
    {
        std::vector<std::string> events;
        for (const RecordingUiReceiver::Event& event : m_Ui.m_Events) {
            if (event.m_Name.find("Select") == std::string::npos && event.m_Name.find("CharaSel") == std::string::npos) {
                continue;
            }
            std::string text = event.m_Name;
            for (const RecordingUiReceiver::Value& value : event.m_Args) {
                text += " " + std::to_string(static_cast<int>(value.m_Number));
            }
            events.push_back(text);
        }
        return events;
    }

    tarn_test::ScopedTarnHome m_Home;
    tarn_test::CapturingLog m_Log;
    RecordingUiReceiver m_Ui;
    HeadlessHarness m_Harness{TARN_DATA_DIR};
};

TEST_F(FrontEndRunTest, TheKeyboardWalksTheWholeLoopBackToTheTitle)
{
    ASSERT_TRUE(m_Harness.BootScriptHostWithin(60));

    // The logo plays once, holds its last frame, and the title follows.
    ASSERT_TRUE(StepUntil([] { return Ask("SceneConfig.logo_scene.IsRunning()"); }, 300)) << ScriptLog();
    bool held = false;
    ASSERT_TRUE(StepUntil(
        [&] {
            held = held || Ask("GFX.IsAnyMovieTerminated()");
            return Ask("TARN.IsSceneMode('title')");
        },
        400))
        << ScriptLog();
    EXPECT_TRUE(held) << "the logo ended by holding its last frame";
    ASSERT_TRUE(StepUntil([] { return Shows("title_scene"); }, 120));

    // Confirm on the title opens the mode select; its first item is the
    // match against the computer.
    Tap(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(StepUntil([] { return Ask("SceneConfig.mode_select_scene.IsRunning()"); }, 60)) << ScriptLog();
    EXPECT_TRUE(Ask("TARN.IsSceneMode('main')"));
    m_Harness.StepFrames(5);
    Tap(SDL_SCANCODE_RETURN);

    // The character select: the cursor goes to the kicker, confirm, one
    // colour on, confirm.
    ASSERT_TRUE(StepUntil([] { return Shows("select_scene"); }, 180)) << ScriptLog();
    Tap(SDL_SCANCODE_RIGHT);
    Tap(SDL_SCANCODE_RETURN);
    Tap(SDL_SCANCODE_RIGHT);
    Tap(SDL_SCANCODE_RETURN);

    // The match starts with the kicker in colour 1 for player 1; the
    // computer takes the brawler.
    ASSERT_TRUE(StepUntil([] { return BattlerNode::GetCurrent() != nullptr; }, 240)) << ScriptLog();
    const BattleProfile& profile = BattleProfile::GetInstance();
    EXPECT_EQ(profile.m_PlayerState[0].team.m_MemberCount, 1u);
    EXPECT_EQ(profile.m_PlayerState[0].team.m_Member[0].avatar_id, 1);
    EXPECT_EQ(profile.m_PlayerState[0].team.m_Member[0].color_variation, 1u);
    EXPECT_EQ(profile.m_PlayerState[1].team.m_Member[0].avatar_id, 0);
    EXPECT_TRUE(Ask("TARN.IsSceneMode('versus')"));

    // The scripted knock-outs: in each round player 1 stands on one point of
    // health until the computer's blow takes it.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(StepUntil([] { return Ask("Battle.RoundTimeCountDown()"); }, 600)) << ScriptLog();
        PlayerPort::GetInstance().GetPlayer(0).m_health.m_health = 1;
        const std::string knockOut = "lua:round " + std::to_string(round) + ": KO, side 1 wins";
        ASSERT_TRUE(StepUntil([&] { return m_Log.Contains(knockOut); }, 1800)) << ScriptLog();
    }

    // The result screen shows the winner and its scores; a confirm once all
    // are shown leads back to the title.
    ASSERT_TRUE(StepUntil([] { return Shows("result_scene"); }, 900)) << ScriptLog();
    EXPECT_EQ(profile.GetWinnerSide(), 1);
    ASSERT_TRUE(StepUntil([] { return Ask("SceneConfig.result_control.shown == true"); }, 600))
        << "the result movie reports its scores shown";
    EXPECT_FALSE(Ask("TARN.IsSceneMode('title')"));
    Tap(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(StepUntil([] { return Ask("TARN.IsSceneMode('title')"); }, 120)) << ScriptLog();
    EXPECT_TRUE(StepUntil([] { return Shows("title_scene"); }, 120));

    const std::vector<std::string> expected = {
        "eventSelectCursor 0 0",
        "eventSelectCursor 1 1",
        "eventSelectCursor 0 1",
        "NodeEventCharaSelCurrentAvatar 0",
        "NodeEventCharaSelCurrentColor 0",
        "eventSelectColor 0 0",
        "NodeEventCharaSelCurrentColor 0",
        "eventSelectColor 0 1",
        "NodeEventCharaSelExcludeColor 0",
        "eventSelectDecide 0",
        "eventSelectCursor 1 0",
        "NodeEventCharaSelCurrentAvatar 1",
        "NodeEventCharaSelCurrentColor 1",
        "eventSelectColor 1 0",
        "NodeEventCharaSelExcludeColor 1",
        "eventSelectDecide 1",
    };
    EXPECT_EQ(SelectEvents(), expected);
    EXPECT_EQ(MovieFaults(), "");
    EXPECT_TRUE(m_Log.Contains("lua:mode select: vs_cpu")) << ScriptLog();
    EXPECT_FALSE(m_Log.Contains("lua:mode select: no report")) << "the movie reported the confirmed item";
}

} // namespace
} // namespace application
