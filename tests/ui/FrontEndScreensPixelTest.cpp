// The bundled game's front-end screens as a player sees them: the program
// boots on the OpenGL device under SDL's offscreen driver, two fake devices
// walk its menus, and each frame the scene manager draws is read back.
// Each screen is checked for what must show on it (texts in their colours,
// whole figures, a recoloured part, the winner's colour) and what must not.
#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "OffscreenDevice.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/core/Renderer.h"
#include "app/io/DynamicVArray.h"
#include "app/scene/SceneManager.h"
#include "app/scene/SceneRoot.h"
#include "app/ui/GfxNode.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/FakeDeviceUsers.h"
#include "tarn_test/FakeInputNode.h"
#include "tarn_test/FrameShot.h"
#include "tarn_test/HeadlessHarness.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application {
namespace {

using namespace tarn_test::raw_device_bits;
using tarn_platform_test::Rgba;
using tarn_test::HeadlessHarness;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// A rectangle of the frame.
struct Box {
    int m_Left;
    int m_Top;
    int m_Width;
    int m_Height;
};

// The harness on the OpenGL device: after a frame's update it draws the
// scene manager's table and, while asked to, reads the frame back.
class ScreensHarness final : public HeadlessHarness {
public:
    explicit ScreensHarness(std::unique_ptr<halde::platform::DeviceImpl> device)
        : ScreensHarness(device.get(), std::move(device))
    {
    }

    Rgba At(int column, int row) const
    {
        const std::size_t at = (static_cast<std::size_t>(row) * kWidth + static_cast<std::size_t>(column)) * 4;
        return {m_Frame[at], m_Frame[at + 1], m_Frame[at + 2], m_Frame[at + 3]};
    }
    // The pixels of the box that pass the test.
    int Count(const Box& box, const std::function<bool(Rgba)>& test) const
    {
        int count = 0;
        for (int row = box.m_Top; row < box.m_Top + box.m_Height; ++row) {
            for (int column = box.m_Left; column < box.m_Left + box.m_Width; ++column) {
                count += test(At(column, row)) ? 1 : 0;
            }
        }
        return count;
    }
    // The rows of the box holding a pixel that passes the test: the first
    // and the last, or {-1, -1}.
    std::pair<int, int> Rows(const Box& box, const std::function<bool(Rgba)>& test) const
    {
        std::pair<int, int> rows{-1, -1};
        for (int row = box.m_Top; row < box.m_Top + box.m_Height; ++row) {
            for (int column = box.m_Left; column < box.m_Left + box.m_Width; ++column) {
                if (!test(At(column, row))) continue;
                if (rows.first < 0) rows.first = row;
                rows.second = row;
                break;
            }
        }
        return rows;
    }
    // The rows of the box where a figure stands: pixels that differ
    // clearly from the ground at the box's left edge in their row. The
    // first and the last, or {-1, -1}.
    std::pair<int, int> FigureRows(const Box& box) const
    {
        std::pair<int, int> rows{-1, -1};
        for (int row = box.m_Top; row < box.m_Top + box.m_Height; ++row) {
            const Rgba ground = At(box.m_Left, row);
            for (int column = box.m_Left + 1; column < box.m_Left + box.m_Width; ++column) {
                const Rgba c = At(column, row);
                if (std::abs(c.r - ground.r) + std::abs(c.g - ground.g) + std::abs(c.b - ground.b) <= 60) continue;
                if (rows.first < 0) rows.first = row;
                rows.second = row;
                break;
            }
        }
        return rows;
    }
    void SaveShot(const std::string& name) const { tarn_test::SaveFrameShot(m_Frame, kWidth, kHeight, name); }
    void SaveShot(const std::string& name, const Box& box, int scale) const
    {
        tarn_test::SaveFrameShotPart(m_Frame, kWidth, kHeight, box.m_Left, box.m_Top, box.m_Width, box.m_Height, scale,
                                     name);
    }
    std::vector<Rgba> Pixels(const Box& box) const
    {
        std::vector<Rgba> pixels;
        for (int row = box.m_Top; row < box.m_Top + box.m_Height; ++row) {
            for (int column = box.m_Left; column < box.m_Left + box.m_Width; ++column) {
                pixels.push_back(At(column, row));
            }
        }
        return pixels;
    }

