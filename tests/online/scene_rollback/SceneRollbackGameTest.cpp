// The rollback game's choice of scene and its select-scene gates, on scenes
// made by hand in the program's scene manager.

#include "app/online/rollback/SceneRollbackGame.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/battle/BattleSyncBarrier.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/core/Renderer.h"
#include "app/core/RendererHook.h"
#include "app/onlinebase/SyncSettledFrames.h"
#include "app/scene/SceneManager.h"
#include "app/scene/SceneRoot.h"
#include "app/scene/SceneSet.h"
#include "app/snapshot/SerializeManager.h"

namespace application {
namespace {

struct Scene {
    const char* m_Name;
    bool m_FlgRunning;
};

class SceneRollbackGameTest : public ::testing::Test {
protected:
    ~SceneRollbackGameTest() override
    {
        for (const bool afterRender : {true, false}) SceneManager::GetInstance().GetSet(afterRender).DeleteAll();
        BattleProfile::GetInstance().Reset();
    }

    static SceneRoot& AddScene(const Scene& scene)
    {
        auto root = std::make_unique<SceneRoot>(scene.m_Name);
        root->m_FlgRunning = scene.m_FlgRunning;
        SceneRoot& added = *root;
        SceneManager::GetInstance().GetSet(false).AddScene(std::move(root));
        return added;
    }

