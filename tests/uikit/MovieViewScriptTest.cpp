/*
 * Checks how a program and a movie's script reach each other: variables and functions by path,
 * calls out through ExternalInterface, script errors in the log, and clips removed while handlers
 * run. A movie's script runs at the first Advance, not at load, so the tests set a handler on the
 * view between Play and that Advance, and read variables after it. RecordingHandler keeps what the
 * script sent and lets a test answer, call back into the movie or throw. The last test swaps the
 * loader's render config and checks which calls reach the renderer.
 */
#include <functional>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "UiKitTestSupport.h"
#include "middleware/uikit/KitState.h"

namespace middleware::uikit {
namespace {

using uikit_test::KitFixture;

// The script gives one target for each kind of path: a number on the root, a string and a function
// on a child, and a text field whose text is read and written as "menu.title.text".
constexpr const char* kMenu = R"(return movie{width = 100, height = 100, root = sprite{children = {
        sprite{name = "menu", children = {text{name = "title", w = 50, h = 10, text = "Start"}}}}},
    script = function(_root)
        _root.count = 3
        _root.menu.choice = "first"
        _root.menu.pick = function(a, b) return a + b end
        _root.echo = function(...) return ... end
        _root.fail = function() error("broken") end
    end})";

// Records every ExternalInterface call and answers with a set value.
class RecordingHandler final : public ExternalInterface {
public:
    // Holds copies in strings, so a test can look at a call after Callback has returned and the
    // arguments are gone. m_Types and m_Texts run in step, one entry for each argument.
    struct Call {
        std::string m_Name;
        std::vector<Value::Type> m_Types;
        std::vector<std::string> m_Texts;
    };

    // The call is stored before m_OnCall runs, so it stays on record when m_OnCall throws or
    // invokes the movie again. With no m_OnCall set the script gets no answer.
    void Callback(MovieView& view, const char* name, const Value* args, unsigned count) override
    {
        Call call{name, {}, {}};
        for (unsigned i = 0; i < count; ++i) {
            call.m_Types.push_back(args[i].GetType());
            // Numbers go through std::to_string, which writes six decimals: 2.5 is kept as
            // "2.500000". Types other than string, number and boolean leave an empty text, so
            // m_Types must tell them apart.
            call.m_Texts.push_back(args[i].GetType() == Value::kString   ? args[i].GetString()
                                   : args[i].GetType() == Value::kNumber ? std::to_string(args[i].GetNumber())
                                   : args[i].GetType() == Value::kBoolean ? (args[i].GetBool() ? "true" : "false")
                                                                          : "");
        }
        m_Calls.push_back(call);
        if (m_OnCall) m_OnCall(view, name);
    }

    std::vector<Call> m_Calls;
    std::function<void(MovieView&, const std::string&)> m_OnCall;
};

class MovieViewScriptTest : public ::testing::Test, public KitFixture {};

TEST_F(MovieViewScriptTest, PathsReachChildrenVariablesTextFieldsAndFunctions)
{
    auto view = Play(kMenu);
    // Without this first step the script has not run, and count, choice and pick do not exist yet.
    view->Advance(0.0f, 0);
    struct Case {
        const char* m_Path;
        bool m_FlgAvailable;
        Value::Type m_Type;
    };
    // A function is available but has no Value type of its own, so "menu.pick" reads as kUndefined
    // with success. The last rows fail in different ways: a missing step in the middle, a missing
    // last name, a step through a number, and an empty step between two dots.
    const Case cases[] = {
        {"count", true, Value::kNumber},        {"_root.count", true, Value::kNumber},
        {"menu.choice", true, Value::kString},  {"menu.title.text", true, Value::kString},
        {"menu.pick", true, Value::kUndefined}, {"menu.missing.x", false, Value::kUndefined},
        {"nothing", false, Value::kUndefined},  {"count.deeper", false, Value::kUndefined},
        {"menu..title", false, Value::kUndefined},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(view->IsAvailable(c.m_Path), c.m_FlgAvailable) << c.m_Path;
        Value value;
        EXPECT_EQ(view->GetVariable(&value, c.m_Path), c.m_FlgAvailable) << c.m_Path;
        // A path that is not available has no type to compare; its row's kUndefined is not
        // checked.
        if (c.m_FlgAvailable) {
            EXPECT_EQ(value.GetType(), c.m_Type) << c.m_Path;
        }
    }
    Value title;
    view->GetVariable(&title, "menu.title.text");
    EXPECT_STREQ(title.GetString(), "Start");

    EXPECT_TRUE(view->SetVariable("menu.title.text", Value("Options")));
    EXPECT_TRUE(view->SetVariable("_root.count", Value(9.0)));
    // A write may not create the steps on its way: "missing" does not exist under menu, so there
    // is nothing to hold x.
    EXPECT_FALSE(view->SetVariable("menu.missing.x", Value(1.0)));
    view->GetVariable(&title, "menu.title.text");
    EXPECT_STREQ(title.GetString(), "Options");

    Value sum;
    const Value args[] = {Value(2.0), Value(5.0)};
    EXPECT_TRUE(view->Invoke("menu.pick", &sum, args, 2));
    EXPECT_EQ(sum.GetNumber(), 7.0);
    // sum still holds 7 from the call before, so the kUndefined below shows that a failed Invoke
    // clears the result and leaves no stale answer.
    EXPECT_FALSE(view->Invoke("count", &sum, nullptr, 0)) << "not a function";
    EXPECT_EQ(sum.GetType(), Value::kUndefined);
    EXPECT_FALSE(view->Invoke("menu.missing", nullptr, nullptr, 0));
}

