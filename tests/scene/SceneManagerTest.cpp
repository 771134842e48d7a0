/*
 * Drives the scene manager through whole frames on a booted fixture configuration and checks what
 * its scenes did in each of them. Lua text run through the harness creates, starts and disposes
 * scenes, and their probe nodes write lines such as "basic:Setup" into one shared journal, between
 * the bracketed markers of the frame's phases. Taking the journal also empties it, so an
 * expectation covers what happened since the last take. Manager, renderer and pause are shared
 * instances, which is why journal and pause request are reset around tests.
 */
#include "app/scene/SceneManager.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SceneTestSupport.h"
#include "app/battle/common/GamePause.h"
#include "app/io/PseudoFileLoadState.h"
#include "app/script/ScriptFatalExit.h"

namespace application {
namespace {

using scene_test::BootFixtureFolder;
using scene_test::DebugLogCapture;
using scene_test::ProbeLoads;
using scene_test::SceneFrameHarness;
using scene_test::TakeProbeJournal;
using Journal = std::vector<std::string>;

// The journal's lines of one probe label (markers of the frame's phases
// kept).
Journal Filter(const Journal& journal, const std::vector<std::string>& labels)
{
    Journal kept;
    for (const std::string& line : journal) {
        // A marker is known by its first character, so the journal must hold no empty line:
        // front() needs one. For other lines the label is the text before the first colon, so
        // "before:Load" belongs to "before".
        const bool marker = line.front() == '[';
        const std::string label = line.substr(0, line.find(':'));
        if (marker || std::find(labels.begin(), labels.end(), label) != labels.end()) kept.push_back(line);
    }
    return kept;
}

// Compares whole lines, so looking for "s:Setup" does not find "basic:Setup".
bool Contains(const Journal& journal, const std::string& line)
{
    return std::find(journal.begin(), journal.end(), line) != journal.end();
}

// The fixture configuration booted: basic_scene (probe "basic") is started
// and active, and has run for one frame.
class SceneManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The extra frame takes basic_scene past its one Setup, and the take throws away the lines
        // of boot and setup. A test body so begins with an empty journal, and basic_scene adds
        // just its Submit and Draw to a running frame. If the boot fails, the fatal assertion
        // keeps the test body from running at all.
        m_Harness.RegisterLuaApi();
        ASSERT_TRUE(m_Harness.BootWithin(5));
        m_Harness.StepFrame();
        TakeProbeJournal();
    }
    // The pause object outlives the test, so a request left on would pause the frames of the next
    // one. This runs even when an assertion ended the test early.
    void TearDown() override { GamePause::GetInstance().SetPauseRequest(false); }

    // Gives the error text of the script, which is empty when it ran to its end; hence the
    // comparisons with "".
    std::string Run(const std::string& text) { return m_Harness.Run(text); }
    bool Ask(const std::string& expression) { return m_Harness.Ask(expression); }
    // The result also holds lines written by scripts since the last take. A test that starts a
    // scene and then compares an unfiltered frame has to take the Load line away first.
    Journal StepFrame()
    {
        m_Harness.StepFrame();
        return TakeProbeJournal();
    }
    SceneManager& Manager() { return SceneManager::GetInstance(); }

    // Members are built in this order and destroyed in reverse, so the folder is there before the
    // harness and still there when the harness goes.
    BootFixtureFolder m_Folder;
    SceneFrameHarness m_Harness;
};

