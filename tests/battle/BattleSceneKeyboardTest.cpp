// The bundled game on a virtual keyboard: key events go through SDL's queue as
// the window's event pump would push them, into the program's own input root.
#include <SDL.h>

#include <gtest/gtest.h>

#include "app/battle/BattlerNode.h"
#include "app/input/InputRoot.h"
#include "tarn_test/HeadlessHarness.h"

namespace application {
namespace {

using tarn_test::HeadlessHarness;

void PushEvent(SDL_Event& event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

void PushKey(SDL_Scancode scancode, bool down)
{
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = scancode;
    PushEvent(event);
}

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
        PushKey(scancode, true);
        m_Harness.StepFrame();
        PushKey(scancode, false);
        m_Harness.StepFrame();
    }
    // Steps frames until the condition holds, at most `frames`.
    template <class Condition>
    bool StepUntil(Condition condition, int frames)
    {
        for (int i = 0; i < frames && !condition(); ++i) m_Harness.StepFrame();
        return condition();
    }
    static bool InSceneMode(const char* mode)
    {
        return HeadlessHarness::AskGame(std::string("TARN.IsSceneMode('") + mode + "')");
    }

    HeadlessHarness m_Harness{TARN_DATA_DIR};
};

TEST_F(BattleSceneKeyboardTest, EnterOnTheTitleStartsTheBattleAndEscapeLeavesIt)
{
    ASSERT_TRUE(m_Harness.BootScriptHostWithin(60));
    ASSERT_TRUE(StepUntil([] { return InSceneMode("title"); }, 300)) << "the title shows once resources are in";
    m_Harness.StepFrames(10);
    EXPECT_EQ(BattlerNode::GetCurrent(), nullptr) << "no battle before a confirm";

    Tap(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(StepUntil([] { return BattlerNode::GetCurrent() != nullptr; }, 60)) << "Enter starts the battle";
    EXPECT_TRUE(InSceneMode("versus"));
    EXPECT_TRUE(HeadlessHarness::AskGame("TARN.GetPrimaryUserID() == 0")) << "the keyboard's user is primary";

    Tap(SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(StepUntil([] { return BattlerNode::GetCurrent() == nullptr; }, 60)) << "Escape leaves the battle";
    EXPECT_TRUE(InSceneMode("title"));
}

} // namespace
} // namespace application
