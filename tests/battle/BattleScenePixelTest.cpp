// The bundled battle drawn on the OpenGL device under SDL's offscreen
// driver: both fighters show in the colours of the palette their battler
// node gave them, and a light blow that lands shows the common hit spark,
// drawn by the effect hook through the battle's plain sprite method in the
// fighters' projection, where the collision pass put it; the background
// colour effects recolour the stage on screen and the victory zoom
// magnifies the stage and the fighters alike.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tarn_test/ProcessCpuClock.h"
#include "OffscreenDevice.h"
#include "app/anim/AnimObj.h"
#include "app/battle/BattleBGColorManager.h"
#include "app/battle/BattleCamera.h"
#include "app/battle/BattlerNode.h"
#include "app/battle/CommonEffectGenerator.h"
#include "app/battle/common/NamedEvent.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/core/Renderer.h"
#include "app/io/DynamicVArray.h"
#include "app/scene/SceneManager.h"
#include "halde/HdMatrix4.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/HeadlessHarness.h"
#include "tools/palette/PaletteGenerator.h"

namespace application {
namespace {

using tarn_platform_test::Rgba;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// The battle display's bars, stocks and clock cover the rows above this
// one; the stage is measured below them.
constexpr int kFirstSceneRow = 100;
constexpr int kHitSpark = 1;

// The harness on the OpenGL device: after each frame's update it draws the
// scene manager's table and reads the frame back.
class ShowHarness final : public tarn_test::HeadlessHarness {
public:
    explicit ShowHarness(std::unique_ptr<halde::platform::DeviceImpl> device)
        : ShowHarness(device.get(), std::move(device))
    {
    }

    // The pixel that the fighters' projection puts the world point (x, y) on.
    Rgba Pixel(float x, float y) const { return Pixel(x, y, BattleCamera::GetInstance().GetFighterProjectionMatrix()); }

    // The pixel that the projection puts the world point (x, y) on.
    Rgba Pixel(float x, float y, const halde::HdMatrix4& projection) const
    {
        const halde::HdVector4 clip = halde::HdMatrix4::Transform(halde::HdVector4{x, y, 0.0f, 1.0f}, projection);
        const float w = clip.m_Impl.w != 0.0f ? clip.m_Impl.w : 1.0f;
        const int column = static_cast<int>((clip.m_Impl.x / w + 1.0f) * 0.5f * kWidth);
        const int row = static_cast<int>((1.0f - clip.m_Impl.y / w) * 0.5f * kHeight);
        if (column < 0 || column >= kWidth || row < 0 || row >= kHeight) return {0, 0, 0, 0};
        const std::size_t at = (static_cast<std::size_t>(row) * kWidth + static_cast<std::size_t>(column)) * 4;
        return {m_Frame[at], m_Frame[at + 1], m_Frame[at + 2], m_Frame[at + 3]};
    }