    bool m_FlgCapture = false;

private:
    ScreensHarness(halde::platform::DeviceImpl* observed, std::unique_ptr<halde::platform::DeviceImpl>&& device)
        : HeadlessHarness(TARN_DATA_DIR, kDefaultSeed, std::move(device)), m_Device(observed)
    {
        pcsdata_detail::DynamicVArray::GetInstance();
        Renderer::GetInstance().CallHooks(Renderer::kHookGameThreadStart);
        m_AfterDrawing = [this] {
            if (const DrawOrderTablePtr& table = SceneManager::GetInstance().GetDrawOrderTable()) {
                table->DrawAll(GetHdDevice());
            }
            if (m_FlgCapture) m_Device->ReadTargetPixels(0, 0, kWidth, kHeight, m_Frame);
        };
    }

    halde::platform::DeviceImpl* m_Device;
    std::vector<std::uint8_t> m_Frame;
};

bool Gold(Rgba c) { return c.r > 200 && c.g > 170 && c.b < 120; }
bool Blue(Rgba c) { return c.b > 180 && c.r < 120; }

// Colours in `after` that `before` never shows.
int NewColours(const std::vector<Rgba>& before, const std::vector<Rgba>& after)
{
    std::set<std::uint32_t> known;
    const auto key = [](Rgba c) { return (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b; };
    for (const Rgba c : before) known.insert(key(c));
    return static_cast<int>(std::count_if(after.begin(), after.end(), [&](Rgba c) { return !known.count(key(c)); }));
}

int Differing(const std::vector<Rgba>& a, const std::vector<Rgba>& b)
{
    int count = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) count += a[i] == b[i] ? 0 : 1;
    return count;
}

class FrontEndScreensPixelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::unique_ptr<halde::platform::DeviceImpl> device = tarn_platform_test::MakeOffscreenDevice();
        if (!device) GTEST_SKIP() << "no OpenGL context on this machine";
        m_Harness = std::make_unique<ScreensHarness>(std::move(device));
        ASSERT_TRUE(m_Harness->BootScriptHostWithin(60));
        tarn_test::MakeFakeDevicesTheUsers(*m_Node);
    }
    void TearDown() override
    {
        m_Harness.reset();
        tarn_platform_test::ExpectNoGlErrors();
    }

    static bool Ask(const std::string& expression) { return HeadlessHarness::AskGame(expression); }
    void Step(int frames = 1)
    {
        for (int i = 0; i < frames; ++i) m_Harness->StepFrame();
    }
    template <class Condition>
    bool StepUntil(Condition condition, int frames)
    {
        for (int i = 0; i < frames && !condition(); ++i) m_Harness->StepFrame();
        return condition();
    }
    // A press and release of a device's buttons, a frame each.
    void Press(int device, std::uint32_t word)
    {
        m_Node->SetButtons(device, word);
        m_Node->Update();
        m_Harness->StepFrame();
        m_Node->SetButtons(device, 0);
        m_Node->Update();
        m_Harness->StepFrame();
    }
    // Draws one more frame and keeps it for reading.
    void Capture()
    {
        m_Harness->m_FlgCapture = true;
        m_Harness->StepFrame();
        m_Harness->m_FlgCapture = false;
    }
    // From the boot to the mode select, opened by player 1, its cursor on
    // the first entry.
    void OpenModeSelect()
    {
        ASSERT_TRUE(StepUntil([] { return Ask("TARN.IsSceneMode('title') and TARN.FadeIsEnd(true)"); }, 600))
            << ScriptLog();
        Press(0, kRawLightKick);
        ASSERT_TRUE(StepUntil([] { return Ask("SceneConfig.mode_select_scene.IsRunning()"); }, 90)) << ScriptLog();
        Step(3);
    }
    // A text of the live movie node of that configuration ("?" without one).
    static std::string Read(const std::string& config, const char* path)
    {
        GfxNode* found = nullptr;
        for (bool afterRender : {false, true}) {
            SceneManager::GetInstance().GetSet(afterRender).ForEachLiveScene([&](const SceneRoot& scene) {
                const_cast<SceneRoot&>(scene).ForEachNode([&](SceneNode& node) {
                    auto* movie = dynamic_cast<GfxNode*>(&node);
                    if (movie && movie->GetSettings().m_Config == config) found = movie;
                });
            });
        }
        if (!found || !found->GetMovieView()) return "?";
        middleware::uikit::Value value;
        if (!found->GetMovieView()->GetVariable(&value, path)) return "?";
        return value.GetType() == middleware::uikit::Value::kString ? value.GetString() : "?";
    }
    std::string ScriptLog() const
    {
        std::string text;
        for (const std::string& line : m_Log.GetLines()) {
            if (line.find("lua") != std::string::npos || line.find("GFx") != std::string::npos) text += line;
        }
        return text;
    }

    tarn_test::ScopedTarnHome m_Home;
    tarn_test::CapturingLog m_Log;
    halde::HdRefCountablePtr<tarn_test::FakeInputNode> m_Node = halde::MakeRefCounted<tarn_test::FakeInputNode>(2);
    std::unique_ptr<ScreensHarness> m_Harness;
};

