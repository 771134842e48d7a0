// The two bundled demo fighters drawn on the OpenGL device under SDL's
// offscreen driver, through the bundled "fighter_in_battle" draw method with
// each fighter's stock palette from the palette store, and a test node that
// steps and draws one list per side: each figure at its place and facing in
// its palette's colours, and the hit spark an attack makes in front of the
// blow.
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tarn_test/ProcessCpuClock.h"
#include "OffscreenDevice.h"
#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjBank.h"
#include "app/battle/common/NamedEvent.h"
#include "app/battle/common/PlayerClut.h"
#include "app/core/Renderer.h"
#include "app/io/DynamicVArray.h"
#include "app/io/PCSImageDrawer.h"
#include "app/io/PCSTexResource.h"
#include "app/scene/SceneManager.h"
#include "halde/HdMatrix4.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/FighterPairNode.h"
#include "tarn_test/HeadlessHarness.h"
#include "tools/palette/PaletteGenerator.h"

namespace anim_test {
namespace {

using application::AnimObj;
using tarn_platform_test::Rgba;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// World to frame: one unit a pixel, x = 0 in the middle column, the ground
// (y = 0) on row 680, y up: the world point (x, y) is pixel (640 + x,
// 680 - y). Every point looked at lies below the test pattern's bars.
constexpr int kGroundRow = 680;

halde::HdMatrix4 MakeProjection()
{
    halde::HdMatrix4 projection = halde::HdMatrix4::Scaling(2.0f / kWidth, 2.0f / kHeight, 1.0f);
    projection(3, 1) = 1.0f - 2.0f * kGroundRow / kHeight;
    return projection;
}

// The harness on the OpenGL device whose frames show the booted scenes and
// the fighter node. Once the script host runs, the scene manager fills the
// host's draw-order table, which the program's frame loop draws after the
// update: the harness queues the node's draws there too, draws that table
// over the cleared frame and reads the frame back.
class ShowHarness final : public tarn_test::HeadlessHarness {
public:
    explicit ShowHarness(std::unique_ptr<halde::platform::DeviceImpl> device)
        : ShowHarness(device.get(), std::move(device))
    {
    }

    // The pixel of the world point (x, y) in the last drawn frame.
    Rgba Pixel(float x, float y) const
    {
        const int column = static_cast<int>(kWidth / 2 + x);
        const int row = static_cast<int>(kGroundRow - y);
        const std::size_t at = (static_cast<std::size_t>(row) * kWidth + static_cast<std::size_t>(column)) * 4;
        return {m_Frame[at], m_Frame[at + 1], m_Frame[at + 2], m_Frame[at + 3]};
    }

    std::unique_ptr<tarn_test::FighterPairNode> m_Node;

protected:
    void OnPhase(const char* mark) override
    {
        HeadlessHarness::OnPhase(mark);
        const application::DrawOrderTablePtr& table = SceneTable();
        if (m_Node && table && std::string_view(mark) == "[draw]") m_Node->SubmitDraws(*table);
    }

private:
    ShowHarness(halde::platform::DeviceImpl* observed, std::unique_ptr<halde::platform::DeviceImpl>&& device)
        : HeadlessHarness(TARN_BUNDLED_DATA, kDefaultSeed, std::move(device)), m_Device(observed)
    {
        // The game thread's start makes the vertex ring that sprites are
        // drawn through.
        application::pcsdata_detail::DynamicVArray::GetInstance();
        application::Renderer::GetInstance().CallHooks(application::Renderer::kHookGameThreadStart);
        m_AfterDrawing = [this] {
            if (const application::DrawOrderTablePtr& table = SceneTable()) table->DrawAll(GetHdDevice());
            m_Device->ReadTargetPixels(0, 0, kWidth, kHeight, m_Frame);
        };
    }

    static const application::DrawOrderTablePtr& SceneTable()
    {
        return application::SceneManager::GetInstance().GetDrawOrderTable();
    }

