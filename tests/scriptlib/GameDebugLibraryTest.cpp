#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TarnTestSupport.h"
#include "app/ai/AIFactory.h"
#include "app/battle/AiShared.h"
#include "app/battle/GamePause.h"
#include "app/core/Renderer.h"
#include "app/scene/ScreenTextDrawer.h"
#include "app/script/GameScripter.h"
#include "app/scriptlib/HostLuaLibraries.h"
#include "app/script/LuaLogCategory.h"
#include "app/scriptlib/MainLuaLibraries.h"

namespace application {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

// Keeps the lines queued on the screen-text drawer.
class RecordingTextDrawer final : public ScreenTextDrawer {
public:
    struct Line {
        std::string m_Text;
        int m_Size = 0;
        int m_Align = 0;
        bool m_FlgKeepWhilePaused = false;
        int m_X = 0;
        int m_Y = 0;

        bool operator==(const Line&) const = default;
    };
    struct MenuLine {
        std::string m_Text;
        float m_Size = 0.0f;
        std::uint32_t m_Colour = 0;
        int m_Align = 0;
        float m_X = 0.0f;
        float m_Y = 0.0f;

        bool operator==(const MenuLine&) const = default;
    };

    RecordingTextDrawer() { Install(this); }
    ~RecordingTextDrawer() override { Install(nullptr); }

    void DrawText(std::string_view text, int size, int align, int, bool keep, int x, int y) override
    {
        m_Lines.push_back({std::string(text), size, align, keep, x, y});
    }
    void DrawMenuText(std::string_view text, float size, std::uint32_t colour, int align, float x, float y) override
    {
        m_MenuLines.push_back({std::string(text), size, colour, align, x, y});
    }
    halde::HdRefCountablePtr<FrameUpdater> GetFrameUpdater() override { return nullptr; }