// The records name the controller style and the rank icon; their values
// stand in gold in their rows.
TEST_F(FrontEndScreensPixelTest, TheRecordsNameTheControllerStyleAndTheRankIcon)
{
    OpenModeSelect();
    Press(0, kRawDown);
    Press(0, kRawDown);
    Press(0, kRawLightKick);
    ASSERT_TRUE(StepUntil([] { return Ask("SceneConfig.records_control.shown == true"); }, 120)) << ScriptLog();
    Step(5);
    Capture();
    EXPECT_EQ(Read("records.lua", "panel.controller.value.text"), "STANDARD");
    EXPECT_EQ(Read("records.lua", "panel.rank.value.text"), "BEGINNER");
    EXPECT_EQ(Read("records.lua", "panel.gallery.value.text"), "?") << "the demo has no gallery";
    // The panel at (340, 120): rows from 72 down, 58 apart; the values right
    // of x 300 in it. Row 4 is the controller, row 6 the rank icon.
    const auto valueRow = [](int row) { return Box{640, 120 + 72 + (row - 1) * 58 + 12, 272, 32}; };
    EXPECT_GT(m_Harness->Count(valueRow(4), Gold), 40) << "the controller style's name";
    EXPECT_GT(m_Harness->Count(valueRow(6), Gold), 40) << "the rank icon's name";
    // Row 9 (where the panel once ended) is no longer the panel's.
    EXPECT_EQ(m_Harness->Count(valueRow(9), Gold), 0) << "no row beyond the records the demo has";
    // The title's light sweep goes on under the panel (x 340 to 940, its
    // outline included) and never shows beside it: a loop of the title (90
    // frames) read every 4th frame, the sweep being 160 pixels wide.
    const auto lit = [](Rgba c) { return c.r > 90 && c.g > 90; };
    for (int frame = 0; frame < 90; frame += 4) {
        SCOPED_TRACE(frame);
        Step(3);
        Capture();
        EXPECT_EQ(m_Harness->Count({300, 120, 34, 240}, lit), 0) << "left of the panel";
        EXPECT_EQ(m_Harness->Count({946, 120, 34, 240}, lit), 0) << "right of the panel";
    }
}