    halde::platform::DeviceImpl* m_Device;
    std::vector<std::uint8_t> m_Frame;
};

bool IsBlack(Rgba c) { return c.r < 16 && c.g < 16 && c.b < 16; }

// The palette groups of the fighters' materials (16 entries each; see
// tools/fighter_sprites/DemoFighters.cpp).
enum Group : int {
    kSkin = 1,
    kKickerTop = 3,
    kKickerTrousers = 4,
    kKickerSparkRim = 4,
    kBrawlerSparkRim = 8,
    kBrawlerSparkFlash = 9,
    kKickerSparkFlash = 11,
    kWrapsAndSparkCore = 12,
    kBrawlerGi = 15,
};

// Whether the pixel shows, within a step of rounding, an entry of one of
// the groups in the fighter's stock palette colour 0.
bool ShowsGroup(Rgba c, int fighter, std::initializer_list<int> groups)
{
    const application::PngImage palette = application::PaletteGenerator::MakePalette(fighter, 0);
    const auto near = [](int a, int b) { return a - b <= 2 && b - a <= 2; };
    for (const int group : groups) {
        for (int entry = group * 16; entry < group * 16 + 16; ++entry) {
            const std::uint8_t* rgba = palette.m_Pixels.data() + static_cast<std::size_t>(entry) * 4;
            if (entry != 0 && near(c.r, rgba[0]) && near(c.g, rgba[1]) && near(c.b, rgba[2])) return true;
        }
    }
    return false;
}
bool IsBrawlers(Rgba c, std::initializer_list<int> groups) { return ShowsGroup(c, 0, groups); }
bool IsKickers(Rgba c, std::initializer_list<int> groups) { return ShowsGroup(c, 1, groups); }

// Where the fighters stand: x on the ground and facing (1 right, -1 left).
struct Placement {
    const char* m_Name;
    float m_BrawlerX;
    float m_BrawlerFacing;
    float m_KickerX;
    float m_KickerFacing;
};

void PrintTo(const Placement& placement, std::ostream* out) { *out << placement.m_Name; }

class DemoFighterPixelTest : public ::testing::TestWithParam<Placement> {
protected:
    void SetUp() override
    {
        std::unique_ptr<halde::platform::DeviceImpl> device = tarn_platform_test::MakeOffscreenDevice();
        if (!device) GTEST_SKIP() << "no OpenGL context on this machine";
        m_Harness = std::make_unique<ShowHarness>(std::move(device));
        ASSERT_TRUE(m_Harness->BootScriptHostWithin(60)) << "the bundled data does not boot";
        // The game starts behind its opaque fade pane: clear it at once, so
        // that the fighters show over the frame as it is before the title.
        ASSERT_TRUE(ShowHarness::RunInGame("TARN.FadeIn(0)"));
        ASSERT_TRUE(m_Harness->PrepareGameResourcesWithin(10));
        const auto brawlerBank = m_Harness->LoadBank("fighter/00");
        const auto kickerBank = m_Harness->LoadBank("fighter/01");
        ASSERT_TRUE(brawlerBank && kickerBank);
        m_Harness->m_Node = std::make_unique<tarn_test::FighterPairNode>("fighter_in_battle", MakeProjection());
        const Placement& place = GetParam();
        m_Brawler = m_Harness->m_Node->Add(0, *brawlerBank, "body", place.m_BrawlerX, place.m_BrawlerFacing);
        m_Kicker = m_Harness->m_Node->Add(1, *kickerBank, "body", place.m_KickerX, place.m_KickerFacing);
        ASSERT_TRUE(m_Brawler && m_Kicker);
        ASSERT_TRUE(GivePalettes()) << "the palette store did not load the stock palettes";
        ASSERT_TRUE(WaitForSpritePages()) << "the sprite pages did not reach the device";
    }
    void TearDown() override
    {
        if (m_Harness) m_Harness->m_Node.reset();
    }

