/*
 * Drives a text drawer by hand against a fake manager that records the texts made and displayed,
 * so placement, styling and lifetime can be checked without a screen. A frame has two steps: the
 * frame-start event, at which texts queued for the frame before are dropped or, in a pause, kept,
 * and then Update, which displays what is held. Tests queue their texts between the two steps.
 * Texts from CreateDrawText live longer: until their last outside reference goes or the scene that
 * made them is disposed. The last test uses the kit's own manager, because it is about the kit's
 * units.
 */
#include "app/ui/GFX_TextDrawer.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FakeDrawTextManager.h"
#include "app/core/PauseState.h"
#include "app/core/Renderer.h"
#include "app/scene/DrawOrderTable.h"
#include "app/scene/SceneNode.h"
#include "app/scene/SceneRoot.h"
#include "app/scene/SceneSet.h"
#include "middleware/uikit/FileOpener.h"
#include "middleware/uikit/Loader.h"

namespace application {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using ui_test::FakeDrawTextManager;
namespace uikit = middleware::uikit;

// Installs itself as the process-wide pause state for as long as it lives. A test flips
// m_FlgPaused between frames to move the drawer in and out of its paused behaviour.
class FakePause final : public PauseState {
public:
    FakePause() { Install(this); }
    // Takes the pointer out again, so that no destroyed object stays installed after a test.
    ~FakePause() override { Install(nullptr); }
    bool IsPaused() override { return m_FlgPaused; }
    void Update(int) override {}

    bool m_FlgPaused = false;
};

// A drawer of its own with a fake manager whose defaults are those that
// SetTextDrawFont gives; frames are driven by hand.
class GFX_TextDrawerTest : public ::testing::Test {
protected:
    GFX_TextDrawerTest()
    {
        uikit::TextParams defaults;
        defaults.m_FontName = "$SystemMenuFont";
        defaults.m_Color = 0xFFFFFFFF;
        // Differs from the sizes the tests check, such as 16 and 18, so a drawer that forgot to
        // apply the caller's size would be noticed.
        defaults.m_FontSize = 20.0f;
        m_Manager->SetDefaultTextParams(defaults);
        m_Drawer.SetDrawTextManager(m_Manager);
    }

    // Frame start, then the drawing after the scene; what was displayed.
    std::vector<std::string> Frame()
    {
        m_Drawer.OnRendererEvent(Renderer::kHookFrameStart);
        return Draw();
    }
    // Displays without starting a new frame, so texts queued just before the call are still there.
    // The record is emptied first and thus holds this pass alone, with the manager's "begin" and
    // "end" around the texts.
    std::vector<std::string> Draw()
    {
        m_Manager->m_Displays.clear();
        m_Drawer.Update(nullptr);
        return m_Manager->m_Displays;
    }
    // The text made most recently, whether or not it has been displayed yet. At least one must
    // exist, as back() on an empty vector is undefined. A refused call leaves the previous text
    // here, so refusals are checked by counting m_Made instead.
    const FakeDrawTextManager::Text& Last() const { return *m_Manager->m_Made.back(); }