// Against the computer: both live figures stand whole in their boxes,
// side 1 says who plays it, and once player 1 has chosen, the computer's
// colour line shows as player 1's does.
TEST_F(FrontEndScreensPixelTest, TheCharacterSelectShowsWholeFiguresAndBothColourLines)
{
    OpenModeSelect();
    Press(0, kRawLightKick);
    ASSERT_TRUE(StepUntil([] { return Ask("SceneConfig.select_scene.IsRunning() and TARN.FadeIsEnd(true)"); }, 240))
        << ScriptLog();
    Step(60);
    Capture();
    EXPECT_EQ(Read("chara_select.lua", "preview1.state.text"), "COMPUTER - P2 JOINS IN VERSUS PLAYER 2");
    // Side 1's state line under its box (x 840..1240, y 514..544), in blue.
    EXPECT_GT(m_Harness->Count({840, 514, 400, 30}, Blue), 60) << "who plays side 1";
    // Each figure's bitmap (x 88 or 888, y 110, 304 by 320): the figure
    // reaches down to its feet, which stand clear of the bitmap's lower
    // edge (the edge of the figure's target).
    for (const int left : {88, 888}) {
        SCOPED_TRACE(left);
        const std::pair<int, int> rows = m_Harness->FigureRows({left, 110, 304, 320});
        ASSERT_GE(rows.first, 0) << "a figure shows";
        EXPECT_GT(rows.second, 380) << "the feet are drawn";
        EXPECT_LT(rows.second, 110 + 320 - 8) << "the soles stand clear of the lower edge";
    }

    // Player 1 takes the brawler in its first colour; the computer answers.
    Press(0, kRawLightKick);
    Press(0, kRawLightKick);
    ASSERT_TRUE(StepUntil([] { return Read("chara_select.lua", "preview1.state.text") == "READY"; }, 30));
    Step(2);
    Capture();
    EXPECT_EQ(Read("chara_select.lua", "preview1.color.text"), "COLOUR 1");
    // The colour lines (y 482..512 under each box) in gold.
    EXPECT_GT(m_Harness->Count({80, 482, 320, 30}, Gold), 40) << "player 1's colour line";
    EXPECT_GT(m_Harness->Count({880, 482, 320, 30}, Gold), 40) << "the computer's colour line";
}

// The colour editor names its parts, shows the figure with nothing stray
// over it, recolours the figure for every part it offers, and confirm shows
// a pose unlike the stance.
TEST_F(FrontEndScreensPixelTest, TheColourEditorRecoloursEveryPartItOffersAndChangesThePose)
{
    OpenModeSelect();
    for (int i = 0; i < 3; ++i) Press(0, kRawDown);
    Press(0, kRawLightKick);
    ASSERT_TRUE(StepUntil([] { return Ask("SceneConfig.customize_scene.IsRunning()"); }, 120)) << ScriptLog();
    Step(10);
    EXPECT_EQ(Read("customize.lua", "part.text"), "TOP   COLOUR 1");
    EXPECT_EQ(Read("customize.lua", "pose.text"), "POSE: STANCE");
    // The figure's bitmap: 380 by 400 at (450, 108).
    const Box figure{450, 108, 380, 400};
    // Nothing floats over the head: from its top row to the soles the
    // figure is no taller than its sprites (218 rows), twice over to see
    // both images of the stance.
    for (int look = 0; look < 2; ++look) {
        Capture();
        const std::pair<int, int> rows = m_Harness->FigureRows(figure);
        ASSERT_GE(rows.first, 0) << "the figure shows";
        EXPECT_LT(rows.second - rows.first, 230) << "rows " << rows.first << " to " << rows.second;
        Step(30);
    }
    const char* const names[] = {"TOP", "TROUSERS", "HAIR", "BELT", "WRAPS AND HEADBAND"};
    for (int part = 0; part < 5; ++part) {
        SCOPED_TRACE(names[part]);
        // Before and after at the same point of the selected part's blink,
        // which each event starts anew.
        if (part > 0) Press(0, kRawDown);
        Step(50);
        Capture();
        const std::vector<Rgba> before = m_Harness->Pixels(figure);
        Press(0, kRawRight);
        Step(50);
        Capture();
        EXPECT_EQ(Read("customize.lua", "part.text"), std::string(names[part]) + "   COLOUR 2");
        EXPECT_GT(NewColours(before, m_Harness->Pixels(figure)), 30) << "the part shows its new colours";
    }
    // The stance breathes between two images; the next pose is neither.
    Capture();
    const std::vector<Rgba> stance = m_Harness->Pixels(figure);
    Step(30);
    Capture();
    const std::vector<Rgba> breathed = m_Harness->Pixels(figure);
    const int breathing = Differing(stance, breathed);
    Press(0, kRawLightKick);
    Step(4);
    Capture();
    EXPECT_EQ(Read("customize.lua", "pose.text"), "POSE: WALK");
    const std::vector<Rgba> walking = m_Harness->Pixels(figure);
    EXPECT_GT(Differing(stance, walking), breathing + 200);
    EXPECT_GT(Differing(breathed, walking), breathing + 200);
}