    // The pixel at a column and row of the frame.
    Rgba ScreenPixel(int column, int row) const
    {
        const std::size_t at = (static_cast<std::size_t>(row) * kWidth + static_cast<std::size_t>(column)) * 4;
        return {m_Frame[at], m_Frame[at + 1], m_Frame[at + 2], m_Frame[at + 3]};
    }

private:
    ShowHarness(halde::platform::DeviceImpl* observed, std::unique_ptr<halde::platform::DeviceImpl>&& device)
        : HeadlessHarness(TARN_DATA_DIR, kDefaultSeed, std::move(device)), m_Device(observed)
    {
        // The game thread's start makes the vertex ring that sprites are
        // drawn through.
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

// The spark's white core and golden flash, with room for compression.
bool IsSparkColour(Rgba c) { return c.r > 200 && c.g > 150 && c.r >= c.b; }

// Where the fighters are put: facing each other, 100 apart.
float BodyX(int side) { return side == 0 ? -50.0f : 50.0f; }

// The banks' sprite pages reach the device from the I/O worker pool,
// through device tasks: runs those tasks until the node has its pages; false
// (with a failure) when they do not come.
bool WaitForSpritePages(BattlerNode& node)
{
    Renderer& renderer = Renderer::GetInstance();
    const auto deadline = tarn_test::ProcessCpuClock::now() + std::chrono::seconds(60);
    while (node.IsLoading() || renderer.GetQueuedCallCount() != 0) {
        if (tarn_test::ProcessCpuClock::now() > deadline) {
            ADD_FAILURE() << "the sprite pages did not reach the device";
            return false;
        }
        renderer.RunQueuedCalls();
        std::this_thread::yield();
    }
    return true;
}

// Boots the bundled game into its battle against a second player who never
// moves, waits for the sprite pages of the fighters and the effects and
// until the fight call's banner of the battle display is gone (the round
// is set up then), and puts the fighters face to face; null (with a
// failure) when the battle does not run.
BattlerNode* StartBattle(ShowHarness& harness)
{
    // The round call's and the fight call's banners play this long.
    constexpr int kBannerFrames = 60;
    EXPECT_TRUE(harness.BootScriptHostWithin(60));
    EXPECT_TRUE(harness.StartBundledBattleWithin(300, "vs_player"));
    BattlerNode* node = nullptr;
    for (int frame = 0; frame < 600 && !(node && node->GetShadowDraw() &&
                                         tarn_test::HeadlessHarness::AskGame("Battle.RoundTimeCountDown()"));
         ++frame) {
        harness.StepFrame();
        node = BattlerNode::GetCurrent();
    }
    harness.StepFrames(kBannerFrames);
    if (!node || !node->GetShadowDraw()) {
        ADD_FAILURE() << "the battle scene runs";
        return nullptr;
    }

    if (!WaitForSpritePages(*node)) return nullptr;

    for (int side = 0; side < BattlerNode::kSideCount; ++side) {
        AnimObj& body = *node->GetPlayer(side).anim_list->GetFirst();
        body.m_Position = halde::HdVector3{BodyX(side), 0.0f, 0.0f};
        body.m_Flip = halde::HdVector3{side == 0 ? 1.0f : -1.0f, 1.0f, 1.0f};
        PlayerPort::GetInstance().SetPositionOnNewFrame(side, body.m_Position);
    }
    harness.StepFrame();
    return node;
}

// How many pixels of the box around a fighter's body (the world's x within
// 40 of its origin, y from 10 to 200, every other unit) show, within a step
// of rounding, a colour of the palette's first row.
int CountPaletteColours(const ShowHarness& harness, float x, const PngImage& palette,
                        const halde::HdMatrix4& projection = BattleCamera::GetInstance().GetFighterProjectionMatrix())
{
    const auto near = [](int a, int b) { return a - b <= 2 && b - a <= 2; };
    int count = 0;
    for (float dy = 10.0f; dy <= 200.0f; dy += 2.0f) {
        for (float dx = -40.0f; dx <= 40.0f; dx += 2.0f) {
            const Rgba c = harness.Pixel(x + dx, dy, projection);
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
}

TEST(BattleScenePixelTest, BothFightersShowInTheColoursOfTheirPalettes)
{
    std::unique_ptr<halde::platform::DeviceImpl> device = tarn_platform_test::MakeOffscreenDevice();
    if (!device) GTEST_SKIP() << "no OpenGL context on this machine";
    ShowHarness harness(std::move(device));
    BattlerNode* node = StartBattle(harness);
    ASSERT_NE(node, nullptr);

    for (int side = 0; side < BattlerNode::kSideCount; ++side) {
        SCOPED_TRACE(side);
        const PlayerController& controller = PlayerPort::GetInstance().GetPlayer(side);
        const int character = controller.GetCharacterId();
        const int colour = controller.GetColorVariation();
        AnimObj& body = *node->GetPlayer(side).anim_list->GetFirst();
        // The body has the palette of its character and colour (made from the
        // palette store's file) for the palette stage.
        ASSERT_TRUE(body.GetPaletteTexture());
        // Its figure shows the palette's colours: many pixels of it, where a
        // missing palette would leave it black or transparent.
        const int shown = CountPaletteColours(harness, BodyX(side), PaletteGenerator::MakePalette(character, colour));
        EXPECT_GT(shown, 300) << "character " << character << ", colour " << colour;
    }
}

TEST(BattleScenePixelTest, ALightBlowThatLandsShowsTheHitSparkWhereItLanded)
{
    std::unique_ptr<halde::platform::DeviceImpl> device = tarn_platform_test::MakeOffscreenDevice();
    if (!device) GTEST_SKIP() << "no OpenGL context on this machine";
    ShowHarness harness(std::move(device));
    BattlerNode* node = StartBattle(harness);
    ASSERT_NE(node, nullptr);
    node->GetPlayer(0).anim_list->GetFirst()->PostEvent(NamedEvent::GetInstance().GetEventId(u"攻撃Ｄ"));

    const AnimObjList& effects = node->GetCommonEffectGenerator()->GetEffects();
    AnimObj* spark = nullptr;
    for (int frame = 0; frame < 20 && !spark; ++frame) {
        harness.StepFrame();
        for (AnimObj* effect = effects.GetFirst(); effect; effect = effects.GetNext(*effect)) {
            if (effect->m_CurrentAction == kHitSpark) spark = effect;
        }
    }
    ASSERT_NE(spark, nullptr) << "the blow landed";
    const float x = spark->m_Position.GetX();
    const float y = spark->m_Position.GetY();
    // Its first frame is drawn in the frame that made it; the full star the
    // frames after.
    harness.StepFrames(4);
    ASSERT_EQ(effects.GetFirst(), spark);
    const Rgba core = harness.Pixel(x, y);
    const Rgba ray = harness.Pixel(x + 20.0f, y);
    EXPECT_TRUE(IsSparkColour(core)) << "the spark's core";
    EXPECT_TRUE(IsSparkColour(ray)) << "a ray of the star";
    harness.StepFrames(20);
    EXPECT_TRUE(effects.IsEmpty()) << "the spark burnt out";
    EXPECT_NE(harness.Pixel(x, y), core) << "and is gone from the frame";
    EXPECT_NE(harness.Pixel(x + 20.0f, y), ray);
}

// The bundled game's match after a few hundred frames of the fight, with
// the computer on side 1: both fighters are drawn where they stand, player 1
// on the left facing right and the computer on the right facing left.
TEST(BattleScenePixelTest, TheRunningMatchShowsBothFightersFacingEachOther)
{
    std::unique_ptr<halde::platform::DeviceImpl> device = tarn_platform_test::MakeOffscreenDevice();
    if (!device) GTEST_SKIP() << "no OpenGL context on this machine";
    ShowHarness harness(std::move(device));
    ASSERT_TRUE(harness.BootScriptHostWithin(60));
    ASSERT_TRUE(harness.StartBundledBattleWithin(300));
    BattlerNode* node = nullptr;
    for (int frame = 0; frame < 300 && !(node && node->GetShadowDraw()); ++frame) {
        harness.StepFrame();
        node = BattlerNode::GetCurrent();
    }
    ASSERT_TRUE(node && node->GetShadowDraw()) << "the match's battle scene runs";
    ASSERT_TRUE(WaitForSpritePages(*node));

    PlayerPort& port = PlayerPort::GetInstance();
    for (int frame = 0; frame < 600 && port.IsOperationLocked(); ++frame) harness.StepFrame();
    ASSERT_FALSE(port.IsOperationLocked()) << "the fight began";
    harness.StepFrames(240);

    AnimObj& left = *node->GetPlayer(0).anim_list->GetFirst();
    AnimObj& right = *node->GetPlayer(1).anim_list->GetFirst();
    EXPECT_LT(left.m_Position.GetX(), right.m_Position.GetX());
    EXPECT_GT(left.m_Flip.GetX(), 0.0f) << "player 1 faces right";
    EXPECT_LT(right.m_Flip.GetX(), 0.0f) << "the computer faces left";
    for (int side = 0; side < BattlerNode::kSideCount; ++side) {
        SCOPED_TRACE(side);
        const PlayerController& controller = port.GetPlayer(side);
        const AnimObj& body = side == 0 ? left : right;
        const PngImage palette =
            PaletteGenerator::MakePalette(controller.GetCharacterId(), controller.GetColorVariation());
        EXPECT_GT(CountPaletteColours(harness, body.m_Position.GetX(), palette), 300);
    }
}

// Points of the stage's sky, above the fighters, below the clouds and away
// from the foreground post, that the background colour effects recolour.
constexpr int kSkyColumns[] = {100, 300, 980, 1180};
constexpr int kSkyRows[] = {160, 280};

bool Near(int a, int b, int tolerance) { return a - b <= tolerance && b - a <= tolerance; }

// The stage's panels reach the device from the pool too: runs device
// tasks and frames until the sky shows its blue; false when it does not.
bool WaitForTheSky(ShowHarness& harness)
{
    Renderer& renderer = Renderer::GetInstance();
    const auto deadline = tarn_test::ProcessCpuClock::now() + std::chrono::seconds(60);
    for (;;) {
        const Rgba sky = harness.ScreenPixel(kSkyColumns[0], kSkyRows[0]);
        if (sky.b > sky.r + 20) return true;
        if (tarn_test::ProcessCpuClock::now() > deadline) return false;
        renderer.RunQueuedCalls();
        harness.StepFrame();
    }
}

// Every sky point passes the test; the first that does not is reported.
::testing::AssertionResult SkyIs(const ShowHarness& harness, const std::function<bool(Rgba)>& test)
{
    for (const int row : kSkyRows) {
        for (const int column : kSkyColumns) {
            const Rgba c = harness.ScreenPixel(column, row);
            if (!test(c)) {
                return ::testing::AssertionFailure() << "at column " << column << ", row " << row << ": " << c;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

bool IsGrey(Rgba c) { return Near(c.r, c.g, 3) && Near(c.g, c.b, 3) && c.r > 20; }
bool IsBlueSky(Rgba c) { return c.b > c.r + 20; }

// The background colour effects as the action options and the Battle
// library start them, on the bundled stage: each colours the background
// layer on screen while the fighters keep their own colours, and a reset
// gives the stage back its colours.
TEST(BattleScenePixelTest, TheBackgroundColourEffectsShowOnTheStage)
{
    std::unique_ptr<halde::platform::DeviceImpl> device = tarn_platform_test::MakeOffscreenDevice();
    if (!device) GTEST_SKIP() << "no OpenGL context on this machine";
    ShowHarness harness(std::move(device));
    BattlerNode* node = StartBattle(harness);
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(WaitForTheSky(harness)) << "the stage's sky did not show";
    BattleBGColorManager& colours = BattleBGColorManager::GetInstance();
    ASSERT_TRUE(colours.m_FlgBound);

    struct Case {
        const char* m_Name;
        std::function<void()> m_Start;
        int m_Frames;
        std::function<bool(Rgba)> m_Shows;
    };
    const Case cases[] = {
        {"grey (option 16)", [&] { colours.StartOpt16(60); }, 12, IsGrey},
        {"red from red and green (option 65)", [&] { colours.StartOpt65(60); }, 12,
         [](Rgba c) { return c.r > 40 && c.g <= 3 && c.b <= 3; }},
        {"full red (option 66)", [&] { colours.StartOpt66(60); }, 3,
         [](Rgba c) { return c.r >= 250 && c.g <= 3 && c.b <= 3; }},
        {"black-out (option 15)", [&] { colours.StartBlackOut(60); }, 20,
         [](Rgba c) { return c.r <= 3 && c.g <= 3 && c.b <= 3; }},
        // The knock-out pulse starts on its quarter-green-and-blue grey.
        {"last member's knock-out", [&] { colours.StartLastMemberKOFlash(); }, 3,
         [](Rgba c) { return c.r > c.g + 10 && Near(c.g, c.b, 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        colours.ResetEffect();
        harness.StepFrames(2);
        ASSERT_TRUE(SkyIs(harness, IsBlueSky)) << "the stage's own colours";
        c.m_Start();
        harness.StepFrames(c.m_Frames);
        EXPECT_TRUE(SkyIs(harness, c.m_Shows));
        for (int side = 0; side < BattlerNode::kSideCount; ++side) {
            const PlayerController& controller = PlayerPort::GetInstance().GetPlayer(side);
            const PngImage palette =
                PaletteGenerator::MakePalette(controller.GetCharacterId(), controller.GetColorVariation());
            const AnimObj& body = *node->GetPlayer(side).anim_list->GetFirst();
            EXPECT_GT(CountPaletteColours(harness, body.m_Position.GetX(), palette), 300)
                << "side " << side << " keeps its colours";
        }
    }
    // The pulse turns to plain grey 16 frames on.
    harness.StepFrames(16);
    EXPECT_TRUE(SkyIs(harness, IsGrey)) << "the pulse's plain grey";
    colours.ResetEffect();
    harness.StepFrames(2);
    EXPECT_TRUE(SkyIs(harness, IsBlueSky)) << "a reset gives the stage its colours back";
}

// The rows (from the top) where, in a column, the sky's gradient reaches
// red 100 and where the brown earth begins.
std::optional<int> FindSkyRow(const ShowHarness& harness, int column)
{
    for (int row = kFirstSceneRow; row < kHeight; ++row) {
        const Rgba c = harness.ScreenPixel(column, row);
        if (c.b < c.r || c.b < c.g) return std::nullopt;
        if (c.r >= 100) return row;
    }
    return std::nullopt;
}

std::optional<int> FindGroundTop(const ShowHarness& harness, int column)
{
    for (int row = kFirstSceneRow; row < kHeight; ++row) {
        const Rgba c = harness.ScreenPixel(column, row);
        if (c.r > c.g && c.g > c.b) return row;
    }
    return std::nullopt;
}

// The victory zoom (as the Battle library's VictoryCameraZoom asks for it,
// scale 0.875 on player 1): the stage grows by 1 / 0.875 on screen, and the
// fighters are drawn where the zoomed view puts them.
TEST(BattleScenePixelTest, TheVictoryZoomMagnifiesTheStageAndTheFighters)
{
    std::unique_ptr<halde::platform::DeviceImpl> device = tarn_platform_test::MakeOffscreenDevice();
    if (!device) GTEST_SKIP() << "no OpenGL context on this machine";
    ShowHarness harness(std::move(device));
    BattlerNode* node = StartBattle(harness);
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(WaitForTheSky(harness)) << "the stage's sky did not show";

    constexpr int kColumn = 200;
    const std::optional<int> skyAtRest = FindSkyRow(harness, kColumn);
    const std::optional<int> groundAtRest = FindGroundTop(harness, kColumn);
    ASSERT_TRUE(skyAtRest && groundAtRest) << "the stage shows sky over earth";

    BattleCamera& camera = BattleCamera::GetInstance();
    camera.RequestZoom(1, 2048, 16, 4, 0.875f);
    harness.StepFrames(40);
    ASSERT_EQ(camera.m_ZoomScale, 0.875f);
    const std::optional<int> skyZoomed = FindSkyRow(harness, kColumn);
    const std::optional<int> groundZoomed = FindGroundTop(harness, kColumn);
    ASSERT_TRUE(skyZoomed && groundZoomed);
    const float rest = static_cast<float>(*groundAtRest - *skyAtRest);
    const float zoomed = static_cast<float>(*groundZoomed - *skyZoomed);
    EXPECT_NEAR(zoomed / rest, 1.0f / 0.875f, 0.04f) << "from " << rest << " pixels to " << zoomed;

    const halde::HdMatrix4 drawn = camera.GetFighterDrawProjection()->GetMatrix();
    EXPECT_FALSE(drawn == camera.GetFighterProjectionMatrix()) << "the fighters are drawn zoomed";
    for (int side = 0; side < BattlerNode::kSideCount; ++side) {
        SCOPED_TRACE(side);
        const PlayerController& controller = PlayerPort::GetInstance().GetPlayer(side);
        const PngImage palette =
            PaletteGenerator::MakePalette(controller.GetCharacterId(), controller.GetColorVariation());
        const AnimObj& body = *node->GetPlayer(side).anim_list->GetFirst();
        EXPECT_GT(CountPaletteColours(harness, body.m_Position.GetX(), palette, drawn), 300);
    }
    camera.ResetZoom();
}

} // namespace
} // namespace application