    // Members are destroyed in reverse order: the drawer first, then the manager reference, then
    // the pause state. The pause state is therefore installed for the drawer's whole life.
    FakePause m_Pause;
    halde::HdRefCountablePtr<FakeDrawTextManager> m_Manager = halde::MakeRefCounted<FakeDrawTextManager>();
    GFX_TextDrawer::Entity m_Drawer;
};

// The horizontal code picks the part of the line that lies on x: 0 the left edge, 1 the right
// edge, 2 the middle, and 3 acts like 0. The vertical code moves the box down by half line
// heights. For 2/1 the left is 640 - 50 = 590 and the top is 100 + 12 = 112.
TEST_F(GFX_TextDrawerTest, LinesArePlacedByTheirAlignmentsAroundThePoint)
{
    struct Case {
        int m_Horizontal, m_Vertical;
        uikit::TextRect m_Rect;
        int m_ParagraphAlign;
    };
    // "0123456789" is 100 by 24 pixels; the point is (640, 100).
    const Case cases[] = {
        {0, 0, {640, 100, 740, 124}, uikit::TextParams::kAlignLeft},
        {1, 0, {540, 100, 640, 124}, uikit::TextParams::kAlignRight},
        {2, 0, {590, 100, 690, 124}, uikit::TextParams::kAlignCenter},
        {3, 0, {640, 100, 740, 124}, uikit::TextParams::kAlignLeft},
        {2, 1, {590, 112, 690, 136}, uikit::TextParams::kAlignCenter},
        {0, 2, {640, 124, 740, 148}, uikit::TextParams::kAlignLeft},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.m_Horizontal << "/" << c.m_Vertical);
        m_Drawer.DrawText("0123456789", 640.0f, 100.0f, 16.0f, c.m_Horizontal, false, c.m_Vertical);
        const FakeDrawTextManager::Text& line = Last();
        EXPECT_EQ(line.GetRect().m_Left, c.m_Rect.m_Left);
        EXPECT_EQ(line.GetRect().m_Top, c.m_Rect.m_Top);
        EXPECT_EQ(line.GetRect().m_Right, c.m_Rect.m_Right);
        EXPECT_EQ(line.GetRect().m_Bottom, c.m_Rect.m_Bottom);
        EXPECT_EQ(line.GetParams().m_Alignment, c.m_ParagraphAlign);
        EXPECT_EQ(line.GetParams().m_FontSize, 16.0f);
        // DrawText takes neither font nor colour, so both must come from the manager's defaults,
        // while the size 16 replaces the default 20.
        EXPECT_EQ(line.GetParams().m_FontName, "$SystemMenuFont");
        EXPECT_EQ(line.GetParams().m_Color, 0xFFFFFFFFu);
    }
    // Every line carries the drawer's shadow: one pixel right and down,
    // black at three quarters.
    const uikit::TextFilter& filter = Last().GetFilters();
    EXPECT_TRUE(filter.m_FlgDropShadow);
    EXPECT_EQ(filter.m_ShadowOffsetX, 1.0f);
    EXPECT_EQ(filter.m_ShadowOffsetY, 1.0f);
    // The alpha byte 0xBF is 191 of 255, or about 0.75.
    EXPECT_EQ(filter.m_ShadowColor, 0xBF000000u);
    EXPECT_EQ(filter.m_BlurX, 0.0f);
}

