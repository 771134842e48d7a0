/*
 * Steps movies through time and checks which frame they are on, which handlers ran and what the
 * children then look like. The first Advance of zero seconds enters frame 1 and runs the script;
 * later steps of 1/60 second move one frame at 60 frames a second. GotoFrame and GetCurrentFrame
 * count frames from 0, while movie files count from 1.
 */
#include <gtest/gtest.h>

#include "UiKitTestSupport.h"

namespace middleware::uikit {
namespace {

using uikit_test::KitFixture;

class MovieViewTimelineTest : public ::testing::Test, public KitFixture {
protected:
    // The number of frames run so far, counted by the root's onEnterFrame.
    double FramesRun(MovieView& view)
    {
        Value count;
        EXPECT_TRUE(view.GetVariable(&count, "_root.frames"));
        return count.GetNumber();
    }

    // Starts the count at 0 before the handler first runs, so FramesRun gives 1 after the opening
    // Advance.
    static constexpr const char* kCounting =
        "script = function(_root) _root.frames = 0; _root.onEnterFrame = function(this) this.frames = this.frames + 1 end end";
};

TEST_F(MovieViewTimelineTest, AdvanceRunsTheFramesDueAndDropsWhatCatchUpDoesNotAllow)
{
    for (const int fps : {60, 30}) {
        auto view = Play("return movie{width = 10, height = 10, fps = " + std::to_string(fps) +
                         ", root = sprite{frames = 7}, " + kCounting + "}");
        ASSERT_TRUE(view);
        view->Advance(0.0f, 0);
        EXPECT_EQ(FramesRun(*view), 1.0) << "frame 1 only";
        // 600 steps of 1/60 second are 10 seconds: 600 frames at 60 a second, 300 at 30. The
        // subtracted 1 is the opening frame. Rounding in the added float times must not cost a
        // frame.
        for (int i = 0; i < 600; ++i) view->Advance(1.0f / 60.0f, 0);
        EXPECT_EQ(FramesRun(*view) - 1.0, fps == 60 ? 600.0 : 300.0) << fps;
    }
    auto view = Play(std::string("return movie{width = 10, height = 10, root = sprite{frames = 50}, ") + kCounting + "}");
    view->Advance(0.0f, 0);
    // The second argument is how many frames may run beyond the first one due. Here 3 are due and
    // 1 + 2 may run, so the count goes from 1 to 4; in the next step 10 are due and 3 run.
    view->Advance(3.0f / 60.0f, 2);
    EXPECT_EQ(FramesRun(*view), 4.0);
    view->Advance(10.0f / 60.0f, 2);
    EXPECT_EQ(FramesRun(*view), 7.0) << "3 run, 7 dropped";
    view->Advance(0.0f, 0);
    EXPECT_EQ(FramesRun(*view), 7.0) << "the dropped frames do not come later";
    EXPECT_EQ(view->GetCurrentFrame(), 6u);
}

TEST_F(MovieViewTimelineTest, HasLoopedReportsTheRootsWrapOnly)
{
    auto three = Play("return movie{width = 10, height = 10, root = sprite{frames = 3}}", "ui/three.gfx");
    three->Advance(0.0f, 0);
    std::vector<bool> looped;
    // From frame 1 the steps reach frames 2, 3, 1 and 2. Only the third wraps, and the fourth must
    // clear the answer again.
    for (int i = 0; i < 4; ++i) {
        three->Advance(1.0f / 60.0f, 0);
        looped.push_back(three->HasLooped());
    }
    EXPECT_EQ(looped, (std::vector<bool>{false, false, true, false}));

    auto one = Play("return movie{width = 10, height = 10, root = sprite{frames = 1}}", "ui/one.gfx");
    auto stopped = Play("return movie{width = 10, height = 10, root = sprite{frames = 3}, "
                        "script = function(_root) _root:stop() end}", "ui/stopped.gfx");
    for (auto* view : {one.Get(), stopped.Get()}) {
        view->Advance(0.0f, 0);
        for (int i = 0; i < 5; ++i) {
            view->Advance(1.0f / 60.0f, 0);
            EXPECT_FALSE(view->HasLooped());
        }
    }
    EXPECT_EQ(stopped->GetCurrentFrame(), 0u);
}

TEST_F(MovieViewTimelineTest, KeysInterpolateUntilAScriptSetsTheProperty)
{
    auto view = Play(R"(return movie{width = 10, height = 10, root = sprite{frames = 9, children = {
        rect{name = "box", w = 1, h = 1, keys = {{frame = 1, x = 0, alpha = 0}, {frame = 5, x = 100, alpha = 1}}}}}})");
    view->Advance(0.0f, 0);
    Value x;
    Value alpha;
    for (int i = 0; i < 2; ++i) view->Advance(1.0f / 60.0f, 0);
    ASSERT_TRUE(view->GetVariable(&x, "box._x"));
    ASSERT_TRUE(view->GetVariable(&alpha, "box._alpha"));
    // Frame 3 lies (3 - 1) / (5 - 1) = 0.5 of the way between the keys. Scripts see alpha in
    // percent, so 0.5 reads as 50.
    EXPECT_EQ(x.GetNumber(), 50.0) << "frame 3 is halfway";
    EXPECT_EQ(alpha.GetNumber(), 50.0);
    view->Advance(3.0f / 60.0f, 2);
    view->GetVariable(&x, "box._x");
    EXPECT_EQ(x.GetNumber(), 100.0) << "after the last key";

    ASSERT_TRUE(view->SetVariable("box._x", Value(7.0)));
    // Index 1 is frame 2, a quarter of the way: alpha reads 25 at once, without an Advance, and x
    // would be 25 too if the script had not set it.
    view->GotoFrame(1);
    view->GetVariable(&x, "box._x");
    view->GetVariable(&alpha, "box._alpha");
    EXPECT_EQ(x.GetNumber(), 7.0) << "the script's value stays";
    EXPECT_EQ(alpha.GetNumber(), 25.0) << "other keyed values still apply";
}

