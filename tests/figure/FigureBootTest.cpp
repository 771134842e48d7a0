// The bundled game's figures through its own wiring: the demo banks, the
// scene configuration's constructors, the select screen walked on a
// virtual keyboard (figures following the cursors, the random generators
// untouched) and the colour editor of the mode select.
#include <SDL.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjBank.h"
#include "app/battle/common/NamedEvent.h"
#include "app/figure/GfxCharaSelNode.h"
#include "app/figure/GfxCustomizeNode.h"
#include "app/scene/SceneManager.h"
#include "app/script/GameRandom.h"
#include "halde/HdTextConversion.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/HeadlessHarness.h"
#include "tarn_test/KeyboardRun.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application {
namespace {

using tarn_test::HeadlessHarness;

// Collects the scene's nodes that are a Node or derive from it, in the order the scene visits
// them. An unknown scene gives an empty vector, so callers check the size before they index. The
// pointers are not owned.
template <class Node>
std::vector<Node*> FindNodes(const char* sceneName)
{
    std::vector<Node*> nodes;
    SceneRoot* scene = SceneManager::GetInstance().GetBeforeRenderSet().FindScene(sceneName);
    if (!scene) return nodes;
    scene->ForEachNode([&nodes](SceneNode& node) {
        if (auto* found = dynamic_cast<Node*>(&node)) nodes.push_back(found);
    });
    return nodes;
}

// Drives the booted game with key taps and reads its state back through Lua expressions, which
// only have an answer once the script host has booted. Each test therefore boots first, on its own
// or through OpenModeSelect.
class FigureBootTest : public ::testing::Test {
protected:
    void Tap(SDL_Scancode scancode) { tarn_test::TapKey(m_Harness, scancode); }
    template <class Condition>
    bool StepUntil(Condition condition, int frames)
    {
        return tarn_test::StepUntil(m_Harness, condition, frames);
    }
    static bool Ask(const std::string& expression) { return HeadlessHarness::AskGame(expression); }
    static bool Shows(const std::string& scene)
    {
        // A scene already runs while the screen is still fading, so both conditions have to hold.
        return Ask("SceneConfig." + scene + ".IsRunning() and TARN.FadeIsEnd(true)");
    }
    // Boots the game and opens the mode select from its title.
    bool OpenModeSelect()
    {
        if (!m_Harness.BootScriptHostWithin(60)) return false;
        // The waits are bounded, so a game that never reaches its title gives false and not a
        // hang: 900 frames are 15 seconds at 60 a second.
        if (!StepUntil([] { return Ask("TARN.IsSceneMode('title') and TARN.FadeIsEnd(true)"); }, 900)) return false;
        Tap(SDL_SCANCODE_RETURN);
        if (!StepUntil([] { return Ask("SceneConfig.mode_select_scene.IsRunning()"); }, 60)) return false;
        m_Harness.StepFrames(5);
        return true;
    }