    // A game whose catch-up passes are only counted.
    SceneRollbackGame m_Game{[this] { ++m_CatchUps; }};
    int m_CatchUps = 0;
};

struct ChoiceCase {
    std::vector<Scene> m_Scenes;
    const char* m_Chosen;
};

TEST_F(SceneRollbackGameTest, TheFirstRunningSceneOfBattleCharacterSelectAndOrderSelectIsChosen)
{
    const ChoiceCase cases[] = {
        {{}, ""},
        {{{"title_scene", true}}, ""},
        {{{"order_select_scene", true}}, "order_select_scene"},
        {{{"order_select_scene", true}, {"character_select_scene", true}}, "character_select_scene"},
        {{{"character_select_scene", true}, {"battle_scene", true}}, "battle_scene"},
        {{{"battle_scene", false}, {"character_select_scene", true}}, "character_select_scene"},
        {{{"battle_scene", false}}, ""},
    };
    for (const ChoiceCase& c : cases) {
        for (const Scene& scene : c.m_Scenes) AddScene(scene);
        EXPECT_EQ(m_Game.ChooseName(), c.m_Chosen);
        EXPECT_EQ(m_Game.GetSceneName(), c.m_Chosen);
        SceneManager::GetInstance().GetSet(false).DeleteAll();
    }
}

TEST_F(SceneRollbackGameTest, WithoutASynchronisedSceneNothingIsSavedLoadedOrSimulated)
{
    AddScene({"title_scene", true});
    ASSERT_EQ(m_Game.ChooseName(), "");
    RollbackGame::SavedFrame saved;
    EXPECT_FALSE(m_Game.SaveFrame(5, saved));
    EXPECT_EQ(saved.m_Block, nullptr);
    EXPECT_EQ(saved.m_Length, 0);
    EXPECT_EQ(saved.m_Hash, 0u);
    const std::uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_TRUE(m_Game.LoadFrame(5, bytes, 4)) << "nothing to put back is no failure";
    m_Game.AdvanceFrame(5);
    EXPECT_EQ(m_CatchUps, 0);
}

// The program's game asks the program's Renderer for its catch-up passes:
// one pass of the catch-up hook list per frame simulated again.
TEST_F(SceneRollbackGameTest, TheProgramsGameRunsTheRenderersCatchUpPass)
{
    class Counter final : public RendererHook {
    public:
        void OnRendererEvent(int code) override { m_Codes.push_back(code); }
        std::vector<int> m_Codes;
    } counter;
    counter.JoinRendererList(Renderer::kHookCatchUp);
    AddScene({"order_select_scene", true});
    SceneRollbackGame game;
    ASSERT_EQ(game.ChooseName(), "order_select_scene");
    game.AdvanceFrame(0);
    game.AdvanceFrame(1);
    EXPECT_EQ(counter.m_Codes, (std::vector<int>{Renderer::kHookCatchUp, Renderer::kHookCatchUp}));
    counter.LeaveRendererLists();
}

struct SelectCase {
    const char* m_Scene;
};

class SelectSceneRollbackTest : public SceneRollbackGameTest, public ::testing::WithParamInterface<SelectCase> {};

// A select scene is saved and put back while it runs; once it stops, a
// save gives nothing and a load leaves the state alone, as does a load
// without a block. Every frame is simulated again while it is chosen.
TEST_P(SelectSceneRollbackTest, ASelectSceneSavesAndLoadsOnlyWhileItRuns)
{
    SceneRoot& scene = AddScene({GetParam().m_Scene, true});
    ASSERT_EQ(m_Game.ChooseName(), GetParam().m_Scene);
    BattleProfile& profile = BattleProfile::GetInstance();
    profile.m_RoundTimeCount = 0x630000;

    RollbackGame::SavedFrame saved;
    ASSERT_TRUE(m_Game.SaveFrame(10, saved));
    ASSERT_NE(saved.m_Block, nullptr);
    ASSERT_GT(saved.m_Length, 0);
    EXPECT_EQ(saved.m_Hash, SerializeManager::HashBlock(saved.m_Block, static_cast<std::size_t>(saved.m_Length)));

    profile.m_RoundTimeCount = 0;
    EXPECT_TRUE(m_Game.LoadFrame(12, nullptr, 0));
    EXPECT_EQ(profile.m_RoundTimeCount, 0) << "no block: nothing read";
    ASSERT_TRUE(m_Game.LoadFrame(12, saved.m_Block, saved.m_Length));
    EXPECT_EQ(profile.m_RoundTimeCount, 0x630000) << "the running scene's block was read";
    m_Game.AdvanceFrame(10);
    EXPECT_EQ(m_CatchUps, 1);

    scene.m_FlgRunning = false;
    profile.m_RoundTimeCount = 0;
    RollbackGame::SavedFrame stopped;
    EXPECT_FALSE(m_Game.SaveFrame(13, stopped));
    EXPECT_EQ(stopped.m_Block, nullptr);
    EXPECT_TRUE(m_Game.LoadFrame(13, saved.m_Block, saved.m_Length));
    EXPECT_EQ(profile.m_RoundTimeCount, 0) << "the stopped scene was not loaded";
    m_Game.FreeFrame(saved.m_Block);
    m_Game.FreeFrame(nullptr);
}

// A barrier left from a battle, or the battle's first frame, does not hold a
// select scene; the order select holds the frame from which the order
// counts as confirmed (the script marks the teams' members there).
TEST_P(SelectSceneRollbackTest, ASelectSceneWaitsForConfirmedInputsOnlyAtTheOrdersSettledFrame)
{
    BattleSyncBarrier::GetInstance().Request(20);
    AddScene({GetParam().m_Scene, true});
    ASSERT_EQ(m_Game.ChooseName(), GetParam().m_Scene);
    BattleSyncBarrier::GetInstance().Request(20);
    EXPECT_FALSE(m_Game.NeedsConfirmedInputs(20));
    EXPECT_FALSE(m_Game.NeedsConfirmedInputs(0));
    BattleSyncBarrier::GetInstance().Reset();

    BattleProfile& profile = BattleProfile::GetInstance();
    profile.m_OrderConfirmedFrame = 40;
    const bool orderSelect = std::string(GetParam().m_Scene) == "order_select_scene";
    EXPECT_FALSE(m_Game.NeedsConfirmedInputs(40 + kSyncSettledFrames - 1));
    EXPECT_EQ(m_Game.NeedsConfirmedInputs(40 + kSyncSettledFrames), orderSelect);
    EXPECT_FALSE(m_Game.NeedsConfirmedInputs(40 + kSyncSettledFrames + 1));
    profile.m_OrderConfirmedFrame = -1;
}

INSTANTIATE_TEST_SUITE_P(Scenes, SelectSceneRollbackTest,
                         ::testing::Values(SelectCase{"character_select_scene"}, SelectCase{"order_select_scene"}),
                         [](const ::testing::TestParamInfo<SelectCase>& info) {
                             return std::string(info.param.m_Scene) == "order_select_scene" ? "OrderSelect"
                                                                                           : "CharacterSelect";
                         });

} // namespace
} // namespace application