    std::vector<Line> m_Lines;
    std::vector<MenuLine> m_MenuLines;
};

void PrintTo(const RecordingTextDrawer::Line& line, std::ostream* out)
{
    *out << '{' << line.m_Text << ',' << line.m_Size << ',' << line.m_Align << ',' << line.m_FlgKeepWhilePaused << ','
         << line.m_X << ',' << line.m_Y << '}';
}

class GameDebugLibraryTest : public ::testing::Test, protected tarn_test::MainStateFixture {
protected:
    GameDebugLibraryTest() { RegisterGameDebugLibrary(Main()); }
    ~GameDebugLibraryTest() override
    {
        AiShared::TestModeDifficulty = false;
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
    EXPECT_EQ(RunLua("return select('#', GameDebug.DumpMemory())"), "0");
}

TEST_F(GameDebugLibraryTest, TimeLogTwiceInOneFrameShowsNoDifference)
{
    RunLua("GameDebug.Log('first', 'time') GameDebug.Log(12, 'time')");
    const std::vector<std::string> lines = LinesWith("lua:(frame[");
    ASSERT_EQ(lines.size(), 2u);
    char frame[16];
    std::snprintf(frame, sizeof frame, "%8u", GameScripter::GetScriptFrameCount());
    EXPECT_EQ(lines[0].substr(0, 19), std::string("lua:(frame[") + frame);
    EXPECT_THAT(lines[0], testing::EndsWith("])first\n"));
    EXPECT_EQ(lines[1], std::string("lua:(frame[") + frame + "],difference[       0])12\n");
}

TEST_F(GameDebugLibraryTest, LogWritesItsKindsCategoryAndDumpsTables)
{
    RunLua("GameDebug.Log('plain') GameDebug.Log('bad', 'error') GameDebug.Log(true)");
    EXPECT_THAT(LinesWith("lua:"), ElementsAre("lua:plain\n", "lua:bad\n", "lua:\n"));
    halde::HdDebuggerLog::GetInstance().SetMask(kLogCategoryLuaTrace);
    m_Log.Clear();
    RunLua("GameDebug.Log('hidden', 'error') GameDebug.Log('hidden', 'gmemory') GameDebug.Log('shown', 'trace')");
    EXPECT_THAT(LinesWith("lua:"), ElementsAre("lua:shown\n"));

    m_Log.Clear();
    RunLua("GameDebug.Log({key = 'value'}, 'no kind is read')");
    EXPECT_FALSE(LinesWith(":lua:").empty());
    EXPECT_FALSE(LinesWith("'key'").empty());

    EXPECT_EQ(RunLua("GameDebug.Log('x', 'debug')"),
              "error: test:1: bad argument #2 to 'Log' (invalid option 'debug')");
}

TEST_F(GameDebugLibraryTest, DebugDisplayAlignsByNameAndRefusesDefault)
{
    RecordingTextDrawer drawer;
    RunLua("GameDebug.DebugDisplay('L', 10, 20) GameDebug.DebugDisplay('R', 30.7, 40, 16, 'right')");
    RunLua("GameDebug.DebugDisplay('C', 640, 360, 24, 'center') GameDebug.DebugDisplay(5)");
    using Line = RecordingTextDrawer::Line;
    EXPECT_THAT(drawer.m_Lines, ElementsAreArray<Line>({
                                    {"L", 20, ScreenTextDrawer::kAlignLeft, false, 10, 20},
                                    {"R", 16, ScreenTextDrawer::kAlignRight, false, 30, 40},
                                    {"C", 24, ScreenTextDrawer::kAlignCentre, false, 640, 360},
                                    {"5", 20, ScreenTextDrawer::kAlignLeft, false, 0, 0},
                                }));
    EXPECT_EQ(RunLua("GameDebug.DebugDisplay('D', 0, 0, 20, 'default')"),
              "error: test:1: bad argument #5 to 'DebugDisplay' (invalid option 'default')");
    EXPECT_EQ(RunLua("GameDebug.DebugDisplay('D', 'x')"),
              "error: test:1: bad argument #2 to 'DebugDisplay' (number expected, got string)");
}

TEST_F(GameDebugLibraryTest, PauseVolatileLinesKeepDebugDisplaysAlignmentsAndStayDuringAPause)
{
    RecordingTextDrawer drawer;
    RunLua("for _, a in ipairs({'left', 'default', 'right', 'center'}) do "
           "GameDebug.DebugDisplay_PauseVolatile(a, 1, 2, 3, a) end");
    using Line = RecordingTextDrawer::Line;
    EXPECT_THAT(drawer.m_Lines, ElementsAreArray<Line>({
                                    {"left", 3, ScreenTextDrawer::kAlignLeft, true, 1, 2},
                                    {"default", 3, ScreenTextDrawer::kAlignLeft, true, 1, 2},
                                    {"right", 3, ScreenTextDrawer::kAlignRight, true, 1, 2},
                                    {"center", 3, ScreenTextDrawer::kAlignCentre, true, 1, 2},
                                }));
    EXPECT_EQ(RunLua("GameDebug.DebugDisplay_PauseVolatile('x', 0, 0, 0, 'middle')"),
              "error: test:1: bad argument #5 to 'DebugDisplay_PauseVolatile' (invalid option 'middle')");
}

TEST_F(GameDebugLibraryTest, DisplayTextIsWhiteMenuTextFromItsCorner)
{
    RecordingTextDrawer drawer;
    RunLua("GameDebug.DisplayText('status', 100, '50', 18) GameDebug.DisplayText('odd', {}, nil)");
    using MenuLine = RecordingTextDrawer::MenuLine;
    EXPECT_THAT(drawer.m_MenuLines, ElementsAre(MenuLine{"status", 18.0f, 0xFFFFFFFF, 0, 100.0f, 50.0f},
                                                MenuLine{"odd", 0.0f, 0xFFFFFFFF, 0, 0.0f, 0.0f}));
    EXPECT_EQ(RunLua("GameDebug.DisplayText()"),
              "error: test:1: bad argument #1 to 'DisplayText' (string expected, got no value)");
}

TEST_F(GameDebugLibraryTest, TestModeAIDifficultyHoldsUntilTheNextAIFrame)
{
    EXPECT_FALSE(AiShared::TestModeDifficulty);
    RunLua("GameDebug.TestModeAIDifficulty()");
    EXPECT_TRUE(AiShared::TestModeDifficulty);
    // A paused frame steps no AI, but its pass still ends.
    GamePause::GetInstance().m_FlgPauseReply = true;
    AIFactory::GetInstance().Update(Renderer::kHookEndOfFrame);
    GamePause::GetInstance().m_FlgPauseReply = false;
    EXPECT_FALSE(AiShared::TestModeDifficulty);
}

} // namespace
} // namespace application
