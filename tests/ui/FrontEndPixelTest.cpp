// The bundled front-end movies drawn by the kit through the UI renderer on
// the OpenGL device under SDL's offscreen driver: the title with the mode
// select's menu over it, the fade pane at half opacity over both, and the
// result screen with the scores a fake game gives it.
#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "OffscreenDevice.h"
#include "OffscreenUiRendererTest.h"
#include "SceneDrawTestSupport.h"
#include "app/io/FileContentsRegistry.h"
#include "app/io/GFxFileOpenerAkStream.h"
#include "app/scene/DrawMethodFactory.h"
#include "app/scene/DrawOrderTable.h"
#include "app/scene/NamedRTFactory.h"
#include "app/ui/FadePaneNode.h"
#include "app/ui/FadePaneNodeDraw.h"
#include "middleware/uikit/ExternalInterface.h"
#include "middleware/uikit/FileOpener.h"
#include "middleware/uikit/Facilities.h"
#include "middleware/uikit/Loader.h"
#include "middleware/uikit/MovieView.h"
#include "tarn_test/CheckoutPaths.h"

namespace application {
namespace {

namespace uikit = middleware::uikit;

// The game as the result screen asks it: fixed answers by member name, and
// the names of the calls that were not members of `game`.
class FakeGame final : public uikit::ExternalInterface {
public:
    void Callback(uikit::MovieView& view, const char* methodName, const uikit::Value* args, unsigned count) override
    {
        const std::string name(methodName);
        if (const auto sides = m_BySide.find(name); sides != m_BySide.end() && count > 0) {
            const bool second = args[0].GetNumber() == 1.0;
            view.SetExternalInterfaceRetVal(uikit::Value(sides->second[second ? 1 : 0]));
        } else if (const auto number = m_Numbers.find(name); number != m_Numbers.end()) {
            view.SetExternalInterfaceRetVal(uikit::Value(number->second));
        } else if (const auto text = m_Texts.find(name); text != m_Texts.end()) {
            view.SetExternalInterfaceRetVal(uikit::Value(text->second.c_str()));
        } else if (name.rfind("game.", 0) != 0) {
            m_Reports.push_back(name);
        }
    }

    std::map<std::string, double> m_Numbers;
    // Answers by the side given as the first argument.
    std::map<std::string, std::array<double, 2>> m_BySide;
    std::map<std::string, std::string> m_Texts;
    std::vector<std::string> m_Reports;
};

// A rectangle of the frame, read back as bytes R, G, B, A.
struct Region {
    int m_Left;
    int m_Top;
    int m_Width;
    int m_Height;
    std::vector<std::uint8_t> m_Rgba;

    // Pixels whose colour passes the test.
    template <class Test>
    int Count(Test test) const
    {
        int count = 0;
        for (std::size_t i = 0; i + 3 < m_Rgba.size(); i += 4) {
            count += test(m_Rgba[i], m_Rgba[i + 1], m_Rgba[i + 2]) ? 1 : 0;
        }
        return count;
    }
    // The brightest red, green or blue in it.
    int Brightest() const
    {
        int most = 0;
        for (std::size_t i = 0; i + 3 < m_Rgba.size(); i += 4) {
            for (std::size_t k = 0; k < 3; ++k) most = std::max<int>(most, m_Rgba[i + k]);
        }
        return most;
    }
};

bool Light(int r, int g, int b) { return r > 200 && g > 200 && b > 200; }
bool Gold(int r, int g, int b) { return r > 200 && g > 170 && b < 120; }

class FrontEndPixelTest : public OffscreenUiRendererTest {
protected:
    void SetUp() override
    {
        if (!StartRenderer()) GTEST_SKIP() << "no OpenGL 3.3 context on SDL's offscreen driver";
        m_Previous = std::filesystem::current_path();
        std::filesystem::current_path(TARN_BUNDLED_DATA);
        FileContentsRegistry::GetInstance().SetFileOpener(
            GFxFileOpenerAkStream::Create(GFxFileOpenerAkStream::kPriorityFileContents));
        DrawMethodFactory::GetInstance().SetDevice(m_Owner.GetDevice());
        NamedRTFactory::GetInstance().SetDevice(m_Owner.GetDevice());
        m_Loader.SetState(uikit::kStateRenderConfig, halde::MakeRefCounted<uikit::RenderConfig>(m_Renderer, 0));
        // The program's glyph cache layout.
        uikit::FontCacheManager::TextureConfig config;
        config.m_TextureWidth = config.m_TextureHeight = 512;
        config.m_MaxNumTextures = 8;
        config.m_MaxSlotHeight = 62;
        config.m_SlotPadding = 2;
        m_Loader.GetState<uikit::FontCacheManager>()->SetTextureConfig(config);
    }
    void TearDown() override
    {
        if (!m_Impl) return;
        m_Pane.reset();
        m_Views.clear();
        m_Renderer->ReleaseResources();
        DrawMethodFactory::GetInstance().SetDevice(nullptr);
        NamedRTFactory::GetInstance().SetDevice(nullptr);
        FileContentsRegistry::GetInstance().SetFileOpener(nullptr);
        std::filesystem::current_path(m_Previous);
        tarn_platform_test::ExpectNoGlErrors();
    }

