// The bundled game's battle display end to end on the headless harness:
// the demo match sends its events, the display's movie reads the game
// through its node's library `game`, and the test reads the movie's clips
// through the kit.
#include <cmath>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjList.h"
#include "app/battle/BattleProfile.h"
#include "app/battle/BattlerNode.h"
#include "app/battle/PlayerController.h"
#include "app/battle/PlayerPort.h"
#include "app/save/OwnerSetting.h"
#include "app/scene/SceneManager.h"
#include "app/scene/SceneRoot.h"
#include "app/ui/GfxNode.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/FakeDeviceUsers.h"
#include "tarn_test/FakeInputNode.h"
#include "tarn_test/HeadlessHarness.h"
#include "tarn_test/RecordingUiReceiver.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application {
namespace {

using tarn_test::HeadlessHarness;
using namespace tarn_test::raw_device_bits;

constexpr float kKickReach = 140.0f;
constexpr int kKickInterval = 30;

// The movie node of the battle display, while its scene lives.
GfxNode* FindHudNode()
{
    GfxNode* found = nullptr;
    for (bool afterRender : {false, true}) {
        SceneManager::GetInstance().GetSet(afterRender).ForEachLiveScene([&](const SceneRoot& scene) {
            const_cast<SceneRoot&>(scene).ForEachNode([&](SceneNode& node) {
                auto* movie = dynamic_cast<GfxNode*>(&node);
                if (movie && movie->GetSettings().m_Config == "battle_hud.lua") found = movie;
            });
        });
    }
    return found;
}

// The bundled game with two fake devices as its users: player 2 walks in
// and kicks while told to, player 1 stands.
class HudMatch {
public:
    HudMatch()
    {
        EXPECT_TRUE(m_Harness.BootScriptHostWithin(60));
        tarn_test::MakeFakeDevicesTheUsers(*m_Node);
    }

    bool Start()
    {
        if (!m_Harness.StartBundledBattleWithin(300)) return false;
        for (int i = 0; i < 300 && !HeadlessHarness::AskGame("SceneConfig.battle_scene.IsRunning()"); ++i) Step();
        // Player 2 confirms and joins.
        m_Node->SetButtons(1, kRawLightKick);
        m_Node->Update();
        m_Harness.StepFrame();
        return HeadlessHarness::AskGame("SceneConfig.battle_scene.IsRunning()");
    }
    void Step()
    {
        m_Node->SetButtons(0, 0);
        m_Node->SetButtons(1, m_FlgAttack ? Player2Word() : 0);
        m_Node->Update();
        m_Harness.StepFrame();
        ++m_Frame;
    }
    template <class Done>
    bool StepUntil(Done done, int frames)
    {
        for (int i = 0; i < frames && !done(); ++i) Step();
        return done();
    }
    bool StepUntilLogged(const std::string& text, int frames)
    {
        return StepUntil([&] { return m_Log.Contains(text); }, frames);
    }

    // A clip value of the display's movie as text ("?" without one).
    static std::string Read(const char* path)
    {
        GfxNode* node = FindHudNode();
        if (!node || !node->GetMovieView()) return "?";
        middleware::uikit::Value value;
        if (!node->GetMovieView()->GetVariable(&value, path)) return "?";
        if (value.GetType() == middleware::uikit::Value::kString) return value.GetString();
        if (value.GetType() == middleware::uikit::Value::kBoolean) return value.GetBool() ? "true" : "false";
        if (value.GetType() == middleware::uikit::Value::kNumber) {
            char number[32];
            std::snprintf(number, sizeof number, "%.6g", value.GetNumber());
            return number;
        }
        return "?";
    }
    static double ReadNumber(const char* path) { return std::atof(Read(path).c_str()); }

    std::string GetScriptLog() const
    {
        std::string text;
        for (const std::string& line : m_Log.GetLines()) {
            if (line.find("lua") != std::string::npos || line.find("GfxNode") != std::string::npos ||
                line.find("GFx") != std::string::npos) {
                text += line + "\n";
            }
        }
        return text;
    }

    bool m_FlgAttack = false;

private:
    static AnimObj& Body(int side) { return *BattlerNode::GetCurrent()->GetPlayer(side).anim_list->GetFirst(); }

