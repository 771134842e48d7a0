// The bundled game on the headless harness with the recording device: its
// resident pane scene draws the fades of the game script and of the main
// library's functions.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/scene/SceneManager.h"
#include "app/ui/FadePaneNode.h"
#include "app/ui/FadePaneNodeDraw.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/FakeDevice.h"
#include "tarn_test/HeadlessHarness.h"

namespace application {
namespace {

using Vector = std::array<float, 4>;

// What the pane drew in one frame: its two vertex registers.
struct PaneDraw {
    Vector m_Pane{};
    Vector m_Colour{};
};

// The harness drawing the game's table in every frame and keeping only the
// draws of the bundled pane (known by its quad's vertex buffer).
class PaneHarness final : public tarn_test::HeadlessHarness {
public:
    PaneHarness() : PaneHarness(std::make_unique<tarn_test::FakeDevice>()) {}

    // The pane node of the resident scene; null while the game has not
    // started it.
    static FadePaneNode* FindPane()
    {
        SceneRoot* scene = SceneManager::GetInstance().GetAfterRenderSet().FindScene("fade_scene");
        FadePaneNode* pane = nullptr;
        if (scene) {
            scene->ForEachNode([&pane](SceneNode& node) {
                if (auto* found = dynamic_cast<FadePaneNode*>(&node)) pane = found;
            });
        }
        return pane;
    }

    // Steps one frame; what the pane drew in it (all zero when it drew
    // nothing, which the draw count tells).
    PaneDraw StepAndRead()
    {
        StepFrame();
        return m_Last;
    }
    int GetPaneDrawCount() const noexcept { return m_PaneDrawCount; }
    const PaneDraw& GetLastDrawn() const noexcept { return m_Last; }
    static bool Ask(const std::string& expression) { return AskGame(expression); }
    static void Run(const std::string& chunk) { EXPECT_TRUE(RunInGame(chunk.c_str())) << chunk; }

private:
    explicit PaneHarness(std::unique_ptr<tarn_test::FakeDevice> device) : PaneHarness(device.get(), std::move(device))
    {
    }
    PaneHarness(tarn_test::FakeDevice* recorder, std::unique_ptr<tarn_test::FakeDevice>&& device)
        : HeadlessHarness(TARN_DATA_DIR, kDefaultSeed, std::move(device)), m_Recorder(recorder)
    {
        m_AfterDrawing = [this] {
            // The game's scenes fill the script host's table, which the
            // program's Renderer draws.
            if (const DrawOrderTablePtr& table = SceneManager::GetInstance().GetDrawOrderTable()) {
                table->DrawAll(GetHdDevice());
            }
            const std::vector<tarn_test::FakeDraw> draws = m_Recorder->TakeDraws();
            m_Last = PaneDraw{};
            const FadePaneNode* pane = FindPane();
            if (!pane || !pane->GetDraw()) return;
            for (const tarn_test::FakeDraw& draw : draws) {
                if (draw.m_VertexBuffer.Get() != pane->GetDraw()->GetVertexBuffer()) continue;
                m_Last = {draw.m_VertexConstants[0], draw.m_VertexConstants[1]};
                ++m_PaneDrawCount;
            }
        };
    }