    // Loads a bundled movie, shows its frame 1 and keeps it for drawing.
    uikit::MovieView& Play(const char* path, halde::HdRefCountablePtr<uikit::ExternalInterface> game = nullptr)
    {
        auto def = m_Loader.CreateMovie(path, 0x62);
        EXPECT_TRUE(def) << path;
        halde::HdRefCountablePtr<uikit::MovieView> view = def->CreateInstance(false);
        if (game) view->SetState(uikit::kStateExternalInterface, game);
        // As the movie nodes show them: the stage's background colour is not
        // drawn, so a movie lies over the ones drawn before it.
        view->SetBackgroundAlpha(0.0f);
        uikit::Viewport viewport;
        viewport.m_BufferWidth = viewport.m_Width = 1280;
        viewport.m_BufferHeight = viewport.m_Height = 720;
        view->SetViewport(viewport);
        view->Advance(0.0f, 0);
        m_Views.push_back(view);
        return *view;
    }
    static void Advance(uikit::MovieView& view, int frames)
    {
        for (int i = 0; i < frames; ++i) view.Advance(1.0f / 60.0f, 0);
    }
    // The pane, with its draw method declared as the bundled configuration
    // declares it.
    void MakePane()
    {
        ASSERT_EQ(m_Config.Run("SceneConfig.DeclDrawMethod{ fade_pane = { vdecl = 'p2', vsh = 'fade_pane', "
                               "psh = 'fade_pane', blend_cs = 3, blend_cd = 5 } }"),
                  "");
        scene_test::SettleLoads();
        LuaStack stack(m_Config.L());
        m_Pane = FadePaneNode::Create(stack);
        m_Pane->Setup(m_Owner.GetDevice());
    }
    // Draws every movie in order (and the pane over them when there is
    // one), then reads the regions.
    std::vector<Region> Draw(std::vector<Region> regions)
    {
        m_Impl->BeginScene();
        for (const auto& view : m_Views) view->Display();
        if (m_Pane) {
            DrawOrderTable table;
            m_Pane->SubmitDraws(table);
            table.DrawAll(m_Owner.GetDevice());
        }
        for (Region& region : regions) {
            region.m_Rgba = m_Impl->ReadTargetPixels(region.m_Left, region.m_Top, region.m_Width, region.m_Height);
        }
        m_Impl->EndScene();
        return regions;
    }

    // The title at its 30th frame (the logo stands) with the mode select
    // over it: four items, the cursor on the second.
    void PlayTitleWithMenu()
    {
        Advance(Play("ui/title.gfx"), 29);
        uikit::MovieView& menu = Play("ui/mode_select.gfx");
        const char* items[] = {"VERSUS COMPUTER", "VERSUS PLAYER 2", "RECORDS", "EXIT"};
        for (int index = 0; index < 4; ++index) {
            const uikit::Value args[] = {uikit::Value(static_cast<double>(index)), uikit::Value(items[index])};
            ASSERT_TRUE(menu.Invoke("_root.eventMenuItem", nullptr, args, 2));
        }
        const uikit::Value cursor(1.0);
        ASSERT_TRUE(menu.Invoke("_root.eventMenuCursor", nullptr, &cursor, 1));
        Advance(menu, 1);
    }

    // The menu panel's rows (x 400..880): its heading, the four items and
    // the first empty slot.
    static std::vector<Region> MenuRows()
    {
        std::vector<Region> rows;
        rows.push_back({400, 364, 480, 36, {}});
        for (int slot = 0; slot < 5; ++slot) rows.push_back({420, 422 + slot * 48, 440, 34, {}});
        return rows;
    }

