/*
 * Runs GameDebug script calls and checks what reaches the program: log lines captured by the
 * fixture, texts queued on a fake drawer, and the flag that sets the AI's test difficulty. Drawing
 * tests create the fake drawer before the Lua chunk runs, then turn its texts into plain records
 * to compare. The log mask, the pause flag and the difficulty flag are process-wide, so the
 * fixture or the test itself puts them back.
 */
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FakeDrawTextManager.h"
#include "TarnTestSupport.h"
#include "app/ai/AIFactory.h"
#include "app/battle/common/GamePause.h"
#include "app/battle/fighter/AiShared.h"
#include "app/core/Renderer.h"
#include "app/script/GameScripter.h"
#include "app/script/LuaLogCategory.h"
#include "app/scriptlib/HostLuaLibraries.h"
#include "app/scriptlib/MainLuaLibraries.h"
#include "app/ui/GFX_TextDrawer.h"

namespace application {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

// What one queued text was made with: its text, size, where its rectangle
// starts, its colour and paragraph alignment, and whether it is
// pause-volatile.
struct QueuedText {
    std::string m_Text;
    float m_Size = 0.0f;
    float m_Left = 0.0f;
    float m_Top = 0.0f;
    std::uint32_t m_Colour = 0;
    int m_Align = 0;
    bool m_FlgPauseVolatile = false;

    // Lets the matchers compare whole records. Floats are compared exactly, so expected positions
    // must be exact values.
    bool operator==(const QueuedText&) const = default;
};

// GoogleTest finds this function through the type's namespace and uses it in failure messages; the
// colour is printed in hexadecimal.
void PrintTo(const QueuedText& text, std::ostream* out)
{
    *out << '{' << text.m_Text << ',' << text.m_Size << ',' << text.m_Left << ',' << text.m_Top << ',' << std::hex
         << text.m_Colour << std::dec << ',' << text.m_Align << ',' << text.m_FlgPauseVolatile << '}';
}

// The texts the program's drawer was asked for, in order.
std::vector<QueuedText> Queued(const ui_test::ProgramDrawerFake& drawer)
{
    const GFX_TextDrawer::Entity& entity = GFX_TextDrawer::GetInstance();
    std::vector<QueuedText> texts;
    for (const auto& made : drawer.GetMade()) {
        const auto& volatileList = entity.GetPauseVolatileList();
        // A text counts as pause-volatile when the drawer's list holds the very same object, not
        // one with equal content.
        const bool isVolatile = std::any_of(volatileList.begin(), volatileList.end(),
                                            [&made](const auto& text) { return text.Get() == made.Get(); });
        texts.push_back({made->GetSource(), made->GetParams().m_FontSize, made->GetRect().m_Left,
                         made->GetRect().m_Top, made->GetParams().m_Color, made->GetParams().m_Alignment,
                         isVolatile});
    }
    return texts;
}

class GameDebugLibraryTest : public ::testing::Test, protected tarn_test::MainStateFixture {
protected:
    GameDebugLibraryTest() { RegisterGameDebugLibrary(Main()); }
    ~GameDebugLibraryTest() override
    {
        AiShared::TestModeDifficulty = false;
        // One test narrows the mask to a single category; left that way, it would hide log lines
        // from later tests.
        halde::HdDebuggerLog::GetInstance().SetMask(0xFFFFFFFFu);
    }