TEST(SceneManagerBootTest, BootsTheBasicSceneOfTheConfiguration)
{
    BootFixtureFolder folder;
    SceneFrameHarness harness;
    scene_test::TakeProbeJournal();
    harness.RegisterLuaApi();
    // The boot loader lives from the registration of the Lua functions to the end of the boot. It
    // is gone after a failed boot too, as the tests with a bad scene configuration check.
    EXPECT_TRUE(SceneManager::GetInstance().HasBootLoader());
    ASSERT_TRUE(harness.BootWithin(5));
    EXPECT_FALSE(SceneManager::GetInstance().HasBootLoader());
    // Filter keeps the phase markers, so Load as the very last line shows that no further phase
    // began after it and that Setup has not run yet.
    EXPECT_EQ(Filter(TakeProbeJournal(), {"basic"}).back(), "basic:Load");

    // Set up on the first frame after the start, then drawn every frame.
    harness.StepFrame();
    EXPECT_EQ(TakeProbeJournal(), (Journal{"[update]", "basic:Setup", "basic:Submit", "[draw]", "basic:Draw",
                                           "[afterdraw]"}));
    harness.StepFrame();
    EXPECT_EQ(TakeProbeJournal(), (Journal{"[update]", "basic:Submit", "[draw]", "basic:Draw", "[afterdraw]"}));
    EXPECT_TRUE(harness.Ask("SceneConfig.basic_scene.IsRunning()"));
    // The second argument picks the set: false asks the scenes handled before rendering, true
    // those handled after it.
    EXPECT_TRUE(SceneManager::GetInstance().IsSceneRunning("basic_scene", false));
}

TEST(SceneManagerBootTest, ASceneConfigurationThatCannotBeLoadedIsNamed)
{
    BootFixtureFolder folder(BootFixtureFolder::Overrides{{"script/scene_config.lua", ""}});
    SceneFrameHarness harness;
    DebugLogCapture log;
    harness.RegisterLuaApi();
    EXPECT_FALSE(harness.BootWithin(5));
    EXPECT_TRUE(log.Contains("cannot load the script file script/scene_config.lua\n")) << log.GetText();
    // The log must not blame bg_params as well, which would lead the reader away from the file
    // that failed.
    EXPECT_FALSE(log.Contains("bg_params"));
    // Nothing can be shown without it: the program stops in order.
    EXPECT_TRUE(ScriptFatalExit::IsRequested());
    EXPECT_TRUE(Renderer::GetInstance().IsStopRequested());
    EXPECT_FALSE(SceneManager::GetInstance().HasBootLoader());
}

TEST(SceneManagerBootTest, AShaderThatCannotBeLoadedIsNamedOnceAndStopsTheProgram)
{
    BootFixtureFolder folder(BootFixtureFolder::Overrides{{"shader/probe.pso", ""}});
    SceneFrameHarness harness;
    DebugLogCapture log;
    harness.RegisterLuaApi();
    EXPECT_FALSE(harness.BootWithin(5));
    const std::string text = log.GetText();
    const std::string line = "> DrawMethodFactory: cannot load the shader file shader/probe.pso\n";
    EXPECT_NE(text.find(line), std::string::npos) << text;
    // The first and the last occurrence share a position just when the line occurs once. The check
    // above has already ruled out that both are npos.
    EXPECT_EQ(text.find(line), text.rfind(line)) << "named once";
    EXPECT_FALSE(SceneManager::GetInstance().IsActive());
    EXPECT_TRUE(ScriptFatalExit::IsRequested());
    EXPECT_TRUE(Renderer::GetInstance().IsStopRequested());
}

TEST(SceneManagerBootTest, AMissingBasicSceneIsReportedAndLeavesTheManagerInactive)
{
    // This configuration loads and declares a draw method but never sets basic_scene. The boot
    // therefore fails at the start of the scene, not at a file, and logs two messages: the read of
    // the undefined key and the scene that did not start.
    BootFixtureFolder folder(BootFixtureFolder::Overrides{
        {"script/scene_config.lua",
         "SceneConfig.DeclDrawMethod{ m = { vdecl = 'p2', vsh = 'probe', psh = 'probe' } }\n"}});
    SceneFrameHarness harness;
    DebugLogCapture log;
    harness.RegisterLuaApi();
    EXPECT_FALSE(harness.BootWithin(5));
    EXPECT_TRUE(log.Contains("read nil value. key['basic_scene']")) << log.GetText();
    EXPECT_TRUE(log.Contains("SceneConfig.basic_scene could not be started")) << log.GetText();
    EXPECT_FALSE(SceneManager::GetInstance().IsActive());
    EXPECT_FALSE(SceneManager::GetInstance().HasBootLoader());
}

