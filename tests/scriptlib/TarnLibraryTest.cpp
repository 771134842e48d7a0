/*
 * Runs small Lua chunks against the script table TARN and compares the returned text, or the state
 * of the program-wide objects, with what each function must give. The fixture registers the
 * library in a main Lua state and puts the shared objects back to rest before and after each test.
 * A typical test sets such an object by hand, calls the function through RunLua and reads the
 * object again. Loading needs more steps: queued I/O jobs run only when the test runs them, and
 * the fighter event table also waits for the hook after a drawn frame.
 */
#include "app/scriptlib/TarnLibrary.h"

#include <cstdint>
#include <cstdio>
#include <future>
#include <thread>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "IOTestSupport.h"
#include "TarnTestSupport.h"
#include "app/anim/AnimObjSlowTickCounter.h"
#include "app/battle/BattleCamera.h"
#include "app/battle/common/GamePause.h"
#include "app/battle/common/NamedEvent.h"
#include "app/battle/common/PlayerClut.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/battle/lua/BattleLuaArcadeRecords.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/io/IOJobQueue.h"
#include "app/scriptlib/TarnFamilies.h"
#include "app/sound/WwiseBank.h"
#include "app/sound/WwiseIntegrator.h"
#include "app/ui/FadePaneNode.h"
#include "app/ui/GFxLoader.h"
#include "tarn_test/FighterBodies.h"
#include "tarn_test/RecordingSoundEngine.h"
#include "tarn_test/RecordingUiReceiver.h"

namespace application {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using Receiver = tarn_test::RecordingUiReceiver;

// RunLua gives the chunk's result as text, with "error: " in front of a message when it fails. A
// chunk that returns nothing reads as "nil", just like one that returns nil, so tests that must
// tell the two apart count the results with select('#', ...).
class TarnLibraryTest : public ::testing::Test, protected tarn_test::MainStateFixture {
protected:
    TarnLibraryTest()
    {
        // Registering comes first because every chunk reaches the functions through the global
        // TARN.
        TARN_Register(*m_Host, Main());
        ResetSharedState();
    }
    // The objects outlive the fixture, so they are reset on the way out as well; otherwise a fade,
    // a pause or a queued job would carry over into whatever test runs next in the process.
    ~TarnLibraryTest() override { ResetSharedState(); }