    std::vector<std::string> LinesWith(const std::string& fragment) const
    {
        std::vector<std::string> found;
        for (const std::string& line : m_Log.GetLines()) {
            if (line.find(fragment) != std::string::npos) found.push_back(line);
        }
        return found;
    }
};

TEST_F(GameDebugLibraryTest, HostRegistersItBeforeTheMainLibrary)
{
    std::vector<std::string> names;
    for (const MainLuaLibrary& library : GetMainLuaLibraries()) names.emplace_back(library.m_Name);
    const auto debug = std::find(names.begin(), names.end(), "GameDebug");
    ASSERT_NE(debug, names.end());
    EXPECT_EQ(*(debug - 1), "Replay");
    EXPECT_EQ(*(debug + 1), "TARN");
    for (const char* name : {"IsKeyDown", "DebugDisplay", "DisplayText", "Log", "TestModeAIDifficulty",
                             "DebugDisplay_PauseVolatile", "DumpMemory"}) {
        EXPECT_EQ(RunLua(std::string("return type(GameDebug.") + name + ")"), "function") << name;
    }
    EXPECT_EQ(RunLua("return GameDebug.IsKeyDown('a')"), "false");
    // Counts the returned values: a function that returned an explicit nil would give 1 here.
    EXPECT_EQ(RunLua("return select('#', GameDebug.DumpMemory())"), "0");
}

TEST_F(GameDebugLibraryTest, TimeLogTwiceInOneFrameShowsNoDifference)
{
    // Both calls sit in one chunk, so no frame passes between them and the second line must show a
    // difference of 0.
    RunLua("GameDebug.Log('first', 'time') GameDebug.Log(12, 'time')");
    const std::vector<std::string> lines = LinesWith("lua:(frame[");
    ASSERT_EQ(lines.size(), 2u);
    char frame[16];
    std::snprintf(frame, sizeof frame, "%8u", GameScripter::GetScriptFrameCount());
    // The fixed part has 11 characters and the frame number is padded to 8, hence 19. Only the
    // start and end of this line are compared, which leaves open whether a difference stands
    // between them.
    EXPECT_EQ(lines[0].substr(0, 19), std::string("lua:(frame[") + frame);
    EXPECT_THAT(lines[0], testing::EndsWith("])first\n"));
    EXPECT_EQ(lines[1], std::string("lua:(frame[") + frame + "],difference[       0])12\n");
}

TEST_F(GameDebugLibraryTest, LogWritesItsKindsCategoryAndDumpsTables)
{
    // A boolean is logged as an empty text and does not raise.
    RunLua("GameDebug.Log('plain') GameDebug.Log('bad', 'error') GameDebug.Log(true)");
    EXPECT_THAT(LinesWith("lua:"), ElementsAre("lua:plain\n", "lua:bad\n", "lua:\n"));
    // Only the trace category passes from here on, so of the three calls below the 'error' and
    // 'gmemory' lines are dropped.
    halde::HdDebuggerLog::GetInstance().SetMask(kLogCategoryLuaTrace);
    m_Log.Clear();
    RunLua("GameDebug.Log('hidden', 'error') GameDebug.Log('hidden', 'gmemory') GameDebug.Log('shown', 'trace')");
    EXPECT_THAT(LinesWith("lua:"), ElementsAre("lua:shown\n"));

    m_Log.Clear();
    // With a table the second argument is not checked: the same text would raise after a string,
    // as 'debug' does below.
    RunLua("GameDebug.Log({key = 'value'}, 'no kind is read')");
    EXPECT_FALSE(LinesWith(":lua:").empty());
    EXPECT_FALSE(LinesWith("'key'").empty());

    EXPECT_EQ(RunLua("GameDebug.Log('x', 'debug')"),
              "error: test:1: bad argument #2 to 'Log' (invalid option 'debug')");
}

// Each letter is 10 pixels wide on the fake manager.
TEST_F(GameDebugLibraryTest, DebugDisplayAlignsByNameAndRefusesDefault)
{
    ui_test::ProgramDrawerFake drawer;
    // 30.7 is cut to 30, and the right-aligned letter of 10 pixels then starts at 30 - 10 = 20.
    RunLua("GameDebug.DebugDisplay('L', 10, 20) GameDebug.DebugDisplay('R', 30.7, 40, 16, 'right')");
    // The centred letter starts half its width before 640, at 635. The bare number 5 is taken as
    // text and shows the defaults: size 20, position 0, 0 and left alignment.
    RunLua("GameDebug.DebugDisplay('C', 640, 360, 24, 'center') GameDebug.DebugDisplay(5)");
    EXPECT_THAT(Queued(drawer), ElementsAreArray<QueuedText>({
                                    {"L", 20.0f, 10.0f, 20.0f, 0xFFFFFFFF, 0, false},
                                    {"R", 16.0f, 20.0f, 40.0f, 0xFFFFFFFF, 1, false},
                                    {"C", 24.0f, 635.0f, 360.0f, 0xFFFFFFFF, 2, false},
                                    {"5", 20.0f, 0.0f, 0.0f, 0xFFFFFFFF, 0, false},
                                }));
    // 'default' is a valid alignment only for the pause-volatile variant, so the two functions
    // cannot share one option list.
    EXPECT_EQ(RunLua("GameDebug.DebugDisplay('D', 0, 0, 20, 'default')"),
              "error: test:1: bad argument #5 to 'DebugDisplay' (invalid option 'default')");
    EXPECT_EQ(RunLua("GameDebug.DebugDisplay('D', 'x')"),
              "error: test:1: bad argument #2 to 'DebugDisplay' (number expected, got string)");
}

TEST_F(GameDebugLibraryTest, PauseVolatileLinesKeepDebugDisplaysAlignmentsAndStayDuringAPause)
{
    ui_test::ProgramDrawerFake drawer;
    GamePause::GetInstance().m_FlgPauseReply = true;
    // Each alignment name is also the text drawn, so its length sets the left edge: 'right' is 50
    // pixels wide and starts at 100 - 50 = 50, 'center' is 60 wide and starts at 100 - 30 = 70.
    // 'default' is placed like 'left'.
    RunLua("for _, a in ipairs({'left', 'default', 'right', 'center'}) do "
           "GameDebug.DebugDisplay_PauseVolatile(a, 100, 2, 3, a) end");
    // An ordinary display is refused during a pause, so the list below holds four texts and not
    // five.
    RunLua("GameDebug.DebugDisplay('refused while paused')");
    GamePause::GetInstance().m_FlgPauseReply = false;
    EXPECT_THAT(Queued(drawer), ElementsAreArray<QueuedText>({
                                    {"left", 3.0f, 100.0f, 2.0f, 0xFFFFFFFF, 0, true},
                                    {"default", 3.0f, 100.0f, 2.0f, 0xFFFFFFFF, 0, true},
                                    {"right", 3.0f, 50.0f, 2.0f, 0xFFFFFFFF, 1, true},
                                    {"center", 3.0f, 70.0f, 2.0f, 0xFFFFFFFF, 2, true},
                                }));
    EXPECT_EQ(RunLua("GameDebug.DebugDisplay_PauseVolatile('x', 0, 0, 0, 'middle')"),
              "error: test:1: bad argument #5 to 'DebugDisplay_PauseVolatile' (invalid option 'middle')");
}

TEST_F(GameDebugLibraryTest, DisplayTextIsWhiteCentredInTheBoxFromItsCornerWithoutTheShadow)
{
    ui_test::ProgramDrawerFake drawer;
    // The text '50' converts to a number, while a table, nil or a missing argument reads as 0.
    // DebugDisplay raises for a wrong type instead.
    RunLua("GameDebug.DisplayText('status', 100, '50', 18) GameDebug.DisplayText('odd', {}, nil)");
    EXPECT_THAT(Queued(drawer), ElementsAre(QueuedText{"status", 18.0f, 100.0f, 50.0f, 0xFFFFFFFF, 2, false},
                                            QueuedText{"odd", 0.0f, 0.0f, 0.0f, 0xFFFFFFFF, 2, false}));
    // Stops the test on an empty list, since the lines below index its first element.
    ASSERT_FALSE(drawer.GetMade().empty());
    // The box runs from the given corner to 1280, and the centring happens inside it, so its left
    // edge stays at the 100 that was passed.
    EXPECT_EQ(drawer.GetMade()[0]->GetRect().m_Right, 1280.0f);
    EXPECT_EQ(drawer.GetMade()[0]->GetParams().m_FontName, "$SystemMenuFont");
    EXPECT_FALSE(drawer.GetMade()[0]->GetFilters().m_FlgDropShadow);
    EXPECT_EQ(RunLua("GameDebug.DisplayText()"),
              "error: test:1: bad argument #1 to 'DisplayText' (string expected, got no value)");
}

// The kit lays text out in twips held as 32-bit ints: a size beyond the
// screen would overflow it, so a script's size is held to 0..1024 pixels.
TEST_F(GameDebugLibraryTest, TextSizesAreHeldToWhatTheKitCanDraw)
{
    // 2147483648 is one more than a signed 32-bit int can hold, and it must end at the upper limit
    // instead of wrapping to a negative size. Exactly 1024 passes unchanged, and DisplayText keeps
    // the fraction of 1000.5.
    const std::pair<const char*, float> cases[] = {
        {"GameDebug.DebugDisplay('x', 0, 0, 2000000000)", 1024.0f},
        {"GameDebug.DebugDisplay('x', 0, 0, 2147483648)", 1024.0f},
        {"GameDebug.DebugDisplay('x', 0, 0, -2147483648)", 0.0f},
        {"GameDebug.DebugDisplay('x', 0, 0, 1024)", 1024.0f},
        {"GameDebug.DebugDisplay_PauseVolatile('x', 0, 0, 1e30)", 1024.0f},
        {"GameDebug.DisplayText('x', 0, 0, 1e30)", 1024.0f},
        {"GameDebug.DisplayText('x', 0, 0, -1e30)", 0.0f},
        {"GameDebug.DisplayText('x', 0, 0, 1000.5)", 1000.5f},
    };
    for (const auto& [call, size] : cases) {
        // A fresh drawer for each call, so that exactly one text is expected every time.
        ui_test::ProgramDrawerFake drawer;
        EXPECT_EQ(RunLua(call), "nil") << call;
        const std::vector<QueuedText> queued = Queued(drawer);
        ASSERT_EQ(queued.size(), 1u) << call;
        EXPECT_EQ(queued[0].m_Size, size) << call;
    }
}

TEST_F(GameDebugLibraryTest, TestModeAIDifficultyHoldsUntilTheNextAIFrame)
{
    EXPECT_FALSE(AiShared::TestModeDifficulty);
    RunLua("GameDebug.TestModeAIDifficulty()");
    EXPECT_TRUE(AiShared::TestModeDifficulty);
    // A paused frame steps no AI, but its pass still ends.
    GamePause::GetInstance().m_FlgPauseReply = true;
    // The end-of-frame hook clears the flag, so a script that wants the setting to last has to
    // call again in each frame.
    AIFactory::GetInstance().Update(Renderer::kHookEndOfFrame);
    GamePause::GetInstance().m_FlgPauseReply = false;
    EXPECT_FALSE(AiShared::TestModeDifficulty);
}

} // namespace
} // namespace application
