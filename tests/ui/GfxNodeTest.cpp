/*
 * Drives a GfxNode from its Lua declaration, through loading and set-up, to the draws it submits,
 * with real script and movie files in a temporary folder. Two kinds of Lua state meet here: the
 * fixture's configuration state, which runs MakeNode{...}, and the node's own state, which runs
 * the script beside the movie. A declared node lands in the global g_Made, has its file loads run
 * on the test's own thread, and is then set up without a device. After that, broadcasts change its
 * advance rate or call the movie's root functions, and SubmitDraws moves the movie on and queues
 * its draw. The tests read the outcome from the view's frame, the movie's log variable and the
 * draw table.
 */
#include "app/ui/GfxNode.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/io/FileContentsRegistry.h"
#include "app/io/FilePollableSet.h"
#include "app/io/GFxFileOpenerAkStream.h"
#include "app/io/IOJobQueue.h"
#include "app/onlinebase/OnlineMatching.h"
#include "app/scene/DrawOrderTable.h"
#include "app/scene/NamedRTFactory.h"
#include "app/script/GameRandom.h"
#include "app/script/ScriptFatalExit.h"
#include "app/scriptlib/HostLuaLibraries.h"
#include "app/ui/GFxLoader.h"
#include "app/ui/KitRandom.h"
#include "halde/HdThread.h"
#include "middleware/uikit/FileOpener.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/FakeOnlineMatching.h"
#include "tarn_test/RecordingUiReceiver.h"

namespace application {
namespace {

// The node the configuration's MakeNode built last.
std::unique_ptr<SceneNode> g_Made;
// What the node scripts' Note(text) wrote.
std::vector<std::string> g_Notes;

int MakeNode(lua_State* state)
{
    LuaStack stack(state);
    // When CreateFromLua raises a Lua error this assignment never happens, so g_Made keeps what it
    // held before the call.
    g_Made = GfxNode::CreateFromLua(stack);
    return 0;
}

// Runs in the node's own Lua state, where the movie's Dispose reaches it through
// ExternalInterface. A global list takes the text because it has to outlive the node that wrote
// it.
int Note(lua_State* state)
{
    g_Notes.emplace_back(luaL_checkstring(state, 1));
    return 0;
}

// Sends the event with no arguments, so a movie function reached this way sees nil, and logs for
// instance "eventEcho(nil);".
int BroadcastEvent(lua_State* state)
{
    GFX_dispatcherHook::Broadcast(luaL_checkstring(state, 1), nullptr, 0);
    return 0;
}

// A three-frame movie whose "_root." functions append their names to the
// root's variable log; frame 2 asks the node's Lua through ExternalInterface.
constexpr const char* kMovie = R"(return movie{width = 320.75, height = 200.5,
  root = sprite{frames = 3, actions = {[2] = function(this)
      this.answer = ExternalInterface.call("UI.Menu.Open", 0.1, "12")
  end}},
  script = function(_root)
    _root.log = ""
    for _, name in ipairs{"NodeEventScenePause", "NodeEventSceneFirstForward", "NodeEventScenePauseX",
                          "eventOther", "eventEcho"} do
      _root[name] = function(on) _root.log = _root.log .. name .. "(" .. tostring(on) .. ");" end
    end
    _root.Dispose = function() ExternalInterface.call("Note", "disposed") end
  end})";

constexpr const char* kScript = R"(
UI = {Menu = {Open = function(x, s) return s .. "@" .. tostring(x == 0.100000001490116119384765625) end}}
source = debug.getinfo(1, "S").source
missing = game.Missing()
)";

