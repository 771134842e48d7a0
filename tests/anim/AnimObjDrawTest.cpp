// Drawing animation objects on the recording fake device: the drawers that
// SetImage makes, the transform and colour that SubmitDraws composes, and
// the constants, textures and images each drawer sets and draws.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AnimMethodTestSupport.h"
#include "PCSTestSupport.h"
#include "app/anim/AnimObjDrawer.h"
#include "app/io/FileData.h"
#include "app/scene/DrawOrderTable.h"
#include "app/scene/NamedRTFactory.h"
#include "app/scene/NamedRenderTarget.h"
#include "app/scene/RTFeature.h"
#include "app/sound/WwiseGameObject.h"
#include "tarn_test/RecordingSoundEngine.h"

namespace anim_test {
namespace {

using application::DrawMethod;
using application::PCSContainerWriter;
using application::PCSFormat;

constexpr const char* kScript = R"(
actions = { { {4} } }
objects = { figure = {} }
)";

// Image 0 "NORMAL", image 1 "DBLPLT" with its palette on the second texture,
// both one 8 by 8 quad at the origin.
Ptr<application::PCSFileData> MakeFigureSprites()
{
    // The container holds images 0 and 1 only; the test of the passes relies on image 2 being
    // absent.
    PCSContainerWriter writer;
    writer.AddTexture(pcs_test::MakeTexture(PCSFormat::kPixelFormatL8, PCSFormat::kStorageZip, 4, 1, 2));
    writer.AddTexture(pcs_test::MakeTexture(PCSFormat::kPixelFormatDXT1, PCSFormat::kStorageZip, 4, 1, 2));
    writer.AddImage({std::string(PCSFormat::kModeTagNormal), {pcs_test::MakePrimitive(0, 0, 8, 8, 0, 0)}});
    writer.AddImage(
        {std::string(PCSFormat::kModeTagDoublePalette), {pcs_test::MakePrimitive(0, 0, 8, 8, 0, 0, 1, 0)}});
    return pcs_test::ReadContainer(writer.Build());
}

// Only the render target differs between the methods the tests use; the other arguments are fixed.
Ptr<DrawMethod> MakeMethod(int renderTarget = 0)
{
    return halde::MakeRefCounted<DrawMethod>("select", DrawMethod::kSelectOnlyId, renderTarget, nullptr, nullptr,
                                             DrawMethod::Words{});
}

// Gives a matrix row the shape of one recorded shader constant, so the two can be compared
// directly.
std::array<float, 4> Row(const halde::HdMatrix4& m, int row) { return {m(row, 0), m(row, 1), m(row, 2), m(row, 3)}; }

// Joins the object fixture with a fake renderer. Tests set up an object, run SetImage on it to
// make drawers, then use DrawFrame to submit and draw them, and compare the recorded draws and the
// journal.
class AnimObjDrawTest : public AnimFixture {
protected:
    void SetUp() override
    {
        AnimFixture::SetUp();
        // The bank is loaded by hand because these tests need sprites along with the script.
        m_Bank = halde::MakeRefCounted<AnimObjBank>("fixture/figure");
        application::FileData script(ToBytes(kScript));
        m_Bank->Load(script, MakeFigureSprites());
        // Scales x and y by 1/64, so a world x of 32 becomes 0.5. The sound test counts on this
        // factor.
        m_Projection->SetMatrix(halde::HdMatrix4::Scaling(1.0f / 64.0f, 1.0f / 64.0f, 1.0f));
        // By default the hook supplies a method and leaves the pass number alone, which ends the
        // passes after one drawer. Tests that need more passes or another target replace this
        // function before they call SetImage.
        m_MethodHook->m_Passes = [](Ptr<DrawMethod>& method, int&) { method = MakeMethod(); };
    }

    // Waits until the sprite textures are filled, pumping the fake renderer meanwhile, so that a
    // missing draw in a test cannot be blamed on loading. The journal is emptied last.
    AnimObj& MakeFigure()
    {
        AnimObj& obj = Make(*m_Bank, "figure", m_MethodHook);
        obj.SetDrawParam(m_Projection);
        EXPECT_TRUE(pcs_test::FakeRendererSetup::PumpUntil([&] {
            return obj.GetImageDrawer()->GetTexResource().GetFillState() ==
                   application::pcsdata_detail::PCSTexResource::kFilled;
        }));
        Take();
        return obj;
    }

