/*
 * Drives a virtual pad and a fake keyboard through rendered frames and compares the log lines
 * written about the players' action words. Input changes take effect in the frame-start hooks, so
 * each step sets keys or buttons and then runs a frame. A line appears when a word changes, not on
 * every frame.
 */
#include "app/input/ActionWordLog.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "halde/HdLogCategories.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/RecordBytes.h"
#include "SdlPadTestSupport.h"
#include "app/core/Renderer.h"
#include "app/input/ControllerSettings.h"
#include "app/input/InputRoot.h"
#include "app/input/platform/InputRootImpl.h"
#include "app/io/SaveScrambler.h"
#include "tarn_test/FakeRendererEnvironment.h"

namespace application {
namespace {

using tarn_test::ScopedSdlPads;
using tarn_test::VirtualPad;

TEST(ActionWordLogTest, DescribesTheNamedBits)
{
    EXPECT_EQ(ActionWordLog::DescribeActionWord(0), "");
    // Four bits are set and four names come out, separated by single spaces.
    EXPECT_EQ(ActionWordLog::DescribeActionWord(0x801220), "battle_lk battle_order_b ok b");
    // Three bits are set but only two names appear, so names cannot be counted from bits.
    EXPECT_EQ(ActionWordLog::DescribeActionWord(0x2C000), "skip start");
    EXPECT_EQ(ActionWordLog::DescribeActionWord(0x80000001), "right R3");
}

// The keyboard and a pad reach the players' action words, in lines of the
// input category only: with every other category on, nothing is written.
TEST(ActionWordLogTest, WritesALineOfTheInputCategoryForEachChangeOfAPlayersWord)
{
    // m_Lines is the whole output expected from the key and button sequence below, in order.
    struct Case {
        const char* m_Name;
        std::uint32_t m_Mask;
        std::vector<std::string> m_Lines;
    };
    const Case cases[] = {
        {"input only",
         halde::kLogCategoryInput,
         {
             "> Input: player 1 keyboard 00000002 up\n",
             "> Input: player 1 xinput-pad 00801220 battle_lk battle_order_b ok b\n",
             "> Input: player 1 xinput-pad 00000000\n",
         }},
        {"all but input", ~std::uint32_t{halde::kLogCategoryInput}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        // Locals are destroyed in reverse order, so the root goes before the keys, settings and
        // renderer it was built with.
        tarn_test::FakeRendererEnvironment environment;
        Renderer renderer{environment};
        ControllerSettings settings{renderer, SaveScrambler::GetProgramScrambler()};
        ScopedSdlPads sdl;
        VirtualPad pad(VirtualPad::Kind::kController);
        tarn_test::FakeKeyboardState keys;
        InputRoot root(renderer, std::make_unique<platform::InputRootImpl>(settings, keys));
        ActionWordLog actionWordLog(root);
        tarn_test::CapturingLog log;
        log.SetMask(c.m_Mask);

        // Pad events are pumped first, so that the hooks of the same frame see them.
        const auto frame = [&] {
            ScopedSdlPads::Pump();
            renderer.CallHooks(Renderer::kHookFrameStart);
        };
        frame();
        EXPECT_TRUE(log.m_Lines.empty());

        keys.Press(SDL_SCANCODE_UP);
        frame();
        // The key is still held and the word unchanged, so this frame adds no line.
        frame();
        pad.SetButton(SDL_CONTROLLER_BUTTON_A, true);
        // Falls in the same frame as the button press, so the word goes straight from 00000002 to
        // 00801220 and the keyboard's release gets no line of its own.
        keys.Release(SDL_SCANCODE_UP);
        frame();
        pad.SetButton(SDL_CONTROLLER_BUTTON_A, false);
        // Letting go is a change too: the word is logged as zero, with no names after it.
        frame();
        EXPECT_EQ(log.m_Lines, c.m_Lines);
    }
}

} // namespace
} // namespace application