    // The order of these members matters: the home is set up before the harness is built and, as
    // members are destroyed in reverse, outlasts it.
    tarn_test::ScopedTarnHome m_Home;
    HeadlessHarness m_Harness{TARN_DATA_DIR};
    tarn_test::KeyboardFocus m_Focus;
};

TEST_F(FigureBootTest, TheDemoBanksHoldTheFiguresActionsAndTheirEventNumbers)
{
    ASSERT_TRUE(m_Harness.BootScriptHostWithin(60));
    ASSERT_TRUE(m_Harness.PrepareGameResourcesWithin(120));
    struct Bank {
        const char* m_Name;
        // The count covers both fighters: 4 is two actions for each, 6 is three for each.
        int m_Actions;
    };
    for (const Bank& expected : {Bank{"fighter/char_sel", 4}, Bank{"fighter/customize", 6}}) {
        SCOPED_TRACE(expected.m_Name);
        halde::HdRefCountablePtr<AnimObjBank> bank = m_Harness.LoadBank(expected.m_Name);
        ASSERT_TRUE(bank);
        ASSERT_NE(bank->GetSpriteData(), nullptr);
        halde::HdRefCountablePtr<AnimObjList> list;
        bank->CreateObject(list, halde::MakeRefCounted<HeadlessHarness::ObjectHook>(), "", false);
        ASSERT_TRUE(list && list->GetFirst());
        EXPECT_EQ(list->GetFirst()->GetActionCount(), expected.m_Actions) << "two demo fighters";
        // Their event numbers are those of the event table.
        lua_State* L = bank->GetLuaState().GetState();
        lua_getglobal(L, "GAME_EVENT");
        ASSERT_TRUE(lua_istable(L, -1));
        // A nil key starts the walk. Each lua_next replaces the key with the next key and its
        // value, so the loop pops the value alone; the last call leaves just the table, which the
        // final pop removes. The keys must be strings, since lua_tostring would convert a number
        // key in place and upset lua_next.
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            const std::string name = lua_tostring(L, -2);
            EXPECT_EQ(lua_tonumber(L, -1), NamedEvent::GetInstance().GetEventId(halde::ToWide(name).c_str())) << name;
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    // The constructors: no table is a parameter error; a table's fields are
    // read when the deferred constructor runs.
    EXPECT_TRUE(Ask("select(2, pcall(SceneConfig.GfxCharaSelNode)):find('GfxCharaSelNode: parameter error') ~= nil"));
    // pcall returns false and the message, and select(2, ...) picks the message to search.
    EXPECT_TRUE(Ask("select(2, pcall(SceneConfig.GfxCustomizeNode)):find('GfxCustomizeNode: parameter error') ~= nil"));
    // The call with a table returns a function, and pcall runs that one, so the wrong type of
    // scene fails only there. In the next line, scene = nil is the same to Lua as leaving the
    // field out, and that is accepted.
    EXPECT_TRUE(Ask("not pcall(SceneConfig.GfxCustomizeNode{ scene = 'one' })"));
    EXPECT_TRUE(Ask("pcall(SceneConfig.GfxCharaSelNode{ pid = 1, scene = nil })"));
}

TEST_F(FigureBootTest, TheSelectFiguresFollowTheCursorsWithoutDrawingRandomNumbers)
{
    ASSERT_TRUE(OpenModeSelect());
    Tap(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(StepUntil([] { return Shows("select_scene"); }, 180));
    const std::vector<GfxCharaSelNode*> nodes = FindNodes<GfxCharaSelNode>("select_scene");
    ASSERT_EQ(nodes.size(), 2u);
    // Gives the figures time to finish sliding in before their position is compared with 0.
    m_Harness.StepFrames(30);
    for (GfxCharaSelNode* node : nodes) {
        SCOPED_TRACE(node->GetPid());
        EXPECT_EQ(node->GetPosition().m_Impl.y, 0.0f) << "slid in";
        EXPECT_EQ(node->GetAvatarId(), node->GetPid()) << "the fighter under the side's cursor";
        ASSERT_NE(node->GetFigure(), nullptr);
        ASSERT_NE(node->GetFigure()->GetFirst(), nullptr);
        // With two actions for each fighter, fighter 0 starts at action 1 and fighter 1 at action
        // 3.
        EXPECT_EQ(node->GetFigure()->GetFirst()->m_CurrentAction, 2 * node->GetPid() + 1);
    }

    // These are copies of the generators' states, taken once the figures stand still. Comparing
    // them at the end covers the 600 idle frames as well as the key taps that change fighter and
    // colour.
    const GameRandom main = MainRandom;
    const GameRandom stage = StageRandom;
    m_Harness.StepFrames(600);
    Tap(SDL_SCANCODE_RIGHT);
    EXPECT_EQ(nodes[0]->GetAvatarId(), 1);
    // Confirming the fighter changes what the next tap does: the first right moved the cursor from
    // fighter 0 to 1, the second raises the colour from 0 to 1.
    Tap(SDL_SCANCODE_RETURN);
    Tap(SDL_SCANCODE_RIGHT);
    EXPECT_EQ(nodes[0]->GetColorVariation(), 1);
    EXPECT_TRUE(MainRandom == main) << "the figures' frames draw no random numbers";
    EXPECT_TRUE(StageRandom == stage);
}

TEST_F(FigureBootTest, TheColourEntryOpensTheEditorWhoseFigureShowsThePartBeingEdited)
{
    ASSERT_TRUE(OpenModeSelect());
    for (int i = 0; i < 3; ++i) Tap(SDL_SCANCODE_DOWN);
    Tap(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(StepUntil([] { return Ask("SceneConfig.customize_scene.IsRunning()"); }, 120));
    m_Harness.StepFrames(2);
    const std::vector<GfxCustomizeNode*> nodes = FindNodes<GfxCustomizeNode>("customize_scene");
    ASSERT_EQ(nodes.size(), 1u);
    // The scene owns the node, so the reference is not used again once escape has been tapped.
    GfxCustomizeNode& node = *nodes[0];
    EXPECT_EQ(node.GetScene(), 1);
    EXPECT_TRUE(node.IsAnimFix());
    EXPECT_TRUE(node.IsCustomizeMode());
    EXPECT_EQ(node.GetAvatarId(), 0);
    EXPECT_EQ(node.GetCustomColors(), std::vector<std::int32_t>(5, 0)) << "the brawler's five parts";
    EXPECT_EQ(node.GetSelectedColor(), 0);
    EXPECT_GT(node.GetBlinkTimer(), 0);

    // Down moves from part 0 to part 1, and the two rights then raise that part's colour from 0 to
    // 2, which is why index 1 is read.
    Tap(SDL_SCANCODE_DOWN);
    EXPECT_EQ(node.GetSelectedColor(), 1);
    Tap(SDL_SCANCODE_RIGHT);
    Tap(SDL_SCANCODE_RIGHT);
    EXPECT_EQ(node.GetCustomColors()[1], 2);
    Tap(SDL_SCANCODE_RETURN);
    EXPECT_EQ(node.GetAnimIndex(), 2);
    // Index and action number agree here because the figure shows fighter 0, whose actions come
    // first in the bank.
    EXPECT_EQ(node.GetFigure()->GetFirst()->m_CurrentAction, 2);

    Tap(SDL_SCANCODE_ESCAPE);
    // Leaving is checked in two steps: the editor has to be disposed of, and the mode select has
    // to run again.
    ASSERT_TRUE(StepUntil([] { return Ask("SceneConfig.customize_scene.IsDisposed()"); }, 60));
    EXPECT_TRUE(StepUntil([] { return Ask("SceneConfig.mode_select_scene.IsRunning()"); }, 60));
}

} // namespace
} // namespace application
