// The bundled game's ending: two matches won in a row against the computer
// (the computer's fighter knocked out in each round) lead, after the
// results, to the congratulations screen, whose line nodes and movie run
// the sequence through UI events and fade out back to the title. Once on
// the program's own recording device through the whole wiring, once on the
// OpenGL device under SDL's offscreen driver to look at the drawn ending.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "OffscreenDevice.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/core/Renderer.h"
#include "app/figure/CongratulationsNode.h"
#include "app/io/DynamicVArray.h"
#include "app/save/BookKeeping.h"
#include "app/scene/DrawOrderTable.h"
#include "app/scene/SceneManager.h"
#include "halde/HdMatrix4.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/FakeDeviceUsers.h"
#include "tarn_test/FakeInputNode.h"
#include "tarn_test/FrameShot.h"
#include "tarn_test/HeadlessHarness.h"
#include "tarn_test/RecordingUiReceiver.h"
#include "tarn_test/ScopedTarnHome.h"
#include "tools/palette/PaletteGenerator.h"

namespace application {
namespace {

using tarn_platform_test::Rgba;
using tarn_test::HeadlessHarness;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// The harness on the OpenGL device: after each frame's update it draws the
// scene manager's table and reads the frame back.
class ShowHarness final : public HeadlessHarness {
public:
    explicit ShowHarness(std::unique_ptr<halde::platform::DeviceImpl> device)
        : ShowHarness(device.get(), std::move(device))
    {
    }

    // The pixel that the projection puts the point (x, y) on.
    Rgba Pixel(float x, float y, const halde::HdMatrix4& projection) const
    {
        const halde::HdVector4 clip = halde::HdMatrix4::Transform(halde::HdVector4{x, y, 0.0f, 1.0f}, projection);
        const int column = static_cast<int>((clip.m_Impl.x + 1.0f) * 0.5f * kWidth);
        const int row = static_cast<int>((1.0f - clip.m_Impl.y) * 0.5f * kHeight);
        if (column < 0 || column >= kWidth || row < 0 || row >= kHeight || m_Frame.empty()) return {0, 0, 0, 0};
        const std::size_t at = (static_cast<std::size_t>(row) * kWidth + static_cast<std::size_t>(column)) * 4;
        return {m_Frame[at], m_Frame[at + 1], m_Frame[at + 2], m_Frame[at + 3]};
    }