TEST(SceneManagerBootTest, ScenesDoNotUpdateBeforeTheManagerIsActive)
{
    BootFixtureFolder folder(BootFixtureFolder::Overrides{{"script/scene_config.lua", ""}});
    SceneFrameHarness harness;
    harness.RegisterLuaApi();
    // No boot is run here: with the Lua functions registered, a scene can already be declared and
    // started.
    ASSERT_EQ(harness.Run("SceneConfig.s = SceneConfig.DeclScene{ SceneConfig.ProbeNode{ label = 's' } }\n"
                          "SceneConfig.s.Start()"),
              "");
    scene_test::TakeProbeJournal();
    // An active manager sets a started scene up in its first frame, so two frames without Setup
    // show that the inactive manager holds it back. The start is not lost: one frame after
    // SetActive the scene is set up.
    harness.StepFrames(2);
    EXPECT_FALSE(Contains(TakeProbeJournal(), "s:Setup"));
    SceneManager::GetInstance().SetActive(true);
    harness.StepFrame();
    EXPECT_TRUE(Contains(TakeProbeJournal(), "s:Setup"));
}

TEST_F(SceneManagerTest, AStartedSceneRunsUntilDisposedAndIsDeletedOnTheSecondUpdate)
{
    // Create loads the nodes but does not start the scene. Readiness is settled during a frame, so
    // it is still false right after the call and true one frame later, and even then nothing is
    // set up or drawn until Start.
    ASSERT_EQ(Run("SceneConfig.before_scene.Create()"), "");
    EXPECT_EQ(TakeProbeJournal(), Journal{"before:Load"});
    EXPECT_TRUE(Ask("SceneConfig.before_scene.IsExist()"));
    EXPECT_FALSE(Ask("SceneConfig.before_scene.IsReady()"));
    EXPECT_EQ(Filter(StepFrame(), {"before"}), (Journal{"[update]", "[draw]", "[afterdraw]"}));
    EXPECT_TRUE(Ask("SceneConfig.before_scene.IsReady()"));
    EXPECT_FALSE(Ask("SceneConfig.before_scene.IsRunning()"));

    ASSERT_EQ(Run("SceneConfig.before_scene.Start()"), "");
    EXPECT_EQ(Filter(StepFrame(), {"before"}),
              (Journal{"[update]", "before:Setup", "before:Submit", "[draw]", "before:Draw", "[afterdraw]"}));
    EXPECT_TRUE(Ask("SceneConfig.before_scene.IsRunning()"));
    EXPECT_TRUE(Manager().HasScene("before_scene"));

    ASSERT_EQ(Run("SceneConfig.before_scene.Dispose()"), "");
    // Between Dispose and the deletion the scene neither exists nor counts as disposed: its name
    // no longer finds it, but its nodes are still alive. Code that waits for the nodes to be gone
    // has to ask IsDisposed; a false IsExist comes two frames too early.
    EXPECT_FALSE(Ask("SceneConfig.before_scene.IsExist()"));
    EXPECT_FALSE(Ask("SceneConfig.before_scene.IsRunning()"));
    EXPECT_FALSE(Manager().HasScene("before_scene"));
    EXPECT_FALSE(Ask("SceneConfig.before_scene.IsDisposed()"));
    // It stops drawing at once and is deleted on the second update.
    EXPECT_EQ(Filter(StepFrame(), {"before"}), (Journal{"[update]", "[draw]", "[afterdraw]"}));
    EXPECT_FALSE(Ask("SceneConfig.before_scene.IsDisposed()"));
    EXPECT_EQ(Filter(StepFrame(), {"before"}), (Journal{"[update]", "before:Delete", "[draw]", "[afterdraw]"}));
    EXPECT_TRUE(Ask("SceneConfig.before_scene.IsDisposed()"));
}