    std::uint32_t Player2Word()
    {
        if (!BattlerNode::GetCurrent() || PlayerPort::GetInstance().IsOperationLocked()) return 0;
        if (Body(1).m_Position.GetX() - Body(0).m_Position.GetX() > kKickReach) return kRawLeft;
        return (m_Frame % kKickInterval) == 0 ? kRawHeavyKick : 0;
    }

    tarn_test::ScopedTarnHome m_Home;
    tarn_test::CapturingLog m_Log;
    halde::HdRefCountablePtr<tarn_test::FakeInputNode> m_Node = halde::MakeRefCounted<tarn_test::FakeInputNode>(2);
    HeadlessHarness m_Harness{TARN_DATA_DIR};
    int m_Frame = 0;
};

TEST(BattleHudTest, TheDisplayFollowsTheHealthTheClockAndTheCallsOfTheMatch)
{
    HudMatch match;
    OwnerSetting::GetInstance().AssignBattleRoundTime(60);
    ASSERT_TRUE(match.Start()) << match.GetScriptLog();
    ASSERT_TRUE(match.StepUntilLogged("lua:round 1 starts", 300)) << match.GetScriptLog();
    match.Step();
    ASSERT_NE(FindHudNode(), nullptr) << "the display joins the battle scene";
    ASSERT_NE(FindHudNode()->GetMovieView(), nullptr) << match.GetScriptLog();
    EXPECT_EQ(HudMatch::Read("banner_round._visible"), "true") << "the round call plays";
    EXPECT_EQ(HudMatch::Read("banner_round.label.text"), "ROUND 1") << "its text from the translation script";
    EXPECT_EQ(HudMatch::Read("banner_fight.label.text"), "FIGHT") << "an '@' text shows its translation";
    EXPECT_EQ(HudMatch::Read("p1_gauge.fill._xscale"), "100");
    EXPECT_EQ(HudMatch::Read("p1_gauge._x"), "60") << "placed from the image-position table";

    // After player 2's first blow player 1's bar shows the health left; the
    // drain bar stays behind for a moment, then follows.
    match.m_FlgAttack = true;
    const PlayerHealth& hurt = PlayerPort::GetInstance().GetPlayer(0).m_health;
    ASSERT_TRUE(match.StepUntil([&] { return hurt.m_health < hurt.m_FullHealth; }, 1200)) << match.GetScriptLog();
    match.m_FlgAttack = false;
    match.Step();
    const double ratio = static_cast<double>(static_cast<float>(hurt.m_health) / static_cast<float>(hurt.m_FullHealth));
    EXPECT_NEAR(HudMatch::ReadNumber("p1_gauge.fill._xscale"), ratio * 100.0, 1e-3);
    EXPECT_EQ(HudMatch::Read("p2_gauge.fill._xscale"), "100");
    EXPECT_GT(HudMatch::ReadNumber("p1_gauge.drain._xscale"), HudMatch::ReadNumber("p1_gauge.fill._xscale"));
    for (int i = 0; i < 120; ++i) match.Step();
    EXPECT_NEAR(HudMatch::ReadNumber("p1_gauge.drain._xscale"), ratio * 100.0, 1e-3) << "the drain bar caught up";

    // The clock shows the round time the game gives.
    EXPECT_EQ(HudMatch::Read("clock.text"), std::to_string(BattleProfile::GetInstance().GetRoundTime()));
    EXPECT_NE(HudMatch::Read("clock.text"), "60") << "the clock went down";

    // A knock-out plays its banner and marks the winner's round.
    match.m_FlgAttack = true;
    ASSERT_TRUE(match.StepUntilLogged("lua:round 1: KO, side 1 wins", 4000)) << match.GetScriptLog();
    match.m_FlgAttack = false;
    match.Step();
    match.Step();
    EXPECT_EQ(HudMatch::Read("banner_ko._visible"), "true");
    EXPECT_GT(HudMatch::ReadNumber("banner_ko._currentframe"), 1.0) << "the banner plays";
    EXPECT_EQ(HudMatch::Read("banner_ko.label.text"), "K.O.");
    EXPECT_EQ(HudMatch::Read("p2_gauge.win1._visible"), "true");
    EXPECT_EQ(HudMatch::Read("p1_gauge.win1._visible"), "false");
    for (int i = 0; i < 100; ++i) match.Step();
    EXPECT_EQ(HudMatch::Read("banner_ko._visible"), "false") << "the banner is over";
}

} // namespace
} // namespace application