// Scripts and movies in a data folder of their own, loaded through the
// program's registry and the UI kit's loader; a configuration state whose
// MakeNode{...} declares a node.
class GfxNodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The working directory belongs to the whole process, so it is remembered here and put
        // back in TearDown.
        m_Previous = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "tarn_gfxnode_XXXXXX").string();
        // mkdtemp replaces the six X's inside pattern itself, which is why pattern is a writable
        // string and not a constant.
        m_Folder = ::mkdtemp(pattern.data());
        // The paths used from here on, such as "ui/t.lua", are relative, so the folder has to be
        // current before the first Write and before any load.
        std::filesystem::current_path(m_Folder);
        FileContentsRegistry::GetInstance().SetFileOpener(
            GFxFileOpenerAkStream::Create(GFxFileOpenerAkStream::kPriorityFileContents));
        GetGFxLoader().SetFileOpener(GFxFileOpenerAkStream::Create(GFxFileOpenerAkStream::kPriorityUiLoader));
        Write("ui/t.lua", kScript);
        Write("ui/t.gfx", kMovie);
        lua_register(m_Config->GetState(), "MakeNode", &MakeNode);
        // The configuration state needs this library too: the test of the movie's end asks
        // GFX.IsAnyMovieTerminated() there, outside the node's own state.
        RegisterGfxLibrary(*m_Config);
        // The list is global and would otherwise carry a "disposed" over from an earlier test in
        // the same process.
        g_Notes.clear();
    }
    void TearDown() override
    {
        // The node goes first, while the configuration state that declared it and the data folder
        // still exist; the fixture's members are destroyed only after TearDown.
        g_Made.reset();
        GetGFxLoader().SetFileOpener(halde::MakeRefCounted<middleware::uikit::StdFileOpener>());
        // Leaves the data folder before deleting it, so the process does not stay in a directory
        // that is gone.
        std::filesystem::current_path(m_Previous);
        std::error_code ignored;
        // The overload with an error code does not throw when something cannot be removed, so a
        // failed clean-up does not fail the test.
        std::filesystem::remove_all(m_Folder, ignored);
    }

    static void Write(const std::string& path, const std::string& text)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // Mode "wb" empties an existing file, which lets a test put its own ui/t.lua in place of
        // the one SetUp wrote.
        std::FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }

    // Runs MakeNode(declaration); the error message, or "".
    std::string Declare(const std::string& declaration)
    {
        // Dropping the old node first means a refused declaration leaves g_Made null, and no test
        // can mistake an earlier node for the new one.
        g_Made.reset();
        // The text becomes the call's argument as it stands: "{config = 't.lua'}" runs as
        // MakeNode({config = 't.lua'}), and "'t.lua'" passes a bare string.
        const std::string text = "MakeNode(" + declaration + ")";
        lua_State* L = m_Config->GetState();
        // A syntax error stops at luaL_loadbuffer and a raised error at lua_pcall; both leave
        // exactly one message on the stack. It is copied before the pop, since Lua may free the
        // string afterwards.
        if (luaL_loadbuffer(L, text.data(), text.size(), "=config") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
            std::string message = lua_tostring(L, -1);
            lua_pop(L, 1);
            return message;
        }
        return "";
    }

    // The cast is unchecked and holds because MakeNode, the one place that fills g_Made, stores
    // what GfxNode::CreateFromLua returned. Without a node the result is null.
    GfxNode* Made() const { return static_cast<GfxNode*>(g_Made.get()); }

    // Loads the node's files and sets it up.
    static void LoadAndSetup(GfxNode& node)
    {
        FilePollableSet loads;
        node.Load(loads);
        halde::HdThread caller;
        // The queued jobs run here, on the calling thread, until none is left, so the files'
        // contents have arrived before Setup asks for them. No worker thread is involved, which
        // keeps the order fixed.
        IOJobQueue& queue = IOJobQueue::GetInstance();
        while (queue.GetQueuedCount() > 0) queue.RunOne(caller);
        node.Setup(nullptr);
    }

    // Declares, loads and sets up a node that is expected to have a movie. The reference is good
    // until the next Declare, Play or TearDown, each of which destroys the node. EXPECT is used
    // because gtest's ASSERT macros need a function that returns void.
    GfxNode& Play(const std::string& declaration)
    {
        EXPECT_EQ(Declare(declaration), "");
        LoadAndSetup(*Made());
        EXPECT_NE(Made()->GetMovieView(), nullptr);
        // Note and Broadcast enter the node's state after set-up, so the top level of a node
        // script cannot call them; functions that run later, on a frame or an event, can.
        lua_register(Made()->GetLuaState()->GetState(), "Note", &Note);
        lua_register(Made()->GetLuaState()->GetState(), "Broadcast", &BroadcastEvent);
        return *Made();
    }

    // Reads the log the movie's root functions append to; a variable without a string value reads
    // as an empty text.
    static std::string ReadLog(GfxNode& node)
    {
        middleware::uikit::Value log;
        node.GetMovieView()->GetVariable(&log, "log");
        return log.GetString() ? log.GetString() : "";
    }

    std::filesystem::path m_Previous;
    std::filesystem::path m_Folder;
    halde::HdRefCountablePtr<LuaState> m_Config = LuaState::Create();
    // Draws pile up here across submissions, so a test that counts them for several nodes clears
    // the table before each submission.
    DrawOrderTable m_Table;
};