TEST_F(GFX_TextDrawerTest, MenuAndBoxedTextsTakeTheirColourFontFilterAndAlignment)
{
    // Has blur but no shadow, the opposite of the filter DrawText applies, so a text that received
    // the wrong one of the two is told apart.
    uikit::TextFilter glow;
    glow.m_BlurX = 2.0f;
    glow.m_BlurY = 3.0f;
    glow.m_BlurStrength = 0.5f;

    m_Drawer.DrawMenuText("MENU", 1200.0f, 40.0f, 24.0f, 0xFFFF0000, 1);
    // Alignment 1 ends the text at x. At 10 pixels a character "MENU" is 40 wide, so it starts at
    // 1200 - 40 = 1160.
    EXPECT_EQ(Last().GetRect().m_Left, 1160.0f);
    EXPECT_EQ(Last().GetParams().m_Color, 0xFFFF0000u);
    EXPECT_EQ(Last().GetParams().m_FontName, "$SystemMenuFont");

    m_Drawer.DrawDebugText("debug", 100.0f, 50.0f, 18.0f, 0xFF00FF00, glow, 3);
    // A boxed text is not measured. Its box runs from the given point to the right and bottom
    // edges of the 1280 by 720 viewport, and the alignment code goes unchanged to the paragraph
    // instead of moving the box.
    EXPECT_EQ(Last().GetRect().m_Left, 100.0f);
    EXPECT_EQ(Last().GetRect().m_Top, 50.0f);
    EXPECT_EQ(Last().GetRect().m_Right, 1280.0f);
    EXPECT_EQ(Last().GetRect().m_Bottom, 720.0f);
    EXPECT_EQ(Last().GetParams().m_Alignment, 3);
    EXPECT_EQ(Last().GetParams().m_Color, 0xFF00FF00u);
    EXPECT_EQ(Last().GetParams().m_FontSize, 18.0f);
    EXPECT_EQ(Last().GetFilters().m_BlurY, 3.0f);
    EXPECT_FALSE(Last().GetFilters().m_FlgDropShadow);

    m_Drawer.DrawHtmlText("<B>x</B>", 0.0f, 0.0f, 20.0f, 0xFFFFFFFF, glow, 2, "TarnSansBold");
    EXPECT_TRUE(Last().IsHtml());
    // Here the font name replaces the default in the parameters, and the HTML is displayed as it
    // was passed in.
    EXPECT_EQ(Last().GetParams().m_FontName, "TarnSansBold");

    // Captions: the face goes into the HTML, the default font stays.
    m_Drawer.DrawTextWithFace("hello", 0.0f, 600.0f, 20.0f, 0xFFFFFFFF, glow, 2, "TarnSans");
    EXPECT_TRUE(Last().IsHtml());
    EXPECT_EQ(Last().GetSource(), "<FONT FACE=\"TarnSans\">hello</FONT>");
    EXPECT_EQ(Last().GetParams().m_FontName, "$SystemMenuFont");

    // Texts from the four methods come out in the order of the calls, whether they are plain or
    // HTML.
    EXPECT_THAT(Draw(), ElementsAre("begin", "MENU", "debug", "<B>x</B>", "<FONT FACE=\"TarnSans\">hello</FONT>", "end"));
    EXPECT_EQ(m_Manager->m_Viewport.m_BufferWidth, 1280);
    EXPECT_EQ(m_Manager->m_Viewport.m_Height, 720);
}

// The last argument of DrawText decides whether a line goes to the pause-volatile list. Outside a
// pause this makes no difference: both lines are displayed once and are gone after the next frame
// start.
TEST_F(GFX_TextDrawerTest, AQueuedTextIsSeenInItsOwnFrameOnly)
{
    m_Drawer.DrawText("one", 0.0f, 0.0f, 20.0f, 0, false);
    m_Drawer.DrawText("volatile", 0.0f, 0.0f, 20.0f, 0, true);
    EXPECT_THAT(Draw(), ElementsAre("begin", "one", "volatile", "end"));
    EXPECT_THAT(Frame(), ElementsAre("begin", "end"));
}

// Follows two kinds of text through a pause. "menu" is an ordinary queued text, which a paused
// frame start leaves in place. "before" is pause-volatile and disappears unless it is queued
// again, so lines drawn during the pause can change while the halted frame's texts remain.
TEST_F(GFX_TextDrawerTest, WhilePausedTheLastFrameStaysAndOnlyPauseVolatileLinesAreTaken)
{
    m_Drawer.OnRendererEvent(Renderer::kHookFrameStart);
    m_Drawer.DrawMenuText("menu", 0.0f, 0.0f, 20.0f, 0xFFFFFFFF, 0);
    m_Drawer.DrawText("before", 0.0f, 0.0f, 20.0f, 0, true);
    EXPECT_THAT(Draw(), ElementsAre("begin", "menu", "before", "end"));

    // The flag changes before the frame-start event. Were the order reversed, that event would
    // still see a running game and drop "menu".
    m_Pause.m_FlgPaused = true;
    m_Drawer.OnRendererEvent(Renderer::kHookFrameStart);
    // Refusal is measured by the number of texts made, since a refused call must not even create
    // one.
    const std::size_t made = m_Manager->m_Made.size();
    m_Drawer.DrawMenuText("refused", 0.0f, 0.0f, 20.0f, 0xFFFFFFFF, 0);
    m_Drawer.DrawText("refused", 0.0f, 0.0f, 20.0f, 0, false);
    m_Drawer.DrawDebugText("refused", 0.0f, 0.0f, 20.0f, 0xFFFFFFFF, {}, 0);
    m_Drawer.DrawHtmlText("refused", 0.0f, 0.0f, 20.0f, 0xFFFFFFFF, {}, 0);
    EXPECT_EQ(m_Manager->m_Made.size(), made);
    m_Drawer.DrawText("paused", 0.0f, 0.0f, 20.0f, 0, true);
    EXPECT_THAT(Draw(), ElementsAre("begin", "menu", "paused", "end"));
    // Nothing was queued for this second paused frame: "paused" lasted for one frame, while "menu"
    // is displayed for the third time.
    EXPECT_THAT(Frame(), ElementsAre("begin", "menu", "end"));

    // The first frame after the pause shows nothing that is not queued again.
    m_Pause.m_FlgPaused = false;
    EXPECT_THAT(Frame(), ElementsAre("begin", "end"));
}

