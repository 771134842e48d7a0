// The script limits in the kit's states, as a movie file can meet them: at
// load (the loading sandbox), in a handler and in an Invoke on the game
// thread. Each row ends with its line in the kit's log, and the kit goes on:
// the next movie loads and the view answers.
#include <string>

#include <gtest/gtest.h>

#include "UiKitTestSupport.h"
#include "middleware/lua/BoundedStringLibrary.h"
#include "middleware/lua/PatternMatcher.h"
#include "middleware/lua/ScriptLimits.h"
#include "middleware/uikit/KitState.h"
#include "tarn_test/FrozenScriptClock.h"

namespace middleware::uikit {
namespace {

using uikit_test::KitFixture;

struct LimitRow {
    const char* m_Name;
    const char* m_Snippet;
    const char* m_Message;
};
const LimitRow kRows[] = {
    {"stack", "local a = ('a'):rep(400000) return a:find(('a?'):rep(400000))",
     middleware::lua::PatternMatcher::kDepthMessage},
    {"backtracking", "return ('a'):rep(40):find(('a*'):rep(40) .. 'b')",
     middleware::lua::ScriptLimits::kSpentMessage},
    {"method in a copied library", "local s = string.rep('a', 40) return s.find(s, string.rep('a*', 40) .. 'b')",
     middleware::lua::ScriptLimits::kSpentMessage},
    {"pcall loop", "while true do pcall(function() while true do end end) end",
     middleware::lua::ScriptLimits::kSpentMessage},
    {"xpcall loop", "while true do xpcall(function() while true do end end, function(e) return e end) end",
     middleware::lua::ScriptLimits::kSpentMessage},
    {"hash collisions", "local t, x = {}, ('x'):rep(1000) for i = 1, 1e9 do t[i] = x .. i end",
     middleware::lua::ScriptLimits::kWallClockMessage},
    {"rep", "return ('x'):rep(2 ^ 40)", middleware::lua::kRepMessage},
};

constexpr const char* kWorking = R"(return movie{width = 10, height = 10, root = sprite{},
    script = function(_root) _root.ok = function() return 7 end end})";

class MovieScriptLimitsTest : public ::testing::Test, public KitFixture {
protected:
    // The kit goes on: another movie loads and answers.
    void ExpectTheKitGoesOn()
    {
        auto view = Play(kWorking, "ui/working.gfx");
        ASSERT_NE(view, nullptr);
        view->Advance(0.0f, 0);
        Value answer;
        EXPECT_TRUE(view->Invoke("ok", &answer, nullptr, 0));
        EXPECT_EQ(answer.GetNumber(), 7.0);
    }
};

TEST_F(MovieScriptLimitsTest, AtLoadTheMovieIsBadAndTheLoadingThreadIsFree)
{
    for (const LimitRow& row : kRows) {
        SCOPED_TRACE(row.m_Name);
        m_Log->Clear();
        const std::string text =
            std::string("local function limit() ") + row.m_Snippet + " end limit()\nreturn movie{root = sprite{}}";
        EXPECT_EQ(Play(text), nullptr);
        EXPECT_EQ(m_Log->Count(kLogLoadError, std::string("bad movie ui/test.gfx: chunk: ")), 1);
        EXPECT_EQ(m_Log->Count(kLogLoadError, row.m_Message), 1);
        ExpectTheKitGoesOn();
    }
    // The memory of the loading sandbox, filled with copies of one long
    // string of lengths all different (quick to intern; see the script
    // host's limit rows).
    m_Log->Clear();
    const tarn_test::FrozenScriptClock frozen; // the memory limit, not the clock, on any machine
    EXPECT_EQ(Play("local t, x = {}, ('x'):rep(1000000) for i = 1, 1e9 do t[i] = x:sub(i) end"), nullptr);
    EXPECT_EQ(m_Log->Count(kLogLoadError, "not enough memory"), 1);
    ExpectTheKitGoesOn();
}

TEST_F(MovieScriptLimitsTest, InAHandlerAndAnInvokeItIsTheMoviesScriptError)
{
    for (const LimitRow& row : kRows) {
        SCOPED_TRACE(row.m_Name);
        m_Log->Clear();
        const std::string text = std::string(R"(return movie{width = 10, height = 10, root = sprite{frames = 2},
            script = function(_root)
                _root.limit = function() )") + row.m_Snippet + R"( end
                _root.onEnterFrame = function(this) if this.run then this.run = false this.limit() end end
                _root.ok = function() return 7 end
            end})";
        auto view = Play(text);
        ASSERT_NE(view, nullptr);
        view->Advance(0.0f, 0);
        // In a frame handler.
        view->SetVariable("run", Value(true));
        view->Advance(1.0f / 60.0f, 0);
        // Called by the program.
        EXPECT_FALSE(view->Invoke("limit", nullptr, nullptr, 0));
        EXPECT_EQ(m_Log->Count(kLogScriptError, "Error: [ui/test.gfx] "), 2);
        // In a view the strings of the hash-collision row also fill the
        // view's own memory, which may end the call before the clock does:
        // either bound stops it.
        const int stopped = m_Log->Count(kLogScriptError, row.m_Message) +
                            (row.m_Message == middleware::lua::ScriptLimits::kWallClockMessage
                                 ? m_Log->Count(kLogScriptError, "out of memory")
                                 : 0);
        EXPECT_EQ(stopped, 2);
        // The view itself still answers.
        Value answer;
        EXPECT_TRUE(view->Invoke("ok", &answer, nullptr, 0));
        EXPECT_EQ(answer.GetNumber(), 7.0);
    }
}