TEST_F(GfxNodeTest, DeclarationsReadTheirKeysInTheirKinds)
{
    struct Case {
        const char* m_Declaration;
        bool m_FlgRefused;
        // Stays at its defaults in the refused rows, where no node exists to compare it with.
        GfxNode::Settings m_Expected;
    };
    const auto settings = [](const char* config, int left, int top, const char* dst, float alpha, int priority,
                             bool pauseInvalid, bool firstForwarding, bool syncWait) {
        return GfxNode::Settings{config, left, top, dst, alpha, priority, pauseInvalid, firstForwarding, syncWait};
    };
    // Numeric strings convert ('12' to 12), and integers drop their fraction towards zero: 3.9
    // gives 3 and -2.7 gives -2. A missing left or top is 1, but one that is present and not a
    // number is 0. Flags follow Lua truth, so pause_invalid = 0 is true. Only config is required,
    // and a number will do for it: 5 reads as "5".
    const Case cases[] = {
        {"{}", true, {}},
        {"{config = ''}", true, {}},
        {"'t.lua'", true, {}},
        {"{config = {}}", true, {}},
        {"{config = 't.lua', dst = {}}", true, {}},
        {"{config = 't.lua'}", false, settings("t.lua", 1, 1, "", 0.0f, 0, false, false, false)},
        {"{config = 't.lua', left = '12', top = 3.9, dst = 'ui', bgalpha = '0.5', priority = -2.7}", false,
         settings("t.lua", 12, 3, "ui", 0.5f, -2, false, false, false)},
        {"{config = 5, left = 'abc', top = {}, dst = 7}", false,
         settings("5", 0, 0, "7", 0.0f, 0, false, false, false)},
        {"{config = 't.lua', pause_invalid = 0, first_forwarding = false, game_sync_wait = 'yes'}", false,
         settings("t.lua", 1, 1, "", 0.0f, 0, true, false, true)},
    };
    for (const Case& c : cases) {
        const std::string error = Declare(c.m_Declaration);
        if (c.m_FlgRefused) {
            EXPECT_NE(error.find(GfxNode::kParameterError), std::string::npos) << c.m_Declaration;
            EXPECT_EQ(g_Made, nullptr) << c.m_Declaration;
            continue;
        }
        // ASSERT, because the lines below go through Made(), which is null after an error.
        ASSERT_EQ(error, "") << c.m_Declaration;
        const GfxNode::Settings& read = Made()->GetSettings();
        EXPECT_EQ(read.m_Config, c.m_Expected.m_Config) << c.m_Declaration;
        EXPECT_EQ(read.m_Left, c.m_Expected.m_Left) << c.m_Declaration;
        EXPECT_EQ(read.m_Top, c.m_Expected.m_Top) << c.m_Declaration;
        EXPECT_EQ(read.m_Dst, c.m_Expected.m_Dst) << c.m_Declaration;
        EXPECT_EQ(read.m_BgAlpha, c.m_Expected.m_BgAlpha) << c.m_Declaration;
        EXPECT_EQ(read.m_Priority, c.m_Expected.m_Priority) << c.m_Declaration;
        EXPECT_EQ(read.m_FlgPauseInvalid, c.m_Expected.m_FlgPauseInvalid) << c.m_Declaration;
        EXPECT_EQ(read.m_FlgFirstForwarding, c.m_Expected.m_FlgFirstForwarding) << c.m_Declaration;
        EXPECT_EQ(read.m_FlgGameSyncWait, c.m_Expected.m_FlgGameSyncWait) << c.m_Declaration;
        EXPECT_FALSE(Made()->IsJoined()) << "joins only when set up";
    }
}

