/*
 * Tests how a background layer moves: the wave and rotation motions by themselves, then the scroll
 * node that joins them with the camera's projection into one matrix for its panels. A node takes
 * one motion step per frame when it is submitted, and its scroll draw writes the matrix when it is
 * executed, so most fixture tests run both through StepAndDraw. Motions count in whole frames and
 * in angle units of 2^24 to the turn, and the expected numbers follow from that. The camera and
 * the pause flags are process-wide and are reset in TearDown.
 */
#include "app/stage/BgScrollNode.h"

#include <cmath>
#include <memory>
#include <numbers>

#include <gtest/gtest.h>

#include "SceneDrawTestSupport.h"
#include "app/battle/BattleCamera.h"
#include "app/battle/common/GamePause.h"
#include "app/scene/DrawMethodFactory.h"
#include "app/scene/DrawOrderTable.h"
#include "app/scene/NamedRTFactory.h"
#include "app/stage/BgScrollGroupNode.h"

namespace application::bg_node_detail {
namespace {

// The wave's offset as the scroll node applies it.
float Offset(const WaveMotion& wave) { return std::floor(wave.Evaluate() + 0.5f); }

WaveMotion MakeWave(std::int32_t method, float amplitude, float waveLength, float phase)
{
    // The frame counter is left at its start of 0, so a wave given to a node shows its value for
    // counter 1 in the first frame.
    WaveMotion wave;
    wave.m_Method = method;
    wave.m_Amplitude = amplitude;
    wave.m_WaveLength = waveLength;
    wave.m_Phase = phase;
    return wave;
}

// A point through a matrix (row vector on the left).
halde::HdVector4 Apply(const halde::HdMatrix4& matrix, float x, float y)
{
    // With w = 1 the matrix's translation takes part, so applying it to (0, 0) reads the
    // translation directly.
    return halde::HdMatrix4::Transform(halde::HdVector4{x, y, 0.0f, 1.0f}, matrix);
}

// Declarations last for the whole process: this case needs a process (a
// ctest run) in which "battle_bg" was never declared.
TEST(BgScrollNodeUndeclaredTargetTest, WithoutTheTargetNothingIsQueuedAndTheMatrixStaysTheIdentity)
{
    // FindIndex gives 0 for a name that was never declared.
    if (NamedRTFactory::GetInstance().FindIndex("battle_bg") != 0) GTEST_SKIP() << "declared by an earlier test";
    auto group = std::make_unique<BgScrollGroupNode>();
    group->SetLayer(BgNodeBase::kLayerBackground);
    auto owned = std::make_unique<BgScrollNode>();
    BgScrollNode& node = *owned;
    // A running wave would move the matrix away from the identity, so the last check would notice
    // if it had been written anyway.
    node.m_XWave = MakeWave(WaveMotion::kMethodSin, 10.0f, 60.0f, 0.0f);
    group->AttachChild(std::move(owned));
    node.Setup(nullptr);
    // With no target for the layer, Setup leaves the scroll draw without a method, and SubmitDraws
    // then queues nothing.
    EXPECT_EQ(node.GetScrollDraw().GetDrawMethod(), nullptr);
    DrawOrderTable table;
    node.SubmitDraws(table);
    EXPECT_EQ(table.GetLayerCount(), 0);
    EXPECT_EQ(node.GetScrollMatrix()->GetMatrix(), halde::HdMatrix4::Identity());
}

TEST(WaveMotionTest, SinStartsAtTheAmplitudeAndCrossesZeroAQuarterOn)
{
    // Despite its name the curve is a cosine: 10 at counter 0, zero at 15 and -10 at 30, half a
    // period of 60 on. At counter 1 it is 10 cos(6 degrees) = 9.95, which rounds back to 10.
    WaveMotion wave = MakeWave(WaveMotion::kMethodSin, 10.0f, 60.0f, 0.0f);
    struct Case {
        std::int32_t m_Counter;
        float m_Offset;
    };
    for (const Case& c : {Case{0, 10.0f}, Case{1, 10.0f}, Case{15, 0.0f}, Case{30, -10.0f}, Case{45, 0.0f},
                          Case{60, 10.0f}}) {
        wave.m_FrameCount = c.m_Counter;
        // Compared after rounding, which also absorbs the small float error where the curve
        // crosses zero.
        EXPECT_EQ(Offset(wave), c.m_Offset) << "counter " << c.m_Counter;
    }
}

TEST(WaveMotionTest, TriangleGivesTheValuesOfSin)
{
    // An uneven amplitude, period and phase, followed over more than two periods. The comparison
    // is exact, so both methods have to run the same calculation, not merely similar curves.
    WaveMotion sin = MakeWave(WaveMotion::kMethodSin, 7.5f, 37.0f, -30.0f);
    WaveMotion triangle = MakeWave(WaveMotion::kMethodTriangle, 7.5f, 37.0f, -30.0f);
    for (std::int32_t counter = 0; counter < 100; ++counter) {
        sin.m_FrameCount = counter;
        triangle.m_FrameCount = counter;
        EXPECT_EQ(sin.Evaluate(), triangle.Evaluate()) << counter;
    }
}

TEST(WaveMotionTest, SowtoothFallsFromTheAmplitudeOncePerPeriod)
{
    WaveMotion wave = MakeWave(WaveMotion::kMethodSowtooth, 8.0f, 4.0f, 0.0f);
    // The value is 8 (1 - n / 4) with n starting again at every fourth frame, so it drops by 2 a
    // frame and jumps from 2 back to 8 without reaching 0.
    const float expected[] = {8.0f, 6.0f, 4.0f, 2.0f, 8.0f, 6.0f};
    for (std::int32_t counter = 0; counter < 6; ++counter) {
        wave.m_FrameCount = counter;
        EXPECT_FLOAT_EQ(wave.Evaluate(), expected[counter]) << counter;
    }
}

TEST(WaveMotionTest, AWaveLengthOfOneHoldsTheWaveAtItsStart)
{
    // With a period of one frame each whole counter lands on the start of a period, so both curves
    // stay at their amplitude. The method none gives 0 whatever its amplitude.
    WaveMotion sin = MakeWave(WaveMotion::kMethodSin, 10.0f, 1.0f, 0.0f);
    WaveMotion sowtooth = MakeWave(WaveMotion::kMethodSowtooth, 10.0f, 1.0f, 0.0f);
    WaveMotion none = MakeWave(WaveMotion::kMethodNone, 10.0f, 60.0f, 0.0f);
    for (std::int32_t counter : {0, 1, 2, 17, 1000}) {
        sin.m_FrameCount = sowtooth.m_FrameCount = none.m_FrameCount = counter;
        EXPECT_FLOAT_EQ(sin.Evaluate(), 10.0f) << counter;
        EXPECT_FLOAT_EQ(sowtooth.Evaluate(), 10.0f) << counter;
        EXPECT_EQ(none.Evaluate(), 0.0f) << counter;
    }
}

TEST(WaveMotionTest, ThePhaseCountsInTurnUnitsNotInPeriods)
{
    // 90 degrees adds 2^22 frames: a whole number of periods of 64.
    WaveMotion shifted = MakeWave(WaveMotion::kMethodSin, 10.0f, 64.0f, 90.0f);
    WaveMotion plain = MakeWave(WaveMotion::kMethodSin, 10.0f, 64.0f, 0.0f);
    for (std::int32_t counter = 0; counter < 128; ++counter) {
        shifted.m_FrameCount = plain.m_FrameCount = counter;
        EXPECT_EQ(shifted.Evaluate(), plain.Evaluate()) << counter;
    }
    // With a period of 60 the same phase moves the curve.
    shifted.m_WaveLength = plain.m_WaveLength = 60.0f;
    shifted.m_FrameCount = plain.m_FrameCount = 0;
    EXPECT_NE(shifted.Evaluate(), plain.Evaluate());
}

TEST(RotationMotionTest, AZeroRateKeepsTheIdentity)
{
    RotationMotion rotation;
    // 45 degrees is an eighth of 2^24, which is 1 << 21. The angle is stored, but with a rate of 0
    // it isn't applied and the matrix stays the identity.
    rotation.SetAngles(45.0f, 0.0f);
    rotation.m_CenterX = 100.0f;
    for (int frame = 0; frame < 3; ++frame) rotation.Step();
    EXPECT_EQ(rotation.GetMatrix(), halde::HdMatrix4::Identity());
    EXPECT_EQ(rotation.m_Angle, 1 << 21);
}

TEST(RotationMotionTest, ARateOfOneDegreeTurnsAboutTheCentreEachFrame)
{
    RotationMotion rotation;
    rotation.SetAngles(0.0f, 1.0f);
    // 2^24 / 360 = 46603.38, kept as a whole number, so a full turn at this rate takes slightly
    // more than 360 frames.
    EXPECT_EQ(rotation.m_Rate, 46603);
    rotation.m_CenterX = 100.0f;
    rotation.m_CenterY = 50.0f;
    rotation.Step();
    EXPECT_EQ(rotation.m_Angle, 46603);
    // Half a turn is 2^23 = 8388608 units, which makes this angle about 0.01745 radians.
    const float theta = 46603.0f * std::numbers::pi_v<float> / 8388608.0f;
    // The centre has to map onto itself; a rotation about the origin would carry it away.
    const halde::HdVector4 centre = Apply(rotation.GetMatrix(), 100.0f, 50.0f);
    EXPECT_NEAR(centre.GetX(), 100.0f, 1e-3f);
    EXPECT_NEAR(centre.GetY(), 50.0f, 1e-3f);
    const halde::HdVector4 edge = Apply(rotation.GetMatrix(), 200.0f, 50.0f);
    EXPECT_NEAR(edge.GetX(), 100.0f + 100.0f * std::cos(theta), 1e-3f);
    EXPECT_NEAR(edge.GetY(), 50.0f + 100.0f * std::sin(theta), 1e-3f);
}

TEST(RotationMotionTest, TheAngleWrapsToTwentyFourBits)
{
    RotationMotion rotation;
    // Ten units short of a full turn plus 20 gives 2^24 + 10, which wraps to 10.
    rotation.m_Angle = (1 << 24) - 10;
    rotation.m_Rate = 20;
    rotation.Step();
    EXPECT_EQ(rotation.m_Angle, 10);
    const halde::HdVector4 point = Apply(rotation.GetMatrix(), 1000.0f, 0.0f);
    // The expected height is about 0.0037. One angle unit is worth about 0.0004 at this distance,
    // so the tolerance of 0.0001 tells neighbouring angles apart.
    EXPECT_NEAR(point.GetY(), 1000.0f * std::sin(10.0f * std::numbers::pi_v<float> / 8388608.0f), 1e-4f);
}

// A scroll node in a background group, with "battle_bg" declared and the
// camera's background projection bound to a matrix the test sets.
class BgScrollNodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NamedRTFactory::GetInstance().SetDevice(&m_Device.Get());
        ASSERT_EQ(m_Config.Run("SceneConfig.DeclRenderTarget{ battle_bg = SceneConfig.RTFeature{} }"), "");
        // Makes the camera write to and read from the test's own matrix, so a test moves the
        // background by setting m_Projection.
        BattleCamera::GetInstance().BindShaderParams(nullptr, m_Projection, nullptr, nullptr, false);
        m_Projection->SetMatrix(halde::HdMatrix4::Identity());
        m_Group = std::make_unique<BgScrollGroupNode>();
        m_Group->SetLayer(BgNodeBase::kLayerBackground);
        auto node = std::make_unique<BgScrollNode>();
        // Kept as a plain pointer because the group takes ownership on the next line; it is valid
        // until m_Group is reset. Setup is left to the tests, since one of them works without it.
        m_Node = node.get();
        m_Group->AttachChild(std::move(node));
    }
    void TearDown() override
    {
        BattleCamera::GetInstance().BindShaderParams(nullptr, nullptr, nullptr, nullptr, false);
        // Cleared here too, so a test that stops halfway through a pause can't freeze the nodes of
        // the next one.
        GamePause::GetInstance().m_FlgTrainingPause = false;
        GamePause::GetInstance().m_FlgWeakPauseReply = false;
        m_Group.reset();
        NamedRTFactory::GetInstance().SetDevice(nullptr);
    }