TEST_F(MovieViewScriptTest, TwoInstancesOfOneDefinitionShareNoVariables)
{
    m_Opener->Add("ui/menu.gfx", kMenu);
    auto def = m_Loader.CreateMovie("ui/menu.gfx", 0x62);
    auto a = def->CreateInstance(false);
    auto b = def->CreateInstance(false);
    a->Advance(0.0f, 0);
    b->Advance(0.0f, 0);
    // Both instances have run their script by now, so a change in a cannot be hidden by b setting
    // its own start values later. b must still read 3 and "Start".
    a->SetVariable("count", Value(1.0));
    a->SetVariable("menu.title.text", Value("A"));
    Value count;
    Value title;
    b->GetVariable(&count, "count");
    b->GetVariable(&title, "menu.title.text");
    EXPECT_EQ(count.GetNumber(), 3.0);
    EXPECT_STREQ(title.GetString(), "Start");
}

TEST_F(MovieViewScriptTest, AHandlerErrorIsLoggedAndTheNextFrameRuns)
{
    // The count goes up before the error is raised, so the failing frame counts too: the three
    // steps give n = 1, 2 with the error, and 3. A handler dropped after its error would leave n
    // at 2.
    auto view = Play(R"(return movie{width = 10, height = 10, root = sprite{frames = 2},
        script = function(_root)
            _root.n = 0
            _root.onEnterFrame = function(this)
                this.n = this.n + 1
                if this.n == 2 then error("Invoked method is not a function") end
            end
        end})");
    view->Advance(0.0f, 0);
    view->Advance(1.0f / 60.0f, 0);
    view->Advance(1.0f / 60.0f, 0);
    Value n;
    view->GetVariable(&n, "n");
    EXPECT_EQ(n.GetNumber(), 3.0);
    EXPECT_EQ(m_Log->Count(kLogScriptError, "Error: [ui/test.gfx] ui/test.gfx:"), 1);
    EXPECT_EQ(m_Log->Count(kLogScriptError, "Invoked method is not a function"), 1);
    // rfind with position 0 looks for the text at the very start of the line, so the result 0
    // would mean a line beginning "Error: Invoked". The movie's name in brackets after "Error: "
    // keeps the script's own message from looking like that.
    for (const auto& [kind, text] : m_Log->GetLines()) {
        EXPECT_NE(text.rfind("Error: Invoked", 0), 0u) << "never one of the dropped kit messages";
    }
    EXPECT_FALSE(view->Invoke("fail", nullptr, nullptr, 0));
}