TEST_F(GfxNodeTest, ASubfolderScriptRunsInTheNodesStateWithItsMovieBesideIt)
{
    Write("ui/menu/top.lua", kScript);
    Write("ui/menu/top.gfx", kMovie);
    GfxNode& node = Play("{config = 'menu/top.lua', bgalpha = 0.25}");
    GFxMovieView& view = *node.GetMovieView();
    // The movie's path is the script's with .gfx in place of .lua, both under ui/, so a subfolder
    // in config applies to the two alike.
    EXPECT_EQ(view.GetMovieDef().GetFileUrl(), "ui/menu/top.gfx");
    EXPECT_EQ(view.GetBackgroundAlpha(), 0.25f);
    const middleware::uikit::Viewport& viewport = view.GetViewport();
    EXPECT_EQ(viewport.m_Left, 1);
    EXPECT_EQ(viewport.m_Top, 1);
    // The movie declares 320.75 by 200.5; the viewport drops the fractions, while the buffer it
    // lies in keeps its own 1280 by 720.
    EXPECT_EQ(viewport.m_Width, 320);
    EXPECT_EQ(viewport.m_Height, 200);
    EXPECT_EQ(viewport.m_BufferWidth, 1280);
    EXPECT_EQ(viewport.m_BufferHeight, 720);
    EXPECT_EQ(view.GetCurrentFrame(), 0u) << "set-up shows frame 1";

    lua_State* L = node.GetLuaState()->GetState();
    lua_getglobal(L, "source");
    // A leading "@" is Lua's mark for a chunk named after a file. It makes error messages begin
    // with the path, as in "ui/t.lua:2:".
    EXPECT_STREQ(lua_tostring(L, -1), "@ui/menu/top.lua");
    lua_getglobal(L, "missing");
    EXPECT_EQ(lua_tonumber(L, -1), 1.0) << "a missing game member answers 1";
    lua_pop(L, 2);
    // The way back from a bare lua_State to its node, which functions called from the node's
    // script depend on.
    EXPECT_EQ(GfxNode::FromLuaState(L), &node);
    EXPECT_TRUE(node.IsJoined());

    // An undeclared target is the back buffer.
    EXPECT_EQ(node.GetDraw()->GetDrawMethod()->GetRenderTargetIndex(), 0);
    node.SubmitDraws(m_Table);
    EXPECT_EQ(m_Table.CountDraws(0), 1);
}