TEST_F(MovieViewTimelineTest, AChildThatLeavesItsRangeComesBackFresh)
{
    auto view = Play(R"(return movie{width = 10, height = 10, root = sprite{frames = 4, children = {
        rect{name = "box", w = 1, h = 1, from = 1, to = 2}}}})");
    view->Advance(0.0f, 0);
    ASSERT_TRUE(view->SetVariable("box.mark", Value(true)));
    ASSERT_TRUE(view->SetVariable("box._y", Value(30.0)));
    view->Advance(1.0f / 60.0f, 0);
    EXPECT_TRUE(view->IsAvailable("box.mark")) << "frame 2: still the same object";
    view->Advance(1.0f / 60.0f, 0);
    EXPECT_FALSE(view->IsAvailable("box")) << "frame 3: gone";
    // Two frames are due and one extra may run, so the root goes from frame 3 through 4 to 1.
    // "box" is built anew there: its mark is gone and _y is back at 0.
    view->Advance(2.0f / 60.0f, 1);
    ASSERT_TRUE(view->IsAvailable("box")) << "frame 1 again";
    EXPECT_FALSE(view->IsAvailable("box.mark"));
    Value y;
    view->GetVariable(&y, "box._y");
    EXPECT_EQ(y.GetNumber(), 0.0);
}

TEST_F(MovieViewTimelineTest, GotoFrameRunsTheTargetsActionsOnceAtTheNextAdvance)
{
    auto view = Play(R"(return movie{width = 10, height = 10, root = sprite{frames = 5, playing = false,
        actions = {[1] = function(this) _root.log = (_root.log or "") .. "1" end,
                   [4] = function(this) _root.log = (_root.log or "") .. "4" end}}})");
    view->Advance(0.0f, 0);
    // Index 3 is frame 4, the one with the second action. The current frame changes at once, but
    // the action waits for the next Advance.
    view->GotoFrame(3);
    Value log;
    view->GetVariable(&log, "log");
    EXPECT_STREQ(log.GetString(), "1") << "no script runs outside Advance and Invoke";
    EXPECT_EQ(view->GetCurrentFrame(), 3u);
    view->Advance(1.0f / 60.0f, 0);
    // A second step on the same frame, as the root is not playing: "14" and not "144" shows that
    // the action ran once.
    view->Advance(1.0f / 60.0f, 0);
    view->GetVariable(&log, "log");
    EXPECT_STREQ(log.GetString(), "14");
}

} // namespace
} // namespace middleware::uikit
