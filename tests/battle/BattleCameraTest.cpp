/*
 * Checks how the battle camera turns the two fighters' positions into the projections the scene
 * draws with. A step moves a focus after the fighters, derives a floored and clamped view from it,
 * adds the quakes, and writes matrices into whichever shader parameters were bound; a requested
 * zoom runs its own focus, scale and weight beside that. The camera is a member of the fixture,
 * but the players and the two quake records are global, so the fixture puts the players back at
 * the origin and stops both quakes after each test.
 */
#include "app/battle/BattleCamera.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ArchiveTestSupport.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/save/CoinIndicator.h"
#include "app/save/OwnerSetting.h"
#include "halde/HdCosPi.h"
#include "tarn_test/FakeInputNode.h"

namespace application {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

void PlacePlayers(const halde::HdVector3& player1, const halde::HdVector3& player2)
{
    // This position field is the one the tests use to steer the tracking; both players are set in
    // one go because the focus depends on the pair.
    PlayerPort::GetInstance().GetPlayer(0).m_PositionOnNewFrame = player1;
    PlayerPort::GetInstance().GetPlayer(1).m_PositionOnNewFrame = player2;
}

class BattleCameraTest : public ::testing::Test {
protected:
    void SetUp() override { PlacePlayers({}, {}); }
    void TearDown() override
    {
        PlacePlayers({}, {});
        BattleCamera::GetVerticalQuake().Stop();
        BattleCamera::GetHorizontalQuake().Stop();
    }

    // Puts the focus on (x, y) with both fighters where the two-fighter
    // focus keeps still: level with it, 143 above.
    void HoldFocusAt(float x, float y)
    {
        // With the fighters 143 above it the focus has no step to take, so the next Update shows
        // the view of exactly this point.
        m_Camera.m_Focus.m_Trace = {x, y, 0.0f};
        PlacePlayers({x, y + 143.0f, 0.0f}, {x, y + 143.0f, 0.0f});
    }