    // The boot starts the palette store: once it is ready each fighter
    // takes its stock palette in colour 0 (the effects it makes inherit it).
    bool GivePalettes() const
    {
        application::PlayerClut& store = application::PlayerClut::GetInstance();
        for (int frame = 0; frame < 60 && !store.IsReady(); ++frame) m_Harness->StepFrame();
        halde::platform::TexturePtr brawler = store.GetPaletteTexture(0, 0);
        halde::platform::TexturePtr kicker = store.GetPaletteTexture(1, 0);
        if (!brawler || !kicker) return false;
        m_Brawler->SetPaletteTexture(std::move(brawler));
        m_Kicker->SetPaletteTexture(std::move(kicker));
        return true;
    }

    // The sprite pages reach the device from the I/O worker pool,
    // through device tasks: serves those until both fighters' pages are in.
    bool WaitForSpritePages() const
    {
        const auto filled = [this] {
            for (const AnimObj* obj : {m_Brawler, m_Kicker}) {
                if (obj->GetImageDrawer()->GetTexResource().GetFillState() !=
                    application::pcsdata_detail::PCSTexResource::kFilled)
                    return false;
            }
            return true;
        };
        application::Renderer& renderer = application::Renderer::GetInstance();
        const auto deadline = tarn_test::ProcessCpuClock::now() + std::chrono::seconds(60);
        while (!filled() || renderer.GetQueuedCallCount() != 0) {
            if (tarn_test::ProcessCpuClock::now() > deadline) return false;
            renderer.RunQueuedCalls();
            std::this_thread::yield();
        }
        return true;
    }

    // The pixel at (dx, y) from a fighter's origin, dx counted to its front.
    Rgba Ahead(const AnimObj& fighter, float dx, float y) const
    {
        return m_Harness->Pixel(fighter.m_Position.GetX() + fighter.m_Flip.GetX() * dx, y);
    }

