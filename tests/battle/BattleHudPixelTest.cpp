// The battle display drawn over the bundled demo match on the OpenGL device
// under SDL's offscreen driver.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BattleHudTestSupport.h"
#include "OffscreenDevice.h"
#include "app/core/Renderer.h"
#include "app/io/DynamicVArray.h"
#include "app/save/OwnerSetting.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application {
namespace {

using battle_hud_test::HudMatch;
using tarn_platform_test::Rgba;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// The bars' middle row.
constexpr int kBarRow = 54;

// The harness on the OpenGL device: after each frame's update it draws the
// scene manager's table and reads the frame back.
class ShowHarness final : public tarn_test::HeadlessHarness {
public:
    explicit ShowHarness(std::unique_ptr<halde::platform::DeviceImpl> device)
        : ShowHarness(device.get(), std::move(device))
    {
    }

    Rgba At(int column, int row) const
    {
        const std::size_t at = (static_cast<std::size_t>(row) * kWidth + static_cast<std::size_t>(column)) * 4;
        return {m_Frame[at], m_Frame[at + 1], m_Frame[at + 2], m_Frame[at + 3]};
    }

private:
    ShowHarness(halde::platform::DeviceImpl* observed, std::unique_ptr<halde::platform::DeviceImpl>&& device)
        : HeadlessHarness(TARN_DATA_DIR, kDefaultSeed, std::move(device)), m_Device(observed)
    {
        pcsdata_detail::DynamicVArray::GetInstance();
        Renderer::GetInstance().CallHooks(Renderer::kHookGameThreadStart);
        m_AfterDrawing = [this] {
            if (const DrawOrderTablePtr& table = SceneManager::GetInstance().GetDrawOrderTable()) {
                table->DrawAll(GetHdDevice());
            }
            m_Device->ReadTargetPixels(0, 0, kWidth, kHeight, m_Frame);
        };
    }