// A new hair colour recolours the hair and nothing of the trousers: the
// legs show no colour they did not show before, at any step of the hair's
// blink or of the stance's breathing.
TEST_F(FrontEndScreensPixelTest, TheHairColourLeavesTheTrouserLegsAlone)
{
    OpenModeSelect();
    for (int i = 0; i < 3; ++i) Press(0, kRawDown);
    Press(0, kRawLightKick);
    ASSERT_TRUE(StepUntil([] { return Ask("SceneConfig.customize_scene.IsRunning()"); }, 120)) << ScriptLog();
    Step(10);
    Press(0, kRawDown);
    Press(0, kRawDown);
    Step(10);
    ASSERT_EQ(Read("customize.lua", "part.text"), "HAIR   COLOUR 1");
    // The figure's bitmap: 380 by 400 at (450, 108); its head and its legs
    // (the lower two fifths of its rows).
    const Box figure{450, 108, 380, 400};
    Capture();
    const std::pair<int, int> rows = m_Harness->FigureRows(figure);
    ASSERT_GE(rows.first, 0) << "the figure shows";
    const int height = rows.second - rows.first + 1;
    const Box head{figure.m_Left, rows.first, figure.m_Width, height / 4};
    const Box legs{figure.m_Left, rows.first + height * 3 / 5, figure.m_Width, height - height * 3 / 5};
    std::vector<Rgba> headBefore;
    std::vector<Rgba> legsBefore;
    for (int look = 0; look < 12; ++look) {
        Capture();
        const std::vector<Rgba> h = m_Harness->Pixels(head);
        const std::vector<Rgba> l = m_Harness->Pixels(legs);
        headBefore.insert(headBefore.end(), h.begin(), h.end());
        legsBefore.insert(legsBefore.end(), l.begin(), l.end());
        Step(5);
    }
    m_Harness->SaveShot("customize_legs_hair_1", legs, 3);

    Press(0, kRawRight);
    int newInHead = 0;
    int newInLegs = 0;
    for (int look = 0; look < 12; ++look) {
        Capture();
        newInHead = std::max(newInHead, NewColours(headBefore, m_Harness->Pixels(head)));
        newInLegs += NewColours(legsBefore, m_Harness->Pixels(legs));
        if (look == 10) m_Harness->SaveShot("customize_legs_hair_2", legs, 3);
        Step(5);
    }
    EXPECT_EQ(Read("customize.lua", "part.text"), "HAIR   COLOUR 2");
    EXPECT_GT(newInHead, 30) << "the hair shows its new colours";
    EXPECT_EQ(newInLegs, 0) << "the legs keep the trousers' colours";
}

// Player 2 wins against player 1 (who falls at the fight call of each
// round): the result screen stands it on its own blue box, its whole
// figure from head to feet inside it.
TEST_F(FrontEndScreensPixelTest, TheResultShowsTheWinnersColourAndItsWholeFigure)
{
    ASSERT_TRUE(m_Harness->StartBundledBattleWithin(600, "vs_player")) << ScriptLog();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(StepUntil([] { return Ask("Battle.RoundTimeCountDown()"); }, 900)) << ScriptLog();
        PlayerPort::GetInstance().GetPlayer(0).CheatKill();
        const std::string knockOut = "lua:round " + std::to_string(round) + ": KO, side 1 wins";
        ASSERT_TRUE(StepUntil([&] { return m_Log.Contains(knockOut); }, 600)) << ScriptLog();
    }
    ASSERT_TRUE(StepUntil([] { return Ask("SceneConfig.result_control.shown == true"); }, 1500)) << ScriptLog();
    Step(2);
    Capture();
    EXPECT_EQ(Read("result.lua", "winner.text"), "P2 WINNER");
    // The box (x 72..472, y 182..598): its left strip, where no figure
    // stands, is player 2's blue and nowhere player 1's red.
    const Box strip{74, 190, 12, 400};
    EXPECT_GT(m_Harness->Count(strip, [](Rgba c) { return c.b > c.r + 40; }), 4000) << "player 2's blue";
    EXPECT_EQ(m_Harness->Count(strip, [](Rgba c) { return c.r > c.b + 40; }), 0) << "no red box";
    // The figure (384 by 384 at (80, 190)) from the head to the soles, well
    // inside the box: taller than a portrait cut at the knees could be.
    const std::pair<int, int> rows = m_Harness->FigureRows({80, 190, 384, 384});
    ASSERT_GE(rows.first, 0);
    EXPECT_GT(rows.second - rows.first, 280) << "head to feet";
    EXPECT_LT(rows.second, 190 + 384 - 2) << "the soles inside the box";
    EXPECT_GT(rows.first, 190) << "the head inside the box";
}