TEST_F(MovieViewScriptTest, ExternalInterfaceConvertsArgumentsAndReturnsWhatTheHandlerSet)
{
    auto view = Play(R"(return movie{width = 10, height = 10, root = sprite{},
        script = function(_root)
            _root.plain = ExternalInterface.call("Plain")
            _root.answer = ExternalInterface.call("Mixed", nil, true, 2.5, "s", {}, _root)
        end})");
    auto handler = halde::MakeRefCounted<RecordingHandler>();
    // The string is changed after it was handed over and is gone when the lambda returns, so
    // "copied" can reach the script only if the kit took its own copy.
    handler->m_OnCall = [](MovieView& v, const std::string& name) {
        if (name == "Mixed") {
            std::string text = "copied";
            v.SetExternalInterfaceRetVal(Value(text.c_str()));
            text = "changed";
        }
    };
    view->SetState(kStateExternalInterface, handler);
    view->Advance(0.0f, 0);
    ASSERT_EQ(handler->m_Calls.size(), 2u);
    EXPECT_EQ(handler->m_Calls[1].m_Name, "Mixed");
    // nil arrives as kNull, while the table and the clip have no Value form and arrive as
    // kUndefined. They keep their places, so the later arguments do not shift.
    EXPECT_EQ(handler->m_Calls[1].m_Types,
              (std::vector<Value::Type>{Value::kNull, Value::kBoolean, Value::kNumber, Value::kString,
                                        Value::kUndefined, Value::kUndefined}));
    EXPECT_EQ(handler->m_Calls[1].m_Texts[3], "s");
    Value answer;
    // The handler sets no answer for "Plain", so the call gives nil, and a Lua field set to nil is
    // the same as one that was not set.
    EXPECT_FALSE(view->GetVariable(&answer, "plain")) << "nothing set: nil";
    view->GetVariable(&answer, "answer");
    EXPECT_STREQ(answer.GetString(), "copied");
}

TEST_F(MovieViewScriptTest, AHandlerMayInvokeTheSameMovieAndAThrowingOneFailsTheScript)
{
    auto view = Play(R"(return movie{width = 10, height = 10, root = sprite{frames = 2,
        actions = {[1] = function(this) this.got = ExternalInterface.call("Ask") end}},
        script = function(_root) _root.f = function(x) _root.inner = x; return x * 2 end end})");
    auto handler = halde::MakeRefCounted<RecordingHandler>();
    // Runs while the movie is still inside its own call to "Ask": f is invoked with 21, and its 42
    // becomes the answer of the outer call. The ASSERT_TRUE leaves the lambda only, not the test,
    // so after a failure "got" has no answer.
    handler->m_OnCall = [](MovieView& v, const std::string& name) {
        if (name == "Throw") throw std::runtime_error("no such thing");
        Value doubled;
        const Value arg(21.0);
        ASSERT_TRUE(v.Invoke("_root.f", &doubled, &arg, 1));
        v.SetExternalInterfaceRetVal(doubled);
    };
    view->SetState(kStateExternalInterface, handler);
    view->Advance(0.0f, 0);
    Value got;
    view->GetVariable(&got, "got");
    EXPECT_EQ(got.GetNumber(), 42.0);

    // The exception must turn into a script error at the call: "before" is set, the line after the
    // call does not run, and Advance returns normally to the test.
    auto thrower = Play(R"(return movie{width = 10, height = 10, root = sprite{},
        script = function(_root) _root.before = 1; ExternalInterface.call("Throw"); _root.after = 1 end})", "ui/t.gfx");
    thrower->SetState(kStateExternalInterface, handler);
    thrower->Advance(0.0f, 0);
    EXPECT_TRUE(thrower->IsAvailable("before"));
    EXPECT_FALSE(thrower->IsAvailable("after"));
    EXPECT_EQ(m_Log->Count(kLogScriptError, "no such thing"), 1);
}

TEST_F(MovieViewScriptTest, AHandlerThatRemovesTheSpriteBeingWalkedStopsItsHandlers)
{
    // At frame 1 the action of "a" sends the root to frame 2, outside the range of "a", which
    // takes away "a" and its child. The running handler still finishes and sets ranA, "inner"
    // loses its turn, and "b", which has no range, keeps its own. The root is not playing, so the
    // jump alone moves it.
    auto view = Play(R"(return movie{width = 10, height = 10, root = sprite{frames = 3, playing = false, children = {
            sprite{name = "a", from = 1, to = 1,
                   actions = {[1] = function(this) _root:gotoAndStop(2); _root.ranA = true end},
                   children = {sprite{name = "inner", actions = {[1] = function(this) _root.ranInner = true end}}}},
            sprite{name = "b", actions = {[1] = function(this) _root.ranB = true end}}}}})");
    view->Advance(0.0f, 0);
    EXPECT_TRUE(view->IsAvailable("ranA"));
    EXPECT_FALSE(view->IsAvailable("ranInner")) << "removed before its turn";
    EXPECT_TRUE(view->IsAvailable("ranB"));
    EXPECT_FALSE(view->IsAvailable("a"));
    // Frames count from 0 here and from 1 in the movie: 1 is frame 2.
    EXPECT_EQ(view->GetCurrentFrame(), 1u);
}