TEST_F(GfxNodeTest, EventsChangeTheRateOrReachTheMoviesRootFunctions)
{
    struct Case {
        const char* m_Flags;
        const char* m_Event;
        float m_Rate;
        const char* m_Log;
    };
    // m_Rate and m_Log are what a true argument leaves behind. An event a flag lets the node
    // handle changes the rate (0 for pause, 3 for first-forward) and never reaches the movie; the
    // others call the root function of that name. NodeEventScenePauseX shows that whole names are
    // compared, not beginnings, and eventNobodyHas that a name without a function is harmless.
    const Case cases[] = {
        {"", "NodeEventScenePause", 0.0f, ""},
        {"pause_invalid = true", "NodeEventScenePause", 1.0f, "NodeEventScenePause(true);"},
        {"first_forwarding = true", "NodeEventSceneFirstForward", 3.0f, ""},
        {"", "NodeEventSceneFirstForward", 1.0f, "NodeEventSceneFirstForward(true);"},
        {"first_forwarding = true", "NodeEventScenePause", 0.0f, ""},
        {"pause_invalid = true, first_forwarding = true", "NodeEventScenePauseX", 1.0f, "NodeEventScenePauseX(true);"},
        {"", "NodeEventScenePauseX", 1.0f, "NodeEventScenePauseX(true);"},
        {"", "eventOther", 1.0f, "eventOther(true);"},
        {"", "eventNobodyHas", 1.0f, ""},
        // Each flag acts on its own event only; every other name goes on.
        {"pause_invalid = true", "NodeEventSceneFirstForward", 1.0f, "NodeEventSceneFirstForward(true);"},
        {"pause_invalid = true", "NodeEventScenePauseX", 1.0f, "NodeEventScenePauseX(true);"},
        {"pause_invalid = true", "eventOther", 1.0f, "eventOther(true);"},
        {"first_forwarding = true", "NodeEventScenePauseX", 1.0f, "NodeEventScenePauseX(true);"},
        {"first_forwarding = true", "eventOther", 1.0f, "eventOther(true);"},
        {"pause_invalid = true, first_forwarding = true", "NodeEventScenePause", 1.0f, "NodeEventScenePause(true);"},
        {"pause_invalid = true, first_forwarding = true", "NodeEventSceneFirstForward", 3.0f, ""},
        {"pause_invalid = true, first_forwarding = true", "eventOther", 1.0f, "eventOther(true);"},
    };
    for (const Case& c : cases) {
        // With no flags the text ends in "'t.lua', }", which Lua accepts. Each row gets a new node
        // and movie, so its log starts empty.
        GfxNode& node = Play(std::string("{config = 't.lua', ") + c.m_Flags + "}");
        const GFxValue on(true);
        GFX_dispatcherHook::Broadcast(c.m_Event, &on, 1);
        EXPECT_EQ(node.GetAdvanceRate(), c.m_Rate) << c.m_Flags << " " << c.m_Event;
        // The log is read before the false broadcast below, which would add a second entry
        // wherever the movie receives the event.
        EXPECT_EQ(ReadLog(node), c.m_Log) << c.m_Flags << " " << c.m_Event;
        const GFxValue off(false);
        GFX_dispatcherHook::Broadcast(c.m_Event, &off, 1);
        // False brings the rate back to 1 from 0 or 3, and leaves it at 1 in the rows where the
        // movie got the event.
        EXPECT_EQ(node.GetAdvanceRate(), 1.0f) << c.m_Flags << " " << c.m_Event;
    }
}

TEST_F(GfxNodeTest, PausedAndSyncWaitingNodesHoldTheirFrameAndStillSubmit)
{
    tarn_test::FakeOnlineMatching matching;
    // Declared after the fake, so it is destroyed first and does not outlast the object it refers
    // to.
    ScopedOnlineMatching scoped(matching);
    matching.EnterSyncedGame();
    // The wait holds for all three rows; what differs is whether the node declared game_sync_wait.
    matching.m_FlgSyncWaitFrame = true;

    struct Case {
        const char* m_Declaration;
        bool m_FlgPause;
        unsigned m_Frame;
    };
    // A node starts at frame 0, and one submission moves it to 1. The first row moves although the
    // game is waiting, the second stands still because it is paused, and the third because it
    // opted into the wait; its pause broadcast is false, so the pause plays no part.
    const Case cases[] = {
        {"{config = 't.lua'}", false, 1u},
        {"{config = 't.lua'}", true, 0u},
        {"{config = 't.lua', game_sync_wait = true}", false, 0u},
    };
    for (const Case& c : cases) {
        GfxNode& node = Play(c.m_Declaration);
        const GFxValue pause(c.m_FlgPause);
        GFX_dispatcherHook::Broadcast(GfxNode::kPauseEvent, &pause, 1);
        // Removes the draw of the row before, so the count of 1 below belongs to this node.
        m_Table.Clear();
        node.SubmitDraws(m_Table);
        EXPECT_EQ(node.GetMovieView()->GetCurrentFrame(), c.m_Frame) << c.m_Declaration << c.m_FlgPause;
        EXPECT_EQ(m_Table.CountDraws(0), 1) << c.m_Declaration << c.m_FlgPause;
    }
}

