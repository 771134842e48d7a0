// The bundled battle's demo stage drawn on the OpenGL device under SDL's
// offscreen driver: its layers reach the frame through the battle scene's
// render-target copies, when the camera moves the far layer moves a quarter
// as far as the near one, and the crowd stands at both stage edges. In an
// online battle, synchronised and rolled back, the simple stage stands the
// fighters on its floor under its sky, with its clouds and hills.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tarn_test/ProcessCpuClock.h"
#include "OffscreenDevice.h"
#include "StageTestSupport.h"
#include "app/anim/AnimObj.h"
#include "app/battle/BattleCamera.h"
#include "app/battle/BattlerNode.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/core/Renderer.h"
#include "app/io/DynamicVArray.h"
#include "app/save/OwnerSetting.h"
#include "app/scene/SceneManager.h"
#include "app/snapshot/SerializeManager.h"
#include "app/snapshot/SyncTest.h"
#include "app/stage/BgObjectsNode.h"
#include "app/stage/BgPanelNode.h"
#include "app/stage/BgRootNode.h"
#include "halde/HdMatrix4.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/DemoMatchRecording.h"
#include "tarn_test/HeadlessHarness.h"
#include "tarn_test/RecordedWords.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application {
namespace {

using tarn_platform_test::Rgba;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// The battle display's bars, stocks and clock cover the rows above this
// one; the stage is measured below them.
constexpr int kFirstSceneRow = 100;

// The harness on the OpenGL device: after each frame's update it draws the
// scene manager's table, with the camera's background projection moved by
// a number of pixels first, and reads the frame back.
class StageHarness final : public tarn_test::HeadlessHarness {
public:
    explicit StageHarness(std::unique_ptr<halde::platform::DeviceImpl> device)
        : StageHarness(device.get(), std::move(device))
    {
    }

    Rgba Pixel(int column, int row) const
    {
        const std::size_t at = (static_cast<std::size_t>(row) * kWidth + static_cast<std::size_t>(column)) * 4;
        return {m_Frame[at], m_Frame[at + 1], m_Frame[at + 2], m_Frame[at + 3]};
    }

    // The camera's background view moved so that its content moves down by
    // this many pixels.
    int m_ShiftDown = 0;

    halde::platform::DeviceImpl& GetDeviceImpl() const { return *m_Device; }

private:
    StageHarness(halde::platform::DeviceImpl* observed, std::unique_ptr<halde::platform::DeviceImpl>&& device)
        : HeadlessHarness(TARN_DATA_DIR, kDefaultSeed, std::move(device)), m_Device(observed)
    {
        pcsdata_detail::DynamicVArray::GetInstance();
        Renderer::GetInstance().CallHooks(Renderer::kHookGameThreadStart);
        m_AfterDrawing = [this] {
            if (SceneShaderMatrixPtr view = SceneManager::GetInstance().FindShaderMatrix("battle_projection_bg")) {
                halde::HdMatrix4 moved = view->GetMatrix();
                moved(3, 1) -= 2.0f * static_cast<float>(m_ShiftDown) / kHeight;
                view->SetMatrix(moved);
            }
            if (const DrawOrderTablePtr& table = SceneManager::GetInstance().GetDrawOrderTable()) {
                table->DrawAll(GetHdDevice());
            }
            m_Device->ReadTargetPixels(0, 0, kWidth, kHeight, m_Frame);
        };
    }