// The drawer's own record does not keep a persistent text on display; a reference held outside the
// drawer does. These texts are displayed in the order they were made, ahead of the queued ones.
TEST_F(GFX_TextDrawerTest, PersistentTextsAreDrawnFirstWhilePausedAndGoWithTheirLastReference)
{
    auto older = m_Drawer.CreateDrawText("older", {8, 660, 1272, 720});
    auto newer = m_Drawer.CreateDrawText("newer", {8, 600, 1272, 720});
    ASSERT_TRUE(older && newer);
    // front() is "older", the first text made. Its box is used as given, with no measuring or
    // alignment.
    EXPECT_EQ(m_Manager->m_Made.front()->GetRect().m_Top, 660.0f);
    m_Drawer.DrawText("queued", 0.0f, 0.0f, 20.0f, 0, false);
    EXPECT_THAT(Draw(), ElementsAre("begin", "older", "newer", "queued", "end"));

    m_Pause.m_FlgPaused = true;
    // The caller and the drawer share one text object, so a change made during the pause shows in
    // the next frame, although newly queued ordinary texts are refused then.
    older->GetText().SetText("changed");
    EXPECT_THAT(Frame(), ElementsAre("begin", "changed", "newer", "queued", "end"));

    // A second reference keeps the text on display after the first is dropped, and clearing it as
    // well takes the text away. "queued" stays in all these frames because the pause holds it.
    auto kept = older;
    older = nullptr;
    EXPECT_THAT(Frame(), ElementsAre("begin", "changed", "newer", "queued", "end"));
    kept = nullptr;
    EXPECT_THAT(Frame(), ElementsAre("begin", "newer", "queued", "end"));
    EXPECT_EQ(m_Drawer.GetPersistentCount(), 1);
}

// A node that makes a persistent text when its scene sets it up, as a
// scene's node code does.
class TextMakingNode final : public SceneNode {
public:
    TextMakingNode(GFX_TextDrawer::Entity& drawer, halde::HdRefCountablePtr<GFX_DrawText>& made)
        : m_Drawer(&drawer), m_Made(&made)
    {
    }
    void Load(FilePollableSet&) override {}
    // Runs within the scene's walk, when that scene is the current one, which lets the drawer tie
    // the text to it. The reference goes into the test's variable and not into the node, so it
    // survives the disposal of the scene.
    void Setup(halde::HdDevice*) override { *m_Made = m_Drawer->CreateDrawText("label", {100, 180, 400, 220}); }
    void SubmitDraws(DrawOrderTable&) override {}
    void Update() override {}

private:
    GFX_TextDrawer::Entity* m_Drawer;
    halde::HdRefCountablePtr<GFX_DrawText>* m_Made;
};