TEST_F(GfxNodeTest, AMovieAtItsEndHoldsItsLastFrameAndCountsAsTerminatedWhileTheNodeLives)
{
    GfxNode& node = Play("{config = 't.lua'}");
    const auto terminated = [&] {
        luaL_dostring(m_Config->GetState(), "return GFX.IsAnyMovieTerminated()");
        const bool answer = lua_toboolean(m_Config->GetState(), -1) != 0;
        // luaL_dostring leaves its result on the stack; clearing it lets the next call find its
        // own answer at the top.
        lua_settop(m_Config->GetState(), 0);
        return answer;
    };
    std::vector<unsigned> frames;
    std::vector<bool> ended;
    // Three frames are numbered 0 to 2 and set-up shows 0, so the submissions give 1, 2, 2, 2, 2.
    // Reaching frame 2 is not yet the end: the movie counts as terminated from the third
    // submission, the first that finds no further frame.
    for (int i = 0; i < 5; ++i) {
        node.SubmitDraws(m_Table);
        frames.push_back(node.GetMovieView()->GetCurrentFrame());
        ended.push_back(terminated());
    }
    EXPECT_EQ(frames, (std::vector<unsigned>{1, 2, 2, 2, 2}));
    EXPECT_EQ(ended, (std::vector<bool>{false, false, true, true, true}));
    EXPECT_TRUE(node.IsMovieEnd());
    // Destroying the node runs the movie's Dispose, which calls Note in the node's Lua state, so
    // that state must still be alive at that moment. The reference node is dead from here on.
    g_Made.reset();
    EXPECT_FALSE(terminated());
    EXPECT_EQ(g_Notes, std::vector<std::string>{"disposed"}) << "the movie's Dispose ran last";
}

TEST_F(GfxNodeTest, TheMovieCallsTheNodesLuaAndMayBeCalledBackInsideThatCall)
{
    // The wrapper keeps the original Open in a local and broadcasts before calling it. The event
    // thus enters the movie while frame 2's action is still waiting for ExternalInterface.call to
    // return.
    Write("ui/t.lua", std::string(kScript) + R"(
local open = UI.Menu.Open
UI.Menu.Open = function(x, s) Broadcast("eventEcho") return open(x, s) end)");
    GfxNode& node = Play("{config = 't.lua'}");
    // One submission moves the movie to its second frame, whose action stores what Open returned
    // in answer.
    node.SubmitDraws(m_Table);
    middleware::uikit::Value answer;
    ASSERT_TRUE(node.GetMovieView()->GetVariable(&answer, "answer"));
    EXPECT_STREQ(answer.GetString(), "12@true");
    EXPECT_EQ(ReadLog(node), "eventEcho(nil);");
}