    std::unique_ptr<ShowHarness> m_Harness;
    AnimObj* m_Brawler = nullptr;
    AnimObj* m_Kicker = nullptr;
};

TEST_P(DemoFighterPixelTest, BothFightersStandAtTheirPlacesFacingTheirWays)
{
    m_Harness->StepFrame();
    // The brawler's gi, and his hand wraps held up in front of him.
    EXPECT_TRUE(IsBrawlers(Ahead(*m_Brawler, 0, 130), {kBrawlerGi})) << Ahead(*m_Brawler, 0, 130);
    EXPECT_TRUE(IsBrawlers(Ahead(*m_Brawler, 25, 160), {kWrapsAndSparkCore})) << Ahead(*m_Brawler, 25, 160);
    EXPECT_TRUE(IsBlack(Ahead(*m_Brawler, -35, 160))) << Ahead(*m_Brawler, -35, 160);
    // The kicker's suit, her guard in front.
    EXPECT_TRUE(IsKickers(Ahead(*m_Kicker, 10, 130), {kKickerTop, kKickerTrousers})) << Ahead(*m_Kicker, 10, 130);
    EXPECT_TRUE(IsKickers(Ahead(*m_Kicker, 10, 150), {kKickerTop, kKickerTrousers})) << Ahead(*m_Kicker, 10, 150);
    EXPECT_TRUE(IsBlack(Ahead(*m_Kicker, -25, 150))) << Ahead(*m_Kicker, -25, 150);
    // Nothing between them, and no spark yet.
    const float middle = (m_Brawler->m_Position.GetX() + m_Kicker->m_Position.GetX()) / 2.0f;
    EXPECT_TRUE(IsBlack(m_Harness->Pixel(middle, 100))) << m_Harness->Pixel(middle, 100);
    EXPECT_TRUE(IsBlack(Ahead(*m_Brawler, 112, 150))) << Ahead(*m_Brawler, 112, 150);
}

TEST_P(DemoFighterPixelTest, AnAttackShowsTheSparkInFrontOfTheBlowUntilItBurnsOut)
{
    const int attack = application::NamedEvent::GetInstance().GetEventId(u"攻撃Ｃ");
    m_Brawler->PostEvent(attack);
    m_Kicker->PostEvent(attack);
    // The wind-up: six frames for the brawler, five for the kicker.
    m_Harness->StepFrames(5);
    EXPECT_TRUE(IsBlack(Ahead(*m_Brawler, 112, 150))) << Ahead(*m_Brawler, 112, 150);
    EXPECT_TRUE(IsBlack(Ahead(*m_Kicker, 124, 120))) << Ahead(*m_Kicker, 124, 120);

    // Both blows land; each spark is the effect its fighter made at the
    // point of the blow, (112, 150) and (124, 120) ahead of it.
    m_Harness->StepFrames(3);
    EXPECT_EQ(m_Harness->m_Node->GetList(0).Count(), 2) << "the brawler and his spark";
    EXPECT_EQ(m_Harness->m_Node->GetList(1).Count(), 2) << "the kicker and her spark";
    EXPECT_TRUE(IsBrawlers(Ahead(*m_Brawler, 35, 150), {kSkin})) << "the punching arm " << Ahead(*m_Brawler, 35, 150);
    EXPECT_TRUE(IsBlack(Ahead(*m_Brawler, -35, 150))) << Ahead(*m_Brawler, -35, 150);
    EXPECT_TRUE(IsBrawlers(Ahead(*m_Brawler, 112, 150), {kWrapsAndSparkCore})) << Ahead(*m_Brawler, 112, 150);
    EXPECT_TRUE(IsBrawlers(Ahead(*m_Brawler, 112, 165), {kBrawlerSparkFlash, kBrawlerSparkRim}))
        << Ahead(*m_Brawler, 112, 165);
    EXPECT_TRUE(IsBlack(Ahead(*m_Brawler, -112, 150))) << Ahead(*m_Brawler, -112, 150);
    EXPECT_TRUE(IsKickers(Ahead(*m_Kicker, 70, 120), {kKickerTrousers})) << "the kicking leg " << Ahead(*m_Kicker, 70, 120);
    EXPECT_TRUE(IsBlack(Ahead(*m_Kicker, -70, 120))) << Ahead(*m_Kicker, -70, 120);
    EXPECT_TRUE(IsKickers(Ahead(*m_Kicker, 124, 120), {kWrapsAndSparkCore})) << Ahead(*m_Kicker, 124, 120);
    EXPECT_TRUE(IsKickers(Ahead(*m_Kicker, 124, 135), {kKickerSparkFlash, kKickerSparkRim}))
        << Ahead(*m_Kicker, 124, 135);
    EXPECT_TRUE(IsBlack(Ahead(*m_Kicker, -124, 120))) << Ahead(*m_Kicker, -124, 120);

    // A spark's three images last nine frames; then it is gone.
    m_Harness->StepFrames(12);
    EXPECT_EQ(m_Harness->m_Node->GetList(0).Count(), 1);
    EXPECT_EQ(m_Harness->m_Node->GetList(1).Count(), 1);
    EXPECT_TRUE(IsBlack(Ahead(*m_Brawler, 112, 150))) << Ahead(*m_Brawler, 112, 150);
    EXPECT_TRUE(IsBlack(Ahead(*m_Kicker, 124, 120))) << Ahead(*m_Kicker, 124, 120);
}

INSTANTIATE_TEST_SUITE_P(
    Placements, DemoFighterPixelTest,
    ::testing::Values(Placement{"FacingEachOther", -440.0f, 1.0f, 440.0f, -1.0f},
                      Placement{"SwappedBackToBack", 300.0f, 1.0f, -300.0f, -1.0f},
                      Placement{"BothFacingLeft", 200.0f, -1.0f, -420.0f, -1.0f}),
    [](const ::testing::TestParamInfo<Placement>& info) { return info.param.m_Name; });

} // namespace
} // namespace anim_test