// A text made by a scene's node is drawn while the scene lives and left out
// from the frame its scene is disposed in, even while its maker still holds
// it; a text made outside the scenes stays.
TEST_F(GFX_TextDrawerTest, APersistentTextMadeByASceneGoesWithTheScene)
{
    SceneSet scenes;
    DrawOrderTable table;
    halde::HdRefCountablePtr<GFX_DrawText> label;
    auto scene = std::make_unique<SceneRoot>("labels");
    scene->AttachChild(std::make_unique<TextMakingNode>(m_Drawer, label));
    // With both flags set by hand, the first walk already reaches the node's Setup, as the check
    // of the label after it confirms.
    scene->m_FlgCreated = true;
    scene->m_FlgStarted = true;
    scenes.AddScene(std::move(scene));
    // Made while no scene is current, so it belongs to none. It is also made before the label and
    // is therefore displayed ahead of it.
    auto unowned = m_Drawer.CreateDrawText("status", {8, 660, 1272, 720});

    scenes.Update(nullptr, table);
    ASSERT_TRUE(label);
    EXPECT_EQ(SceneRoot::GetCurrent(), nullptr) << "no scene is current outside the walk";
    EXPECT_THAT(Frame(), ElementsAre("begin", "status", "label", "end"));

    ASSERT_TRUE(scenes.DisposeScene("labels"));
    EXPECT_THAT(Frame(), ElementsAre("begin", "status", "end"));
    EXPECT_EQ(m_Drawer.GetPersistentCount(), 1);
    // Further walks after the disposal must neither bring the label back nor take the unowned text
    // away.
    scenes.Update(nullptr, table);
    scenes.Update(nullptr, table);
    EXPECT_THAT(Frame(), ElementsAre("begin", "status", "end"));
    label = nullptr;
}

TEST_F(GFX_TextDrawerTest, BeforeAManagerIsGivenEveryCallIsIgnored)
{
    GFX_TextDrawer::Entity drawer;
    drawer.DrawText("x", 0.0f, 0.0f, 20.0f, 0, false);
    drawer.DrawText("x", 0.0f, 0.0f, 20.0f, 0, true);
    drawer.DrawMenuText("x", 0.0f, 0.0f, 20.0f, 0xFFFFFFFF, 0);
    drawer.DrawDebugText("x", 0.0f, 0.0f, 20.0f, 0xFFFFFFFF, {}, 0);
    drawer.DrawHtmlText("x", 0.0f, 0.0f, 20.0f, 0xFFFFFFFF, {}, 0, "TarnSans");
    drawer.DrawTextWithFace("x", 0.0f, 0.0f, 20.0f, 0xFFFFFFFF, {}, 0, "TarnSans");
    // Without a manager the result is an empty reference, so a caller has to test it before use.
    EXPECT_FALSE(drawer.CreateDrawText("x", {0, 0, 10, 10}));
    drawer.OnRendererEvent(Renderer::kHookFrameStart);
    drawer.Update(nullptr);

    // Calls made too early are dropped, not saved up: once a manager is there, both lists are
    // still empty and the manager has been asked for nothing.
    drawer.SetDrawTextManager(m_Manager);
    EXPECT_THAT(drawer.GetFrameList(), IsEmpty());
    EXPECT_THAT(drawer.GetPauseVolatileList(), IsEmpty());
    EXPECT_EQ(drawer.GetPersistentCount(), 0);
    EXPECT_THAT(m_Manager->m_Made, IsEmpty());
}

TEST_F(GFX_TextDrawerTest, ApplyTextFilterCopiesBlurAndShadow)
{
    // Each number differs from the others, so a field that is skipped or swapped with another
    // shows up.
    uikit::TextFilter filter;
    filter.m_BlurX = 1.5f;
    filter.m_BlurY = 2.5f;
    filter.m_BlurStrength = 0.25f;
    filter.m_FlgDropShadow = true;
    filter.m_ShadowOffsetX = -2.0f;
    filter.m_ShadowOffsetY = 3.0f;
    filter.m_ShadowColor = 0x80112233u;
    auto text = m_Manager->CreateText("t", {}, nullptr);
    GFX_TextDrawer::ApplyTextFilter(filter, *text);
    const uikit::TextFilter& copied = text->GetFilters();
    EXPECT_EQ(copied.m_BlurX, 1.5f);
    EXPECT_EQ(copied.m_BlurY, 2.5f);
    EXPECT_EQ(copied.m_BlurStrength, 0.25f);
    EXPECT_TRUE(copied.m_FlgDropShadow);
    EXPECT_EQ(copied.m_ShadowOffsetX, -2.0f);
    EXPECT_EQ(copied.m_ShadowOffsetY, 3.0f);
    EXPECT_EQ(copied.m_ShadowColor, 0x80112233u);
}