    // One frame: the node's submission, then its scroll draw at draw time.
    void StepAndDraw()
    {
        DrawOrderTable table;
        m_Node->SubmitDraws(table);
        // Executed directly instead of through the table, so the matrix is current as soon as this
        // returns.
        m_Node->GetScrollDraw().Execute(m_Device.Get());
    }
    const halde::HdMatrix4& ScrollMatrix() const { return m_Node->GetScrollMatrix()->GetMatrix(); }

    scene_test::RecordingHdDevice m_Device;
    scene_test::ConfigState m_Config;
    SceneShaderMatrixPtr m_Projection = halde::MakeRefCounted<SceneShaderMatrix>();
    std::unique_ptr<BgScrollGroupNode> m_Group;
    BgScrollNode* m_Node = nullptr;
};

// A draw of the same layer that notes the scroll matrix when it runs.
class MatrixProbeDraw final : public SceneDraw {
public:
    MatrixProbeDraw(DrawMethodPtr method, SceneShaderMatrixPtr matrix)
        : SceneDraw(std::move(method)), m_Matrix(std::move(matrix))
    {
    }
    // Copies the matrix at the moment the draw runs, which shows whether the scroll draw had
    // already written it.
    void Execute(halde::HdDevice&) override { m_Seen = m_Matrix->GetMatrix(); }