// A handler that comes back into the kit (its external interface call
// invokes the movie again) gives the inner call no fresh budget: each
// nested call alone would fit, together they do not.
class ReinvokingHandler final : public ExternalInterface {
public:
    void Callback(MovieView& view, const char*, const Value*, unsigned) override
    {
        ++m_Calls;
        view.Invoke("spend", nullptr, nullptr, 0);
    }
    int m_Calls = 0;
};

TEST_F(MovieScriptLimitsTest, ANestedInvokeSpendsTheOuterCallsBudget)
{
    auto view = Play(R"(return movie{width = 10, height = 10, root = sprite{},
        script = function(_root)
            _root.spend = function() for i = 1, 10000000 do end end
            _root.outer = function() for i = 1, 20 do ExternalInterface.call("again") end end
        end})");
    ASSERT_NE(view, nullptr);
    auto handler = halde::MakeRefCounted<ReinvokingHandler>();
    view->SetState(kStateExternalInterface, handler);
    view->Advance(0.0f, 0);
    EXPECT_TRUE(view->Invoke("spend", nullptr, nullptr, 0));
    EXPECT_FALSE(view->Invoke("outer", nullptr, nullptr, 0));
    EXPECT_LT(handler->m_Calls, 20);
    EXPECT_GE(m_Log->Count(kLogScriptError, middleware::lua::ScriptLimits::kSpentMessage), 1);
    EXPECT_TRUE(view->Invoke("spend", nullptr, nullptr, 0));
}

// A load, the movie and every import it reaches, spends one budget: imports
// that each load alone stop the load together, at the first that finds the
// budget spent, and the load ends with the movie's line.
TEST_F(MovieScriptLimitsTest, AMovieAndItsImportsShareOneBudget)
{
    // Each import spends most of a budget at load.
    const std::string spend = "for i = 1, " + std::to_string(middleware::lua::ScriptLimits::kInstructionBudget * 8 / 10) +
                              " do end\nreturn movie{width = 10, height = 10, root = sprite{}}";
    for (const char* name : {"ui/spend_a.gfx", "ui/spend_b.gfx", "ui/spend_c.gfx"}) m_Opener->Add(name, spend);
    m_Opener->Add("ui/top.gfx", R"(return movie{width = 10, height = 10, root = sprite{},
        imports = {{file = "spend_a.gfx"}, {file = "spend_b.gfx"}, {file = "spend_c.gfx"}}})");
    EXPECT_TRUE(m_Loader.CreateMovie("ui/spend_a.gfx", 0));
    EXPECT_TRUE(m_Loader.CreateMovie("ui/spend_b.gfx", 0));
    m_Log->Clear();
    EXPECT_FALSE(m_Loader.CreateMovie("ui/top.gfx", 0));
    EXPECT_EQ(m_Log->Count(kLogLoadError, "bad movie ui/spend_b.gfx: chunk: "), 1);
    EXPECT_EQ(m_Log->Count(kLogLoadError, middleware::lua::ScriptLimits::kSpentMessage), 1);
    EXPECT_EQ(m_Log->Count(kLogLoadError, "bad movie ui/top.gfx: imports.spend_b.gfx: cannot be loaded"), 1);
    EXPECT_EQ(m_Log->Count(kLogLoadError, "spend_c.gfx"), 0);
    ExpectTheKitGoesOn();
}

// The program calls movies from inside its own steps: a movie that spends
// its budget there leaves the next movie its own.
TEST_F(MovieScriptLimitsTest, OneMoviesSpentBudgetLeavesTheNextMovieItsOwn)
{
    auto hostile = Play(R"(return movie{width = 10, height = 10, root = sprite{},
        script = function(_root)
            _root.loop = function() while true do pcall(function() while true do end end) end end
        end})",
                        "ui/hostile.gfx");
    ASSERT_NE(hostile, nullptr);
    hostile->Advance(0.0f, 0);
    const middleware::lua::ScriptRun step;
    EXPECT_FALSE(hostile->Invoke("loop", nullptr, nullptr, 0));
    EXPECT_EQ(m_Log->Count(kLogScriptError, "Error: [ui/hostile.gfx] "), 1);
    ExpectTheKitGoesOn();
}

} // namespace
} // namespace middleware::uikit