// Callers in the scene graph use an installed interface whose arguments come in another order:
// size and alignments before the point.
TEST_F(GFX_TextDrawerTest, TheSceneGraphsCallersReachTheInstalledDrawer)
{
    ScreenTextDrawer& scene = m_Drawer.GetScreenTextDrawer();
    ScreenTextDrawer::Install(&scene);
    // Centre and bottom give the same place as the codes 2 and 2: left 640 - 50 = 590, top 100 +
    // 24 = 124. The true makes the line pause-volatile, which the list size below confirms.
    ScreenTextDrawer::GetInstance().DrawText("0123456789", 12, ScreenTextDrawer::kAlignCentre,
                                             ScreenTextDrawer::kAlignBottom, true, 640, 100);
    ScreenTextDrawer::GetInstance().DrawMenuText("AB", 30.0f, 0xFF0000FF, ScreenTextDrawer::kAlignRight, 50.0f, 5.0f);
    const halde::HdRefCountablePtr<FrameUpdater> updater = ScreenTextDrawer::GetInstance().GetFrameUpdater();
    // Uninstalled before the checks, because a failing ASSERT returns at once and would leave a
    // pointer to this fixture's drawer behind.
    ScreenTextDrawer::Install(nullptr);

    EXPECT_EQ(updater.Get(), static_cast<FrameUpdater*>(&m_Drawer));
    ASSERT_EQ(m_Manager->m_Made.size(), 2u);
    EXPECT_EQ(m_Manager->m_Made[0]->GetRect().m_Left, 590.0f);
    EXPECT_EQ(m_Manager->m_Made[0]->GetRect().m_Top, 124.0f);
    EXPECT_EQ(m_Manager->m_Made[0]->GetParams().m_FontSize, 12.0f);
    EXPECT_THAT(m_Drawer.GetPauseVolatileList(), testing::SizeIs(1));
    // Right-aligned at 50, with two characters of 10 pixels: 50 - 20 = 30.
    EXPECT_EQ(m_Manager->m_Made[1]->GetRect().m_Left, 30.0f);
    EXPECT_EQ(m_Manager->m_Made[1]->GetParams().m_FontSize, 30.0f);
    EXPECT_EQ(m_Manager->m_Made[1]->GetParams().m_Color, 0xFF0000FFu);
}

// Through the kit's own manager: the size of a persistent text is kept in
// whole twips.
TEST(GFX_DrawTextTest, SetFontSizeKeepsTwentiethsOfAPixelTruncated)
{
    uikit::Loader loader{halde::MakeRefCounted<uikit::StdFileOpener>(), nullptr, nullptr};
    GFX_TextDrawer::Entity drawer;
    drawer.SetDrawTextManager(uikit::DrawTextManager::Create(loader, nullptr));
    auto text = drawer.CreateDrawText("status", {8, 660, 1272, 720});
    ASSERT_TRUE(text);
    // A twip is a twentieth of a pixel, and the fraction is cut off, not rounded: 18.37 * 20 =
    // 367.4 becomes 367, 12.999 * 20 = 259.98 becomes 259, and 0.04 * 20 = 0.8 becomes 0.
    const struct {
        float m_Size;
        int m_Twips;
    } cases[] = {{18.0f, 360}, {18.37f, 367}, {0.04f, 0}, {12.999f, 259}};
    for (const auto& c : cases) {
        text->SetFontSize(c.m_Size);
        EXPECT_EQ(text->GetText().GetFontSizeTwips(), c.m_Twips) << c.m_Size;
    }
}

} // namespace
} // namespace application