    // The program-wide objects that the functions act on.
    static void ResetSharedState()
    {
        FadePaneNode::Controller& fade = FadePaneNode::Controller::GetInstance();
        // A fade of length 0 replaces one that a test left half done. The flag is cleared after
        // Start, so it ends up false whatever Start leaves in it.
        fade.Start(0, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
        fade.m_FlgFadedOut = false;
        auto& counter = AnimObj::AllInstanceSlowTickCounter::GetInstance();
        counter.m_RemainingFrames = 0;
        counter.m_Step = 0;
        GamePause& pause = GamePause::GetInstance();
        pause.m_FlgPauseRequested = false;
        pause.m_FlgPauseReply = false;
        pause.m_FlgWeakPauseReply = false;
        pause.m_FlgTrainingPause = false;
        pause.m_WeakPauseFrameCount = 0;
        PlayerClut::GetInstance().ClearCustomizeMaskPalettes();
        PlayerPort::GetInstance().Reset();
        // Jobs still waiting in the queue would make TARN.LoadIsPending answer true in a later
        // test, so they are run here.
        tarn_test::RunQueuedIoJobs();
    }

    // Stands in for drawn frames: one Step is one frame of the fade, so a fade of 30 frames needs
    // StepFade(30) to end.
    static void StepFade(int frames)
    {
        for (int i = 0; i < frames; ++i) FadePaneNode::Controller::GetInstance().Step();
    }
};

TEST_F(TarnLibraryTest, ScriptsMayOverwriteEntriesButAddNone)
{
    // Lua consults __newindex only when the key is absent, so an assignment to a present key goes
    // straight into the table.
    EXPECT_EQ(RunLua("TARN.ContinueService = 3 return TARN.ContinueService"), "3");
    EXPECT_EQ(RunLua("TARN.NewKey = 1"), "error: TARNlib __newindex.");
    // rawget goes around the metatable and shows that the refused assignment left nothing behind.
    EXPECT_EQ(RunLua("return rawget(TARN, 'NewKey')"), "nil");
    // Assigning nil removes the entry. The key is then absent, which is why the next assignment to
    // the same name is refused although the name was there at the start.
    EXPECT_EQ(RunLua("TARN.IsSystemMenu = nil"), "nil");
    EXPECT_EQ(RunLua("TARN.IsSystemMenu = true"), "error: TARNlib __newindex.");
    // Since the table is its own metatable, scripts can reach __newindex as a plain field; called
    // directly, it raises the same error.
    EXPECT_EQ(RunLua("TARN.__newindex(TARN, 'x', 1)"), "error: TARNlib __newindex.");
}

TEST_F(TarnLibraryTest, TableIsItsOwnMetatableWithItsValueFields)
{
    EXPECT_EQ(RunLua("return getmetatable(TARN) == TARN"), "true");
    EXPECT_EQ(RunLua("return TARN.ContinueService"), "-1");
    EXPECT_EQ(RunLua("return TARN.IsRandomSelectedCharacter"), "false");
    EXPECT_EQ(RunLua("return TARN.IsSystemMenu"), "false");
    // next gives nil for an empty table but raises an error for a nil argument, so this shows the
    // field is a table and has no entries.
    EXPECT_EQ(RunLua("return next(TARN.AIGameMissionResult)"), "nil");
    EXPECT_EQ(RunLua("return TARN.AIGameMissionUIText"), "AIGameMissionUIText");
    EXPECT_EQ(GameScripter::GetAIGameMissionUIText(), "AIGameMissionUIText");
    // The stack is left as it was.
    EXPECT_EQ(lua_gettop(Main().GetState()), 0);
}

TEST_F(TarnLibraryTest, FamiliesListTheirNamesInTheTablesOrder)
{
    // The families append to one shared list, so the comparison below checks the order inside each
    // family as well as the order in which the four are joined. A function added to a family must
    // be added to the expected names at the same place.
    LuaLibraryEntries entries;
    AppendTarnResourceFunctions(entries);
    AppendTarnFadeAndTimeFunctions(entries);
    AppendTarnFlowFunctions(entries);
    AppendTarnPlatformAnswers(entries);
    std::vector<std::string> names;
    for (const LuaFunctionEntry& entry : entries) names.emplace_back(entry.m_Name);
    EXPECT_THAT(names,
                ElementsAreArray<std::string>(
                    {"GameResourcesPrepare", "GameResourcesIsReady", "PlayerClutPrepare", "PlayerClutIsReady",
                     "ApplyOwnerSetting", "ApplyGameProgress", "FadeOut", "FadeWhite", "FadeIn", "FadeIsEnd", "IsFadeOut", "SlowMotion",
                     "SlowMotionReset", "GetTimeSeconds", "UIEvent", "GamePauseCancel", "GamePauseIsReplyFrame",
                     "SceneAdvanceLock", "LoadCancel", "LoadIsPending", "CameraZeroReset", "CameraReset",
                     "PostFighterEvent", "ClearCustomizeMaskPalette", "SetCustomizeMaskPalette",
                     "IsTrainingSelectAction", "GetVersion",
                     "IsNoRecoverError", "ExitGame", "FlipDisplayMode", "ChangeResolution", "SetNowMemory",
                     "IsCoinOperation", "IsSWITCH", "IsPS4", "IsPS3", "IsPS", "IsXbox360", "IsSteam",
                     "IsDiscBootGame", "IsPS3BootByInvitation", "IsDebugMode", "GameRegionIsNA"}));
    // Every one of them is in the table.
    for (const std::string& name : names) EXPECT_EQ(RunLua("return type(TARN." + name + ")"), "function") << name;
}

// The UI kit's file opener that holds each open until the test lets it go,
// then gives a small movie.
class HeldOpener final : public GFxFileOpener {
public:
    // Runs on the loading thread. It first reports that the open has begun and then blocks until
    // released; in the opposite order the test and the loader would wait for each other for good.
    // Both promises can be used only once, so one opener serves a single open and a second load
    // needs a new object.
    halde::HdRefCountablePtr<GFile> OpenFile(const std::string& path) override
    {
        m_Entered.set_value();
        m_Release.get_future().wait();
        const std::string movie = "return movie{width = 8, height = 8, root = sprite{}}";
        return halde::MakeRefCounted<io_test::FakeFile>(path, std::vector<std::uint8_t>(movie.begin(), movie.end()),
                                                        static_cast<std::int64_t>(movie.size()));
    }
    std::int64_t GetFileModifyTime(const std::string&) override { return 0; }

