// The bundled game's whole front end on a virtual keyboard: key events go
// through SDL's queue into the program's own input root, and the game
// script walks logo, title, mode select, character select, match, result
// screen and back to the title. The debug log is captured, and any movie
// script error (the kit's kind-32 lines) or a movie that did not load fails
// the run.
#include <SDL.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/anim/AnimDelegateBase.h"
#include "app/battle/BattlerNode.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/save/OwnerSetting.h"
#include "app/scene/SceneManager.h"
#include "app/scene/SceneRoot.h"
#include "app/ui/GfxNode.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/FakeDeviceUsers.h"
#include "tarn_test/FakeInputNode.h"
#include "tarn_test/HeadlessHarness.h"
#include "tarn_test/KeyboardRun.h"
#include "tarn_test/RecordingUiReceiver.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application {
namespace {

using tarn_test::HeadlessHarness;
using tarn_test::RecordingUiReceiver;

// Player 2's heavy kick reaches this far between the bodies' origins; it
// kicks once in this many frames.
constexpr float kKickReach = 140.0f;
constexpr int kKickInterval = 30;

// A text of the live movie node of that configuration ("?" without one).
std::string ReadMovieText(const std::string& config, const char* path)
{
    GfxNode* found = nullptr;
    for (bool afterRender : {false, true}) {
        SceneManager::GetInstance().GetSet(afterRender).ForEachLiveScene([&](const SceneRoot& scene) {
            const_cast<SceneRoot&>(scene).ForEachNode([&](SceneNode& node) {
                auto* movie = dynamic_cast<GfxNode*>(&node);
                if (movie && movie->GetSettings().m_Config == config) found = movie;
            });
        });
    }
    if (!found || !found->GetMovieView()) return "?";
    middleware::uikit::Value value;
    if (!found->GetMovieView()->GetVariable(&value, path)) return "?";
    if (value.GetType() == middleware::uikit::Value::kBoolean) return value.GetBool() ? "true" : "false";
    return value.GetType() == middleware::uikit::Value::kString ? value.GetString() : "?";
}

// The result screen's score lines, as the movie names them, and its total.
const char* const kResultBonusLines[] = {"life", "time", "perfect", "chain", "combo"};

// The shown value of a result line ("life", "total", ...) as a number.
long long ResultValue(const std::string& line)
{
    return std::atoll(ReadMovieText("result.lua", (line + ".value.text").c_str()).c_str());
}

// The result screen's shown bonuses added up.
long long SumOfShownBonuses()
{
    long long sum = 0;
    for (const char* line : kResultBonusLines) sum += ResultValue(line);
    return sum;
}

class FrontEndRunTest : public ::testing::Test {
protected:
    void Tap(SDL_Scancode scancode) { tarn_test::TapKey(m_Harness, scancode); }
    template <class Condition>
    bool StepUntil(Condition condition, int frames)
    {
        return tarn_test::StepUntil(m_Harness, condition, frames);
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
                text.append(" ").append(std::to_string(static_cast<int>(value.m_Number)));
            }
            events.push_back(text);
        }
        return events;
    }

    // Boots and steps through the logo until the title has faded in.
    void BootToTitle()
    {
        ASSERT_TRUE(m_Harness.BootScriptHostWithin(60));
        ASSERT_TRUE(StepUntil([] { return Ask("TARN.IsSceneMode('title')"); }, 400)) << ScriptLog();
        ASSERT_TRUE(StepUntil([] { return Shows("title_scene"); }, 120));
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
                } else if (value.m_Type == GFxValue::kBoolean) {
                    text += value.m_Bool ? "true" : "false";
                } else {
                    text += std::to_string(static_cast<int>(value.m_Number));
                }
                text += " ";
            }
            found.push_back(text);
        }
        return found;
    }

    tarn_test::ScopedTarnHome m_Home;
    tarn_test::CapturingLog m_Log;
    RecordingUiReceiver m_Ui;
    HeadlessHarness m_Harness{TARN_DATA_DIR};
    tarn_test::KeyboardFocus m_Focus;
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
        const std::string knockOut = std::string("lua:round ").append(std::to_string(round)).append(": KO, side 1 wins");
        ASSERT_TRUE(StepUntil([&] { return m_Log.Contains(knockOut); }, 1800)) << ScriptLog();
    }

    // The result screen shows the winner in its side's colour, its fighter,
    // the bonuses the computer earned with most of its health left, a total
    // that is their sum, and the rank.
    ASSERT_TRUE(StepUntil([] { return Shows("result_scene"); }, 900)) << ScriptLog();
    EXPECT_EQ(profile.GetWinnerSide(), 1);
    ASSERT_TRUE(StepUntil([] { return Ask("SceneConfig.result_control.shown == true"); }, 600))
        << "the result movie reports its scores shown";
    EXPECT_EQ(ReadMovieText("result.lua", "winner.text"), "P2 WINNER");
    EXPECT_EQ(ReadMovieText("result.lua", "member.fighter.text"), "BRAWLER");
    EXPECT_EQ(ReadMovieText("result.lua", "member.box1._visible"), "true") << "player 2's blue box";
    EXPECT_EQ(ReadMovieText("result.lua", "member.box0._visible"), "false");
    const BattleProfile::PlayerState& computer = profile.m_PlayerState[1];
    EXPECT_GT(computer.health_bonus, 0) << "the computer's win earns its life bonus";
    EXPECT_EQ(ResultValue("life"), computer.health_bonus);
    EXPECT_EQ(ResultValue("time"), computer.time_bonus);
    EXPECT_EQ(ResultValue("perfect"), computer.perfect_bonus);
    EXPECT_EQ(ResultValue("combo"), computer.max_combo_score);
    EXPECT_EQ(ResultValue("total"), SumOfShownBonuses()) << "the total is the sum of the lines shown";
    EXPECT_GT(ResultValue("total"), 0);
    EXPECT_NE(ReadMovieText("result.lua", "rank.letter.text"), "?");
    EXPECT_FALSE(Ask("TARN.IsSceneMode('title')"));
    Tap(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(StepUntil([] { return Ask("TARN.IsSceneMode('title')"); }, 120)) << ScriptLog();
    EXPECT_TRUE(StepUntil([] { return Shows("title_scene"); }, 120));

    const std::vector<std::string> expected = {
        // Each side's figure shows the fighter under its cursor and slides
        // in.
        "NodeEventCharaSelCurrentAvatar 0",
        "eventSelectCursor 0 0",
        "NodeEventCharaSelPlayStart 0 0",
        "NodeEventCharaSelCurrentAvatar 1",
        "eventSelectCursor 1 1",
        "NodeEventCharaSelPlayStart 1 0",
        // Side 1 says the computer plays it (a message id).
        "eventSelectSideHint 1 0",
        "NodeEventCharaSelCurrentAvatar 0",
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

// Two players at the machine: the mode select's records item shows the
// records until a cancel; cancel steps back from the character select to the mode
// select; against a second player each chooses its side's fighter and
// colour on its own device, and player 2's win shows its bonuses on the
// result screen.
TEST_F(FrontEndRunTest, TheMenusStepBackAndTwoPlayersChooseTheirSides)
{
    using namespace tarn_test::raw_device_bits;
    const auto node = halde::MakeRefCounted<tarn_test::FakeInputNode>(2);
    ASSERT_TRUE(m_Harness.BootScriptHostWithin(60));
    tarn_test::MakeFakeDevicesTheUsers(*node);
    const auto press = [&](int device, std::uint32_t word) {
        node->SetButtons(device, word);
        node->Update();
        m_Harness.StepFrame();
        node->SetButtons(device, 0);
        node->Update();
        m_Harness.StepFrame();
    };
    ASSERT_TRUE(StepUntil([] { return Ask("TARN.IsSceneMode('title')"); }, 400)) << ScriptLog();
    ASSERT_TRUE(StepUntil([] { return Shows("title_scene"); }, 120));
    press(0, kRawLightKick);
    ASSERT_TRUE(StepUntil([] { return Ask("SceneConfig.mode_select_scene.IsRunning()"); }, 60)) << ScriptLog();
    m_Harness.StepFrames(3);
    EXPECT_EQ(EventsNamed("eventMenuItem"),
              (std::vector<std::string>{"0 MENU_VS_CPU ", "1 MENU_VS_PLAYER ", "2 MENU_RECORDS ", "3 MENU_COLOR_EDIT ",
                                        "4 MENU_TRAINING ", "5 MENU_EXIT "}))
        << "the items of GFX.menu_items";

    // Down twice to the records, which show until a cancel brings the mode
    // select back.
    press(0, kRawDown);
    press(0, kRawDown);
    press(0, kRawLightKick);
    ASSERT_TRUE(StepUntil([] { return Ask("SceneConfig.records_scene.IsRunning()"); }, 90)) << ScriptLog();
    m_Harness.StepFrames(3);
    press(0, kRawHeavyKick);
    ASSERT_TRUE(StepUntil([] { return Ask("SceneConfig.mode_select_scene.IsRunning()"); }, 90)) << ScriptLog();
    EXPECT_TRUE(Ask("TARN.IsSceneMode('main') and not SceneConfig.records_scene.IsRunning()"));
    m_Harness.StepFrames(3);

    // Up to the match against a second player; cancel on the first fighter
    // leaves the character select for the mode select.
    press(0, kRawUp);
    press(0, kRawLightKick);
    ASSERT_TRUE(StepUntil([] { return Shows("select_scene"); }, 180)) << ScriptLog();
    press(0, kRawHeavyKick);
    ASSERT_TRUE(StepUntil([] { return Ask("SceneConfig.mode_select_scene.IsRunning()"); }, 120)) << ScriptLog();
    EXPECT_FALSE(Ask("SceneConfig.select_scene.IsRunning()"));

    // Again: player 2 takes the kicker under its cursor in the colour after
    // its own, player 1 the brawler in its first; the match starts with them.
    m_Harness.StepFrames(3);
    press(0, kRawLightKick);
    ASSERT_TRUE(StepUntil([] { return Shows("select_scene"); }, 180)) << ScriptLog();
    press(1, kRawLightKick);
    press(1, kRawRight);
    press(1, kRawLightKick);
    m_Harness.StepFrames(10);
    EXPECT_EQ(BattlerNode::GetCurrent(), nullptr) << "player 1 has not chosen";
    press(0, kRawLightKick);
    press(0, kRawLightKick);
    ASSERT_TRUE(StepUntil([] { return BattlerNode::GetCurrent() != nullptr; }, 240)) << ScriptLog();
    const BattleProfile& profile = BattleProfile::GetInstance();
    EXPECT_EQ(profile.m_PlayerState[0].team.m_Member[0].avatar_id, 0);
    EXPECT_EQ(profile.m_PlayerState[0].team.m_Member[0].color_variation, 0u);
    EXPECT_EQ(profile.m_PlayerState[1].team.m_Member[0].avatar_id, 1);
    EXPECT_EQ(profile.m_PlayerState[1].team.m_Member[0].color_variation, 2u) << "side 1 starts on colour 1";
    EXPECT_TRUE(Ask("Battle.GameState(1) == 'playing'")) << "a player has side 1";
    EXPECT_FALSE(PlayerPort::GetInstance().GetPlayer(1).m_FlgAI);

    // Player 2 walks in and kicks until player 1, standing, is down in
    // both rounds; its bonuses show on the result screen.
    PlayerPort& port = PlayerPort::GetInstance();
    const auto kick = [&](int frame) -> std::uint32_t {
        AnimDelegateBase* left = port.GetBodyDelegate(0);
        AnimDelegateBase* right = port.GetBodyDelegate(1);
        if (!left || !right || port.IsOperationLocked()) return 0;
        if (right->GetPosition().GetX() - left->GetPosition().GetX() > kKickReach) return kRawLeft;
        return frame % kKickInterval == 0 ? kRawHeavyKick : 0;
    };
    for (int frame = 0; frame < 9000 && !m_Log.Contains("lua:match to side 1"); ++frame) {
        node->SetButtons(0, 0);
        node->SetButtons(1, kick(frame));
        node->Update();
        m_Harness.StepFrame();
    }
    ASSERT_TRUE(m_Log.Contains("lua:match to side 1, 2-0")) << ScriptLog();
    node->SetButtons(1, 0);
    node->Update();
    ASSERT_TRUE(StepUntil([] { return Ask("SceneConfig.result_control.shown == true"); }, 1200)) << ScriptLog();
    const BattleProfile::PlayerState& winner = profile.m_PlayerState[1];
    EXPECT_GT(winner.health_bonus, 0);
    EXPECT_EQ(ReadMovieText("result.lua", "winner.text"), "P2 WINNER");
    EXPECT_EQ(ReadMovieText("result.lua", "member.fighter.text"), "KICKER");
    EXPECT_EQ(ReadMovieText("result.lua", "life.value.text"), std::to_string(winner.health_bonus));
    EXPECT_GT(std::atoll(ReadMovieText("result.lua", "total.value.text").c_str()), winner.health_bonus)
        << "the total holds the life bonus and the others";
    EXPECT_EQ(ResultValue("total"), SumOfShownBonuses()) << "the total is the sum of the lines shown";
    EXPECT_NE(ReadMovieText("result.lua", "rank.letter.text"), "?");
    EXPECT_EQ(MovieFaults(), "");
}

// Two players who never fight: every round ends at the time-over with equal
// health, so the match is drawn 0-0 after the owner's rounds allow no more
// (one round to win: three rounds), and the result screen shows the drawn
// result: no winner and no scores, both sides' fighters and their rounds.
TEST_F(FrontEndRunTest, ADrawnMatchEndsWithTheDrawnResult)
{
    const auto node = halde::MakeRefCounted<tarn_test::FakeInputNode>(2);
    ASSERT_TRUE(m_Harness.BootScriptHostWithin(60));
    tarn_test::MakeFakeDevicesTheUsers(*node);
    ASSERT_TRUE(StepUntil([] { return Ask("TARN.IsSceneMode('title')"); }, 400)) << ScriptLog();
    OwnerSetting::GetInstance().AssignBattleRoundTime(3);
    OwnerSetting::GetInstance().SetRound(1);
    ASSERT_TRUE(m_Harness.StartBundledBattleWithin(300, "vs_player"));
    ASSERT_TRUE(StepUntil([&] { return m_Log.Contains("lua:match drawn"); }, 3000)) << ScriptLog();
    EXPECT_TRUE(m_Log.Contains("lua:match drawn 0-0")) << ScriptLog();
    EXPECT_TRUE(m_Log.Contains("lua:round 3: time over, equal health")) << ScriptLog();
    EXPECT_FALSE(m_Log.Contains("lua:round 4 starts")) << "one round to win allows three rounds";

    ASSERT_TRUE(StepUntil([] { return Shows("result_scene"); }, 900)) << ScriptLog();
    ASSERT_TRUE(StepUntil([] { return Ask("SceneConfig.result_control.shown == true"); }, 120)) << ScriptLog();
    EXPECT_EQ(BattleProfile::GetInstance().GetWinnerSide(), 1) << "the profile's fallback side, which is no winner";
    EXPECT_EQ(ReadMovieText("result.lua", "draw.text"), "DRAW GAME");
    EXPECT_EQ(ReadMovieText("result.lua", "winner._visible"), "false") << "no winner";
    EXPECT_EQ(ReadMovieText("result.lua", "member._visible"), "true") << "side 0's fighter";
    EXPECT_EQ(ReadMovieText("result.lua", "member1._visible"), "true") << "side 1's fighter";
    EXPECT_EQ(ReadMovieText("result.lua", "rounds.value.text"), "0 - 0");
    for (const char* line : {"life", "time", "perfect", "chain", "combo", "total"}) {
        EXPECT_EQ(ReadMovieText("result.lua", (std::string(line) + "._visible").c_str()), "false") << line;
    }
    EXPECT_EQ(ReadMovieText("result.lua", "rank._visible"), "false");
    EXPECT_EQ(MovieFaults(), "");
}

// A confirm while the logo plays fast-forwards it: the title comes well
// before the logo's own 90 frames and the fade after them are over.
TEST_F(FrontEndRunTest, AConfirmFastForwardsTheLogo)
{
    ASSERT_TRUE(m_Harness.BootScriptHostWithin(60));
    ASSERT_TRUE(StepUntil([] { return Ask("SceneConfig.logo_scene.IsRunning()"); }, 300)) << ScriptLog();
    Tap(SDL_SCANCODE_RETURN);
    int frames = 2;
    for (; frames < 400 && !Ask("TARN.IsSceneMode('title')"); ++frames) m_Harness.StepFrame();
    EXPECT_LT(frames, 80) << "three movie frames a frame, then the fade";
    EXPECT_EQ(EventsNamed("NodeEventSceneFirstForward"), std::vector<std::string>{"true "});
}

} // namespace
} // namespace application
