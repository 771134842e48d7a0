// The bundled game's battle display end to end on the headless harness:
// the demo match sends its events, the display's movie reads the game
// through its node's library `game`, and the test reads the movie's clips
// through the kit.
#include <string>

#include <gtest/gtest.h>

#include "BattleHudTestSupport.h"
#include "app/battle/BattleProfile.h"
#include "app/save/OwnerSetting.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application {
namespace {

using battle_hud_test::FindHudNode;
using battle_hud_test::HudMatch;

TEST(BattleHudTest, TheDisplayFollowsTheHealthTheClockAndTheCallsOfTheMatch)
{
    tarn_test::ScopedTarnHome home;
    tarn_test::HeadlessHarness harness{TARN_DATA_DIR};
    HudMatch match(harness);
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
    EXPECT_EQ(HudMatch::Read("p2_gauge._x"), "1220") << "placed from the image-position table";
    EXPECT_EQ(HudMatch::Read("clock._x"), "596");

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
