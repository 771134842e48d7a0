/*
 * Checks that a press and release between two polls still reaches the game thread for one frame.
 * Key and focus events go into SDL's queue, where the latch picks them up. A refresh copies the
 * latched keys once, and both players' keyboards then read that copy. Pad tests set a virtual
 * pad's state, pump SDL so it notices the change, and poll the device afterwards. The latch has to
 * exist before the events are pushed.
 */
#include "app/input/platform/SdlEventLatch.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "SdlPadTestSupport.h"
#include "app/core/Renderer.h"
#include "app/input/ControllerSettings.h"
#include "app/input/platform/ControllerTypeQueryImpl.h"
#include "app/input/platform/InputDeviceDInputKeyboard.h"
#include "app/input/platform/InputDeviceDInputPad.h"
#include "app/input/platform/InputDeviceXInputPad.h"
#include "app/input/platform/LatchedKeyboardState.h"
#include "app/io/SaveScrambler.h"
#include "tarn_test/FakeRendererEnvironment.h"
#include "tarn_test/SdlKeyEvents.h"

namespace application::platform {
namespace {

using tarn_test::PushKeyEvent;
using tarn_test::ScopedSdlPads;
using tarn_test::VirtualPad;

// Default key sets: Up is player 1's up (0x200), H player 2's up.
constexpr std::uint32_t kUp = 0x200;
// The raw bit of Enter, set whether or not Enter is bound.
constexpr std::uint32_t kRawEnter = 0x200000;

// Events go through SDL's queue as the main thread's pump pushes them: the
// latch sees them through its watch.
void PushKey(SDL_Scancode scancode, bool down)
{
    // The zeroed event leaves the modifiers and the repeat flag clear, so this is a fresh press
    // without Alt. SDL_PushEvent returns 1 when the event was queued, and 0 when a filter dropped
    // it.
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = scancode;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

void PushFocus(bool gained)
{
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

// Shuts SDL down completely only when no other subsystem is still running, so it can be nested
// with other users of SDL.
class ScopedSdlEvents {
public:
    ScopedSdlEvents() { EXPECT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError(); }
    ~ScopedSdlEvents()
    {
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
    }
};

class SdlEventLatchKeyboardTest : public ::testing::Test {
protected:
    // The constructor body runs after the members are built, so the latch is already there when
    // the focus event arrives.
    SdlEventLatchKeyboardTest() { PushFocus(true); }

    // One frame of the game thread: one refresh, then both keyboards read.
    void Poll()
    {
        // One refresh has to serve both players. A refresh uses up the taps, so another one
        // between the two polls would hide player 1's tap from player 2.
        m_Keys.Refresh();
        m_Player1.Poll();
        m_Player2.Poll();
    }

    tarn_test::FakeRendererEnvironment m_Environment;
    Renderer m_Renderer{m_Environment};
    ControllerSettings m_Settings{m_Renderer, SaveScrambler::GetProgramScrambler()};
    // SDL's events come up before the latch is built and go down after it is destroyed, as members
    // are destroyed in reverse order. The key state and both keyboards refer to members above them
    // and need the same order.
    ScopedSdlEvents m_Sdl;
    SdlEventLatch m_Latch;
    LatchedKeyboardState m_Keys{m_Latch};
    InputDeviceDInputKeyboard m_Player1{m_Settings, 0, m_Keys};
    InputDeviceDInputKeyboard m_Player2{m_Settings, 1, m_Keys};
};

TEST_F(SdlEventLatchKeyboardTest, TapBetweenTwoReadsCountsAsPressedForOneFrameForBothPlayers)
{
    PushKey(SDL_SCANCODE_UP, true);
    PushKey(SDL_SCANCODE_UP, false);
    PushKey(SDL_SCANCODE_H, true);
    PushKey(SDL_SCANCODE_H, false);
    Poll();
    EXPECT_EQ(m_Player1.GetRawWord(), kUp);
    EXPECT_EQ(m_Player2.GetRawWord(), kUp) << "the second keyboard reads the same copy";
    Poll();
    EXPECT_EQ(m_Player1.GetRawWord(), 0u) << "a tap lasts one frame";
    EXPECT_EQ(m_Player2.GetRawWord(), 0u);
}

TEST_F(SdlEventLatchKeyboardTest, HeldKeyStaysPressedUntilItsRelease)
{
    // The press is pushed once, without repeats, so the later frames show that the held state
    // itself is kept and not only the tap.
    PushKey(SDL_SCANCODE_UP, true);
    for (int frame = 0; frame < 3; ++frame) {
        Poll();
        EXPECT_EQ(m_Player1.GetRawWord(), kUp) << frame;
    }
    PushKey(SDL_SCANCODE_UP, false);
    Poll();
    EXPECT_EQ(m_Player1.GetRawWord(), 0u);
}

TEST_F(SdlEventLatchKeyboardTest, WithoutFocusEveryKeyIsReleasedAndEarlierTapsAreDropped)
{
    PushKey(SDL_SCANCODE_UP, true);
    PushKey(SDL_SCANCODE_UP, false);
    PushFocus(false);
    Poll();
    EXPECT_EQ(m_Player1.GetRawWord(), 0u);
    // Without focus the states are an empty span, not an array of zeros, so a reader has to check
    // the size before indexing.
    EXPECT_TRUE(m_Keys.GetScancodeStates().empty());
    PushFocus(true);
    Poll();
    EXPECT_EQ(m_Player1.GetRawWord(), 0u) << "the tap made before the focus left does not come back";
}

TEST_F(SdlEventLatchKeyboardTest, KeyEventsOutsideTheScancodeRangeAreIgnored)
{
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.scancode = static_cast<SDL_Scancode>(SDL_NUM_SCANCODES + 5);
    // The event goes straight to the latch. Its scancode lies past the end of a state array of
    // SDL_NUM_SCANCODES entries, so using it as an index would leave the array.
    m_Latch.OnEvent(event);
    Poll();
    EXPECT_EQ(m_Player1.GetRawWord(), 0u);
}

TEST_F(SdlEventLatchKeyboardTest, TheEnterOfAltEnterReadsReleasedUntilItIsPressedAgain)
{
    for (const SDL_Scancode enter : {SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_ENTER}) {
        // Looks the state up anew at each call, so it shows the latest refresh. It indexes without
        // a size check, which holds only while the window has focus.
        const auto held = [&] { return m_Keys.GetScancodeStates()[static_cast<std::size_t>(enter)] != 0; };
        SCOPED_TRACE(SDL_GetScancodeName(enter));
        // The window's display-mode switch; it repeats while held, also
        // after Alt went up.
        PushKeyEvent(enter, true, KMOD_RALT);
        Poll();
        EXPECT_FALSE(held());
        PushKeyEvent(enter, true, KMOD_RALT, true);
        // The modifier is gone but this is still a repeat of the same press, so Enter has to stay
        // hidden. Only a release or a fresh press ends that.
        PushKeyEvent(enter, true, KMOD_NONE, true);
        Poll();
        EXPECT_FALSE(held());
        EXPECT_EQ(m_Player1.GetRawWord() & kRawEnter, 0u);
        PushKeyEvent(enter, false, KMOD_NONE);
        Poll();
        EXPECT_FALSE(held());
        // Pressed again it is a key, and a tap of it lasts its frame.
        PushKeyEvent(enter, true, KMOD_NONE);
        PushKeyEvent(enter, false, KMOD_NONE);
        Poll();
        EXPECT_TRUE(held());
        // A fresh press after a release that never came counts as well.
        PushKeyEvent(enter, true, KMOD_LALT);
        // No release was sent after the Alt press, but this event is not marked as a repeat, so it
        // counts as a new press.
        PushKeyEvent(enter, true, KMOD_NONE);
        Poll();
        EXPECT_TRUE(held());
        // Releases the key and uses up its latched press, so the next key starts from a clear
        // state.
        PushKeyEvent(enter, false, KMOD_NONE);
        Poll();
    }
    // Alt pressed while Enter is held switches nothing: Enter stays a key.
    PushKeyEvent(SDL_SCANCODE_RETURN, true, KMOD_NONE);
    // Alt arrives on a repeat here, not on the first press, so the key keeps the state it had.
    PushKeyEvent(SDL_SCANCODE_RETURN, true, KMOD_LALT, true);
    Poll();
    EXPECT_EQ(m_Player1.GetRawWord() & kRawEnter, kRawEnter);
}

// Pads: the main thread's pump sees the press and the release; the game
// thread's next poll still shows the press.
class SdlEventLatchPadTest : public ::testing::Test {
protected:
    tarn_test::FakeRendererEnvironment m_Environment;
    Renderer m_Renderer{m_Environment};
    ControllerSettings m_Settings{m_Renderer, SaveScrambler::GetProgramScrambler()};
    ScopedSdlPads m_Sdl;
    SdlEventLatch m_Latch;
};

TEST_F(SdlEventLatchPadTest, ControllerButtonTapIsSeenByTheNextPollOnly)
{
    ControllerTypeQueryImpl typeTable;
    m_Settings.SetControllerTypeQuery(&typeTable);
    {
        // The inner scope closes the pad and unplugs the controller while the type table is still
        // set. The table is a local, so the settings have to drop their pointer before the test
        // returns.
        VirtualPad controller(VirtualPad::Kind::kController, "Pad");
        auto pad = halde::MakeRefCounted<InputDeviceXInputPad>(m_Settings, 0, tarn_test::OpenPadHandle(controller),
                                                                typeTable, ControllerTypeQuery::kTypePS4Controller);
        controller.SetButton(SDL_CONTROLLER_BUTTON_A, true);
        // Virtual button changes take effect only at a pump. Without this one the release would
        // overwrite the press, and SDL would never see the button down.
        ScopedSdlPads::Pump();
        controller.SetButton(SDL_CONTROLLER_BUTTON_A, false);
        ScopedSdlPads::Pump();
        pad->Poll();
        EXPECT_EQ(pad->GetRawWord(), 0x1u);
        pad->Poll();
        EXPECT_EQ(pad->GetRawWord(), 0u);
    }
    m_Settings.SetControllerTypeQuery(nullptr);
}

TEST_F(SdlEventLatchPadTest, JoystickButtonTapIsSeenByTheNextPollOnly)
{
    VirtualPad stick(VirtualPad::Kind::kJoystick, "Stick");
    auto pad = halde::MakeRefCounted<InputDeviceDInputPad>(m_Settings, 0, tarn_test::OpenPadHandle(stick), u"Stick");
    // The joystick's button 1 gives bit 0x1 with the settings as they start out, the same bit as
    // the controller's A button above.
    stick.SetButton(1, true);
    ScopedSdlPads::Pump();
    stick.SetButton(1, false);
    ScopedSdlPads::Pump();
    pad->Poll();
    EXPECT_EQ(pad->GetRawWord(), 0x1u);
    pad->Poll();
    EXPECT_EQ(pad->GetRawWord(), 0u);
}

} // namespace
} // namespace application::platform
