// The bundled game's battle display end to end on the headless harness:
// the demo match sends its events, the display's movie reads the game
// through its node's library `game`, and the test reads the movie's clips
// through the kit.
#include <string>

#include <gtest/gtest.h>

#include "BattleHudTestSupport.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/save/OwnerSetting.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application {
namespace {

using battle_hud_test::FindHudNode;
using battle_hud_test::HudMatch;
using tarn_test::HeadlessHarness;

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
    EXPECT_EQ(HudMatch::Read("p2_gauge.win1.lit._visible"), "true");
    EXPECT_EQ(HudMatch::Read("p1_gauge.win1.lit._visible"), "false");
    for (int i = 0; i < 100; ++i) match.Step();
    EXPECT_EQ(HudMatch::Read("banner_ko._visible"), "false") << "the banner is over";
}

// The display reads the round clock and the round wins from the game every
// frame, whatever events came, shows as many win slots as the owner's
// rounds ask, fills the power stocks by their share, and counts player 2's
// combo on its own side from the second hit.
TEST(BattleHudTest, ClockWinsPowerAndComboFollowTheGameEveryFrame)
{
    tarn_test::ScopedTarnHome home;
    tarn_test::HeadlessHarness harness{TARN_DATA_DIR};
    HudMatch match(harness);
    OwnerSetting::GetInstance().AssignBattleRoundTime(60);
    OwnerSetting::GetInstance().SetRound(3);
    ASSERT_TRUE(match.Start()) << match.GetScriptLog();
    ASSERT_TRUE(match.StepUntilLogged("lua:round 1 starts", 300)) << match.GetScriptLog();
    match.Step();
    for (const char* side : {"p1_gauge", "p2_gauge"}) {
        for (int mark = 1; mark <= 3; ++mark) {
            const std::string path = std::string(side) + ".win" + std::to_string(mark);
            EXPECT_EQ(HudMatch::Read((path + "._visible").c_str()), "true") << path << ": three rounds to win";
            EXPECT_EQ(HudMatch::Read((path + ".lit._visible").c_str()), "false") << path;
        }
    }

    // The clock is the game's round time on every frame, not one behind.
    BattleProfile& profile = BattleProfile::GetInstance();
    for (int i = 0; i < 150; ++i) {
        match.Step();
        ASSERT_EQ(HudMatch::Read("clock.text"), std::to_string(profile.GetRoundTime())) << "frame " << i;
    }
    // A win the game counts shows at once, with no event for it.
    profile.m_PlayerState[0].single_battle_win_count = 2;
    match.Step();
    EXPECT_EQ(HudMatch::Read("p1_gauge.win2.lit._visible"), "true");
    EXPECT_EQ(HudMatch::Read("p1_gauge.win3.lit._visible"), "false");
    profile.m_PlayerState[0].single_battle_win_count = 0;

    // Player 2's light kicks in quick succession land while player 1 still
    // reels: from the second hit on a combo, its count shows on player 2's
    // side and none on player 1's.
    match.m_KickInterval = 2;
    match.m_KickButton = battle_hud_test::kRawLightKick;
    match.m_KickReach = 90.0f;
    match.m_FlgAttack = true;
    PlayerController& hurt = PlayerPort::GetInstance().GetPlayer(0);
    std::uint32_t shown = 0;
    ASSERT_TRUE(match.StepUntil(
        [&] {
            // The first blow throws player 1 back out of the light kick's
            // reach: player 2 stays beside it while it reels.
            if (hurt.m_ComboCount.m_Value == 1) {
                const float x = PlayerPort::GetInstance().GetBodyDelegate(0)->GetPosition().GetX();
                const std::string place =
                    "Battle.SetFighterPosition(1, " + std::to_string(static_cast<int>(x) + 70) + ", true)";
                EXPECT_TRUE(HeadlessHarness::RunInGame(place.c_str()));
            }
            shown = static_cast<std::uint32_t>(HudMatch::ReadNumber("p2_combo.count.text"));
            return HudMatch::Read("p2_combo._visible") == "true";
        },
        3000))
        << match.GetScriptLog();
    match.m_FlgAttack = false;
    EXPECT_GE(shown, 2u);
    EXPECT_EQ(shown, hurt.m_ComboCount.m_Value) << "the count the hurt fighter keeps";
    EXPECT_EQ(HudMatch::Read("p1_combo._visible"), "false");
    EXPECT_EQ(HudMatch::Read("p2_combo.label.text"), "HITS");

    // Player 2's stocks: whole ones full, the next by its share, empty
    // beyond; as many slots as the gauge holds stocks.
    PlayerController& attacker = PlayerPort::GetInstance().GetPlayer(1);
    attacker.m_SkillPower.m_StockCount = 1;
    attacker.m_SkillPower.m_Value = 0.0f;
    attacker.m_SkillPower.Add(40.0f);
    for (int i = 0; i < 3; ++i) match.Step();
    const double power = static_cast<double>(attacker.m_SkillPower.GetDisplayValue());
    ASSERT_GT(power, 1.0);
    ASSERT_LT(power, 2.0);
    EXPECT_EQ(HudMatch::ReadNumber("p2_gauge.stock1.fill._xscale"), 100.0);
    EXPECT_NEAR(HudMatch::ReadNumber("p2_gauge.stock2.fill._xscale"), (power - 1.0) * 100.0, 0.5)
        << "the stock being charged shows its share";
    EXPECT_EQ(HudMatch::ReadNumber("p2_gauge.stock3.fill._xscale"), 0.0);
    const std::uint32_t slots = attacker.m_SkillPower.m_MaxStockCount + 1;
    for (std::uint32_t stock = 1; stock <= 4; ++stock) {
        EXPECT_EQ(HudMatch::Read(("p2_gauge.stock" + std::to_string(stock) + "._visible").c_str()),
                  stock <= slots ? "true" : "false")
            << stock << " of " << slots;
    }

    // The combo's end leaves the count a moment, then hides it.
    ASSERT_TRUE(match.StepUntil([] { return HudMatch::Read("p2_combo._visible") == "false"; }, 400));
}

} // namespace
} // namespace application