    tarn_test::FakeDevice* m_Recorder;
    PaneDraw m_Last;
    int m_PaneDrawCount = 0;
};

constexpr Vector kBlack{0, 0, 0, 0};
constexpr Vector kWhite{1, 1, 1, 0};

// Boots the game and steps until its title shows, the frame in which the
// game script starts its fade in; false when it does not within the frames.
bool StepUntilTitle(PaneHarness& harness, int frames)
{
    if (!harness.BootScriptHostWithin(60)) return false;
    for (int i = 0; i < frames; ++i) {
        if (PaneHarness::Ask("TARN.IsSceneMode('title')")) return true;
        harness.StepFrame();
    }
    return false;
}

TEST(FadePaneBootTest, TheGameStartsBehindABlackPaneAndFadesInOnItsTitle)
{
    PaneHarness harness;
    ASSERT_TRUE(StepUntilTitle(harness, 300));
    EXPECT_NE(PaneHarness::FindPane(), nullptr);
    EXPECT_GT(harness.GetPaneDrawCount(), 0) << "the pane drew before the title";
    EXPECT_EQ(harness.GetLastDrawn().m_Pane, (Vector{0, 1, 0, 0})) << "opaque";
    EXPECT_EQ(harness.GetLastDrawn().m_Colour, kBlack);

    // The title's fade in: 30 frames of equal steps.
    PaneDraw drawn = harness.StepAndRead();
    EXPECT_NEAR(drawn.m_Pane[1], 29.0f / 30.0f, 1e-6f);
    EXPECT_EQ(drawn.m_Colour, kBlack);
    for (int frame = 2; frame <= 15; ++frame) drawn = harness.StepAndRead();
    EXPECT_NEAR(drawn.m_Pane[1], 0.5f, 1e-6f);
    for (int frame = 16; frame <= 29; ++frame) drawn = harness.StepAndRead();
    EXPECT_FALSE(PaneHarness::Ask("TARN.FadeIsEnd()"));
    drawn = harness.StepAndRead();
    EXPECT_EQ(drawn.m_Pane, (Vector{0, 0, 0, 0}));
    EXPECT_TRUE(PaneHarness::Ask("TARN.FadeIsEnd(true)"));
    EXPECT_FALSE(PaneHarness::Ask("TARN.IsFadeOut()"));
}

// The main library's fades as a script starts them on the title, each row
// a chunk run before its frames and what the pane draws in the last of them.
TEST(FadePaneBootTest, ScriptedFadesReachThePaneFrameByFrame)
{
    PaneHarness harness;
    ASSERT_TRUE(StepUntilTitle(harness, 300));
    for (int frame = 0; frame < 30; ++frame) harness.StepFrame();
    ASSERT_TRUE(PaneHarness::Ask("TARN.FadeIsEnd(true)"));

    struct Row {
        const char* m_Chunk;
        int m_Frames;
        Vector m_Pane;
        Vector m_Colour;
        bool m_FlgEnded;
    };
    const Row rows[] = {
        {"TARN.FadeOut(30)", 1, {0, 1.0f / 30.0f, 0, 0}, kBlack, false},
        {"", 28, {0, 29.0f / 30.0f, 0, 0}, kBlack, false},
        {"", 1, {0, 1, 0, 0}, kBlack, true},
        {"TARN.FadeIn(0)", 1, {0, 0, 0, 0}, kBlack, true},
        {"TARN.FadeWhite(0)", 1, {1, 1, 0, 0}, kWhite, true},
        {"TARN.FadeIn(2)", 1, {1, 0.5f, 0, 0}, kWhite, false},
        {"", 1, {1, 0, 0, 0}, kWhite, true},
        {"TARN.FadeOut(4, 1, 0.5, 0)", 1, {0.75f, 0.25f, 0, 0}, (Vector{1, 0.5f, 0, 0}), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.m_Chunk) + " then " + std::to_string(row.m_Frames) + " frames");
        if (*row.m_Chunk) PaneHarness::Run(row.m_Chunk);
        PaneDraw drawn;
        for (int frame = 0; frame < row.m_Frames; ++frame) drawn = harness.StepAndRead();
        for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(drawn.m_Pane[i], row.m_Pane[i], 1e-6f) << i;
        EXPECT_EQ(drawn.m_Colour, row.m_Colour);
        EXPECT_EQ(PaneHarness::Ask("TARN.FadeIsEnd()"), row.m_FlgEnded);
    }
}

// The game's pause (here the debug pause) holds the fade: the pane draws
// the same values until the pause ends, then the fade takes its remaining
// steps. The pause answers from the frame after the request, as it is
// decided after drawing.
TEST(FadePaneBootTest, TheGamesPauseHoldsTheFade)
{
    PaneHarness harness;
    ASSERT_TRUE(StepUntilTitle(harness, 300));
    PaneHarness::Run("TARN.FadeOut(0) TARN.FadeIn(10)");
    harness.StepFrame();
    PaneHarness::Run("TARN.CheatPause(true)");
    const float held = harness.StepAndRead().m_Pane[1];
    EXPECT_NEAR(held, 0.8f, 1e-6f);
    for (int frame = 0; frame < 20; ++frame) EXPECT_EQ(harness.StepAndRead().m_Pane[1], held);
    PaneHarness::Run("TARN.CheatPause(false)");
    EXPECT_EQ(harness.StepAndRead().m_Pane[1], held);
    EXPECT_NEAR(harness.StepAndRead().m_Pane[1], 0.7f, 1e-6f);
    for (int frame = 0; frame < 6; ++frame) harness.StepFrame();
    EXPECT_FALSE(PaneHarness::Ask("TARN.FadeIsEnd()"));
    EXPECT_EQ(harness.StepAndRead().m_Pane[1], 0.0f);
    EXPECT_TRUE(PaneHarness::Ask("TARN.FadeIsEnd(true)"));
}

} // namespace
} // namespace application