    BattleCamera m_Camera;
};

// --- Tracking -----------------------------------------------------------------

TEST_F(BattleCameraTest, TheFocusStepsOnlyForAFighterOutsideTheDeadZoneAndEasesLongSteps)
{
    // One tracking step from a focus at x 0: the dead zone reaches 213 to either side, a fighter
    // outside it pulls with a quarter of its excess, and the pulls add up.
    struct Case {
        float m_Player1X;
        float m_Player2X;
        float m_Delta; // the focus's step
    };
    const Case cases[] = {
        {-200.0f, 200.0f, 0.0f},  // both inside the dead zone
        {0.0f, 300.0f, 5.4375f},  // (300 - 213) x 0.25 = 21.75, eased by 0.25
        {-300.0f, 0.0f, -5.4375f},
        {0.0f, 233.0f, 5.0f},     // (233 - 213) x 0.25 = 5: shorter than 8, whole
        {-233.0f, 220.0f, -3.25f}, // -5 + 1.75
    };
    for (const Case& c : cases) {
        BattleCamera::PlayerFocus focus;
        focus.m_Trace = {0.0f, -143.0f, 0.0f}; // the fighters' floor lies 143 above
        PlacePlayers({c.m_Player1X, 0.0f, 0.0f}, {c.m_Player2X, 0.0f, 0.0f});
        focus.Track(BattleCamera::kZoomFocusBoth, 0.25f, 0.25f);
        EXPECT_EQ(focus.m_Delta, (halde::HdVector3{c.m_Delta, 0.0f, 0.0f})) << c.m_Player1X << " " << c.m_Player2X;
        EXPECT_EQ(focus.m_Trace, (halde::HdVector3{c.m_Delta, -143.0f, 0.0f}));
    }

    // Easing goes on from the last step.
    BattleCamera::PlayerFocus focus;
    focus.m_Trace = {0.0f, -143.0f, 0.0f};
    PlacePlayers({0.0f, 0.0f, 0.0f}, {300.0f, 0.0f, 0.0f});
    focus.Track(BattleCamera::kZoomFocusBoth, 0.25f, 0.25f);
    focus.Track(BattleCamera::kZoomFocusBoth, 0.25f, 0.25f);
    // The step is eased from the previous one, not from rest: the goal is (300 - 5.4375 - 213) x
    // 0.25 = 20.39, and a quarter of the way from 5.4375 to it gives about 9.18.
    EXPECT_EQ(focus.m_Delta.GetX(), 5.4375f + ((300.0f - 5.4375f - 213.0f) * 0.25f - 5.4375f) * 0.25f);
}

TEST_F(BattleCameraTest, TheFocusHangsBelowTheFightersAndFollowsAJump)
{
    BattleCamera::PlayerFocus focus;
    PlacePlayers({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
    focus.Track(BattleCamera::kZoomFocusBoth, 0.25f, 0.25f);
    // With focus and fighters both at 0 the focus has to sink by 143: a quarter of that is 35.75,
    // longer than 8, so it is eased to 8.9375.
    EXPECT_EQ(focus.m_Trace.GetY(), -143.0f * 0.25f * 0.25f);

    focus.m_Trace = {0.0f, -143.0f, 0.0f};
    // The last step is cleared, as it would otherwise enter the easing of the next one.
    focus.m_Delta = {};
    PlacePlayers({0.0f, 0.0f, 0.0f}, {0.0f, 150.0f, 0.0f}); // 293 above: 7 beyond the top
    focus.Track(BattleCamera::kZoomFocusBoth, 0.25f, 0.25f);
    // The band ends 286 above the focus, and 7 x 0.25 = 1.75 is short enough to be taken whole.
    EXPECT_EQ(focus.m_Delta, (halde::HdVector3{0.0f, 1.75f, 0.0f}));
}

TEST_F(BattleCameraTest, AZoomFocusFollowsOnePlayerOrBothWithoutDeadZone)
{
    PlacePlayers({100.0f, 10.0f, 0.0f}, {-40.0f, 0.0f, 0.0f});
    // For player 1, 100 x 0.5 x 0.5 = 25 across and 10 x 0.5 x 0.5 = 2.5 up; the step of 5 upwards
    // is eased too, although alone it is shorter than 8. The mode 3 adds both fighters' pulls,
    // where kZoomFocusBoth would keep its dead zone.
    const std::pair<std::int32_t, halde::HdVector3> cases[] = {
        {BattleCamera::kZoomFocusPlayer1, {25.0f, 2.5f, 0.0f}},
        {BattleCamera::kZoomFocusPlayer2, {-10.0f, 0.0f, 0.0f}},
        {3, {15.0f, 2.5f, 0.0f}}, // -40 + 100 across, 0 + 10 up
    };
    for (const auto& [mode, delta] : cases) {
        BattleCamera::PlayerFocus focus;
        focus.Track(mode, 0.5f, 0.5f);
        EXPECT_EQ(focus.m_Delta, delta) << mode;
    }
}

// --- View -------------------------------------------------------------------------

TEST_F(BattleCameraTest, TheViewIsFlooredAndClampedAndTheBackgroundMovesOneAndAHalfTimes)
{
    struct Case {
        float m_X, m_Y;
        float m_FighterX, m_FighterY;
        float m_BgX, m_BgY;
    };
    // The view is kept within 426 to either side and between 0 and 93 upwards, and the
    // translations are its negative. Flooring comes first and the background is taken from the
    // floored value: 10.7 gives 10 and 15, not 16; -10.5 gives -11, and -16.5 is floored again to
    // -17.
    const Case cases[] = {
        {1000.0f, 500.0f, -426.0f, -93.0f, -639.0f, -139.0f},
        {-1000.0f, -500.0f, 426.0f, 0.0f, 639.0f, 0.0f},
        {10.7f, 20.2f, -10.0f, -20.0f, -15.0f, -30.0f},
        {-10.5f, 0.0f, 11.0f, 0.0f, 17.0f, 0.0f},
    };
    for (const Case& c : cases) {
        HoldFocusAt(c.m_X, c.m_Y);
        m_Camera.Update(false);
        EXPECT_EQ(m_Camera.m_FighterTranslate(3, 0), c.m_FighterX) << c.m_X;
        EXPECT_EQ(m_Camera.m_FighterTranslate(3, 1), c.m_FighterY) << c.m_Y;
        EXPECT_EQ(m_Camera.m_BgTranslate(3, 0), c.m_BgX) << c.m_X;
        EXPECT_EQ(m_Camera.m_BgTranslate(3, 1), c.m_BgY) << c.m_Y;
        EXPECT_EQ(m_Camera.m_FighterInsetFocus, (halde::HdVector3{c.m_FighterX, c.m_FighterY, 0.0f}));
    }
}

TEST_F(BattleCameraTest, ResetPlacesTheFocusAndClampsOnlyTheView)
{
    m_Camera.m_TrackFixFrameCount = 9;
    m_Camera.RequestZoom(1, 30, 4, 4, 0.75f);
    BattleCamera::GetVerticalQuake().StartQuake(30, 1.0f, 0.0f, 0.25f);
    m_Camera.Reset(600.5f, -20.0f, 0.0f);
    EXPECT_EQ(m_Camera.m_Focus.m_Trace, (halde::HdVector3{600.5f, -20.0f, 0.0f}));
    // The focus keeps 600.5 although the view stops at 426, so the focus may lie outside what can
    // be shown.
    EXPECT_EQ(m_Camera.m_FighterInsetFocus, (halde::HdVector3{-426.0f, -0.0f, 0.0f}));
    EXPECT_EQ(m_Camera.m_ZoomFocus.m_Trace, m_Camera.m_Focus.m_Trace);
    EXPECT_EQ(m_Camera.m_ZoomFrameCountDown, 0u);
    EXPECT_EQ(m_Camera.m_ZoomScale, 1.0f);
    EXPECT_EQ(m_Camera.m_ZoomFocusOutTime, 4u);
    EXPECT_EQ(m_Camera.m_TrackFixFrameCount, 0u);
    EXPECT_TRUE(BattleCamera::GetVerticalQuake().m_Amplitude.m_FlgDone);
}

// --- Zoom ---------------------------------------------------------------------------

TEST_F(BattleCameraTest, AZoomApproachesHoldsAndReturnsOverItsOutTime)
{
    // The ten frames include both ramps: 4 in by 0.25 / 4 = 0.0625 each, 2 held, and 4 out, which
    // begin when the countdown has come down to the out time.
    m_Camera.RequestZoom(1, 10, 4, 4, 0.75f);
    std::vector<float> scales;
    std::vector<float> weights;
    for (int frame = 0; frame < 11; ++frame) {
        m_Camera.Update(false);
        scales.push_back(m_Camera.m_ZoomScale);
        weights.push_back(m_Camera.m_ZoomAlpha);
    }
    EXPECT_THAT(scales, ElementsAre(0.9375f, 0.875f, 0.8125f, 0.75f, 0.75f, 0.75f, 0.8125f, 0.875f, 0.9375f, 1.0f, 1.0f));
    EXPECT_THAT(weights, ElementsAre(0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 1.0f, 0.75f, 0.5f, 0.25f, 0.0f, 0.0f));
    EXPECT_EQ(m_Camera.m_ZoomFrameCountDown, 0u);
}

TEST_F(BattleCameraTest, TheZoomProjectionScalesAndShiftsTowardsTheZoomFocusWithinItsMargin)
{
    auto zoom = halde::MakeRefCounted<SceneShaderMatrix>();
    m_Camera.BindShaderParams(nullptr, nullptr, zoom, nullptr, false);
    m_Camera.RequestZoom(1, 100, 1, 4, 0.75f);
    m_Camera.m_TrackFixFrameCount = 10; // both foci stay where they are put
    m_Camera.m_Focus.m_Trace = {100.5f, 50.25f, 0.0f};
    m_Camera.m_ZoomFocus.m_Trace = {100.5f, 50.25f, 0.0f};
    m_Camera.Update(false);
    const halde::HdMatrix4& near = zoom->GetMatrix();
    EXPECT_EQ(near(0, 0), 0.75f);
    EXPECT_EQ(near(1, 1), 0.75f);
    EXPECT_EQ(near(2, 2), 0.0f);
    EXPECT_EQ(near(3, 3), 1.0f);
    // The shift comes from what flooring cut off: the focus is at 100.5 but the view at 100, and
    // 50.25 against 50 gives the 0.25 of the next line.
    EXPECT_FLOAT_EQ(near(3, 0), 0.5f * 3.0f / 1280.0f);
    // The second term depends on the scale alone and would vanish at scale 1.
    EXPECT_FLOAT_EQ(near(3, 1), -(-0.25f * 3.0f / 720.0f - (1.0f - 1.0f / 0.75f) * 0.31666666f));

    // A zoom focus beyond the view's clamp: the shift stops at 1 - scale.
    m_Camera.m_ZoomFocus.m_Trace = {1000.0f, -500.0f, 0.0f};
    m_Camera.Update(false);
    // At scale 0.75 the shift cannot exceed 0.25 either way; the focus lies far out to the right
    // and far down, so both axes reach their limit.
    EXPECT_EQ(zoom->GetMatrix()(3, 0), 0.25f);
    EXPECT_EQ(zoom->GetMatrix()(3, 1), -0.25f);
}

TEST_F(BattleCameraTest, TheObjectsDrawProjectionPutsAPointWhereTheZoomedLayersShowIt)
{
    EXPECT_EQ(m_Camera.GetFighterDrawProjection(), nullptr) << "made when the fighter projection is bound";
    auto fighter = halde::MakeRefCounted<SceneShaderMatrix>();
    auto zoom = halde::MakeRefCounted<SceneShaderMatrix>();
    m_Camera.BindShaderParams(fighter, nullptr, zoom, nullptr, false);
    // A parameter of its own, so that objects can be drawn with the zoom applied while the scene's
    // fighter parameter keeps the unzoomed projection.
    const SceneShaderMatrixPtr draw = m_Camera.GetFighterDrawProjection();
    ASSERT_TRUE(draw);
    EXPECT_NE(draw.Get(), fighter.Get());
    HoldFocusAt(100.5f, 50.25f);
    m_Camera.Update(false);
    EXPECT_EQ(draw->GetMatrix(), fighter->GetMatrix()) << "no zoom: the fighter projection itself";

    m_Camera.RequestZoom(1, 100, 1, 4, 0.75f);
    // Freezes the tracking, or the zoom focus set next would be pulled towards the fighters before
    // the projections are written.
    m_Camera.m_TrackFixFrameCount = 10;
    m_Camera.m_ZoomFocus.m_Trace = {300.0f, 80.0f, 0.0f};
    m_Camera.Update(false);
    ASSERT_EQ(zoom->GetMatrix()(0, 0), 0.75f);
    EXPECT_EQ(fighter->GetMatrix(), m_Camera.GetFighterProjectionMatrix()) << "the scene's parameter stays unzoomed";
    // A world point drawn on the frame at q shows where the layers' copies
    // show the layer point q x zoom: on the fighter projection's point.
    for (const halde::HdVector4& world : {halde::HdVector4{0.0f, 0.0f, 0.0f, 1.0f},
                                          halde::HdVector4{300.0f, 180.0f, 0.0f, 1.0f},
                                          halde::HdVector4{-250.0f, 40.0f, 0.0f, 1.0f}}) {
        const halde::HdVector4 drawn = halde::HdMatrix4::Transform(world, draw->GetMatrix());
        // The zoom matrix flattens z, so it cannot be inverted as a whole; x and y are sent
        // through it here with z at 0, and the depth is compared separately.
        const halde::HdVector4 seen =
            halde::HdMatrix4::Transform({drawn.GetX(), drawn.GetY(), 0.0f, 1.0f}, zoom->GetMatrix());
        const halde::HdVector4 projected = halde::HdMatrix4::Transform(world, fighter->GetMatrix());
        EXPECT_NEAR(seen.GetX(), projected.GetX(), 1e-5f);
        EXPECT_NEAR(seen.GetY(), projected.GetY(), 1e-5f);
        EXPECT_EQ(drawn.GetZ(), projected.GetZ()) << "depth stays";
    }

    m_Camera.ResetZoom();
    m_Camera.Update(true);
    EXPECT_EQ(draw->GetMatrix(), fighter->GetMatrix()) << "an ended zoom leaves the projection as it is";
}

TEST_F(BattleCameraTest, BothPlayersAskingInOneFrameWindTheZoomDown)
{
    m_Camera.RequestZoom(1, 30, 4, 6, 0.5f);
    m_Camera.Update(false);
    m_Camera.Update(false);
    ASSERT_EQ(m_Camera.m_ZoomFrameCountDown, 28u);

    m_Camera.RequestZoom(1, 30, 4, 6, 0.5f);
    m_Camera.RequestZoom(2, 40, 2, 8, 0.625f);
    // The players asking in this frame are collected as bits, 1 | 2 = 3; the request made before
    // the two updates no longer counts.
    EXPECT_EQ(m_Camera.m_ZoomFocusRequest, 3u);
    // The countdown drops to player 1's out time of 6, while the out time now stored is already
    // player 2's 8.
    EXPECT_EQ(m_Camera.m_ZoomFrameCountDown, 6u);
    EXPECT_EQ(m_Camera.m_ZoomFocusOutTime, 8u);
    EXPECT_EQ(m_Camera.m_ZoomScaleDelta, 0.0f);
    EXPECT_EQ(m_Camera.m_ZoomAlphaDelta, 0.0f);
    EXPECT_EQ(m_Camera.m_ZoomScaleGoal, 0.5f) << "the first request of the frame set the goal";
    EXPECT_EQ(m_Camera.m_ZoomFocusMethod, BattleCamera::kZoomFocusPlayer1);
    // The scale goes back from 0.75 and the weight from 0.5, and both arrive in these 6 frames,
    // not in 8.
    for (int frame = 0; frame < 6; ++frame) m_Camera.Update(false);
    EXPECT_EQ(m_Camera.m_ZoomScale, 1.0f);
    EXPECT_EQ(m_Camera.m_ZoomAlpha, 0.0f);

    // The next frame's single request starts a zoom again.
    m_Camera.RequestZoom(2, 40, 2, 8, 0.625f);
    // The updates emptied the request bits, so player 2 no longer counts as a second asker.
    EXPECT_EQ(m_Camera.m_ZoomFocusMethod, BattleCamera::kZoomFocusPlayer2);
    EXPECT_EQ(m_Camera.m_ZoomFrameCountDown, 40u);
}

TEST_F(BattleCameraTest, AZoomOfNoFramesEndsTheZoomAndShortTimesCountAsOne)
{
    m_Camera.RequestZoom(1, 30, 0, -5, 0.5f);
    EXPECT_EQ(m_Camera.m_ZoomFocusMethod, BattleCamera::kZoomFocusPlayer1);
    // In and out times below 1 count as 1: the 0 makes the whole change of -0.5 in one frame, and
    // the -5 is stored as 1.
    EXPECT_EQ(m_Camera.m_ZoomFocusOutTime, 1u);
    EXPECT_EQ(m_Camera.m_ZoomScaleDelta, -0.5f);
    EXPECT_EQ(m_Camera.m_ZoomAlphaDelta, 1.0f);
    // No frames means stop, and it also clears the request made earlier in the same frame.
    m_Camera.RequestZoom(1, 0, 4, 4, 0.5f);
    EXPECT_EQ(m_Camera.m_ZoomFrameCountDown, 0u);
    EXPECT_EQ(m_Camera.m_ZoomScaleGoal, 1.0f);
    EXPECT_EQ(m_Camera.m_ZoomFocusRequest, 0u);

    // Asking for both players at once starts nothing.
    m_Camera.RequestZoom(3, 30, 4, 6, 0.5f);
    EXPECT_EQ(m_Camera.m_ZoomFrameCountDown, 0u);
    EXPECT_EQ(m_Camera.m_ZoomScaleGoal, 1.0f);
    EXPECT_EQ(m_Camera.m_ZoomFocusOutTime, 6u);
}

// --- Quakes -------------------------------------------------------------------------

TEST_F(BattleCameraTest, AQuakeRisesToItsPeakSinksToItsHoldAndFallsAfterItsFrames)
{
    BattleCamera::QuakeRecord& quake = BattleCamera::GetVerticalQuake();
    quake.StartQuake(40, 1.0f, 0.0f, 0.25f);
    std::vector<float> values;
    std::vector<bool> done;
    for (int step = 0; step < 60; ++step) {
        quake.Step();
        values.push_back(quake.m_Amplitude.m_Value);
        done.push_back(quake.m_Amplitude.m_FlgDone);
    }
    // The rise takes 8 a step up to 16; then 0.25 a step for 16 steps leads to the hold at 12,
    // reached at index 17, where the two loops meet.
    EXPECT_EQ(values[0], 8.0f);
    EXPECT_EQ(values[1], 16.0f) << "the peak in 2 frames";
    for (int step = 2; step < 18; ++step) EXPECT_EQ(values[step], 16.0f - 0.25f * static_cast<float>(step - 1));
    for (int step = 17; step < 39; ++step) EXPECT_EQ(values[step], 12.0f) << step;
    // The frames run out on the 40th step; then a straight fall over 16.
    const float fall = values[39] / 16.0f;
    // The fall is measured from the value at index 39, so it is even and reaches 0 at index 55,
    // the 56th step, whatever that value is.
    for (int step = 40; step < 56; ++step) EXPECT_EQ(values[step], values[39] - fall * static_cast<float>(step - 39));
    EXPECT_EQ(values[55], 0.0f);
    EXPECT_FALSE(done[54]);
    EXPECT_TRUE(done[55]);
    EXPECT_EQ(values[59], 0.0f);
}

TEST_F(BattleCameraTest, TheQuakePhaseAdvancesByTheFrequencyAndWrapsIntoMinusOneToOne)
{
    BattleCamera::QuakeRecord& quake = BattleCamera::GetVerticalQuake();
    quake.StartQuake(100, 1.0f, 0.0f, 0.25f);
    quake.Step();
    EXPECT_EQ(quake.m_Phase, 0.625f);
    quake.Step();
    // The frequency grows by 0.0625 a step: 0.625, 0.6875, 0.75. The sum 1.3125 is past 1 and
    // wraps to -0.6875; as cos(pi x) repeats every 2, the shake does not jump.
    EXPECT_EQ(quake.m_Phase, 0.625f + 0.6875f - 2.0f);
    quake.Step();
    EXPECT_EQ(quake.m_Phase, 0.625f + 0.6875f - 2.0f + 0.75f);
    // 200 more steps run well past the quake's 100 frames, so the range is checked after they have
    // run out as well.
    for (int step = 0; step < 200; ++step) {
        quake.Step();
        ASSERT_GE(quake.m_Phase, -1.0f);
        ASSERT_LE(quake.m_Phase, 1.0f);
    }
}

TEST_F(BattleCameraTest, AVerticalQuakeShakesTheViewInsideItsRange)
{
    HoldFocusAt(0.0f, 0.0f);
    BattleCamera::GetVerticalQuake().StartQuake(30, 1.0f, 0.0f, 0.25f);
    m_Camera.Update(false);
    // Amplitude 8 at the floor: lifted by 8, then cos(0.625 pi) x 8 added.
    const float expected = std::floor(std::clamp(halde::HdCosPi(0.625f) * 8.0f + 8.0f, 0.0f, 93.0f));
    EXPECT_EQ(m_Camera.m_FighterTranslate(3, 1), -expected);
    EXPECT_EQ(m_Camera.m_FighterTranslate(3, 0), 0.0f);
    EXPECT_EQ(m_Camera.m_FighterInsetFocus.GetY(), -0.0f) << "the inset focus is taken before the quake";
}

TEST_F(BattleCameraTest, QuakesRumbleBothPadsOnlyWithVibrationOnAndNoDemonstrationText)
{
    auto node = halde::MakeRefCounted<tarn_test::FakeInputNode>(2);
    PlayerPort& port = PlayerPort::GetInstance();
    // The inputs are crossed so that the recorded ids, 1 then 0, show that the pads are found
    // through the players and in their order.
    port.GetPlayer(0).SetInput(node->GetInput(1));
    port.GetPlayer(1).SetInput(node->GetInput(0));
    OwnerSetting& settings = OwnerSetting::GetInstance();
    CoinIndicator& panel = CoinIndicator::GetInstance();
    // The setting is global, so the value found is kept and put back at the end.
    const bool vibration = settings.IsVibration();

    struct Case {
        bool m_Vibration;
        bool m_DemonstrationText;
        std::size_t m_Rumbles;
    };
    const Case cases[] = {{true, false, 2}, {false, false, 0}, {true, true, 0}};
    // The node's record is not cleared between the cases, hence the running total.
    std::size_t total = 0;
    for (const Case& c : cases) {
        settings.SetVibration(c.m_Vibration);
        panel.DemonstrationIndicate(c.m_DemonstrationText);
        BattleCamera::GetHorizontalQuake().StartQuake(30, 1.0f, 0.03125f, 0.125f);
        total += c.m_Rumbles;
        EXPECT_EQ(node->GetRumbles().size(), total) << c.m_Vibration << c.m_DemonstrationText;
    }
    ASSERT_EQ(node->GetRumbles().size(), 2u);
    EXPECT_EQ(node->GetRumbles()[0].m_Strength, 2);
    EXPECT_EQ(node->GetRumbles()[0].m_Id, 1);
    EXPECT_EQ(node->GetRumbles()[1].m_Id, 0);

    settings.SetVibration(vibration);
    panel.DemonstrationIndicate(false);
    // The players outlive the test and must let go of the fake inputs.
    port.GetPlayer(0).SetInput(nullptr);
    port.GetPlayer(1).SetInput(nullptr);
}

// --- Frame step -----------------------------------------------------------------------

TEST_F(BattleCameraTest, TrackFixFreezesBothFociForItsFrames)
{
    m_Camera.RequestZoom(1, 100, 4, 4, 0.75f);
    m_Camera.m_TrackFixFrameCount = 2;
    // A leftover step that the freeze has to clear, so that the easing starts from rest when
    // tracking goes on.
    m_Camera.m_Focus.m_Delta = {3.0f, 0.0f, 0.0f};
    PlacePlayers({600.0f, 0.0f, 0.0f}, {600.0f, 0.0f, 0.0f});
    m_Camera.Update(false);
    m_Camera.Update(false);
    EXPECT_EQ(m_Camera.m_TrackFixFrameCount, 0u);
    EXPECT_EQ(m_Camera.m_Focus.m_Trace, (halde::HdVector3{}));
    EXPECT_EQ(m_Camera.m_ZoomFocus.m_Trace, (halde::HdVector3{}));
    EXPECT_EQ(m_Camera.m_Focus.m_Delta, (halde::HdVector3{}));
    m_Camera.Update(false);
    EXPECT_GT(m_Camera.m_Focus.m_Trace.GetX(), 0.0f);
    EXPECT_GT(m_Camera.m_ZoomFocus.m_Trace.GetX(), m_Camera.m_Focus.m_Trace.GetX()) << "the zoom follows faster";
}

TEST_F(BattleCameraTest, APausedFrameMovesNothingButWritesTheProjectionsAgain)
{
    auto fighter = halde::MakeRefCounted<SceneShaderMatrix>();
    auto bg = halde::MakeRefCounted<SceneShaderMatrix>();
    auto zoom = halde::MakeRefCounted<SceneShaderMatrix>();
    auto delta = halde::MakeRefCounted<SceneShaderFloat4>();
    m_Camera.BindShaderParams(fighter, bg, zoom, delta, false);

    HoldFocusAt(50.5f, 30.0f);
    m_Camera.Update(false);
    // The view went from 0 to (50, 30), written as a fraction of 960 x 540 with y turned round;
    // the third component is 1 here and 0 on the paused frame below.
    EXPECT_EQ(delta->GetValue(), (halde::HdVector4{50.0f / 960.0f, -30.0f / 540.0f, 1.0f, 0.0f}));

    PlacePlayers({900.0f, 0.0f, 0.0f}, {900.0f, 0.0f, 0.0f});
    m_Camera.RequestZoom(1, 30, 4, 4, 0.75f);
    BattleCamera::GetVerticalQuake().StartQuake(30, 1.0f, 0.0f, 0.25f);
    // Both parameters are overwritten so that it shows which of them the paused frame writes.
    fighter->SetMatrix(halde::HdMatrix4::Identity());
    zoom->SetMatrix(halde::HdMatrix4::Scaling(2.0f, 2.0f, 2.0f));
    m_Camera.Update(true);
    EXPECT_EQ(m_Camera.m_Focus.m_Trace, (halde::HdVector3{50.5f, 30.0f, 0.0f}));
    EXPECT_EQ(m_Camera.m_ZoomScale, 1.0f);
    EXPECT_EQ(m_Camera.m_ZoomFrameCountDown, 30u);
    EXPECT_EQ(BattleCamera::GetVerticalQuake().m_Amplitude.m_Value, 0.0f);
    EXPECT_EQ(m_Camera.m_FighterTranslate(3, 0), -50.0f);
    EXPECT_EQ(delta->GetValue(), (halde::HdVector4{0.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(fighter->GetMatrix(), m_Camera.GetFighterProjectionMatrix());
    EXPECT_EQ(bg->GetMatrix(), halde::HdMatrix4::Multiply(m_Camera.m_BgTranslate, m_Camera.m_BgLayerBase));
    EXPECT_EQ(zoom->GetMatrix(), halde::HdMatrix4::Scaling(2.0f, 2.0f, 2.0f)) << "the zoom is written by a step";
}

TEST_F(BattleCameraTest, NothingIsWrittenBeforeTheParametersAreBound)
{
    auto fighter = halde::MakeRefCounted<SceneShaderMatrix>();
    HoldFocusAt(200.0f, 40.0f);
    m_Camera.Update(false);
    EXPECT_EQ(fighter->GetMatrix(), halde::HdMatrix4::Identity());
    EXPECT_FALSE(m_Camera.m_FlgInitialized);
    EXPECT_EQ(m_Camera.GetFighterProjection(), nullptr);
    // A snapshot may say bound where nothing is: still nothing to write.
    m_Camera.m_FlgInitialized = true;
    m_Camera.Update(false);

    m_Camera.BindShaderParams(fighter, nullptr, nullptr, nullptr, false);
    EXPECT_TRUE(m_Camera.m_FlgInitialized);
    EXPECT_EQ(m_Camera.GetFighterProjection(), fighter);
    EXPECT_EQ(fighter->GetMatrix(), m_Camera.GetFighterProjectionMatrix()) << "written at once";
    // The last steps left the view at 200 while nothing was bound; the binding picks that state
    // up, and x scales by 2 / 960.
    EXPECT_FLOAT_EQ(fighter->GetMatrix()(3, 0), -200.0f / 480.0f);
}

TEST_F(BattleCameraTest, TheLayerProjectionsTakeTheHalfPixelShiftOnlyWhenTheDeviceNeedsIt)
{
    const halde::HdMatrix4 plain = m_Camera.GetFighterProjectionMatrix();
    EXPECT_EQ(plain(0, 0), 2.0f / 960.0f);
    EXPECT_EQ(plain(1, 1), 2.0f / 540.0f);
    EXPECT_EQ(plain(2, 2), -0.5f);
    EXPECT_EQ(plain(3, 0), 0.0f);
    // -0.7 is -378 / 540: a height of 189 lands in the middle of the screen.
    EXPECT_FLOAT_EQ(plain(3, 1), -0.7f);
    EXPECT_EQ(plain(3, 2), 0.0f) << "z moved to the front of the depth range";
    EXPECT_EQ(m_Camera.m_BgLayerBase(0, 0), 2.0f / 1280.0f);

    m_Camera.BindShaderParams(nullptr, nullptr, nullptr, nullptr, true);
    EXPECT_EQ(m_Camera.m_HalfPixAdjust, halde::HdMatrix4::Translation(-0.5f, 0.5f, 1.0f));
    // Half a layer pixel to the left, measured with the layer's own scale of 2 / 960.
    EXPECT_EQ(m_Camera.GetFighterProjectionMatrix()(3, 0), -0.5f * (2.0f / 960.0f));
    m_Camera.BindShaderParams(nullptr, nullptr, nullptr, nullptr, false);
    // Binding again replaces the shift instead of adding to it.
    EXPECT_EQ(m_Camera.GetFighterProjectionMatrix(), plain);
}

TEST_F(BattleCameraTest, APointIsOutOfViewBeyondPointEightEightNineOfTheHalfScreen)
{
    struct Case {
        float m_X, m_Y, m_Margin;
        bool m_Out;
    };
    // At the origin the fighter view maps x / 480 and (2y - 378) / 540.
    const Case cases[] = {
        {-426.0f, 189.0f, 0.0f, false}, {-427.0f, 189.0f, 0.0f, true},  {426.0f, 189.0f, 0.0f, false},
        {427.0f, 189.0f, 0.0f, true},   {0.0f, -51.0f, 0.0f, false},    {0.0f, -52.0f, 0.0f, true},
        {0.0f, 429.0f, 0.0f, false},    {0.0f, 430.0f, 0.0f, true},     {-576.0f, 189.0f, 150.0f, false},
        {-577.0f, 189.0f, 150.0f, true}, {576.0f, 189.0f, 150.0f, false}, {577.0f, 189.0f, 150.0f, true},
        {0.0f, -201.0f, 150.0f, false}, {0.0f, 580.0f, 150.0f, true},
    };
    // 426 / 480 = 0.8875 is inside 0.889 and 427 / 480 = 0.8896 is not; for y, (2 x 429 - 378) /
    // 540 = 0.8889 passes and 430 gives 0.8926. The margin is in world units, so 576 with a margin
    // of 150 is judged like 426 without.
    for (const Case& c : cases) {
        EXPECT_EQ(m_Camera.IsOutOfView(c.m_X, c.m_Y, 0.0f, c.m_Margin), c.m_Out)
            << c.m_X << ", " << c.m_Y << " margin " << c.m_Margin;
    }
    // The view follows the camera.
    HoldFocusAt(426.0f, 0.0f);
    m_Camera.Update(false);
    // The view stands at its right end, 426, so 852 is seen as 426 and -1 as -427.
    EXPECT_FALSE(m_Camera.IsOutOfView(852.0f, 189.0f, 0.0f, 0.0f));
    EXPECT_TRUE(m_Camera.IsOutOfView(-1.0f, 189.0f, 0.0f, 0.0f));
}

// --- Archive ----------------------------------------------------------------------------

void FillEnvelope(BattleCamera::Envelope& envelope, float base)
{
    // Fills the members by position, so the values follow the order in which the struct declares
    // them. The numbers differ within one envelope, and the bases 1, 10, 20 and 30 used below keep
    // the four envelopes apart, so a mixed-up pair shows.
    envelope = {base, base + 0.5f, base + 1.0f, base + 1.5f, base + 2.0f, base + 2.5f, -base, -7, true, false};
}

// Compares member by member, so that a failure names the member that was lost.
void ExpectSameEnvelope(const BattleCamera::Envelope& a, const BattleCamera::Envelope& b)
{
    EXPECT_EQ(a.m_AttackTarget, b.m_AttackTarget);
    EXPECT_EQ(a.m_SustainLevel, b.m_SustainLevel);
    EXPECT_EQ(a.m_AttackRate, b.m_AttackRate);
    EXPECT_EQ(a.m_DecayRate, b.m_DecayRate);
    EXPECT_EQ(a.m_ReleaseRate, b.m_ReleaseRate);
    EXPECT_EQ(a.m_Value, b.m_Value);
    EXPECT_EQ(a.m_Velocity, b.m_Velocity);
    EXPECT_EQ(a.m_FramesLeft, b.m_FramesLeft);
    EXPECT_EQ(a.m_FlgAttacking, b.m_FlgAttacking);
    EXPECT_EQ(a.m_FlgDone, b.m_FlgDone);
}

template <class Kind>
class BattleCameraArchiveTest : public BattleCameraTest {};
using ArchiveKinds = ::testing::Types<battle_test::BinaryArchive, battle_test::TextArchive, battle_test::XmlArchive>;
TYPED_TEST_SUITE(BattleCameraArchiveTest, ArchiveKinds);

TYPED_TEST(BattleCameraArchiveTest, EveryArchivedMemberAndBothQuakesComeBack)
{
    BattleCamera saved;
    saved.m_Focus = {{1.5f, -2.25f, 0.125f}, {0.5f, 0.0f, -0.0f}};
    saved.m_ZoomFocus = {{-300.0f, 80.0f, 1.0f}, {2.0f, 3.0f, 4.0f}};
    saved.m_FighterInsetFocus = {-12.0f, -34.0f, 0.0f};
    saved.m_HalfPixAdjust = halde::HdMatrix4::Translation(-0.5f, 0.5f, 1.0f);
    // 1/3, like the 0.3 below, is not exact in binary, so the kinds that write text must give
    // enough digits to read the same float back.
    saved.m_FighterLayerBase = halde::HdMatrix4::Scaling(1.0f / 3.0f, 2.0f, 3.0f);
    saved.m_BgLayerBase = halde::HdMatrix4::Scaling(4.0f, 5.0f, 6.0f);
    saved.m_FighterTranslate = halde::HdMatrix4::Translation(-12.0f, -34.0f, 0.0f);
    saved.m_BgTranslate = halde::HdMatrix4::Translation(-18.0f, -51.0f, 0.0f);
    saved.m_ZoomFocusMethod = BattleCamera::kZoomFocusPlayer2;
    saved.m_ZoomFocusRequest = 2;
    saved.m_ZoomScale = 0.8125f;
    saved.m_ZoomScaleDelta = -0.0625f;
    saved.m_ZoomScaleGoal = 0.75f;
    saved.m_ZoomAlpha = 0.75f;
    saved.m_ZoomAlphaDelta = 0.25f;
    saved.m_ZoomFrameCountDown = 27;
    saved.m_ZoomFocusOutTime = 5;
    saved.m_TrackFixFrameCount = 0xFFFFFFFFu;
    saved.m_FlgInitialized = true;
    // The quake records are static, not part of one camera, yet they are saved and loaded along
    // with it.
    BattleCamera::GetVerticalQuake().m_Phase = -0.6875f;
    FillEnvelope(BattleCamera::GetVerticalQuake().m_Frequency, 1.0f);
    FillEnvelope(BattleCamera::GetVerticalQuake().m_Amplitude, 10.0f);
    BattleCamera::GetHorizontalQuake().m_Phase = 0.3f;
    FillEnvelope(BattleCamera::GetHorizontalQuake().m_Frequency, 20.0f);
    FillEnvelope(BattleCamera::GetHorizontalQuake().m_Amplitude, 30.0f);
    const std::string bytes = battle_test::SaveArchive<TypeParam>(saved);

    auto fighter = halde::MakeRefCounted<SceneShaderMatrix>();
    BattleCamera& loaded = this->m_Camera;
    loaded.BindShaderParams(fighter, nullptr, nullptr, nullptr, false);
    // Cleared so that the true from the archive can be told from the one the binding set.
    loaded.m_FlgInitialized = false;
    // Without the two stops the records would still hold the saved values and prove nothing about
    // the load.
    BattleCamera::GetVerticalQuake().Stop();
    BattleCamera::GetHorizontalQuake().Stop();
    battle_test::LoadArchive<TypeParam>(bytes, loaded);

    EXPECT_EQ(loaded.m_Focus.m_Trace, saved.m_Focus.m_Trace);
    EXPECT_EQ(loaded.m_Focus.m_Delta, saved.m_Focus.m_Delta);
    EXPECT_EQ(loaded.m_ZoomFocus.m_Trace, saved.m_ZoomFocus.m_Trace);
    EXPECT_EQ(loaded.m_ZoomFocus.m_Delta, saved.m_ZoomFocus.m_Delta);
    EXPECT_EQ(loaded.m_FighterInsetFocus, saved.m_FighterInsetFocus);
    EXPECT_EQ(loaded.m_HalfPixAdjust, saved.m_HalfPixAdjust);
    EXPECT_EQ(loaded.m_FighterLayerBase, saved.m_FighterLayerBase);
    EXPECT_EQ(loaded.m_BgLayerBase, saved.m_BgLayerBase);
    EXPECT_EQ(loaded.m_FighterTranslate, saved.m_FighterTranslate);
    EXPECT_EQ(loaded.m_BgTranslate, saved.m_BgTranslate);
    EXPECT_EQ(loaded.m_ZoomFocusMethod, saved.m_ZoomFocusMethod);
    EXPECT_EQ(loaded.m_ZoomFocusRequest, saved.m_ZoomFocusRequest);
    EXPECT_EQ(loaded.m_ZoomScale, saved.m_ZoomScale);
    EXPECT_EQ(loaded.m_ZoomScaleDelta, saved.m_ZoomScaleDelta);
    EXPECT_EQ(loaded.m_ZoomScaleGoal, saved.m_ZoomScaleGoal);
    EXPECT_EQ(loaded.m_ZoomAlpha, saved.m_ZoomAlpha);
    EXPECT_EQ(loaded.m_ZoomAlphaDelta, saved.m_ZoomAlphaDelta);
    EXPECT_EQ(loaded.m_ZoomFrameCountDown, saved.m_ZoomFrameCountDown);
    EXPECT_EQ(loaded.m_ZoomFocusOutTime, saved.m_ZoomFocusOutTime);
    EXPECT_EQ(loaded.m_TrackFixFrameCount, saved.m_TrackFixFrameCount);
    EXPECT_TRUE(loaded.m_FlgInitialized);
    EXPECT_EQ(loaded.GetFighterProjection(), fighter) << "the bound parameters are no part of the archive";

    EXPECT_EQ(BattleCamera::GetVerticalQuake().m_Phase, -0.6875f);
    EXPECT_EQ(BattleCamera::GetHorizontalQuake().m_Phase, 0.3f);
    BattleCamera::Envelope expected;
    FillEnvelope(expected, 1.0f);
    ExpectSameEnvelope(BattleCamera::GetVerticalQuake().m_Frequency, expected);
    FillEnvelope(expected, 10.0f);
    ExpectSameEnvelope(BattleCamera::GetVerticalQuake().m_Amplitude, expected);
    FillEnvelope(expected, 20.0f);
    ExpectSameEnvelope(BattleCamera::GetHorizontalQuake().m_Frequency, expected);
    FillEnvelope(expected, 30.0f);
    ExpectSameEnvelope(BattleCamera::GetHorizontalQuake().m_Amplitude, expected);

    EXPECT_EQ(battle_test::SaveArchive<TypeParam>(loaded), bytes) << "saving again gives the same bytes";
}

TEST_F(BattleCameraTest, TheXmlArchiveNamesTheMembersInOrder)
{
    const std::string xml = battle_test::SaveArchive<battle_test::XmlArchive>(m_Camera);
    // The quakes are archived after the camera's own members. The names listed are the outer ones,
    // hence the two searches below for names nested in a focus and in a quake.
    EXPECT_THAT(battle_test::XmlMemberNames(xml),
                ElementsAreArray<std::string>(
                    {"m_Focus", "m_ZoomFocus", "m_FighterInsetFocus", "m_HalfPixAdjust", "m_FighterLayerBase",
                     "m_BgLayerBase", "m_FighterTranslate", "m_BgTranslate", "m_ZoomFocusMethod",
                     "m_ZoomFocusRequest", "m_ZoomScale", "m_ZoomScaleDelta", "m_ZoomScaleGoal", "m_ZoomAlpha",
                     "m_ZoomAlphaDelta", "m_ZoomFrameCountDown", "m_ZoomFocusOutTime", "m_TrackFixFrameCount",
                     "m_FlgInitialized", "m_VerticalQuake", "m_HorizontalQuake"}));
    EXPECT_NE(xml.find("<m_Trace"), std::string::npos);
    EXPECT_NE(xml.find("<m_Amplitude"), std::string::npos);
}

} // namespace
} // namespace application