TEST_F(MovieViewScriptTest, ClipHandlesAreLockedAndARemovedOneDoesNothing)
{
    // getmetatable gives the string "clip" and not the table behind the handle, and setmetatable
    // raises an error that pcall turns into false. A script therefore can neither read nor replace
    // what all handles of clips rely on.
    auto view = Play(R"(return movie{width = 10, height = 10, root = sprite{frames = 2, playing = false,
        children = {rect{name = "box", w = 1, h = 1, from = 1, to = 1}}},
        script = function(_root)
            _root.kept = _root.box
            _root.meta = getmetatable(_root)
            _root.setmeta = pcall(setmetatable, _root, {})
            _root.noproxy = newproxy == nil and debug == nil and package == nil and math.randomseed == nil
            _root.leave = function() _root:gotoAndStop(2) end
            _root.poke = function() _root.kept._x = 5; return _root.kept._x end
        end})");
    view->Advance(0.0f, 0);
    Value value;
    view->GetVariable(&value, "meta");
    EXPECT_STREQ(value.GetString(), "clip");
    view->GetVariable(&value, "setmeta");
    EXPECT_FALSE(value.GetBool());
    view->GetVariable(&value, "noproxy");
    EXPECT_TRUE(value.GetBool());
    // Frame 2 is outside the range of "box", so the handle in _root.kept now points to a removed
    // clip.
    ASSERT_TRUE(view->Invoke("leave", nullptr, nullptr, 0));
    EXPECT_TRUE(view->Invoke("poke", &value, nullptr, 0));
    // kNull is the nil that poke returned; a failed call would have left kUndefined. So both the
    // write and the read on the removed clip passed without an error.
    EXPECT_EQ(value.GetType(), Value::kNull) << "a removed clip answers nothing";
}

TEST_F(MovieViewScriptTest, ViewsAreUsedOnTheGameThreadOnly)
{
    auto view = Play(kMenu);
    view->Advance(0.0f, 0);
    // Starts as true so that the false below must come from the refused call. The join before the
    // check means the two threads do not use the view at the same time.
    bool available = true;
    std::thread([&] {
        view->Advance(1.0f, 0);
        available = view->IsAvailable("count");
    }).join();
    EXPECT_FALSE(available);
    // The thread makes two calls, Advance and IsAvailable, but one line is expected in the log.
    EXPECT_EQ(m_Log->Count(kLogMisuse, "off the game thread refused"), 1);
    EXPECT_TRUE(view->IsAvailable("count"));
}

} // namespace
} // namespace middleware::uikit

namespace middleware::uikit {
namespace {

// Records the frames it is asked to show.
class RecordingRenderer final : public Renderer {
public:
    // The movies shown with this renderer have empty root sprites, so no texture is needed and
    // null will do.
    halde::HdRefCountablePtr<Texture> CreateTexture() override { return nullptr; }
    void BeginDisplay(std::uint32_t background, const Viewport& viewport, float, float x1, float, float y1) override
    {
        m_Calls.push_back("begin " + std::to_string(background) + " " + std::to_string(viewport.m_Width) + " " +
                          std::to_string(static_cast<int>(x1)) + "x" + std::to_string(static_cast<int>(y1)));
    }
    void EndDisplay() override { m_Calls.push_back("end"); }
    std::vector<std::string> m_Calls;
};

TEST_F(MovieViewScriptTest, DisplayBracketsTheFrameWithTheConfiguredRenderer)
{
    auto renderer = halde::MakeRefCounted<RecordingRenderer>();
    m_Loader.SetState(kStateRenderConfig, halde::MakeRefCounted<RenderConfig>(renderer, 1));
    auto view = Play("return movie{width = 320, height = 240, background = 0x0000FF, root = sprite{}}");
    Viewport viewport;
    viewport.m_Width = 640;
    view->SetViewport(viewport);
    view->SetBackgroundAlpha(0.0f);
    view->Display();
    // Background alpha 0 leaves 0x0000FF, which is 255. The viewport's width stays in pixels,
    // while the movie's 320 x 240 becomes 6400 x 4800 twips.
    EXPECT_EQ(renderer->m_Calls, (std::vector<std::string>{"begin 255 640 6400x4800", "end"}));
    // Replaces the config for the movie loaded next. The old renderer's list must stay at its two
    // calls, and Display must cope with the null renderer.
    m_Loader.SetState(kStateRenderConfig, halde::MakeRefCounted<RenderConfig>(nullptr, 1));
    Play("return movie{width = 1, height = 1, root = sprite{}}", "ui/plain.gfx")->Display();
    EXPECT_EQ(renderer->m_Calls.size(), 2u) << "no renderer, nothing drawn";
}

} // namespace
} // namespace middleware::uikit