    // Submits the objects and draws the table; the draws the device saw.
    std::vector<tarn_test::FakeDraw> DrawFrame(std::initializer_list<AnimObj*> objects)
    {
        // Draws left over from earlier steps are dropped first, so the result holds this frame
        // only.
        m_Setup.GetFakeDevice().TakeDraws();
        for (AnimObj* obj : objects) obj->SubmitDraws(m_Table);
        m_Table.DrawAll(&m_Setup.GetDevice());
        // Clearing the table keeps this frame's entries out of the next one. The drawers stay with
        // their objects and can be submitted again.
        m_Table.Clear();
        return m_Setup.GetFakeDevice().TakeDraws();
    }

    // Declared before the other members and so destroyed after them: the device outlasts the table
    // and the bank.
    pcs_test::FakeRendererSetup m_Setup;
    application::DrawOrderTable m_Table;
    Ptr<AnimObjBank> m_Bank;
    Ptr<MethodHook> m_MethodHook = halde::MakeRefCounted<MethodHook>(m_Journal);
    application::SceneShaderMatrixPtr m_Projection = halde::MakeRefCounted<application::SceneShaderMatrix>();
};

TEST_F(AnimObjDrawTest, OneDrawSetsPlacementProjectionAndColours)
{
    AnimObj& obj = MakeFigure();
    obj.m_Position = halde::HdVector3{10.0f, 20.0f, 0.0f};
    // The variables are percentages and the flip multiplies the scale, so 200 with a facing of -1
    // gives an x scale of -2.
    obj.m_AnimVariableSet[2].m_Value = 200.0f;     // x scale
    obj.m_AnimVariableSet[6].m_Value = 90.0f;      // hue
    obj.m_AnimVariableSet[0].m_Value = 50.0f;      // alpha
    obj.m_UserAlpha = 0.5f;
    obj.m_Flip.m_Impl.x = -1.0f;
    // The arguments used below are the image point (4, 2), the method number 7 that heads the
    // journal entry, and the last four, which arrive unchanged as the colour in pixel constant 1.
    ASSERT_EQ(RunOn(obj, "o:SetImage(0, 4, 2, 1, 1, 7, 3, 0.25, 0.5, 0.75, 1)"), "");
    EXPECT_EQ(Take(), (Journal{"GetDrawMethod:7,3,4,0"}));
    ASSERT_EQ(obj.GetPendingDraws().size(), 1u);

    const std::vector<tarn_test::FakeDraw> draws = DrawFrame({&obj});
    // OnMotionApplied comes from the submission and OnDraw from drawing the table, so this order
    // also shows that submitting alone draws nothing.
    EXPECT_EQ(Take(), (Journal{"OnMotionApplied", "OnDraw:0"}));
    ASSERT_EQ(draws.size(), 1u);
    const tarn_test::FakeDraw& draw = draws[0];
    // local (image point (4, 2) to the origin) x world (scale -2, 1 at (10, 20)).
    const halde::HdMatrix4 placement = halde::HdMatrix4::Multiply(
        halde::HdMatrix4::Translation(-4.0f, -2.0f, 0.0f),
        halde::HdMatrix4::Multiply(halde::HdMatrix4::Scaling(-2.0f, 1.0f, 0.0f),
                                   halde::HdMatrix4::Translation(10.0f, 20.0f, 0.0f)));
    // Vertex constants 0 to 3 hold the placement matrix and 4 to 7 the projection, one row in
    // each.
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(draw.m_VertexConstants[static_cast<std::size_t>(r)], Row(placement, r)) << r;
        EXPECT_EQ(draw.m_VertexConstants[static_cast<std::size_t>(4 + r)], Row(m_Projection->GetMatrix(), r)) << r;
    }
    // Hue 90 of 360, saturation 100 %, value 0 % (its default), alpha 50 % x 0.5.
    EXPECT_EQ(draw.m_PixelConstants[0], (std::array<float, 4>{0.25f, 1.0f, 0.0f, 0.25f}));
    EXPECT_EQ(draw.m_PixelConstants[1], (std::array<float, 4>{0.25f, 0.5f, 0.75f, 1.0f}));
    // No live named target: (1, 1), and k follows the drawn object's facing.
    EXPECT_EQ(draw.m_PixelConstants[8], (std::array<float, 4>{1.0f, 1.0f, -0.038f, 0.042f}));
    EXPECT_EQ(draw.m_Textures[3], nullptr); // a "NORMAL" image binds no palette
}