TEST_F(SceneManagerTest, StartAfterDisposeMakesANewSceneWhileTheOldOneIsStillDeleted)
{
    ASSERT_EQ(Run("SceneConfig.before_scene.Start()"), "");
    StepFrame();
    // Both calls are in one script, so no frame passes between them. Start cannot revive the
    // disposed scene and builds a new one, which shows in the second Load.
    ASSERT_EQ(Run("SceneConfig.before_scene.Dispose()\nSceneConfig.before_scene.Start()"), "");
    EXPECT_EQ(Filter(TakeProbeJournal(), {"before"}), (Journal{"before:Load"}));
    EXPECT_EQ(Manager().GetBeforeRenderSet().GetLiveCount(), 2); // basic_scene and the new one
    EXPECT_EQ(Manager().GetBeforeRenderSet().GetDisposingCount(), 1);
    // The lines of both frames are joined because just the counts matter here, not which frame
    // holds which line. The single Delete belongs to the old scene, which was ready and so needs
    // two updates, and the single Setup to the new one.
    Journal journal = StepFrame();
    const Journal second = StepFrame();
    journal.insert(journal.end(), second.begin(), second.end());
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "before:Delete"), 1);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "before:Setup"), 1);
    EXPECT_TRUE(Ask("SceneConfig.before_scene.IsRunning()"));
}

TEST_F(SceneManagerTest, ASceneDisposedWhileLoadingIsDeletedOnTheFourthUpdate)
{
    PseudoFileLoadState pending;
    // The load stays unfinished for the whole test, which keeps loading_scene from ever becoming
    // ready.
    ProbeLoads()["pending"] = pending.MakeRef();
    ASSERT_EQ(Run("SceneConfig.loading_scene.Start()"), "");
    StepFrame();
    EXPECT_FALSE(Ask("SceneConfig.loading_scene.IsReady()"));
    ASSERT_EQ(Run("SceneConfig.loading_scene.Dispose()"), "");
    int updates = 0;
    bool deleted = false;
    // The limit of 8 turns a deletion that never comes into a failure instead of an endless loop.
    // Counting starts after Dispose: a ready scene would be gone at update 2, this one waits two
    // more and goes at update 4.
    while (!deleted && updates < 8) {
        ++updates;
        deleted = Contains(StepFrame(), "loading:Delete");
    }
    EXPECT_TRUE(deleted);
    EXPECT_EQ(updates, 4);
    EXPECT_TRUE(Ask("SceneConfig.loading_scene.IsDisposed()"));
}

TEST_F(SceneManagerTest, ASceneWhoseLoadFinishesStartsDrawingThatFrame)
{
    PseudoFileLoadState pending;
    ProbeLoads()["pending"] = pending.MakeRef();
    ASSERT_EQ(Run("SceneConfig.loading_scene.Start()"), "");
    EXPECT_FALSE(Contains(StepFrame(), "loading:Setup"));
    EXPECT_FALSE(Contains(StepFrame(), "loading:Setup"));
    pending.Complete();
    ProbeLoads().clear();
    StepFrame(); // the load set's checker drops the finished load after drawing
    // Completing the load is not enough by itself: the load has to leave the load set first, at
    // the end of the frame before. The scene then catches up in a single frame, with Setup, Submit
    // and Draw together.
    EXPECT_EQ(Filter(StepFrame(), {"loading"}),
              (Journal{"[update]", "loading:Setup", "loading:Submit", "[draw]", "loading:Draw", "[afterdraw]"}));
}

TEST_F(SceneManagerTest, AfterRenderDrawsShowInTheNextFrame)
{
    ASSERT_EQ(Run("SceneConfig.after_scene.Start()"), "");
    EXPECT_EQ(TakeProbeJournal(), Journal{"after:Load"});
    // Set up and submitted after drawing: nothing of it is drawn this frame.
    EXPECT_EQ(StepFrame(), (Journal{"[update]", "basic:Submit", "[draw]", "basic:Draw", "[afterdraw]", "after:Setup",
                                    "after:Submit"}));
    // Its draw of the last frame comes first, with this frame's basic draw.
    EXPECT_EQ(StepFrame(), (Journal{"[update]", "basic:Submit", "[draw]", "after:Draw", "basic:Draw", "[afterdraw]",
                                    "after:Submit"}));
    EXPECT_TRUE(Manager().IsSceneRunning("after_scene", true));
    // The name is known in the after-render set alone, so the same question put to the other set
    // answers false.
    EXPECT_FALSE(Manager().IsSceneRunning("after_scene", false));
}