TEST_F(GfxNodeTest, ASecondSetupReplacesEverythingAndJoinsAgainAtTheFront)
{
    GfxNode& node = Play("{config = 't.lua'}");
    std::vector<std::string> order;
    tarn_test::RecordingUiReceiver later("later", &order);
    // Tells whether the node is served before later: when later's handler runs, a log with text in
    // it means the movie already had the event. This works once for each movie, since the log has
    // to be empty beforehand.
    const auto served = [&] {
        order.clear();
        later.m_OnEvent = [&] { order.push_back(ReadLog(node).empty() ? "node after" : "node before"); };
        GFX_dispatcherHook::Broadcast("eventOther", nullptr, 0);
        return order.back();
    };
    EXPECT_EQ(served(), "node before");

    GFxMovieView* firstView = node.GetMovieView();
    LuaState* firstState = node.GetLuaState();
    GfxNode::Draw* firstDraw = node.GetDraw();
    // Holding the old view keeps its memory in use, so the new view cannot be given the same
    // address and make the comparison below fail by chance.
    const halde::HdRefCountablePtr<GFxMovieView> keep(firstView);
    const int receivers = GFX_dispatcherHook::CountReceivers();
    LoadAndSetup(node);
    // The second set-up made a new Lua state that has no Note, and the new movie's Dispose will
    // call it.
    lua_register(node.GetLuaState()->GetState(), "Note", &Note);
    EXPECT_NE(node.GetMovieView(), firstView);
    EXPECT_NE(node.GetLuaState(), firstState);
    EXPECT_NE(node.GetDraw(), firstDraw);
    // An unchanged count shows that the node left its old place when it joined again. The receiver
    // later stayed where it was and is now served first.
    EXPECT_EQ(GFX_dispatcherHook::CountReceivers(), receivers);
    EXPECT_EQ(served(), "node after");
}

TEST_F(GfxNodeTest, TheDrawGoesIntoTheDeclaredTargetOrTheBackBuffer)
{
    NamedRTDeclaration declaration;
    declaration.m_Name = "menu_dst";
    declaration.m_Index = 3;
    declaration.m_Width = 64;
    declaration.m_Height = 64;
    declaration.m_SurfaceCount = 1;
    NamedRTFactory::GetInstance().Declare(declaration);
    struct Case {
        const char* m_Declaration;
        int m_Layer;
    };
    // Only the exact name finds the target with index 3. A name that matches no declaration,
    // including one in other letter case, sends the draw to layer 0.
    const Case cases[] = {
        {"{config = 't.lua', dst = 'menu_dst'}", 3},
        {"{config = 't.lua', dst = 'nowhere'}", 0},
        {"{config = 't.lua', dst = 'MENU_DST'}", 0},
        {"{config = 't.lua', dst = ''}", 0},
    };
    for (const Case& c : cases) {
        GfxNode& node = Play(c.m_Declaration);
        EXPECT_EQ(node.GetDraw()->GetDrawMethod()->GetRenderTargetIndex(), c.m_Layer) << c.m_Declaration;
        m_Table.Clear();
        node.SubmitDraws(m_Table);
        // The table has layers up to the highest index used: a draw in layer 3 makes four of them,
        // one in layer 0 a single one.
        EXPECT_EQ(m_Table.GetLayerCount(), c.m_Layer + 1) << c.m_Declaration;
        EXPECT_EQ(m_Table.CountDraws(c.m_Layer), 1) << c.m_Declaration;
    }
}

TEST_F(GfxNodeTest, AFailingScriptIsReportedAndTheMovieStillPlays)
{
    struct Case {
        const char* m_Script;
        const char* m_Report;
    };
    const Case cases[] = {
        {"early = 1\nerror('menu script broke')\nlate = 1\n", "ui/t.lua:2: menu script broke"},
        {"early = 1\nlate = = 1\n", "ui/t.lua:2:"},
    };
    for (const Case& c : cases) {
        // A new log for each row, so the second cannot pass on the text the first one left.
        tarn_test::CapturingLog log;
        Write("ui/t.lua", c.m_Script);
        GfxNode& node = Play("{config = 't.lua'}");
        EXPECT_TRUE(log.Contains("lua error:")) << c.m_Script << log.GetText();
        EXPECT_TRUE(log.Contains(c.m_Report)) << c.m_Script << log.GetText();
        EXPECT_TRUE(node.IsJoined()) << c.m_Script;
        m_Table.Clear();
        node.SubmitDraws(m_Table);
        // Neither script defines UI.Menu.Open, which this frame's action asks for, and still the
        // movie advances.
        EXPECT_EQ(node.GetMovieView()->GetCurrentFrame(), 1u) << c.m_Script;
        EXPECT_EQ(m_Table.CountDraws(0), 1) << c.m_Script;
        EXPECT_FALSE(ScriptFatalExit::IsRecorded()) << "a node script's error is not fatal";
    }
}