TEST_F(AnimObjDrawTest, TheTargetConstantHoldsTheHalfSizeOfALiveNamedTarget)
{
    // The same index has to appear in the feature, the declaration and the draw method, as it is
    // what ties the drawer to the target.
    constexpr int kTargetIndex = 52;
    application::NamedRTFactory& factory = application::NamedRTFactory::GetInstance();
    // The factory is a shared instance that outlives this test, so it borrows the fixture's device
    // here and gives it up at the end.
    factory.SetDevice(&m_Setup.GetDevice());
    application::RTFeature feature;
    feature.m_FeatureId = kTargetIndex;
    feature.m_Width = 256;
    feature.m_Height = 128;
    feature.m_SurfaceCount = 1;
    factory.Declare(application::NamedRTDeclaration::FromFeature("anim_draw_target", feature, kTargetIndex));
    // This pointer keeps the target live during the first draw; letting go of it later is what
    // makes the target disappear.
    application::NamedRenderTargetPtr target = factory.GetRenderTarget(kTargetIndex);
    ASSERT_TRUE(target);

    AnimObj& obj = MakeFigure();
    m_MethodHook->m_Passes = [](Ptr<DrawMethod>& method, int&) { method = MakeMethod(kTargetIndex); };
    RunOn(obj, "o:SetImage(0, 0, 0, 1, 1)");
    std::vector<tarn_test::FakeDraw> draws = DrawFrame({&obj});
    ASSERT_EQ(draws.size(), 1u);
    // Half of 256 by 128 is (128, 64). The third value is positive here because the object is not
    // flipped.
    EXPECT_EQ(draws[0].m_PixelConstants[8], (std::array<float, 4>{128.0f, 64.0f, 0.038f, 0.042f}));

    // Once the target is gone the constant falls back to (1, 1) (the table
    // no longer draws its layer; the drawer is run by hand).
    target.Reset();
    m_Setup.GetFakeDevice().TakeDraws();
    // The drawer is still pending although its frame was drawn and the table cleared, and it looks
    // the target up anew on each run.
    obj.GetPendingDraws()[0]->Execute(m_Setup.GetDevice());
    draws = m_Setup.GetFakeDevice().TakeDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].m_PixelConstants[8], (std::array<float, 4>{1.0f, 1.0f, 0.038f, 0.042f}));
    factory.SetDevice(nullptr);
}

TEST_F(AnimObjDrawTest, PassesMakeOneDrawerEachAndNegativePassesDrawFirst)
{
    // The other object is submitted first at the same priority, so anything of obj drawn before it
    // can only be there because of its negative pass.
    AnimObj& obj = MakeFigure();
    AnimObj& other = MakeFigure();
    RunOn(other, "o:SetImage(0, 0, 0, 1, 1, 0, 2)");
    // Three passes: 0 -> 1, 1 -> -1, -1 stays.
    m_MethodHook->m_Passes = [](Ptr<DrawMethod>& method, int& pass) {
        // The hook receives the current pass and writes the next one into it. The passes end when
        // it leaves the number as it was, here at -1.
        method = MakeMethod();
        if (pass == 0) pass = 1;
        else if (pass == 1) pass = -1;
    };
    RunOn(obj, "o:SetImage(0, 0, 0, 1, 1, 0, 2)");
    ASSERT_EQ(obj.GetPendingDraws().size(), 3u);
    EXPECT_EQ(obj.GetPendingDraws()[2]->GetPass(), -1);
    // Drops the entries of the SetImage calls, leaving only those of the frame for the next check.
    Take();
    DrawFrame({&other, &obj});
    // Same priority: the negative pass goes in front of the earlier draws.
    EXPECT_EQ(Take(), (Journal{"OnMotionApplied", "OnMotionApplied", "OnDraw:-1", "OnDraw:0", "OnDraw:0", "OnDraw:1"}));

    // A hook that gives nothing makes no drawer; an image the container
    // lacks asks the hook nothing.
    AnimObj& empty = MakeFigure();
    m_MethodHook->m_Passes = nullptr;
    RunOn(empty, "o:SetImage(0) o:SetImage(2) o:SetImage(-1)");
    EXPECT_TRUE(empty.GetPendingDraws().empty());
    EXPECT_EQ(Take(), (Journal{"GetDrawMethod:0,3,4,0"}));
}

TEST_F(AnimObjDrawTest, TwoSetImagesInACellDrawInSubmissionOrder)
{
    AnimObj& obj = MakeFigure();
    obj.SetPaletteTexture(m_Setup.GetFakeDevice().CreateTexture(16, 16, 1, 4, 0));
    // Makes sure there is a real palette, as the sampler check below would mean little with an
    // empty one.
    ASSERT_FALSE(obj.GetPaletteTexture()->IsNull());
    // Both images have priority 5, which leaves the order of submission to decide.
    RunOn(obj, "o:SetImage(0, 0, 0, 1, 1, 0, 5) o:SetImage(1, 0, 0, 1, 1, 0, 5)");
    ASSERT_EQ(obj.GetPendingDraws().size(), 2u);
    const std::vector<tarn_test::FakeDraw> draws = DrawFrame({&obj});
    ASSERT_EQ(draws.size(), 2u);
    // The second is the "DBLPLT" image: the object's palette on sampler 3.
    EXPECT_EQ(draws[0].m_Textures[3], nullptr);
    EXPECT_EQ(draws[1].m_Textures[3], obj.GetPaletteTexture());
    // Frozen frames submit the same drawers again.
    EXPECT_EQ(DrawFrame({&obj}).size(), 2u);
}