TEST_F(SceneManagerTest, APausedFrameShowsTheLastFrameAgain)
{
    // Two frames bring after_scene to its steady state, in which each frame draws what it
    // submitted at the end of the frame before.
    ASSERT_EQ(Run("SceneConfig.after_scene.Start()"), "");
    StepFrame();
    StepFrame();
    GamePause& pause = GamePause::GetInstance();
    pause.SetPauseRequest(true);
    // The request is answered after drawing: this frame still runs, and its
    // draws stay in the table.
    EXPECT_EQ(StepFrame(), (Journal{"[update]", "basic:Submit", "[draw]", "after:Draw", "basic:Draw", "[afterdraw]"}));
    // A pause does not hold back scripts: the scene is made and loaded at once. The take removes
    // its Load line, so the next frame can be compared as a whole.
    ASSERT_EQ(Run("SceneConfig.before_scene.Start()"), "");
    TakeProbeJournal();
    // Draw lines without Submit lines: the order table is not refilled while paused, so the same
    // draws are shown again.
    const Journal paused{"[update]", "[draw]", "after:Draw", "basic:Draw", "[afterdraw]"};
    EXPECT_EQ(StepFrame(), paused);
    // Outside a pause this pass would write "basic:Update"; the empty journal shows that catch-up
    // updates rest too.
    m_Harness.StepCatchUp();
    EXPECT_EQ(TakeProbeJournal(), Journal{});
    EXPECT_EQ(StepFrame(), paused);

    // A single step lets one frame run; the scene started while paused is
    // set up then.
    pause.RequestSingleStep();
    // The step, like the pause, is answered after drawing, so it spreads over two frames. This one
    // still redraws the old table and then runs the after-render part (after:Submit). The next
    // runs the before-render part, draws everything, and is paused again before after_scene can
    // submit.
    EXPECT_EQ(StepFrame(), (Journal{"[update]", "[draw]", "after:Draw", "basic:Draw", "[afterdraw]", "after:Submit"}));
    EXPECT_EQ(StepFrame(), (Journal{"[update]", "basic:Submit", "before:Setup", "before:Submit", "[draw]",
                                    "after:Draw", "basic:Draw", "before:Draw", "[afterdraw]"}));
    pause.SetPauseRequest(false);
    // The release is answered after drawing as well, so this frame begins still paused. The one
    // after it is the first to run from update to after-render, and is the one compared.
    StepFrame();
    EXPECT_EQ(StepFrame(), (Journal{"[update]", "basic:Submit", "before:Submit", "[draw]", "after:Draw",
                                    "basic:Draw", "before:Draw", "[afterdraw]", "after:Submit"}));
}

TEST_F(SceneManagerTest, CatchUpPassesUpdateOnlyRunningBeforeRenderScenes)
{
    PseudoFileLoadState pending;
    ProbeLoads()["pending"] = pending.MakeRef();
    ASSERT_EQ(Run("SceneConfig.after_scene.Start()\n"    // running, after rendering
                  "SceneConfig.loading_scene.Start()\n"  // started, never ready
                  "SceneConfig.before_scene.Create()\n"  // ready, not started
                  "SceneConfig.before_twin.Start()\n"),  // running
              "");
    // Two frames let each scene get as far as it can, and StepFrame takes their lines away. The
    // two assertions then make sure that after_scene is left out because of its set and
    // before_scene because it was not started, not because either was still loading.
    StepFrame();
    StepFrame();
    ASSERT_TRUE(Manager().IsSceneRunning("after_scene", true));
    ASSERT_TRUE(Manager().IsSceneReady("before_scene", false));
    m_Harness.StepCatchUp();
    m_Harness.StepCatchUp();
    // A catch-up pass writes no phase markers and no Submit or Draw, just one Update for each
    // scene it reaches: basic_scene and before_twin in both passes.
    EXPECT_EQ(TakeProbeJournal(),
              (Journal{"basic:Update", "twin_before:Update", "basic:Update", "twin_before:Update"}));
}