    void SaveShot(const std::string& name) const { tarn_test::SaveFrameShot(m_Frame, kWidth, kHeight, name); }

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

bool Ask(const std::string& expression) { return HeadlessHarness::AskGame(expression); }

// One frame, with the device tasks that bring sprite pages in.
void Step(HeadlessHarness& harness)
{
    harness.StepFrame();
    Renderer::GetInstance().RunQueuedCalls();
}

template <class Condition>
bool StepUntil(HeadlessHarness& harness, Condition condition, int frames)
{
    for (int i = 0; i < frames && !condition(); ++i) Step(harness);
    return condition();
}

int CountLines(const tarn_test::CapturingLog& log, const std::string& text)
{
    int count = 0;
    for (const std::string& line : log.GetLines()) count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

// The script's log lines and the movies' errors.
std::string ScriptLog(const tarn_test::CapturingLog& log)
{
    std::string text;
    for (const std::string& line : log.GetLines()) {
        if (line.find("lua") != std::string::npos || line.find("GFx") != std::string::npos) text += line;
    }
    return text;
}

// A match against the computer from the title, won by side 0: the
// computer's fighter drops in each round; then the result screen, which
// shows the win streak bonus and goes back by itself.
void WinMatch(HeadlessHarness& harness, const tarn_test::CapturingLog& log, int streakBonus)
{
    ASSERT_TRUE(harness.StartBundledBattleWithin(1500));
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(StepUntil(harness, [] { return Ask("Battle.RoundTimeCountDown()"); }, 900));
        PlayerPort::GetInstance().GetPlayer(1).CheatKill();
        const std::string knockOut = "lua:round " + std::to_string(round) + ": KO, side 0 wins";
        const int before = CountLines(log, knockOut);
        ASSERT_TRUE(StepUntil(harness, [&] { return CountLines(log, knockOut) > before; }, 900)) << ScriptLog(log);
    }
    ASSERT_TRUE(StepUntil(harness, [] { return Ask("SceneConfig.result_scene.IsRunning()"); }, 900)) << ScriptLog(log);
    // The winner's part of the result, as the result screen reads it.
    EXPECT_EQ(BattleProfile::GetInstance().m_PlayerState[0].chain_bonus, streakBonus) << "the win streak bonus";
    ASSERT_TRUE(StepUntil(harness, [] { return !Ask("SceneConfig.result_scene.IsRunning()"); }, 1200));
}

// The events of the ending's sequence, in the order received.
std::vector<std::string> EndingEvents(const tarn_test::RecordingUiReceiver& receiver)
{
    std::vector<std::string> names;
    for (const std::string& name : receiver.GetNames()) {
        if (name.find("Congratulations") != std::string::npos || name.find("ActionEnd") != std::string::npos ||
            name.find("BossAppear") != std::string::npos || name.find("Victory") != std::string::npos ||
            name == "eventColorize") {
            names.push_back(name);
        }
    }
    return names;
}

class CongratulationsRunTest : public ::testing::Test {
protected:
    tarn_test::ScopedTarnHome m_Home;
    tarn_test::CapturingLog m_Log;
    tarn_test::RecordingUiReceiver m_Ui;
};

TEST_F(CongratulationsRunTest, TwoWinsAgainstTheComputerEndWithTheCongratulationsScreen)
{
    HeadlessHarness harness(TARN_DATA_DIR);
    ASSERT_TRUE(harness.BootScriptHostWithin(60));
    WinMatch(harness, m_Log, 0);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(Ask("SceneConfig.congratulations_scene.IsRunning()")) << "one win is no run yet";
    // The second win in a row earns the bonus of one match won before.
    WinMatch(harness, m_Log, 30000);
    ASSERT_FALSE(HasFatalFailure());
    // The operator's books timed both matches as played against the computer.
    const BookKeeping& books = BookKeeping::GetInstance();
    EXPECT_EQ(books.GetTimeCount(BookKeeping::kPeriodMonth, 0, BookKeeping::kTimeVsCpu), 2u);
    EXPECT_EQ(books.GetTimeCount(BookKeeping::kPeriodMonth, 0, BookKeeping::kTimeVsHuman), 0u);

    ASSERT_TRUE(StepUntil(harness, [] { return Ask("SceneConfig.congratulations_scene.IsRunning()"); }, 300));
    // The run's record: the brawler's team and the kicker beaten twice.
    const BattleProfile::PlayerState& run = BattleProfile::GetInstance().m_PlayerState[1];
    EXPECT_EQ(run.team.m_MemberCount, 1u);
    EXPECT_EQ(run.lose_enemy_info1, (std::vector<std::int32_t>{1, 1}));

    ASSERT_TRUE(StepUntil(harness, [] { return Ask("SceneConfig.congratulations_control.type == 2"); }, 900))
        << "the movie shows the ending type of rank 1";
    EXPECT_TRUE(m_Log.Contains("lua:ending: rank 1"));
    ASSERT_TRUE(StepUntil(harness, [] { return Ask("SceneConfig.congratulations_control.faded_out == true"); }, 900));
    ASSERT_TRUE(StepUntil(harness, [] { return Ask("TARN.IsSceneMode('title')"); }, 300));
    EXPECT_FALSE(Ask("SceneConfig.congratulations_scene.IsRunning()"));

    const std::vector<std::string> expected = {
        "eventCongratulationsAvatarActionStart",
        "eventInActionEnd",
        "eventInActionEnd",
        "eventBossAppearStart",
        "eventBossAppearEnd",
        "eventBossAppearEnd",
        "eventVictoryStart",
        "eventVictoryEnd",
        "eventVictoryEnd",
        "eventCongratulationsType2",
        "eventColorize",
        "eventCongratulationsFadeOut",
    };
    EXPECT_EQ(EndingEvents(m_Ui), expected);
    for (const std::string& line : m_Log.GetLines()) {
        EXPECT_EQ(line.find("> GFx: Error"), std::string::npos) << line;
        EXPECT_EQ(line.find("GfxNode: no movie"), std::string::npos) << line;
    }
}

// The demo's ending once the screen has faded in and the lines stand: the
// brawler of the player's team on the front line's left slot in the
// colours of its palette, over the movie's backdrop.
TEST_F(CongratulationsRunTest, TheDrawnEndingShowsTheTeamInItsColours)
{
    auto device = tarn_platform_test::MakeOffscreenDevice();
    if (!device) GTEST_SKIP() << "no OpenGL context on this machine";
    ShowHarness harness(std::move(device));
    ASSERT_TRUE(harness.BootScriptHostWithin(60));
    // The drawn frames of two whole matches take long: here both matches of
    // the run end at once, won by side 0, and the results are left out.
    for (int match = 0; match < 2; ++match) {
        ASSERT_TRUE(
            StepUntil(harness, [] { return Ask("TARN.IsSceneMode('title') and TARN.FadeIsEnd(true)"); }, 1500));

        ASSERT_TRUE(HeadlessHarness::RunInGame("run_match = function() return 'ended', 0 end "
                                               "run_results = function() end "
                                               "start_battle()"));
        Step(harness);
    }
    ASSERT_TRUE(StepUntil(harness, [] { return Ask("SceneConfig.congratulations_scene.IsRunning()"); }, 600))
        << ScriptLog(m_Log);
    ASSERT_TRUE(StepUntil(harness, [] { return Ask("SceneConfig.congratulations_control.type == 2"); }, 900))
        << ScriptLog(m_Log);
    ASSERT_TRUE(Ask("TARN.FadeIsEnd(true)")) << "the screen has faded in";
    Step(harness);

    // Line 0 draws at scale 1; its left slot stands at x -280 on the ground
    // at -20, the figure about 215 units tall.
    const halde::HdMatrix4 projection = CongratulationsNode::MakeProjection();
    const PngImage palette = PaletteGenerator::MakePalette(0, 0);
    const auto near = [](int a, int b) { return a - b <= 2 && b - a <= 2; };
    const auto paletteColours = [&](float x) {
        int count = 0;
        for (float dy = 10.0f; dy <= 190.0f; dy += 3.0f) {
            for (float dx = -50.0f; dx <= 50.0f; dx += 3.0f) {
                const Rgba c = harness.Pixel(x + dx, -20.0f + dy, projection);
                for (int entry = 1; entry < palette.m_Width; ++entry) {
                    const std::uint8_t* rgba = palette.m_Pixels.data() + static_cast<std::size_t>(entry) * 4;
                    if (near(c.r, rgba[0]) && near(c.g, rgba[1]) && near(c.b, rgba[2])) {
                        ++count;
                        break;
                    }
                }
            }
        }
        return count;
    };
    EXPECT_GT(paletteColours(-280.0f), 150) << "the team's brawler stands on its slot in its colours";
    EXPECT_LT(paletteColours(280.0f), 20) << "the empty slots show the backdrop";
}

// A run won with the brawler in two colours: the ending's front line shows
// it (a team holds each character once) in the colour of the run's last
// match, not the first's nor one that gave way to the opponents' records;
// and once the ending type shows, the kicker beaten twice stands on the
// line behind in its own colours, dimmed by a quarter at most.
TEST_F(CongratulationsRunTest, TheEndingDressesTheRunsFighterInItsLastColourAndShowsTheBeaten)
{
    auto device = tarn_platform_test::MakeOffscreenDevice();
    if (!device) GTEST_SKIP() << "no OpenGL context on this machine";
    ShowHarness harness(std::move(device));
    ASSERT_TRUE(harness.BootScriptHostWithin(60));
    auto node = halde::MakeRefCounted<tarn_test::FakeInputNode>(2);
    tarn_test::MakeFakeDevicesTheUsers(*node);
    // Both matches against the computer from the mode select, won at once
    // by side 0: the brawler in colour 1, then 4.
    for (const int colour : {0, 3}) {
        ASSERT_TRUE(
            StepUntil(harness, [] { return Ask("TARN.IsSceneMode('title') and TARN.FadeIsEnd(true)"); }, 1500));
        const std::string chunk = "run_match = function() return 'ended', 0 end "
                                  "run_results = function() end "
                                  "run_mode_select = function() return mode_select_entries[1].run() end "
                                  "run_character_select = function() return "
                                  "{ [0] = { character = 0, color = " +
                                  std::to_string(colour) + " }, [1] = { character = 1, color = 0 } } end";
        ASSERT_TRUE(HeadlessHarness::RunInGame(chunk.c_str()));
        node->SetButtons(0, tarn_test::raw_device_bits::kRawLightKick);
        node->Update();
        Step(harness);
        node->SetButtons(0, 0);
        node->Update();
        Step(harness);
    }
    ASSERT_TRUE(StepUntil(harness, [] { return Ask("SceneConfig.congratulations_scene.IsRunning()"); }, 600))
        << ScriptLog(m_Log);
    ASSERT_TRUE(StepUntil(harness, [] { return Ask("SceneConfig.congratulations_control.type ~= nil"); }, 900))
        << ScriptLog(m_Log);
    Step(harness);
    harness.SaveShot("congratulations");

    const halde::HdMatrix4 projection = CongratulationsNode::MakeProjection();
    const auto near = [](int a, int b) { return a - b <= 2 && b - a <= 2; };
    // The pixels around the figure standing at x on the ground of a line of
    // that scale whose colour is a garment's or the hair's entry of the
    // palette (from 32 on: the outline's and the skin's entries are alike
    // in every colour) at a brightness from `dimmest` to 1.
    const auto paletteColours = [&](const PngImage& palette, float x, float ground, float scale, float dimmest) {
        int count = 0;
        for (float dy = 10.0f; dy <= 190.0f; dy += 3.0f) {
            for (float dx = -50.0f; dx <= 50.0f; dx += 3.0f) {
                const Rgba c = harness.Pixel((x + dx) * scale, (ground + dy) * scale, projection);
                bool found = false;
                for (int entry = 32; entry < palette.m_Width && !found; ++entry) {
                    const std::uint8_t* rgba = palette.m_Pixels.data() + static_cast<std::size_t>(entry) * 4;
                    for (float k = dimmest; k <= 1.001f && !found; k += 0.01f) {
                        found = near(c.r, static_cast<int>(rgba[0] * k + 0.5f)) &&
                                near(c.g, static_cast<int>(rgba[1] * k + 0.5f)) &&
                                near(c.b, static_cast<int>(rgba[2] * k + 0.5f));
                    }
                }
                count += found ? 1 : 0;
            }
        }
        return count;
    };
    // Line 0 at scale 1: the team's one fighter on the slot at x -280, on
    // the ground at -20.
    EXPECT_GT(paletteColours(PaletteGenerator::MakePalette(0, 3), -280.0f, -20.0f, 1.0f, 1.0f), 150)
        << "the brawler in the last match's colour";
    for (const int colour : {0, 1}) {
        SCOPED_TRACE(colour);
        EXPECT_LT(paletteColours(PaletteGenerator::MakePalette(0, colour), -280.0f, -20.0f, 1.0f, 1.0f), 20);
    }
    // Line 1 at scale 0.71: the kickers beaten at x -535 and 535 on the
    // ground at 60. Their lightest colours (the hair's and the suit's, above
    // 225 in a channel) keep three quarters of their light.
    for (const float x : {-535.0f, 535.0f}) {
        SCOPED_TRACE(x);
        int brightest = 0;
        for (float dy = 10.0f; dy <= 190.0f; dy += 2.0f) {
            for (float dx = -50.0f; dx <= 50.0f; dx += 2.0f) {
                const Rgba c = harness.Pixel((x + dx) * 0.71f, (60.0f + dy) * 0.71f, projection);
                brightest = std::max({brightest, static_cast<int>(c.r), static_cast<int>(c.g), static_cast<int>(c.b)});
            }
        }
        EXPECT_GE(brightest, 170) << "the kicker is not drawn dark";
    }
}

} // namespace
} // namespace application