    std::promise<void> m_Entered;
    std::promise<void> m_Release;
};

TEST_F(TarnLibraryTest, LoadCancelCancelsTheMoviesBeingLoaded)
{
    GFxLoader& loader = GetGFxLoader();
    auto held = halde::MakeRefCounted<HeldOpener>();
    loader.SetFileOpener(held);
    std::future<void> entered = held->m_Entered.get_future();
    // The async policy forces a separate thread. A deferred call would not start before
    // loaded.get(), and the wait for m_Entered would not end.
    std::future<bool> loaded = std::async(std::launch::async, [&loader] { return bool(loader.CreateMovie("ui/a.gfx", 0x62)); });
    // The cancel has to meet a load that is already under way: as the second half shows, a load
    // that starts after a cancel is not affected by it.
    entered.wait();
    EXPECT_EQ(RunLua("TARN.LoadCancel()"), "nil");
    // Only now can the opener return its file. The file itself is good, so the empty result comes
    // from the cancel and not from a failed read.
    held->m_Release.set_value();
    EXPECT_FALSE(loaded.get());

    // A load that starts after the cancel gives its movie.
    auto later = halde::MakeRefCounted<HeldOpener>();
    // The promise keeps its value, so releasing in advance lets the open below pass without
    // blocking; that load runs on the test's own thread, where nobody else could release it.
    later->m_Release.set_value();
    loader.SetFileOpener(later);
    EXPECT_TRUE(loader.CreateMovie("ui/a.gfx", 0x62));
    // The loader is shared by the program, so it must not keep this test's opener.
    loader.SetFileOpener(nullptr);
}

TEST_F(TarnLibraryTest, HostBoundFunctionsReachTheHost)
{
    EXPECT_EQ(RunLua("return TARN.GameResourcesIsReady()"), "false");
    // Counts the results: the function accepts two arguments and returns no value at all, which a
    // plain return would show as "nil" too.
    EXPECT_EQ(RunLua("return select('#', TARN.ApplyGameProgress(1, 2))"), "0");
}

TEST_F(TarnLibraryTest, FadeOutWithoutArgumentsIsBlackAtOnce)
{
    // With no length given the fade takes 0 frames, so it has ended before any Step.
    RunLua("TARN.FadeOut()");
    EXPECT_EQ(RunLua("return TARN.FadeIsEnd()"), "true");
    // The argument picks the direction: false asks for a finished fade out, true for a finished
    // fade in. After this fade out only the first holds.
    EXPECT_EQ(RunLua("return TARN.FadeIsEnd(false)"), "true");
    EXPECT_EQ(RunLua("return TARN.FadeIsEnd(true)"), "false");
    EXPECT_EQ(RunLua("return TARN.IsFadeOut()"), "true");
    EXPECT_EQ(FadePaneNode::Controller::GetInstance().m_Colour, (FadePaneNode::Controller::Values{0, 0, 0}));
}

TEST_F(TarnLibraryTest, FadeOutClampsItsColourAndEndsOnItsLastStep)
{
    // Each channel is clamped to the range 0 to 1 on its own: 2 becomes 1, -1 becomes 0 and 0.5
    // stays.
    RunLua("TARN.FadeOut(30, 2, -1, 0.5)");
    const FadePaneNode::Controller& fade = FadePaneNode::Controller::GetInstance();
    EXPECT_EQ(fade.m_Colour, (FadePaneNode::Controller::Values{1.0f, 0.0f, 0.5f}));
    // One step short of the end: an even ramp stands at 29/30, about 0.97, so the pane is nearly
    // opaque while the fade still counts as running. The thirtieth step ends it.
    StepFade(29);
    EXPECT_EQ(RunLua("return TARN.FadeIsEnd()"), "false");
    EXPECT_GT(fade.GetOpacity(), 0.9f);
    StepFade(1);
    EXPECT_EQ(RunLua("return TARN.FadeIsEnd()"), "true");
    EXPECT_EQ(RunLua("return TARN.FadeIsEnd(false)"), "true");

    // A negative length behaves like 0: the fade in has ended without a single Step.
    RunLua("TARN.FadeIn(-5)");
    EXPECT_EQ(RunLua("return TARN.FadeIsEnd(true)"), "true");
    EXPECT_EQ(RunLua("return TARN.IsFadeOut()"), "false");
    // A fade in keeps the colour.
    EXPECT_EQ(fade.m_Colour, (FadePaneNode::Controller::Values{1.0f, 0.0f, 0.5f}));

    // A table is refused rather than read as a missing length. The prefix test:1: is the chunk's
    // name and line.
    EXPECT_EQ(RunLua("TARN.FadeOut({})"), "error: test:1: bad argument #1 to 'FadeOut' (number expected, got table)");
}

// The pane's colour becomes bytes and its length a frame count: NaN and the
// infinities never reach them.
TEST_F(TarnLibraryTest, FadesAndSlowMotionRefuseNaNAndInfinity)
{
    // Sets a colour that none of the calls below would produce. If it is unchanged after each
    // call, the bad number was refused before the fade was touched.
    RunLua("TARN.FadeOut(0, 0.25, 0.5, 0.75)");
    const FadePaneNode::Controller& fade = FadePaneNode::Controller::GetInstance();
    // The %s marks where the bad number goes: as the length, as the first colour channel, and as a
    // last argument behind good ones, so that each argument is checked and not just the first.
    for (const char* call : {"FadeOut(%s)", "FadeOut(1, %s)", "FadeOut(1, 0, 0, %s)", "FadeWhite(1, 1, %s)",
                             "FadeIn(%s)", "SlowMotion(%s)"}) {
        // In Lua 0/0 is NaN and 1/0 and -1/0 are the infinities. The string 'nan' must meet the
        // same refusal, so text that converts to a number is no way around the check.
        for (const char* number : {"0/0", "1/0", "-1/0", "'nan'"}) {
            char chunk[64];
            std::snprintf(chunk, sizeof chunk, (std::string("TARN.") + call).c_str(), number);
            SCOPED_TRACE(chunk);
            EXPECT_THAT(RunLua(chunk), ::testing::HasSubstr("(finite number expected)"));
            EXPECT_EQ(fade.m_Colour, (FadePaneNode::Controller::Values{0.25f, 0.5f, 0.75f}));
        }
    }
}

TEST_F(TarnLibraryTest, FadeWhiteGoesToWhiteOverItsFrames)
{
    RunLua("TARN.FadeWhite(2)");
    StepFade(1);
    EXPECT_EQ(RunLua("return TARN.FadeIsEnd()"), "false");
    StepFade(1);
    const FadePaneNode::Controller& fade = FadePaneNode::Controller::GetInstance();
    // m_Current holds the values the fade has reached and m_Colour the colour of the pane, so the
    // two are checked apart. The colour was not given and is white.
    EXPECT_EQ(fade.m_Current, (FadePaneNode::Controller::Values{1.0f, 1.0f, 0.0f}));
    EXPECT_EQ(fade.m_Colour, (FadePaneNode::Controller::Values{1.0f, 1.0f, 1.0f}));
    // A fade to white counts as a fade out like one to black.
    EXPECT_EQ(RunLua("return TARN.IsFadeOut()"), "true");
}

// One call with the counter before and after it. The step is set to 0 before each call, so
// m_StepAfter of 0 means that the call left the counter alone.
struct SlowMotionCase {
    const char* m_Call;
    std::int32_t m_RemainingBefore;
    std::int32_t m_RemainingAfter;
    std::int32_t m_StepAfter;
};

TEST_F(TarnLibraryTest, SlowMotionAsksForWholeFramesAndNeverShortensOne)
{
    // The length is truncated and negative values count as 0: 2.9 gives 2 frames, -3 gives 0. With
    // 20 frames left, a request for 10 changes nothing and one for 30 takes over. A request for 0
    // is the exception to the no-shortening rule: it ends the slow motion at once, as the reset
    // does. A missing length means 1 frame.
    const SlowMotionCase cases[] = {
        {"TARN.SlowMotion(2.9)", 0, 2, 32768},  {"TARN.SlowMotion(-3)", 5, 0, 32768},
        {"TARN.SlowMotion(10)", 20, 20, 0},     {"TARN.SlowMotion(0)", 20, 0, 32768},
        {"TARN.SlowMotion()", 0, 1, 32768},     {"TARN.SlowMotionReset()", 20, 0, 32768},
        {"TARN.SlowMotion(30)", 20, 30, 32768},
    };
    auto& counter = AnimObj::AllInstanceSlowTickCounter::GetInstance();
    for (const SlowMotionCase& entry : cases) {
        counter.m_RemainingFrames = entry.m_RemainingBefore;
        // Cleared for each case, otherwise the step written by the case before would hide a call
        // that wrote none.
        counter.m_Step = 0;
        RunLua(entry.m_Call);
        EXPECT_EQ(counter.m_RemainingFrames, entry.m_RemainingAfter) << entry.m_Call;
        EXPECT_EQ(counter.m_Step, entry.m_StepAfter) << entry.m_Call;
    }
}

TEST_F(TarnLibraryTest, UIEventConvertsItsValues)
{
    Receiver receiver;
    RunLua("TARN.UIEvent('OnlyName')");
    // nil and a table both arrive as null and keep their places, so later arguments do not shift.
    RunLua("TARN.UIEvent('Values', nil, {}, true, 1.5, 'a', 0.1)");
    // An assertion, because the lines below index into the list and must not run when events are
    // missing.
    ASSERT_EQ(receiver.m_Events.size(), 2u);
    EXPECT_EQ(receiver.m_Events[0].m_Name, "OnlyName");
    EXPECT_TRUE(receiver.m_Events[0].m_Args.empty());
    const Receiver::Value null{GFxValue::kNull, false, 0.0, {}};
    // Numbers pass through single precision: 0.1 arrives as 0.1f widened to double, which differs
    // from the double 0.1, while 1.5 is exact in both.
    EXPECT_THAT(receiver.m_Events[1].m_Args,
                ElementsAre(null, null, Receiver::Bool(true), Receiver::Number(1.5), Receiver::String("a"),
                            Receiver::Number(static_cast<double>(0.1f))));
    EXPECT_EQ(RunLua("TARN.UIEvent()"), "error: test:1: bad argument #1 to 'UIEvent' (string expected, got no value)");
}

TEST_F(TarnLibraryTest, SceneAdvanceLockEndsAWeakPauseAndTellsTheUi)
{
    GamePause& pause = GamePause::GetInstance();
    // Puts a weak pause in force by hand, so that the lock has something to end.
    pause.m_WeakPauseFrameCount = 5;
    pause.m_FlgWeakPauseReply = true;
    Receiver receiver;
    RunLua("TARN.SceneAdvanceLock(true, 'ignored')");
    EXPECT_TRUE(pause.m_FlgTrainingPause);
    EXPECT_FALSE(pause.m_FlgWeakPauseReply);
    ASSERT_EQ(receiver.m_Events.size(), 1u);
    EXPECT_EQ(receiver.m_Events[0].m_Name, "NodeEventScenePause");
    // Just the first argument is passed on to the UI; the second is dropped.
    EXPECT_THAT(receiver.m_Events[0].m_Args, ElementsAre(Receiver::Bool(true)));

    pause.m_FlgPauseRequested = true;
    // Gives the cancel a running slow motion to end, besides the lock and the pause request.
    AnimObj::AllInstanceSlowTickCounter::GetInstance().m_RemainingFrames = 9;
    RunLua("TARN.GamePauseCancel()");
    EXPECT_FALSE(pause.m_FlgTrainingPause);
    EXPECT_FALSE(pause.m_FlgPauseRequested);
    EXPECT_TRUE(pause.m_FlgWeakPauseReply);
    EXPECT_EQ(AnimObj::AllInstanceSlowTickCounter::GetInstance().m_RemainingFrames, 0);

    // A missing argument counts as false, so this unlocks. Unlike the locking call it leaves the
    // weak pause reply as it was, yet the UI is still told.
    RunLua("TARN.SceneAdvanceLock()");
    EXPECT_FALSE(pause.m_FlgTrainingPause);
    EXPECT_TRUE(pause.m_FlgWeakPauseReply);
    EXPECT_THAT(receiver.m_Events.back().m_Args, ElementsAre(Receiver::Bool(false)));
}

TEST_F(TarnLibraryTest, PostFighterEventIgnoresTheEmptyNameAndRefusesMisspeltOnes)
{
    // A missing name and an empty one are both accepted without effect, while a name outside the
    // known options raises an error. Scripts can therefore pass an empty name to mean no event.
    EXPECT_EQ(RunLua("TARN.PostFighterEvent(0)"), "nil");
    EXPECT_EQ(RunLua("TARN.PostFighterEvent(0, '')"), "nil");
    EXPECT_EQ(RunLua("TARN.PostFighterEvent(0, 'JUMPS')"),
              "error: test:1: bad argument #2 to 'PostFighterEvent' (invalid option 'JUMPS')");
    // No fighter on the side: nothing to post to.
    EXPECT_EQ(RunLua("TARN.PostFighterEvent(1, 'FORWARD')"), "nil");
}

// The program's event table, loaded from a fixture file into the main state
// as the game resources load it: read by an I/O job, installed after the
// next drawn frame.
void LoadFighterEventTable(Renderer& renderer)
{
    // An entry's position in event_table is its number, counted from 1. The tests below rely on
    // it: JUMP is posted as 2, START_HD_MODE as 3 and FORWARD as 4, so reordering this list
    // changes what they must expect.
    const std::vector<tarn_test::ScriptFixtureFolder::Override> table = {
        {"fighter/Game_event.lua", "event_table = { 'ヒット', '垂直Ｊ', 'モード発動', '前進' }"}};
    // A named local, so that it lasts until the queued job has read the file; Prepare itself only
    // queues the read.
    const tarn_test::ScriptFixtureFolder folder(table);
    tarn_test::InstallFileOpener();
    NamedEvent::GetInstance().Prepare(GameScripter::GetMainLuaState(), renderer);
    // The job has to run before the hook, which installs what the job has read.
    tarn_test::RunQueuedIoJobs();
    renderer.CallHooks(Renderer::kHookAfterDraw);
}

TEST_F(TarnLibraryTest, PostFighterEventPostsItsNumbersOnceTheEventTableHasLoaded)
{
    // The fighters are the bodies the port's controllers drive; side 0
    // has none.
    tarn_test::FighterBodies bodies;
    tarn_test::FighterBodies::Remove(0);
    // The pool is a set, so its numbers come out in ascending order and not in the order of the
    // calls, and a number posted twice would appear once.
    std::set<std::int32_t>& posted = bodies.Body(1).m_EventPool;
    // Before the table loads no name has a number yet.
    RunLua("TARN.PostFighterEvent(1, 'JUMP')");
    // The event is posted even without a table, with -1 in place of its number.
    EXPECT_THAT(posted, ElementsAre(-1));
    // Empties the pool so that the -1 does not appear among the numbers checked after the load.
    posted.clear();

    LoadFighterEventTable(m_Renderer);
    ASSERT_TRUE(NamedEvent::GetInstance().IsLoaded());
    // A call before the load did not fix the numbers at -1; the side is
    // its lowest bit.
    RunLua("TARN.PostFighterEvent(1, 'JUMP') TARN.PostFighterEvent(1, 'START_HD_MODE')");
    // 3 has its lowest bit set and so means side 1, which gets the 4 for FORWARD. 0 means side 0,
    // where there is no body to post to.
    RunLua("TARN.PostFighterEvent(3, 'FORWARD') TARN.PostFighterEvent(0, 'FORWARD')");
    EXPECT_THAT(posted, ElementsAre(2, 3, 4));
    EXPECT_TRUE(bodies.Body(0).m_EventPool.empty()) << "side 0 has no fighter";
}

TEST_F(TarnLibraryTest, PostFighterEventRefusesForwardToAFighterOfCategoryTwo)
{
    LoadFighterEventTable(m_Renderer);
    tarn_test::FighterBodies bodies;
    // In this category FORWARD (4) is held back while JUMP (2) and START_HD_MODE (3) still go
    // through, so the refusal depends on the event as well as on the fighter.
    bodies.Body(0).m_ActionCategory = 2;
    RunLua("TARN.PostFighterEvent(0, 'FORWARD') TARN.PostFighterEvent(0, 'JUMP')");
    RunLua("TARN.PostFighterEvent(0, 'START_HD_MODE')");
    EXPECT_THAT(bodies.Body(0).m_EventPool, ElementsAre(2, 3));
}

// An I/O job that only counts as outstanding until it runs.
class IdleJob final : public IOJobBase {
public:
    void Run() override {}
};

TEST_F(TarnLibraryTest, LoadIsPendingWhileAJobIsQueued)
{
    EXPECT_EQ(RunLua("return TARN.LoadIsPending()"), "false");
    // Nothing takes the job from the queue until the test runs it, so the answer stays true for as
    // long as the test needs.
    IOJobQueue::GetInstance().Enqueue(std::make_unique<IdleJob>());
    EXPECT_EQ(RunLua("return TARN.LoadIsPending()"), "true");
    tarn_test::RunQueuedIoJobs();
    EXPECT_EQ(RunLua("return TARN.LoadIsPending()"), "false");
}

TEST_F(TarnLibraryTest, LoadIsPendingWhileASoundBankIsBeingPrepared)
{
    tarn_test::RecordingSoundEngine engine;
    // The engine keeps each bank preparation open until told to complete it. The pending answer
    // therefore comes from the sound side and not from a queued I/O job.
    engine.m_FlgHoldBankPreparations = true;
    WwiseIntegrator& sound = WwiseIntegrator::GetInstance();
    ASSERT_TRUE(sound.Init(nullptr, "/opt/tarn/"));
    halde::HdRefCountablePtr<WwiseBank> bank = sound.LoadBank("bgm");
    EXPECT_EQ(RunLua("return TARN.LoadIsPending()"), "true");
    engine.CompleteHeldBankPreparations();
    EXPECT_EQ(RunLua("return TARN.LoadIsPending()"), "false");
    engine.m_FlgHoldBankPreparations = false;
    // The bank is let go before Term, so no handle to it outlives the sound system.
    bank = nullptr;
    sound.Term();
}

TEST_F(TarnLibraryTest, PlayerClutPreparedWithoutADeviceLoadsNothingAndNeverBecomesReady)
{
    Renderer& renderer = Renderer::GetInstance();
    ASSERT_EQ(renderer.GetDevice(), nullptr) << "the program's Renderer has no device in this suite";
    // Taken before the call, because other parts may have hooks of their own here; only the
    // difference matters.
    const int pollers = renderer.CountHooks(Renderer::kHookFrameStart);
    EXPECT_EQ(RunLua("return TARN.PlayerClutIsReady()"), "false") << "never prepared";
    // Called twice, so that a repeated prepare is shown to leave no hook behind either.
    RunLua("TARN.PlayerClutPrepare() TARN.PlayerClutPrepare()");
    EXPECT_EQ(renderer.CountHooks(Renderer::kHookFrameStart), pollers) << "no poller stays";
    // Gives a poller, if one were left, the chance to finish the load before the answer is read
    // again.
    renderer.CallHooks(Renderer::kHookFrameStart);
    EXPECT_EQ(RunLua("return TARN.PlayerClutIsReady()"), "false");
    // Started and ready are separate states: the request is remembered although nothing could be
    // loaded.
    EXPECT_TRUE(PlayerClut::GetInstance().IsLoadStarted());
}

TEST_F(TarnLibraryTest, CameraResetPutsTheFocusOnTheWholeArgumentWithTheViewClamped)
{
    const BattleCamera& camera = BattleCamera::GetInstance();
    // The argument is truncated towards zero, 500.7 to 500 and -12.9 to -12. The inset focus takes
    // the opposite sign and is clamped: 500 would give -500 but stops at -426, while -12 gives 12
    // unclamped.
    RunLua("TARN.CameraReset(500.7)");
    EXPECT_EQ(camera.m_Focus.m_Trace, (halde::HdVector3{500.0f, 0.0f, 0.0f}));
    EXPECT_EQ(camera.m_FighterInsetFocus.GetX(), -426.0f);
    RunLua("TARN.CameraReset(-12.9)");
    EXPECT_EQ(camera.m_Focus.m_Trace.GetX(), -12.0f);
    EXPECT_EQ(camera.m_FighterInsetFocus.GetX(), 12.0f);
    RunLua("TARN.CameraZeroReset()");
    EXPECT_EQ(camera.m_Focus.m_Trace.GetX(), 0.0f);
    EXPECT_EQ(camera.m_FighterInsetFocus.GetX(), 0.0f);
}

TEST_F(TarnLibraryTest, CustomizeMaskPaletteRefusesIndexesOutOfRange)
{
    // The one accepted call. It grows the table just far enough: row 2 makes three rows, entry 3
    // makes four entries in that row, and the entry holds the value 7.
    RunLua("TARN.SetCustomizeMaskPalette(2, 3, 7)");
    RunLua("TARN.SetCustomizeMaskPalette(38, 0, 1)");
    RunLua("TARN.SetCustomizeMaskPalette(0, 24, 1)");
    RunLua("TARN.SetCustomizeMaskPalette(0, 0, 256)");
    // An index that is no number and a negative one are ignored as well.
    RunLua("TARN.SetCustomizeMaskPalette('x', -1)");
    const auto& table = PlayerClut::GetInstance().GetCustomizeMaskPalette();
    // Three rows show that the call for row 38 added none. The size checks are assertions because
    // the indexing below depends on them.
    ASSERT_EQ(table.size(), 3u);
    ASSERT_EQ(table[2].size(), 4u);
    EXPECT_THAT(table[2][3], ElementsAre(7));
    RunLua("TARN.ClearCustomizeMaskPalette()");
    EXPECT_TRUE(PlayerClut::GetInstance().GetCustomizeMaskPalette().empty());
}

struct AnswerCase {
    const char* m_Name;
    const char* m_Answer;
};

TEST_F(TarnLibraryTest, EditionAnswersSayASteamEditionOnAPc)
{
    // The disc boot question is answered with true even though the edition is the Steam one;
    // scripts that branch on it take the disc path here.
    const AnswerCase cases[] = {
        {"IsCoinOperation", "false"}, {"IsSWITCH", "false"},       {"IsPS4", "false"},
        {"IsPS3", "false"},           {"IsPS", "false"},           {"IsXbox360", "false"},
        {"IsSteam", "true"},          {"IsDiscBootGame", "true"},  {"IsPS3BootByInvitation", "false"},
        {"IsDebugMode", "false"},     {"GameRegionIsNA", "false"},
    };
    for (const AnswerCase& entry : cases) {
        EXPECT_EQ(RunLua(std::string("return TARN.") + entry.m_Name + "()"), entry.m_Answer) << entry.m_Name;
    }
    const std::string seconds = RunLua("return TARN.GetTimeSeconds()");
    // The value comes from the clock, so only its range can be checked: it is the second within
    // the minute.
    EXPECT_GE(std::stoi(seconds), 0);
    EXPECT_LE(std::stoi(seconds), 59);
    EXPECT_EQ(RunLua("return TARN.GetVersion()"), "");
}

struct RankCase {
    std::int32_t m_ChallengerSide;
    std::int32_t m_Side0Score;
    std::int32_t m_Side1Score;
    int m_Rank;
};

TEST_F(TarnLibraryTest, CongratulationsRankGradesTheWinnersTotalScore)
{
    // One threshold is a number and the other a string with a fraction, to show that both forms
    // are read; '5000.7' becomes 5000, so a score of exactly 5000 already has rank 2.
    RunLua("GameParams = { Player = { congratulations_rank2 = 1000, congratulations_rank3 = '5000.7' } }");
    // Side 0 is graded when a challenger joined, side 1 otherwise; the
    // thresholds are truncated (rank 3 from 5000 on).
    const RankCase cases[] = {
        {1, 999, 9000, 0}, {1, 1000, 0, 1},  {1, 4999, 0, 1},  {1, 5000, 0, 2},
        {0, 9000, 999, 0}, {0, 0, 5001, 2}, {-1, 4000, 0, 1},
    };
    BattleProfile& profile = BattleProfile::GetInstance();
    for (const RankCase& entry : cases) {
        profile.m_ChallengerSide = entry.m_ChallengerSide;
        profile.m_PlayerState[0].total_score = entry.m_Side0Score;
        profile.m_PlayerState[1].total_score = entry.m_Side1Score;
        // The other two score counters are not the graded one.
        profile.m_PlayerState[0].stage_score = 100000;
        profile.m_PlayerState[1].battle_score = 100000;
        EXPECT_EQ(GetCongratulationsRank(), entry.m_Rank)
            << entry.m_ChallengerSide << " " << entry.m_Side0Score << " " << entry.m_Side1Score;
    }
    // Thresholds that are no numbers count as 0: any score not below 0 is
    // rank 2.
    RunLua("GameParams.Player.congratulations_rank2 = {} GameParams.Player.congratulations_rank3 = 'many'");
    profile.m_ChallengerSide = 0;
    profile.m_PlayerState[1].total_score = 0;
    EXPECT_EQ(GetCongratulationsRank(), 2);
    RunLua("GameParams = nil");
    // With no GameParams at all the rank is still computed, and a score below 0 reaches neither
    // threshold.
    profile.m_PlayerState[1].total_score = -1;
    EXPECT_EQ(GetCongratulationsRank(), 0);
    // The rank is read from Lua globals by C++ code, so its lookups must leave the stack level
    // even when the tables are missing.
    EXPECT_EQ(lua_gettop(Main().GetState()), 0);
    // The fixture's reset does not cover the profile, so the test puts it back itself.
    profile.Reset();
}

TEST_F(TarnLibraryTest, LocationTestReadsGameConfig)
{
    EXPECT_FALSE(IsLocationTest());
    RunLua("GameConfig = { is_location_test = 0 }");
    // The value is tested by Lua's own rule, where only nil and false are untrue. A 0 therefore
    // counts as yes.
    EXPECT_TRUE(IsLocationTest());
    RunLua("GameConfig.is_location_test = false");
    EXPECT_FALSE(IsLocationTest());
}

} // namespace
} // namespace application