TEST_F(SceneManagerTest, ScenesOfTheSameNameInBothSetsAreSeparate)
{
    // The fields twin and before_twin declare scenes that are both named "twin", one for each set.
    // Calls on a field must reach the scene of its own set, although the names are equal.
    ASSERT_EQ(Run("SceneConfig.twin.Start()"), "");
    EXPECT_TRUE(Ask("SceneConfig.twin.IsExist()"));
    EXPECT_FALSE(Ask("SceneConfig.before_twin.IsExist()"));
    ASSERT_EQ(Run("SceneConfig.before_twin.Start()"), "");
    StepFrame();
    EXPECT_TRUE(Manager().IsSceneRunning("twin", false));
    EXPECT_TRUE(Manager().IsSceneRunning("twin", true));
    ASSERT_EQ(Run("SceneConfig.twin.Dispose()"), "");
    EXPECT_TRUE(Ask("SceneConfig.before_twin.IsExist()"));
    EXPECT_FALSE(Ask("SceneConfig.twin.IsExist()"));
    // HasScene takes no set and looks in both, so the remaining before-render scene still answers
    // for the name.
    EXPECT_TRUE(Manager().HasScene("twin"));
}

TEST_F(SceneManagerTest, AFailedLoadKeepsItsSceneFromRunningAndIsReported)
{
    PseudoFileLoadState failed;
    // The load has failed before the scene starts, so the first poll already finds the failure.
    failed.GetEntity()->Finish(kPollStateFailed);
    ProbeLoads()["failed"] = failed.MakeRef();
    DebugLogCapture log;
    ASSERT_EQ(Run("SceneConfig.failed_scene.Start()"), "");
    StepFrame();
    StepFrame();
    EXPECT_TRUE(Manager().IsLoadFailed());
    EXPECT_FALSE(Manager().IsSceneReady("failed_scene", false));
    EXPECT_FALSE(Manager().IsSceneRunning("failed_scene", false));
    EXPECT_TRUE(log.Contains("> SceneManager: scene failed_scene cannot load its files\n")) << log.GetText();
    ASSERT_EQ(Run("SceneConfig.failed_scene.Dispose()"), "");
    // The failure lasts as long as its scene: once that is disposed and a frame has run, the
    // manager no longer reports one.
    StepFrame();
    EXPECT_FALSE(Manager().IsLoadFailed());
}

TEST_F(SceneManagerTest, ShutdownDeletesEveryScene)
{
    // With basic_scene this gives three states to delete: running before rendering, started after
    // rendering, and created but never started.
    ASSERT_EQ(Run("SceneConfig.after_scene.Start()\nSceneConfig.before_scene.Create()"), "");
    StepFrame();
    Manager().RetainDrawMethod("probe_method");
    Renderer::GetInstance().CallHooks(Renderer::kHookShutdown);
    Journal journal = TakeProbeJournal();
    // The order of deletion is not part of the contract, so the lines are sorted. No marker is
    // among them because no frame ran: shutdown deletes at once, without the updates that a
    // disposed scene waits for.
    std::sort(journal.begin(), journal.end());
    EXPECT_EQ(journal, (Journal{"after:Delete", "basic:Delete", "before:Delete"}));
    EXPECT_EQ(Manager().GetDrawOrderTable(), nullptr);
    EXPECT_EQ(Manager().GetRetainedDrawMethodCount(), 0);
    EXPECT_EQ(Manager().GetDevice(), nullptr);
    EXPECT_TRUE(Manager().IsSceneDisposed("basic_scene"));
}

TEST_F(SceneManagerTest, ShutdownDropsTheManagersReferenceToTheLuaState)
{
    LuaState* state = Manager().GetLuaState();
    ASSERT_NE(state, nullptr);
    const int held = state->GetRefCount();
    Renderer::GetInstance().CallHooks(Renderer::kHookShutdown);
    EXPECT_EQ(Manager().GetLuaState(), nullptr);
    // Reading the count after the drop relies on another holder keeping the state alive, because
    // the raw pointer owns nothing.
    EXPECT_EQ(state->GetRefCount(), held - 1);
    EXPECT_EQ(Manager().FindShaderMatrix("projection"), nullptr);
}

TEST_F(SceneManagerTest, RetainsDeclaredDrawMethodsAndFindsShaderParameters)
{
    Manager().RetainDrawMethod("probe_method");
    // An undeclared name is passed over, so the count stays at 1.
    Manager().RetainDrawMethod("never_declared");
    EXPECT_EQ(Manager().GetRetainedDrawMethodCount(), 1);
    EXPECT_NE(Manager().FindShaderMatrix("projection"), nullptr);
    EXPECT_EQ(Manager().FindShaderMatrix("never_declared"), nullptr);
    EXPECT_NE(Manager().FindShaderParam("projection"), nullptr);
}

