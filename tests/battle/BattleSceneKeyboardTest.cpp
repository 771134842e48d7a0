// The bundled game on a virtual keyboard: key events go through SDL's queue as
// the window's event pump would push them, into the program's own input root.
#include <SDL.h>

#include <gtest/gtest.h>

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjList.h"
#include "app/battle/BattlerNode.h"
#include "app/input/InputRoot.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/HeadlessHarness.h"
#include "tarn_test/SdlKeyEvents.h"

namespace application {
namespace {

using tarn_test::HeadlessHarness;
using tarn_test::PushKeyEvent;

void PushEvent(SDL_Event& event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

void PushFocusGained()
{
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    PushEvent(event);
}

class BattleSceneKeyboardTest : public ::testing::Test {
protected:
    BattleSceneKeyboardTest()
    {
        EXPECT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        // The program's input root reads the keyboard through SDL's events.
        InputRoot::GetInstance();
        PushFocusGained();
    }
    ~BattleSceneKeyboardTest() override { SDL_QuitSubSystem(SDL_INIT_EVENTS); }

    // A key pressed for one frame and released.
    void Tap(SDL_Scancode scancode)
    {
        PushKeyEvent(scancode, true);
        m_Harness.StepFrame();
        PushKeyEvent(scancode, false);
        m_Harness.StepFrame();
    }
    // Boots the game and steps until its title shows.
    void BootToTitle()
    {
        ASSERT_TRUE(m_Harness.BootScriptHostWithin(60));
        ASSERT_TRUE(StepUntil([] { return InSceneMode("title"); }, 300)) << "the title shows once resources are in";
        m_Harness.StepFrames(10);
        ASSERT_EQ(BattlerNode::GetCurrent(), nullptr) << "no battle before a confirm";
    }
    // Steps frames until the condition holds, at most `frames`.
    template <class Condition>
    bool StepUntil(Condition condition, int frames)
    {
        for (int i = 0; i < frames && !condition(); ++i) m_Harness.StepFrame();
        return condition();
    }
    // From the title's confirm through the menus into the match: the mode
    // select's first item (the computer) and the character select's
    // fighter and colour under the cursors.
    void WalkTheMenusIntoTheMatch()
    {
        ASSERT_TRUE(StepUntil([] { return HeadlessHarness::AskGame("SceneConfig.mode_select_scene.IsRunning()"); }, 60))
            << "the confirm opens the mode select";
        m_Harness.StepFrames(3);
        Tap(SDL_SCANCODE_RETURN);
        ASSERT_TRUE(StepUntil([] { return HeadlessHarness::AskGame("SceneConfig.select_scene.IsRunning()"); }, 120))
            << "the match against the computer opens the character select";
        m_Harness.StepFrames(3);
        Tap(SDL_SCANCODE_RETURN);
        Tap(SDL_SCANCODE_RETURN);
    }
    static bool TitleMovieRuns() { return HeadlessHarness::AskGame("SceneConfig.title_scene.IsRunning()"); }
    static bool InSceneMode(const char* mode)
    {
        return HeadlessHarness::AskGame(std::string("TARN.IsSceneMode('") + mode + "')");
    }

    HeadlessHarness m_Harness{TARN_DATA_DIR};
};

TEST_F(BattleSceneKeyboardTest, EnterOnTheTitleLeadsToTheBattleAndOnlyEscapeLeavesTheFight)
{
    BootToTitle();
    EXPECT_TRUE(StepUntil(TitleMovieRuns, 120)) << "the title movie plays on the title";
    Tap(SDL_SCANCODE_RETURN);
    WalkTheMenusIntoTheMatch();
    ASSERT_TRUE(StepUntil([] { return BattlerNode::GetCurrent() != nullptr; }, 120))
        << "Enter through the menus starts the battle";
    EXPECT_TRUE(InSceneMode("versus"));
    EXPECT_FALSE(TitleMovieRuns()) << "the title movie goes with the title";
    EXPECT_TRUE(HeadlessHarness::AskGame("TARN.GetPrimaryUserID() == 0")) << "the keyboard's user is primary";
    BattlerNode* battler = BattlerNode::GetCurrent();
    ASSERT_TRUE(StepUntil([] { return HeadlessHarness::AskGame("Battle.RoundTimeCountDown()"); }, 600))
        << "the first round's fight starts";

    // The kicks alone carry the menus' cancel (heavy, key 0) and ok (light,
    // key 9); in the fight they are blows and nothing else.
    for (const SDL_Scancode kick : {SDL_SCANCODE_0, SDL_SCANCODE_9}) {
        Tap(kick);
        m_Harness.StepFrames(5);
        EXPECT_EQ(BattlerNode::GetCurrent(), battler) << "key " << SDL_GetScancodeName(kick);
        EXPECT_TRUE(InSceneMode("versus"));
        EXPECT_TRUE(HeadlessHarness::AskGame("Battle.RoundTimeCountDown()"))
            << "the fight goes on after key " << SDL_GetScancodeName(kick);
    }

    // Escape leaves, also while a kick is held.
    PushKeyEvent(SDL_SCANCODE_0, true);
    m_Harness.StepFrames(3);
    EXPECT_EQ(BattlerNode::GetCurrent(), battler);
    Tap(SDL_SCANCODE_ESCAPE);
    PushKeyEvent(SDL_SCANCODE_0, false);
    EXPECT_TRUE(StepUntil([] { return BattlerNode::GetCurrent() == nullptr; }, 60)) << "Escape leaves the battle";
    EXPECT_TRUE(InSceneMode("title"));
    EXPECT_TRUE(StepUntil(TitleMovieRuns, 120)) << "the title movie comes back";
}

// The special's motion ends on the button that also throws the light blow:
// both commands are found in one frame, and the special must come out.
TEST_F(BattleSceneKeyboardTest, TheQuarterCircleAndPunchThrowTheProjectile)
{
    BootToTitle();
    Tap(SDL_SCANCODE_RETURN);
    WalkTheMenusIntoTheMatch();
    ASSERT_TRUE(StepUntil([] { return HeadlessHarness::AskGame("Battle.RoundTimeCountDown()"); }, 600))
        << "the first round's fight starts";

    // Side 0 stands on the left and faces right: forward is the right arrow.
    const auto hold = [this](std::initializer_list<SDL_Scancode> press, std::initializer_list<SDL_Scancode> release) {
        for (const SDL_Scancode key : release) PushKeyEvent(key, false);
        for (const SDL_Scancode key : press) PushKeyEvent(key, true);
        m_Harness.StepFrames(2);
    };
    hold({SDL_SCANCODE_DOWN}, {});
    hold({SDL_SCANCODE_RIGHT}, {});
    hold({}, {SDL_SCANCODE_DOWN});
    hold({SDL_SCANCODE_7}, {});
    hold({}, {SDL_SCANCODE_7, SDL_SCANCODE_RIGHT});

    const auto thrown = [] {
        const AnimObjList& list = *BattlerNode::GetCurrent()->GetPlayer(0).anim_list;
        for (AnimObj* obj = list.GetFirst(); obj; obj = list.GetNext(*obj)) {
            if (obj->m_ObjName == "projectile") return true;
        }
        return false;
    };
    EXPECT_TRUE(StepUntil(thrown, 60)) << "the special threw its projectile";
}

TEST_F(BattleSceneKeyboardTest, TheEnterOfAltEnterConfirmsNothingUntilPressedAgain)
{
    BootToTitle();
    // The window switches its display mode on this press; the title must not
    // take it as a confirm, neither while it is held and repeats nor when
    // Alt goes up before Enter.
    PushKeyEvent(SDL_SCANCODE_LALT, true, KMOD_LALT);
    PushKeyEvent(SDL_SCANCODE_RETURN, true, KMOD_LALT);
    m_Harness.StepFrames(3);
    PushKeyEvent(SDL_SCANCODE_RETURN, true, KMOD_LALT, true);
    m_Harness.StepFrame();
    PushKeyEvent(SDL_SCANCODE_LALT, false);
    PushKeyEvent(SDL_SCANCODE_RETURN, true, KMOD_NONE, true);
    m_Harness.StepFrames(3);
    PushKeyEvent(SDL_SCANCODE_RETURN, false);
    m_Harness.StepFrames(30);
    EXPECT_FALSE(HeadlessHarness::AskGame("SceneConfig.mode_select_scene.IsRunning()"))
        << "Alt+Enter opened the mode select";
    EXPECT_TRUE(InSceneMode("title"));

    Tap(SDL_SCANCODE_RETURN);
    WalkTheMenusIntoTheMatch();
    EXPECT_TRUE(StepUntil([] { return BattlerNode::GetCurrent() != nullptr; }, 120))
        << "Enter pressed again leads to the battle";
}

} // namespace
} // namespace application