    halde::platform::DeviceImpl* m_Device;
    std::vector<std::uint8_t> m_Frame;
};

// The fill's gradient runs from gold at the bar's outer end to green at
// its inner end; the emptied part shows the dark red back.
bool IsFill(Rgba c) { return c.g > 150 && c.b < 140; }
bool IsBack(Rgba c) { return c.r > 0x30 && c.r < 0x50 && c.g > 0x18 && c.g < 0x28 && c.b < 0x28; }
bool IsNear(Rgba c, Rgba e)
{
    const auto near = [](int a, int b) { return a - b <= 4 && b - a <= 4; };
    return near(c.r, e.r) && near(c.g, e.g) && near(c.b, e.b);
}

TEST(BattleHudPixelTest, BothBarsAndTheClockShowOverTheMatchAndPlayerOnesBarEmptiesAfterABlow)
{
    std::unique_ptr<halde::platform::DeviceImpl> device = tarn_platform_test::MakeOffscreenDevice();
    if (!device) GTEST_SKIP() << "no OpenGL context on this machine";
    tarn_test::ScopedTarnHome home;
    ShowHarness harness(std::move(device));
    HudMatch match(harness);
    OwnerSetting::GetInstance().AssignBattleRoundTime(60);
    ASSERT_TRUE(match.Start()) << match.GetScriptLog();
    ASSERT_TRUE(match.StepUntilLogged("lua:round 1 starts", 300)) << match.GetScriptLog();
    for (int i = 0; i < 100; ++i) match.Step();

    // Both bars full: gold at the outer ends, green at the inner ones.
    EXPECT_TRUE(IsNear(harness.At(62, kBarRow), {0xF0, 0xC0, 0x20, 0xFF})) << harness.At(62, kBarRow);
    EXPECT_TRUE(IsNear(harness.At(1217, kBarRow), {0xF0, 0xC0, 0x20, 0xFF})) << harness.At(1217, kBarRow);
    EXPECT_TRUE(IsFill(harness.At(575, kBarRow))) << harness.At(575, kBarRow);
    EXPECT_TRUE(IsFill(harness.At(705, kBarRow))) << harness.At(705, kBarRow);
    EXPECT_TRUE(IsNear(harness.At(58, kBarRow), {0x10, 0x10, 0x18, 0xFF})) << "the bar's frame";
    // The clock's white digits inside its dark box.
    int lit = 0;
    for (int row = 30; row < 80; ++row) {
        for (int column = 600; column < 680; ++column) {
            const Rgba c = harness.At(column, row);
            lit += c.r > 200 && c.g > 200 && c.b > 200 ? 1 : 0;
        }
    }
    EXPECT_GT(lit, 100) << "the clock's digits show";
    EXPECT_TRUE(IsNear(harness.At(598, 32), {0x10, 0x10, 0x18, 0xFF})) << "the clock's box";

    // Player 2 lands a blow; once the drain bar caught up, player 1's bar
    // shows the back beyond the health left.
    match.m_FlgAttack = true;
    const PlayerHealth& hurt = PlayerPort::GetInstance().GetPlayer(0).m_health;
    ASSERT_TRUE(match.StepUntil([&] { return hurt.m_health < hurt.m_FullHealth; }, 1200)) << match.GetScriptLog();
    match.m_FlgAttack = false;
    for (int i = 0; i < 120; ++i) match.Step();
    const int end = 60 + 520 * hurt.m_health / hurt.m_FullHealth;
    EXPECT_TRUE(IsFill(harness.At(end - 6, kBarRow))) << harness.At(end - 6, kBarRow);
    EXPECT_TRUE(IsBack(harness.At(end + 6, kBarRow))) << harness.At(end + 6, kBarRow);
    EXPECT_TRUE(IsFill(harness.At(705, kBarRow))) << "player 2's bar stays full";
}

// Player 2's light kicks, kept within reach while player 1 reels, land
// twice in one combo: the count shows in gold under player 2's gauge and
// nothing under player 1's.
TEST(BattleHudPixelTest, TheComboCounterShowsOnTheAttackersSideAfterTwoHits)
{
    std::unique_ptr<halde::platform::DeviceImpl> device = tarn_platform_test::MakeOffscreenDevice();
    if (!device) GTEST_SKIP() << "no OpenGL context on this machine";
    tarn_test::ScopedTarnHome home;
    ShowHarness harness(std::move(device));
    HudMatch match(harness);
    OwnerSetting::GetInstance().AssignBattleRoundTime(60);
    ASSERT_TRUE(match.Start()) << match.GetScriptLog();
    ASSERT_TRUE(match.StepUntilLogged("lua:round 1 starts", 300)) << match.GetScriptLog();
    match.m_KickInterval = 2;
    match.m_KickButton = battle_hud_test::kRawLightKick;
    match.m_KickReach = 90.0f;
    match.m_FlgAttack = true;
    const PlayerController& hurt = PlayerPort::GetInstance().GetPlayer(0);
    ASSERT_TRUE(match.StepUntil(
        [&] {
            if (hurt.m_ComboCount.m_Value == 1) {
                const float x = PlayerPort::GetInstance().GetBodyDelegate(0)->GetPosition().GetX();
                const std::string place =
                    "Battle.SetFighterPosition(1, " + std::to_string(static_cast<int>(x) + 70) + ", true)";
                EXPECT_TRUE(tarn_test::HeadlessHarness::RunInGame(place.c_str()));
            }
            return hurt.m_ComboCount.m_Value >= 2;
        },
        3000))
        << match.GetScriptLog();
    match.m_FlgAttack = false;
    match.Step();
    match.Step();
    // The counters' digits: player 2's right-aligned under its gauge
    // (x 980..1220), player 1's left-aligned under its own (x 60..300), y
    // 120..184.
    const auto gold = [&](int left) {
        int count = 0;
        for (int row = 120; row < 184; ++row) {
            for (int column = left; column < left + 240; ++column) {
                const Rgba c = harness.At(column, row);
                count += c.r > 200 && c.g > 170 && c.b < 120 ? 1 : 0;
            }
        }
        return count;
    };
    EXPECT_GT(gold(980), 150) << "player 2's combo count";
    EXPECT_EQ(gold(60), 0) << "no count on player 1's side";
}

} // namespace
} // namespace application