TEST_F(SceneManagerTest, ReadsTheShadowParametersOfTheCurrentStageSetting)
{
    ShadowParams params;
    ASSERT_TRUE(Manager().GetShadowParams(params));
    EXPECT_FLOAT_EQ(params.m_ThinRate, 0.25f);
    ASSERT_EQ(params.m_Drops.size(), 2u);
    EXPECT_FLOAT_EQ(params.m_Drops[0].m_X, 4.0f);
    EXPECT_FLOAT_EQ(params.m_Drops[0].m_Y, -2.0f);
    EXPECT_EQ(params.m_Drops[0].m_Colour, (std::array<float, 4>{0.5f, 1.0f, 0.0f, 1.0f}));
    EXPECT_FLOAT_EQ(params.m_Drops[1].m_X, 0.0f); // not a number
    EXPECT_EQ(params.m_Drops[1].m_Colour, (std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.5f}));

    DebugLogCapture log;
    ASSERT_EQ(Run("SceneConfig.BGParams.current = 'broken'"), "");
    // Starts out empty, so any drop read before the error would show up here. A broken setting
    // must leave no partial result behind.
    ShadowParams untouched;
    EXPECT_FALSE(Manager().GetShadowParams(untouched));
    EXPECT_TRUE(untouched.m_Drops.empty());
    EXPECT_TRUE(log.Contains("Color expected, got string")) << log.GetText();
    ASSERT_EQ(Run("SceneConfig.BGParams.current = 'missing'"), "");
    EXPECT_FALSE(Manager().GetShadowParams(untouched));
}

TEST_F(SceneManagerTest, BuildsScreenCaptureMatricesFromDottedPaths)
{
    // The fourth component is 1 so that the matrix's translation applies to the point.
    const auto transform = [](const halde::HdMatrix4& matrix, float x, float y) {
        return halde::HdMatrix4::Transform({x, y, 0.0f, 1.0f}, matrix);
    };
    halde::HdMatrix4 matrix;
    ASSERT_TRUE(Manager().GetScreenCaptureMatrix(matrix, "battle.left"));
    // Scaled to 1 by 0.5, turned a quarter to the left, moved to (0.5, -0.25).
    const halde::HdVector4 right = transform(matrix, 1.0f, 0.0f);
    // The capture area spans -1 to 1, so a size of 1 by 0.5 scales by 0.5 and 0.25. The point (1,
    // 0) becomes (0.5, 0), turns to (0, 0.5) and moves to (0.5, 0.25).
    EXPECT_NEAR(right.GetX(), 0.5f, 1e-6f);
    EXPECT_NEAR(right.GetY(), 0.25f, 1e-6f);
    const halde::HdVector4 top = transform(matrix, 0.0f, 1.0f);
    // Likewise (0, 1) becomes (0, 0.25), turns to (-0.25, 0) and moves to (0.25, -0.25).
    EXPECT_NEAR(top.GetX(), 0.25f, 1e-6f);
    EXPECT_NEAR(top.GetY(), -0.25f, 1e-6f);

    ASSERT_TRUE(Manager().GetScreenCaptureMatrix(matrix, "battle.plain"));
    const halde::HdVector4 corner = transform(matrix, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(corner.GetX(), 1.0f);
    EXPECT_FLOAT_EQ(corner.GetY(), 1.0f);

    // A path that ends at a table gives a matrix, even one without the
    // rectangle's fields (they count as 0).
    EXPECT_TRUE(Manager().GetScreenCaptureMatrix(matrix, "battle"));
    for (const char* path : {"battle.leaf", "battle.missing", "", "battle.left.deeper"}) {
        EXPECT_FALSE(Manager().GetScreenCaptureMatrix(matrix, path)) << path;
    }
    EXPECT_FALSE(Manager().GetScreenCaptureMatrix(matrix, "battle.leaf"));
    // A failed lookup writes the identity and does not leave the matrix of an earlier path in the
    // output.
    EXPECT_EQ(matrix, halde::HdMatrix4::Identity());
}

} // namespace
} // namespace application