    halde::platform::DeviceImpl* m_Device;
    std::vector<std::uint8_t> m_Frame;
};

// The column the measures are taken in: between the fighters.
constexpr int kColumn = 640;

// The first row from the top that shows earth (brown: red over green over
// blue), where the sky and the hills are blue and green.
std::optional<int> FindGroundTop(const StageHarness& harness, int column = kColumn)
{
    for (int row = kFirstSceneRow; row < kHeight; ++row) {
        const Rgba c = harness.Pixel(column, row);
        if (c.r > c.g && c.g > c.b) return row;
    }
    return std::nullopt;
}

// The first row from the top where the sky's gradient (red 40 at its top,
// 170 at its bottom) reaches red 100.
std::optional<int> FindSkyRow(const StageHarness& harness)
{
    for (int row = kFirstSceneRow; row < kHeight; ++row) {
        const Rgba c = harness.Pixel(kColumn, row);
        if (c.b < c.r || c.b < c.g) return std::nullopt; // below the sky
        if (c.r >= 100) return row;
    }
    return std::nullopt;
}

// Waits until the stage's sprite pages (panels and crowd) reached the
// device from the I/O worker pool; false after a minute of the process's
// CPU time.
bool WaitForStageSprites(BgRootNode& stage)
{
    const std::vector<bg_node_detail::BgPanelNode*> panels = stage_test::FindNodes<bg_node_detail::BgPanelNode>(stage);
    const std::vector<bg_node_detail::BgObjectsNode*> crowds =
        stage_test::FindNodes<bg_node_detail::BgObjectsNode>(stage);
    Renderer& renderer = Renderer::GetInstance();
    const auto deadline = tarn_test::ProcessCpuClock::now() + std::chrono::seconds(60);
    const auto loading = [&] {
        for (bg_node_detail::BgPanelNode* panel : panels) {
            if (panel->IsLoading()) return true;
        }
        for (bg_node_detail::BgObjectsNode* crowd : crowds) {
            AnimObjList& objects = crowd->GetObjects();
            for (AnimObj* obj = objects.GetFirst(); obj; obj = objects.GetNext(*obj)) {
                const PCSFileData::ImageDrawer* drawer = obj->GetImageDrawer();
                if (!drawer || drawer->GetTexResource().GetFillState() != pcsdata_detail::PCSTexResource::kFilled) {
                    return true;
                }
            }
        }
        return renderer.GetQueuedCallCount() != 0;
    };
    while (loading()) {
        if (tarn_test::ProcessCpuClock::now() >= deadline) {
            ADD_FAILURE() << "the stage's sprite pages did not reach the device";
            return false;
        }
        renderer.RunQueuedCalls();
        std::this_thread::yield();
    }
    return true;
}

// Boots the bundled game on the harness, starts its battle against a
// second player who never moves and waits until the battle runs, the first
// round's calls are over (their banners and the crowd's jump) and the
// stage's sprite pages (panels and crowd) reached the device. The stage
// root, or null.
BgRootNode* StartBattleWithStageDrawn(StageHarness& harness)
{
    // The fight call's banner plays this long.
    constexpr int kBannerFrames = 60;
    EXPECT_TRUE(harness.BootScriptHostWithin(60));
    EXPECT_TRUE(harness.StartBundledBattleWithin(300, "vs_player"));
    BattlerNode* battler = stage_test::StepUntilBattleRuns(harness, 300);
    EXPECT_TRUE(battler) << "the battle scene runs";
    for (int frame = 0; frame < 300 && !tarn_test::HeadlessHarness::AskGame("Battle.RoundTimeCountDown()"); ++frame) {
        harness.StepFrame();
    }
    harness.StepFrames(kBannerFrames);
    BgRootNode* stage = battler ? stage_test::FindStageRootOfScene(*battler) : nullptr;
    EXPECT_NE(stage, nullptr);
    return stage && WaitForStageSprites(*stage) ? stage : nullptr;
}

TEST(BgDemoStagePixelTest, TheFarLayerMovesAQuarterAsFarAsTheNearOne)
{
    std::unique_ptr<halde::platform::DeviceImpl> device = tarn_platform_test::MakeOffscreenDevice();
    if (!device) GTEST_SKIP() << "no OpenGL context on this machine";
    StageHarness harness(std::move(device));
    ASSERT_TRUE(StartBattleWithStageDrawn(harness));
    if (OwnerSetting::GetInstance().GetBGRenderMethod() == 0) GTEST_SKIP() << "the simple stage has one plane";

    // The camera at rest, then its view 200 pixels lower: the near ground
    // (rate 1) rises 200 pixels, the far sky (rate 1/4) 50.
    harness.StepFrame();
    const std::optional<int> groundAtRest = FindGroundTop(harness);
    const std::optional<int> skyAtRest = FindSkyRow(harness);
    harness.m_ShiftDown = -200;
    harness.StepFrame();
    const std::optional<int> groundMoved = FindGroundTop(harness);
    const std::optional<int> skyMoved = FindSkyRow(harness);
    ASSERT_TRUE(groundAtRest && skyAtRest && groundMoved && skyMoved);
    EXPECT_NEAR(*groundAtRest - *groundMoved, 200, 1);
    EXPECT_NEAR(*skyAtRest - *skyMoved, 50, 1);
    EXPECT_TRUE(harness.IsGameScriptRunning());
}

// The spectator's colours as the stage layer tool draws them.
constexpr Rgba kShirt = {180, 60, 60, 255};
constexpr Rgba kSkin = {230, 190, 150, 255};

bool IsColour(const Rgba& pixel, const Rgba& colour)
{
    const auto near = [](std::uint8_t a, std::uint8_t b) { return std::abs(int{a} - int{b}) <= 4; };
    return near(pixel.r, colour.r) && near(pixel.g, colour.g) && near(pixel.b, colour.b);
}

// The rows and columns a colour covers in the frame; empty when it is
// nowhere.
struct Box {
    int m_Count = 0;
    int m_Left = kWidth, m_Right = -1, m_Top = kHeight, m_Bottom = -1;
};

// Where a colour shows in the frame, or only in its left (side -1) or right
// (side 1) half, from the given row down.
Box FindColour(const StageHarness& harness, const Rgba& colour, int side = 0, int firstRow = 0)
{
    Box box;
    const int first = side > 0 ? kWidth / 2 : 0;
    const int end = side < 0 ? kWidth / 2 : kWidth;
    for (int row = firstRow; row < kHeight; ++row) {
        for (int column = first; column < end; ++column) {
            if (!IsColour(harness.Pixel(column, row), colour)) continue;
            ++box.m_Count;
            box.m_Left = std::min(box.m_Left, column);
            box.m_Right = std::max(box.m_Right, column);
            box.m_Top = std::min(box.m_Top, row);
            box.m_Bottom = std::max(box.m_Bottom, row);
        }
    }
    return box;
}

// Holds both fighters near one stage edge (side -1 left, 1 right) while the
// camera follows them there, until the camera has stood still for a few
// frames or the frames run out. The shirt's box in that half of the screen.
Box WalkTheCameraToTheEdge(StageHarness& harness, int side, int frames)
{
    const std::string place = "Battle.SetFighterPosition(0, " + std::to_string(side * 700) +
                              ") Battle.SetFighterPosition(1, " + std::to_string(side * 600) + ")";
    const BattleCamera& camera = BattleCamera::GetInstance();
    float focus = camera.m_FighterInsetFocus.GetX();
    for (int frame = 0, still = 0; frame < frames && still < 5; ++frame) {
        EXPECT_TRUE(StageHarness::RunInGame(place.c_str()));
        harness.StepFrame();
        still = camera.m_FighterInsetFocus.GetX() == focus ? still + 1 : 0;
        focus = camera.m_FighterInsetFocus.GetX();
    }
    return FindColour(harness, kShirt, side);
}

// The runs of neighbouring columns that show the colour somewhere: one per
// spectator where they stand apart.
int CountColumnRuns(const StageHarness& harness, const Rgba& colour)
{
    int runs = 0;
    bool inRun = false;
    for (int column = 0; column < kWidth; ++column) {
        bool shows = false;
        for (int row = kFirstSceneRow; row < kHeight && !shows; ++row) shows = IsColour(harness.Pixel(column, row), colour);
        if (shows && !inRun) ++runs;
        inRun = shows;
    }
    return runs;
}

// The back row's shirt: the front row's colour in the shade.
constexpr Rgba kShadedShirt = {126, 42, 42, 255};

TEST(BgDemoStagePixelTest, TheCrowdStandsBehindTheFloorInTwoRowsAcrossTheStage)
{
    std::unique_ptr<halde::platform::DeviceImpl> device = tarn_platform_test::MakeOffscreenDevice();
    if (!device) GTEST_SKIP() << "no OpenGL context on this machine";
    StageHarness harness(std::move(device));
    ASSERT_TRUE(StartBattleWithStageDrawn(harness));
    if (OwnerSetting::GetInstance().GetBGRenderMethod() == 0) GTEST_SKIP() << "the simple stage has no crowd";

    // With the camera at rest both rows stand in the frame, each spectator
    // twice the image's size (a shirt 40 pixels wide), and the floor's edge
    // hides their feet.
    harness.StepFrame();
    const std::optional<int> groundTop = FindGroundTop(harness);
    ASSERT_TRUE(groundTop);
    const Box front = FindColour(harness, kShirt);
    ASSERT_GT(front.m_Count, 0) << "no spectator of the front row on screen";
    EXPECT_LT(front.m_Bottom, *groundTop) << "the crowd stands behind the floor, not on it";
    EXPECT_GE(CountColumnRuns(harness, kShirt), 3);
    const Box back = FindColour(harness, kShadedShirt);
    ASSERT_GT(back.m_Count, 0) << "no spectator of the back row on screen";
    EXPECT_GE(CountColumnRuns(harness, kShadedShirt), 2);
    EXPECT_LT(back.m_Bottom, front.m_Bottom) << "the back row stands farther off, higher up";

    for (const int side : {-1, 1}) {
        SCOPED_TRACE(side < 0 ? "left edge" : "right edge");
        const Box shirt = WalkTheCameraToTheEdge(harness, side, 300);
        ASSERT_GT(shirt.m_Count, 0) << "no spectator on screen; camera focus "
                                    << BattleCamera::GetInstance().m_FighterInsetFocus.GetX();
        // A whole body (40 by 56 pixels) with the head on its shoulders.
        EXPECT_GE(shirt.m_Right - shirt.m_Left + 1, 40);
        EXPECT_GE(shirt.m_Bottom - shirt.m_Top + 1, 40);
        const Box skin = FindColour(harness, kSkin, side);
        ASSERT_GT(skin.m_Count, 0) << "a body without a head";
        EXPECT_NEAR(skin.m_Bottom + 1, shirt.m_Top, 2);

        // The knock-out call makes the crowd jump: the body rises.
        ASSERT_TRUE(StageHarness::RunInGame("Battle.NotifyAudienceEvent('ko_call')"));
        int highest = shirt.m_Top;
        for (int frame = 0; frame < 20; ++frame) {
            harness.StepFrame();
            highest = std::min(highest, FindColour(harness, kShirt, side).m_Top);
        }
        EXPECT_LT(highest, shirt.m_Top - 10);
    }
    EXPECT_TRUE(harness.IsGameScriptRunning());
}

// Pixels of a rectangle that are not black.
int CountLit(const StageHarness& harness, int left, int top, int right, int bottom)
{
    int lit = 0;
    for (int row = top; row < bottom; ++row) {
        for (int column = left; column < right; ++column) {
            const Rgba c = harness.Pixel(column, row);
            lit += (c.r > 16 || c.g > 16 || c.b > 16) ? 1 : 0;
        }
    }
    return lit;
}

// Alt+Enter in a match: the main thread applies the display change and
// resets the device, which empties the sprite textures, then calls hook
// code 6; the very next frame drawn shows the stage and both fighters.
TEST(BgDemoStagePixelTest, TheFirstFrameAfterADisplayModeSwitchShowsTheStageAndTheFighters)
{
    std::unique_ptr<halde::platform::DeviceImpl> device = tarn_platform_test::MakeOffscreenDevice();
    if (!device) GTEST_SKIP() << "no OpenGL context on this machine";
    StageHarness harness(std::move(device));
    ASSERT_TRUE(StartBattleWithStageDrawn(harness));
    harness.StepFrame();
    const std::optional<int> groundBefore = FindGroundTop(harness);
    ASSERT_TRUE(groundBefore);
    // The fighters stand around the middle of the frame, over the sky and
    // the hills; the stage fills the rest.
    const int litBefore = CountLit(harness, 0, kFirstSceneRow, kWidth, kHeight);
    ASSERT_GT(litBefore, kWidth * (kHeight - kFirstSceneRow) * 9 / 10);
    const int fighterSkinBefore = FindColour(harness, kSkin).m_Count;

    halde::platform::DeviceImpl& impl = harness.GetDeviceImpl();
    for (const int mode : {1, 0}) {
        SCOPED_TRACE(mode);
        impl.RequestDisplayMode(mode);
        impl.ApplyDisplayChange();
        ASSERT_EQ(impl.CheckAndReset(), halde::kDeviceCheckReset);
        Renderer::GetInstance().CallHooks(Renderer::kHookAfterReset);
        harness.StepFrame();
        const std::optional<int> groundAfter = FindGroundTop(harness);
        ASSERT_TRUE(groundAfter) << "the floor is drawn";
        EXPECT_EQ(*groundAfter, *groundBefore);
        EXPECT_GT(CountLit(harness, 0, kFirstSceneRow, kWidth, kHeight), litBefore * 98 / 100)
            << "no black sprites in the first frame";
        // The figures breathe from frame to frame: nearly as much skin shows.
        EXPECT_GT(FindColour(harness, kSkin).m_Count, fighterSkinBefore * 8 / 10);
    }
}

// The hills' and the clouds' colours as the stage layer tool draws them.
constexpr Rgba kHills = {60, 120, 60, 255};
constexpr Rgba kCloud = {245, 245, 250, 255};

// Whether a pixel shows the sky's gradient (blue over red and green) or
// the ground's earth and furrows (red over green over blue).
bool IsSky(const Rgba& c) { return c.b > c.r && c.b > c.g; }
bool IsEarth(const Rgba& c) { return c.r > c.g && c.g > c.b; }

// The row on which the fighters' feet stand (the battle's y 0) in the
// camera's current fighter view.
int FindFeetRow()
{
    const halde::HdMatrix4 view = BattleCamera::GetInstance().GetFighterProjectionMatrix();
    return static_cast<int>(std::lround((1.0f - view(3, 1)) * static_cast<float>(kHeight) / 2.0f));
}

// Whether a column of the frame shows the sky below the battle display
// and, from the fighters' feet to the bottom, the ground.
bool ShowsSkyOverFloor(const StageHarness& harness, int column, int feetRow)
{
    if (!IsSky(harness.Pixel(column, kFirstSceneRow))) return false;
    const std::optional<int> groundTop = FindGroundTop(harness, column);
    if (!groundTop || std::abs(*groundTop - feetRow) > 2) return false;
    for (int row = *groundTop; row < kHeight; ++row) {
        if (!IsEarth(harness.Pixel(column, row))) return false;
    }
    return true;
}

// An online battle: the sync test's match layer is a room of two while the
// battle scene builds its stage, so the stage is the simple one (its first
// panel alone); the sync test saves every frame, rolls two frames back and
// simulates them again as catch-up passes, and predicts side 1 wrongly on
// the way. A frame drawn after more than a hundred of those rollbacks, with
// the view down on the floor, shows the sky at the top, the clouds and the
// hills behind the fighters and the floor from their feet to the bottom.
TEST(BgDemoStagePixelTest, TheOnlineBattleStandsTheFightersOnTheSimpleStagesFloorUnderItsSky)
{
    constexpr int kRollbackDepth = 2;
    constexpr int kBannerFrames = 60;
    constexpr int kFightFrames = 120;
    std::unique_ptr<halde::platform::DeviceImpl> device = tarn_platform_test::MakeOffscreenDevice();
    if (!device) GTEST_SKIP() << "no OpenGL context on this machine";
    tarn_test::ScopedTarnHome home;
    StageHarness harness(std::move(device));
    std::string error;
    const auto words = tarn_test::recorded_words::Read(TARN_DEMO_WORDS_FILE, error);
    ASSERT_TRUE(words) << error;
    ASSERT_TRUE(tarn_test::BootToTitle(harness));
    SyncTest sync({[&harness] { harness.StepFrame(); }, [&harness] { harness.StepCatchUps(1); }},
                  std::vector<SyncTest::Words>(words->begin(), words->end()), kRollbackDepth);
    ASSERT_TRUE(StageHarness::RunInGame("start_battle()"));

    std::int32_t rollbacks = 0;
    const auto step = [&] {
        const SyncTest::Report report = sync.Run(1);
        rollbacks += report.m_Rollbacks;
        EXPECT_TRUE(report.m_FlgPassed) << report.m_Message;
        return report.m_FlgPassed;
    };
    const BattleProfile& profile = BattleProfile::GetInstance();
    const auto inPlay = [&profile] {
        return SerializeManager::IsSceneRunning("battle_scene") && BattlerNode::GetCurrent() && profile.IsRoundInPlay();
    };
    for (int frame = 0; frame < 900 && !inPlay(); ++frame) ASSERT_TRUE(step());
    ASSERT_TRUE(inPlay()) << "the battle scene runs its round";
    BgRootNode* stage = stage_test::FindStageRootOfScene(*BattlerNode::GetCurrent());
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage_test::DescribeTree(*stage), "BgScrollGroupNode(0)\n  BgScrollNode\n    BgPanelNode\n");
    ASSERT_TRUE(WaitForStageSprites(*stage));
    // The fight call's banner, then two seconds of the recorded fight.
    for (int frame = 0; frame < kBannerFrames + kFightFrames; ++frame) ASSERT_TRUE(step());
    // The view at its lowest, where the stage's planes line up as laid out.
    const BattleCamera& camera = BattleCamera::GetInstance();
    for (int frame = 0; frame < 600 && (frame == 0 || camera.m_BgTranslate(3, 1) != 0.0f); ++frame) {
        ASSERT_TRUE(step());
    }
    ASSERT_EQ(camera.m_BgTranslate(3, 1), 0.0f) << "the view came down to the floor";
    EXPECT_GT(rollbacks, 100);