TEST_F(AnimObjDrawTest, ShakeAlternatesAndFades)
{
    AnimObj& obj = MakeFigure();
    // Each submission uses up one of the three shake frames, so submitting twice in a frame would
    // shorten the shake. The sign changes every time while the size falls from 2.5 to 2.25 to
    // 2.03125; from the fourth submission on the offset is 0.
    obj.m_ShakeFrameCount = 3;
    obj.m_ShakeParametric = 2.0f;
    std::vector<float> offsets;
    for (int i = 0; i < 5; ++i) {
        obj.SubmitDraws(m_Table);
        // Element (3, 0) is the x translation. The transform is composed even though the object
        // has no image to draw.
        offsets.push_back(obj.m_Transform(3, 0));
    }
    m_Table.Clear();
    EXPECT_EQ(offsets, (std::vector<float>{-2.5f, 2.25f, -2.03125f, 0.0f, 0.0f}));
}

TEST_F(AnimObjDrawTest, RotationTurnsAboutThePivotAndAgainstAFlip)
{
    AnimObj& obj = MakeFigure();
    // 540 degrees is one and a half turns and must equal the 180 degrees in the expected matrix.
    // Variable 9 is the x of the pivot.
    obj.m_AnimVariableSet[1].m_Value = 540.0f;
    obj.m_AnimVariableSet[9].m_Value = 4.0f;
    obj.SubmitDraws(m_Table);
    // Matrices apply from left to right: scale, move the pivot to the origin, turn, move back. For
    // x 0 that is 0 - 4 = -4, turned to 4, plus 4 = 8.
    halde::HdMatrix4 expected = halde::HdMatrix4::Multiply(
        halde::HdMatrix4::Multiply(halde::HdMatrix4::Scaling(1.0f, 1.0f, 0.0f), halde::HdMatrix4::Translation(-4.0f, 0.0f, 0.0f)),
        halde::HdMatrix4::Multiply(halde::HdMatrix4::RotationZ(3.1415927f), halde::HdMatrix4::Translation(4.0f, 0.0f, 0.0f)));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(obj.m_Transform(r, c), expected(r, c), 1e-5f) << r << c;
    // 180 degrees turns the pivot's far side: x 0 lands at 8.
    EXPECT_NEAR(obj.m_Transform(3, 0), 8.0f, 1e-5f);

    // 90 degrees turns the other way with a flip.
    obj.m_AnimVariableSet[1].m_Value = 90.0f;
    // With the pivot back at 0 the matrix holds nothing but scale and rotation.
    obj.m_AnimVariableSet[9].m_Value = 0.0f;
    obj.SubmitDraws(m_Table);
    const float unflipped = obj.m_Transform(0, 1);
    obj.m_Flip.m_Impl.x = -1.0f;
    obj.SubmitDraws(m_Table);
    EXPECT_NEAR(unflipped, 1.0f, 1e-6f);
    // The mirror and the reversed turn cancel out here, so the value equals the unflipped one. Had
    // the angle stayed at +90, this element and (1, 0) would both be -1.
    EXPECT_NEAR(obj.m_Transform(0, 1), 1.0f, 1e-6f); // (-1 scale) x (-90 degrees)
    EXPECT_NEAR(obj.m_Transform(1, 0), 1.0f, 1e-6f);
    m_Table.Clear();
}