    SceneShaderMatrixPtr m_Matrix;
    halde::HdMatrix4 m_Seen;
};

TEST_F(BgScrollNodeTest, SetupSelectsTheLayersTargetAndTheScrollDrawRunsFirstInItsLayer)
{
    m_Node->Setup(&m_Device.Get());
    EXPECT_EQ(m_Node->GetLayer(), BgNodeBase::kLayerBackground);
    const DrawMethod* method = m_Node->GetScrollDraw().GetDrawMethod();
    ASSERT_NE(method, nullptr);
    const std::int32_t index = NamedRTFactory::GetInstance().FindIndex("battle_bg");
    // Index 0 would mean an undeclared target, and the comparison below would then prove nothing.
    ASSERT_NE(index, 0);
    EXPECT_EQ(method->GetRenderTargetIndex(), index);
    EXPECT_EQ(method->GetDeclarationId(), DrawMethod::kSelectOnlyId);

    // A panel image queued earlier at priority 0 still sees this frame's
    // matrix.
    m_Projection->SetMatrix(halde::HdMatrix4::Translation(7.0f, 0.0f, 0.0f));
    // The test keeps its own reference, so m_Seen can still be read after the layer has been
    // drawn.
    auto probe = halde::MakeRefCounted<MatrixProbeDraw>(DrawMethodFactory::CreateSelectOnlyMethod(index),
                                                        m_Node->GetScrollMatrix());
    DrawOrderTable table;
    // Queued before the node's draw. Running in the order of queueing, the probe would still see
    // the old identity matrix; seeing the move by 7 means the scroll draw went ahead of it.
    table.Add(SceneDrawPtr(probe.Get()), 0, false);
    m_Node->SubmitDraws(table);
    EXPECT_EQ(table.CountDraws(index), 2);
    table.DrawLayer(m_Device.Get(), index);
    EXPECT_EQ(probe->m_Seen, halde::HdMatrix4::Translation(7.0f, 0.0f, 0.0f));
}