TEST_F(GfxNodeTest, ANodeWithoutMovieDataBuildsNothingAndSaysSo)
{
    tarn_test::CapturingLog log;
    // The declaration succeeds although no such file exists; the absence shows only when the node
    // is loaded and set up.
    ASSERT_EQ(Declare("{config = 'absent.lua'}"), "");
    GfxNode& node = *Made();
    // Called directly, because Play expects a movie view and would report a failure here.
    LoadAndSetup(node);
    EXPECT_EQ(node.GetMovieView(), nullptr);
    EXPECT_FALSE(node.IsJoined());
    EXPECT_TRUE(log.Contains("> GfxNode: no movie for ui/absent.lua"));
    node.SubmitDraws(m_Table);
    EXPECT_EQ(m_Table.GetLayerCount(), 0);
}

TEST_F(GfxNodeTest, NodeScriptsDrawKitRandomAndNeverMoveTheBattleGenerators)
{
    Write("ui/t.lua", "r = math.random(1, 6) + math.random()\nmath.randomseed(7)\n");
    // Copies taken before the script runs. Drawing from a copy later tells what the real generator
    // would give next had nobody touched it.
    const GameRandom main = MainRandom;
    const GameRandom stage = StageRandom;
    const GameRandom kit = KitRandom;
    Play("{config = 't.lua'}");
    GameRandom mainCopy = main;
    GameRandom stageCopy = stage;
    GameRandom kitCopy = kit;
    EXPECT_EQ(mainCopy.Draw(), MainRandom.Draw());
    EXPECT_EQ(stageCopy.Draw(), StageRandom.Draw());
    // The script's two math.random calls took two numbers, so the copy skips two. A matching third
    // one also shows that math.randomseed(7) did not reseed KitRandom.
    kitCopy.Draw();
    kitCopy.Draw();
    EXPECT_EQ(kitCopy.Draw(), KitRandom.Draw());
}

TEST_F(GfxNodeTest, ControlDataIsStoredInTheDeclaredTableThroughItsMetamethods)
{
    lua_State* config = m_Config->GetState();
    // Lua calls __newindex only for a key the table lacks. The function notes "cursor=3" and then
    // stores with rawset, so a plain write that bypassed it would leave the stored list empty.
    ASSERT_EQ(luaL_dostring(config, "stored = {} control = setmetatable({}, {__newindex = function(t, k, v) "
                                    "stored[#stored + 1] = k .. '=' .. tostring(v) rawset(t, k, v) end})"),
              0);
    GfxNode& node = Play("{config = 't.lua', control = control}");
    lua_State* L = node.GetLuaState()->GetState();
    lua_pushstring(L, "cursor");
    lua_pushnumber(L, 3);
    // Key and value are named by their stack positions in the node's state, while the table lives
    // in the configuration's state, so both have to be carried from one to the other.
    EXPECT_TRUE(node.SetControlData(L, -2, -1));
    lua_newtable(L);
    // The new table lies on top, which puts the key at -3. That the refused call stored nothing
    // shows below, where the list still has its single entry.
    EXPECT_FALSE(node.SetControlData(L, -3, -1)) << "a table cannot cross";
    lua_settop(L, 0);
    ASSERT_EQ(luaL_dostring(config, "answer = table.concat(stored, ',') .. '/' .. control.cursor"), 0);
    lua_getglobal(config, "answer");
    EXPECT_STREQ(lua_tostring(config, -1), "cursor=3/3");
    lua_pop(config, 1);

    // A control that is not a table does not refuse the declaration; storing through it then
    // returns false. Play destroys the first node, so its state L is no longer used.
    GfxNode& plain = Play("{config = 't.lua', control = 5}");
    lua_State* P = plain.GetLuaState()->GetState();
    lua_pushstring(P, "cursor");
    lua_pushnumber(P, 3);
    EXPECT_FALSE(plain.SetControlData(P, -2, -1));
    lua_settop(P, 0);
}

} // namespace
} // namespace application