    uikit::Loader m_Loader{halde::MakeRefCounted<uikit::StdFileOpener>(), nullptr, nullptr};
    std::vector<halde::HdRefCountablePtr<uikit::MovieView>> m_Views;
    scene_test::ConfigState m_Config;
    std::unique_ptr<SceneNode> m_Pane;
    std::filesystem::path m_Previous;
};

TEST_F(FrontEndPixelTest, TheTitleShowsTheModeSelectsItemsWithTheCursorOnOne)
{
    PlayTitleWithMenu();
    const std::vector<Region> rows = Draw(MenuRows());
    EXPECT_GT(rows[0].Count(Gold), 100) << "the heading in gold";
    for (int slot = 1; slot <= 4; ++slot) {
        EXPECT_GT(rows[static_cast<std::size_t>(slot)].Count(Light), 100) << "item " << slot << "'s text";
    }
    EXPECT_EQ(rows[5].Count(Light), 0) << "no text in an empty slot";
    // The cursor bar lies behind the second item: bright blue in its
    // middle, none behind the first.
    const auto blue = [](int r, int g, int b) { return b > 200 && r < 120 && g > 120; };
    EXPECT_GT(rows[2].Count(blue), 500) << "the cursor behind the second item";
    EXPECT_EQ(rows[1].Count(blue), 0) << "no cursor behind the first item";
}

TEST_F(FrontEndPixelTest, ThePaneAtHalfOpacityHalvesTheMenuAndTheTitle)
{
    PlayTitleWithMenu();
    // The heading, the items' texts and the logo's gold.
    std::vector<Region> probes = MenuRows();
    probes.pop_back();
    probes.push_back({460, 170, 12, 12, {}});
    const std::vector<Region> clear = Draw(probes);
    MakePane();
    FadePaneNode::Controller::GetInstance().Start(0, {0, 0, 0}, {0, 0.5f, 0});
    const std::vector<Region> half = Draw(probes);
    for (std::size_t i = 0; i < probes.size(); ++i) {
        const int before = clear[i].Brightest();
        EXPECT_GT(before, 200) << "probe " << i;
        EXPECT_NEAR(half[i].Brightest(), before / 2, 4) << "probe " << i;
    }
    EXPECT_EQ(half[1].Count(Light), 0) << "no text stays at full light under the pane";
}

TEST_F(FrontEndPixelTest, TheResultScreenCountsUpTheWinnersScoresAndShowsTheRank)
{
    auto game = halde::MakeRefCounted<FakeGame>();
    game->m_Numbers = {{"game.GetBattleWinnerPlayerId", 1},
                       {"game.GetBattleWinnerTeamMemberCount", 1},
                       {"game.GetBattleWinnerTeamMember", 1},
                       {"game.GetBattleScoreLifeBonusPoint", 84000},
                       {"game.GetBattleScoreTimeBonusPoint", 31000},
                       {"game.GetBattleScorePerfectBonusPoint", 50000},
                       {"game.GetBattleScoreSuccessiveVictoriesBonusPoint", 2000},
                       {"game.GetBattleScoreMaxComboCount", 300},
                       {"game.GetBattleScoreTotalPoint", 167300}};
    game->m_BySide = {{"game.GetSingleBattleWinCount", {0, 2}}};
    game->m_Texts = {{"game.GetBattleResultRank", "B"}, {"game.TranslateMessage", "WINNER"}};
    uikit::MovieView& result = Play("ui/result.gfx", game);
    // The six score lines (x 560..1200, 64 apart from y 150: five parts and
    // the total), the rank and the winner's line, in player 2's blue.
    std::vector<Region> rows;
    for (int line = 0; line < 6; ++line) rows.push_back({576, 162 + line * 64, 600, 34, {}});
    rows.push_back({576, 540, 620, 90, {}});
    rows.push_back({80, 124, 460, 50, {}});
    const auto blue = [](int r, int, int b) { return b > 200 && r < 120; };
    const std::vector<Region> first = Draw(rows);
    EXPECT_EQ(first[5].Count(Gold), 0) << "the total waits for the parts";
    EXPECT_GT(first[7].Count(blue), 100) << "the winner's line";
    EXPECT_TRUE(game->m_Reports.empty());

    Advance(result, 6 * 40 + 2);
    const std::vector<Region> done = Draw(rows);
    for (std::size_t line = 0; line < 6; ++line) {
        EXPECT_GT(done[line].Count(Light), 50) << "line " << line << "'s label";
        EXPECT_GT(done[line].Count(Gold), 50) << "line " << line << "'s value";
    }
    const auto red = [](int r, int g, int b) { return r > 200 && g < 140 && b < 100; };
    EXPECT_GT(done[6].Count(red), 200) << "the rank letter";
    EXPECT_EQ(game->m_Reports, std::vector<std::string>{"ResultShown"});
}

} // namespace
} // namespace application