TEST_F(BgScrollNodeTest, ScrollRatesScaleTheCamerasTranslation)
{
    m_Node->Setup(&m_Device.Get());
    m_Node->GetScrollDraw().m_ScrollRateX = 0.5f;
    m_Node->GetScrollDraw().m_ScrollRateY = 0.0f;
    // Translating first and scaling second puts -200 * 0.5 = -100 and -40 * 0.25 = -10 into the
    // matrix's translation. The rates 0.5 and 0 then make these -50 and 0.
    m_Projection->SetMatrix(halde::HdMatrix4::Multiply(halde::HdMatrix4::Translation(-200.0f, -40.0f, 0.0f),
                                                       halde::HdMatrix4::Scaling(0.5f, 0.25f, 1.0f)));
    StepAndDraw();
    const halde::HdVector4 origin = Apply(ScrollMatrix(), 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(origin.GetX(), -50.0f);
    EXPECT_FLOAT_EQ(origin.GetY(), 0.0f);
    // The scale of the projection stays.
    EXPECT_FLOAT_EQ(Apply(ScrollMatrix(), 10.0f, 0.0f).GetX(), -45.0f);
    EXPECT_FLOAT_EQ(Apply(ScrollMatrix(), 0.0f, 8.0f).GetY(), 2.0f);
}

TEST_F(BgScrollNodeTest, TheWaveOffsetMovesTheNodeFromItsFirstFrame)
{
    m_Node->Setup(&m_Device.Get());
    m_Node->m_XWave = MakeWave(WaveMotion::kMethodSin, 10.0f, 60.0f, 0.0f);
    m_Node->m_YWave = MakeWave(WaveMotion::kMethodSowtooth, 6.0f, 4.0f, 0.0f);
    struct Frame {
        float m_X;
        float m_Y;
    };
    // Counters 1, 2, 3, 4: x = 10 cos(2 pi n / 60) rounded, y = (1 - n/4) 6.
    for (const Frame& f : {Frame{10.0f, 5.0f}, Frame{10.0f, 3.0f}, Frame{10.0f, 2.0f}, Frame{9.0f, 6.0f}}) {
        StepAndDraw();
        const halde::HdVector4 origin = Apply(ScrollMatrix(), 0.0f, 0.0f);
        EXPECT_EQ(origin.GetX(), f.m_X);
        EXPECT_EQ(origin.GetY(), f.m_Y);
    }
}

TEST_F(BgScrollNodeTest, TheFirstFrameShowsThePhasePlusOneStep)
{
    m_Node->Setup(&m_Device.Get());
    m_Node->m_Rotation.SetAngles(90.0f, 1.0f);
    StepAndDraw();
    // The step comes before the matrix is built, so the first visible angle is 91 degrees and the
    // starting phase itself is not shown.
    EXPECT_EQ(m_Node->m_Rotation.m_Angle, (1 << 22) + 46603);
    // The point (100, 0) turned by a little over 90 degrees about the origin.
    const halde::HdVector4 point = Apply(ScrollMatrix(), 100.0f, 0.0f);
    // At 91 degrees x is 100 cos(91 degrees), about -1.7, while y is still 99.98.
    EXPECT_LT(point.GetX(), 0.0f);
    EXPECT_NEAR(point.GetY(), 100.0f, 0.1f);
}

TEST_F(BgScrollNodeTest, RoundStartRestartsTheWavesButNotTheRotation)
{
    m_Node->m_XWave = MakeWave(WaveMotion::kMethodSin, 10.0f, 60.0f, 0.0f);
    m_Node->m_Rotation.SetAngles(0.0f, 1.0f);
    // Update moves the motions on without Setup, a table or a draw.
    for (int frame = 0; frame < 5; ++frame) m_Node->Update();
    // Another round event must leave the counters alone; only the round start resets them.
    BattleAudienceDispatcher::Notify(BattleAudienceDispatcher::kRoundCall);
    EXPECT_EQ(m_Node->m_XWave.m_FrameCount, 5);
    BattleAudienceDispatcher::Notify(BattleAudienceDispatcher::kRoundStart);
    EXPECT_EQ(m_Node->m_XWave.m_FrameCount, 0);
    EXPECT_EQ(m_Node->m_YWave.m_FrameCount, 0);
    // Five steps of one degree are kept, so the rotation runs on smoothly from one round into the
    // next.
    EXPECT_EQ(m_Node->m_Rotation.m_Angle, 5 * 46603);
}

TEST_F(BgScrollNodeTest, PausesFreezeTheMatrixWhileTheNodeIsStillDrawn)
{
    m_Node->Setup(&m_Device.Get());
    m_Node->m_XWave = MakeWave(WaveMotion::kMethodSowtooth, 8.0f, 4.0f, 0.0f);
    m_Node->m_Rotation.SetAngles(0.0f, 1.0f);
    StepAndDraw();
    // A copy by value, because the node writes later matrices into the same object.
    const halde::HdMatrix4 held = ScrollMatrix();
    const std::int32_t index = NamedRTFactory::GetInstance().FindIndex("battle_bg");
    // Each flag is raised on its own, so either one has to be enough to stop the motion.
    for (bool* flag : {&GamePause::GetInstance().m_FlgTrainingPause, &GamePause::GetInstance().m_FlgWeakPauseReply}) {
        *flag = true;
        DrawOrderTable table;
        m_Node->SubmitDraws(table);
        // Called in addition to the submission, so neither way of stepping may move the counter
        // past 1.
        m_Node->Update();
        // The paused node still queues its draw, so the layer stays on screen with the held
        // matrix.
        EXPECT_EQ(table.CountDraws(index), 1);
        m_Node->GetScrollDraw().Execute(m_Device.Get());
        EXPECT_EQ(ScrollMatrix(), held);
        EXPECT_EQ(m_Node->m_XWave.m_FrameCount, 1);
        *flag = false;
    }
    // With both flags down the sawtooth goes on from counter 1 to 2, from 6 to 4, so the matrix
    // has to differ.
    StepAndDraw();
    EXPECT_NE(ScrollMatrix(), held);
}

} // namespace
} // namespace application::bg_node_detail