TEST_F(AnimObjDrawTest, AFollowerDrawsWithItsParentsTransformUntilTheParentDies)
{
    AnimObj& parent = MakeFigure();
    parent.m_Position = halde::HdVector3{32.0f, 0.0f, 0.0f};
    RunOn(parent, "o:CreateEffect(0, 1, 8, 0, 0, true)");
    // The parent was made last, so its list is the last one, and a new child stands right behind
    // its creator.
    AnimObj* child = m_Lists.back()->GetNext(parent);
    ASSERT_NE(child, nullptr);
    // Only the child gets an image, so the single draw must be its own.
    RunOn(*child, "o:SetImage(0)");
    const std::vector<tarn_test::FakeDraw> draws = DrawFrame({&parent, child});
    ASSERT_EQ(draws.size(), 1u);
    // Child at (8, 0) within a parent at (32, 0): x 40.
    EXPECT_EQ(draws[0].m_VertexConstants[3][0], 40.0f);

    // The parent's death leaves the follower drawing nothing.
    Ptr<AnimObj::Drawer> drawer = child->GetPendingDraws()[0];
    m_Lists.back()->PushBack(*child);
    delete &parent;
    m_Setup.GetFakeDevice().TakeDraws();
    // The child is still alive and its drawer is run directly, so the missing draw is due to the
    // parent's death alone.
    drawer->Execute(m_Setup.GetDevice());
    EXPECT_TRUE(m_Setup.GetFakeDevice().TakeDraws().empty());
}

TEST_F(AnimObjDrawTest, ADrawerOfADeadObjectDrawsNothing)
{
    AnimObj& obj = MakeFigure();
    RunOn(obj, "o:SetImage(0)");
    Ptr<AnimObj::Drawer> drawer = obj.GetPendingDraws()[0];
    // Dropping the lists destroys the object, after which obj must not be used. The drawer lives
    // on through the pointer held here but does not keep its object alive.
    m_Lists.clear();
    m_Setup.GetFakeDevice().TakeDraws();
    drawer->Execute(m_Setup.GetDevice());
    EXPECT_TRUE(m_Setup.GetFakeDevice().TakeDraws().empty());
}

TEST_F(AnimObjDrawTest, SubmitDrawsAllMovesAndSubmitsEveryObject)
{
    AnimObj& obj = MakeFigure();
    AnimObj& sleeper = MakeFigure();
    // Puts both objects into one list so that a single call covers them.
    JoinList(*m_Lists[0], sleeper);
    sleeper.m_FlgSleeping = true;
    RunOn(obj, "o:SetImage(0)");
    Take();
    m_Lists[0]->SubmitDrawsAll(m_Table);
    // One OnMove for two OnMotionApplied: a sleeping object does not move, but its transform is
    // still applied and submitted.
    EXPECT_EQ(Take(), (Journal{"OnMove", "OnMotionApplied", "OnMotionApplied"}));
    // The sleeper has no image and so adds no draw.
    EXPECT_EQ(m_Table.CountDraws(0), 1);
    m_Table.Clear();
}

TEST_F(AnimObjDrawTest, TheSoundEmitterFollowsTheFigureOnScreen)
{
    // The engine has to exist before the object is made and posts its sound, or the event would
    // not be recorded.
    tarn_test::RecordingSoundEngine engine;
    Ptr<AnimObjList> list;
    // Built directly rather than with MakeFigure so that a sound object can be asked for with the
    // last argument. There is no wait for textures, as this test ignores the draws.
    m_Bank->CreateObject(list, m_MethodHook, "figure", true);
    m_Lists.push_back(list);
    AnimObj& obj = *list->GetFirst();
    ASSERT_NE(obj.GetSoundObject(), nullptr);
    obj.SetDrawParam(m_Projection);
    obj.m_Position = halde::HdVector3{32.0f, -16.0f, 0.0f};
    RunOn(obj, "o:SetImage(0, 4, 0, 1, 1) o:CreateSound('f_hit')");
    EXPECT_EQ(engine.TakeEvents(),
              (std::vector<tarn_test::RecordingSoundEngine::PostedEvent>{{"f_hit", obj.GetSoundObject()->GetID()}}));
    // Discards positions reported so far; the single one expected below must come from this frame.
    engine.TakePositions();
    DrawFrame({&obj});
    const auto positions = engine.TakePositions();
    ASSERT_EQ(positions.size(), 1u);
    // (0, 0, 1, 1) through local (-4, 0) and world (32, -16), over 64.
    EXPECT_EQ(positions[0].m_Object, obj.GetSoundObject()->GetID());
    // The image point moves the figure left by 4: (32 - 4) / 64 = 0.4375, and y is -16 / 64 =
    // -0.25.
    EXPECT_FLOAT_EQ(positions[0].m_Transform.m_Position.m_X, 28.0f / 64.0f);
    EXPECT_FLOAT_EQ(positions[0].m_Transform.m_Position.m_Y, -16.0f / 64.0f);
    EXPECT_FLOAT_EQ(positions[0].m_Transform.m_Position.m_Z, 0.1f);
    EXPECT_EQ(positions[0].m_Transform.m_OrientationFront.m_Z, 1.0f);
    EXPECT_EQ(positions[0].m_Transform.m_OrientationTop.m_Y, 1.0f);
}

} // namespace
} // namespace anim_test