    const int feetRow = FindFeetRow();
    // Five columns across the frame; the fighters cover two at most.
    int floored = 0;
    std::string columns;
    for (const int column : {40, 320, 640, 960, 1240}) {
        const bool shows = ShowsSkyOverFloor(harness, column, feetRow);
        floored += shows ? 1 : 0;
        const std::optional<int> groundTop = FindGroundTop(harness, column);
        columns += " column " + std::to_string(column) + " ground from " +
                   (groundTop ? std::to_string(*groundTop) : std::string("nowhere"));
    }
    EXPECT_GE(floored, 3) << "the fighters' feet on row " << feetRow << ";" << columns;
    const Box hills = FindColour(harness, kHills, 0, kFirstSceneRow);
    EXPECT_GT(hills.m_Count, kWidth * 20) << "the hills stand behind the fighters";
    EXPECT_LT(hills.m_Bottom, feetRow) << "the floor hides the hills' foot";
    const Box clouds = FindColour(harness, kCloud, 0, kFirstSceneRow);
    EXPECT_GT(clouds.m_Count, 1000) << "the clouds show below the battle display";
    EXPECT_LT(clouds.m_Bottom, hills.m_Top) << "the clouds float above the hills";
    EXPECT_TRUE(harness.IsGameScriptRunning());
}

} // namespace
} // namespace application