// A drawn match (a round each, then three double knock-outs) shows both
// sides as a won match shows its winner: each front member in its box in
// its side's colour, player 1's on the left, player 2's on the right, the
// call over them and the rounds each side won between them; no scores.
TEST_F(FrontEndScreensPixelTest, TheDrawnResultShowsBothSidesAndTheirRounds)
{
    ASSERT_TRUE(m_Harness->StartBundledBattleWithin(600, "vs_player")) << ScriptLog();
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(StepUntil([] { return Ask("Battle.RoundTimeCountDown()"); }, 900)) << ScriptLog();
        PlayerPort& port = PlayerPort::GetInstance();
        if (round != 1) port.GetPlayer(1).CheatKill();
        if (round != 2) port.GetPlayer(0).CheatKill();
        const std::string end = "lua:round " + std::to_string(round) + ": ";
        ASSERT_TRUE(StepUntil([&] { return m_Log.Contains(end + "KO") || m_Log.Contains(end + "double KO"); }, 600))
            << ScriptLog();
    }
    ASSERT_TRUE(StepUntil([&] { return m_Log.Contains("lua:match drawn 1-1"); }, 600)) << ScriptLog();
    ASSERT_TRUE(StepUntil([] { return Ask("SceneConfig.result_control.shown == true and TARN.FadeIsEnd(true)"); },
                          1500))
        << ScriptLog();
    Step(2);
    Capture();
    m_Harness->SaveShot("result_draw");
    EXPECT_EQ(Read("result.lua", "draw.text"), "DRAW GAME");
    EXPECT_EQ(Read("result.lua", "rounds.value.text"), "1 - 1");
    EXPECT_EQ(Read("result.lua", "member.fighter.text"), "BRAWLER");
    EXPECT_EQ(Read("result.lua", "member1.fighter.text"), "KICKER");
    // Each box's outer strip, where no figure stands (boxes at x 72..472
    // and 808..1208, y 182..598): red on the left, blue on the right.
    const auto red = [](Rgba c) { return c.r > c.b + 40; };
    const auto blue = [](Rgba c) { return c.b > c.r + 40; };
    EXPECT_GT(m_Harness->Count({74, 190, 12, 400}, red), 4000) << "player 1's red box";
    EXPECT_GT(m_Harness->Count({1194, 190, 12, 400}, blue), 4000) << "player 2's blue box";
    // Both figures from the head to the feet inside their boxes.
    for (const int left : {80, 816}) {
        SCOPED_TRACE(left);
        const std::pair<int, int> rows = m_Harness->FigureRows({left, 190, 384, 384});
        ASSERT_GE(rows.first, 0);
        EXPECT_GT(rows.second - rows.first, 280) << "head to feet";
    }
    // The call centred over both and the rounds in gold between the boxes.
    EXPECT_GT(m_Harness->Count({440, 124, 400, 50}, Gold), 200) << "DRAW GAME, centred";
    EXPECT_GT(m_Harness->Count({480, 344, 320, 90}, Gold), 300) << "the rounds won";
}

} // namespace
} // namespace application
