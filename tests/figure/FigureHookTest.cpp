// The select figures' hook and portrait pass: the drawers each image gets,
// the smoke pass's constants, and the portrait's tint, flash and fixed look.
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FigureTestSupport.h"
#include "app/anim/AnimObj.h"
#include "app/figure/GfxCharaSelNode.h"
#include "app/figure/GfxCharaSelNodeDraw.h"
#include "app/figure/GfxCharaSelNodeHook.h"
#include "app/figure/GfxCustomizeNode.h"
#include "app/figure/GfxCustomizeNodeDraw.h"
#include "app/figure/GfxCustomizeNodeHook.h"
#include "tarn_test/FakeDevice.h"

namespace application {
namespace {

using figure_test::FigureFixture;

// Holds a select figure that follows side 0. A test that uses it passes it to Start before calling
// Show or Drawers, as both work on the running node and its figure.
class FigureHookTest : public FigureFixture {
protected:
    // Shows the character on side 0's first figure, with or without the
    // alternative colours, through the select events.
    void Show(int character, bool alternative)
    {
        // The side's state is written before the event is sent, because the event does not carry
        // the character: the node has to find the new one there. The asserts below end only this
        // helper, not the test that called it.
        Side(0).ui_current_avatar = character;
        Send("NodeEventCharaSelCurrentAvatar", {Number(0)});
        Send("NodeEventIsAlternativeColor", {Number(0), GFxValue(alternative)});
        ASSERT_EQ(m_Node.GetAvatarId(), character);
        ASSERT_EQ(m_Node.IsAlternative(), alternative);
    }
    // "method@target/pass" for each drawer SetImage would make.
    std::vector<std::string> Drawers(int kind, int type)
    {
        AnimObj& obj = *m_Node.GetFigure()->GetFirst();
        std::vector<std::string> drawers;
        // Each pass becomes one string, so a whole set of drawers can be compared at once, in
        // order. A method without a named render target is written as "main".
        for (const AnimObj::DrawPass& pass : obj.CollectDrawPasses(kind, type, 0)) {
            const NamedRTDeclaration* target =
                NamedRTFactory::GetInstance().GetDeclaration(pass.m_Method->GetRenderTargetIndex());
            drawers.push_back(pass.m_Method->GetName() + "@" + (target ? target->m_Name : "main") + "/" +
                              std::to_string(pass.m_Pass));
        }
        return drawers;
    }

    // The list keeps the objects alive that a test creates straight from the bank, without a node.
    GfxCharaSelNode m_Node{0, 1, 0};
    halde::HdRefCountablePtr<AnimObjList> m_List;
};

// One node goes through all cases in turn, so each case also shows that nothing of the character
// or colour before it is left. Character 7 is the plain example: type 1 gets the palette drawer,
// type 2 the additive one, and neither gets smoke.
TEST_F(FigureHookTest, EachImageGetsTheDrawersOfItsKindCharacterAndColour)
{
    Start(m_Node);
    const std::string clut = "fighter_with_clut@gfx_ui_dot1_2_src/0";
    const std::string add = "fighter_charasele_blend_add@gfx_ui_dot1_2_src/0";
    struct Case {
        int m_Character;
        bool m_FlgAlternative;
        int m_Kind;
        int m_Type;
        std::vector<std::string> m_Drawers;
    };
    const Case cases[] = {
        // The bosses' bodies get their smoke as a second drawer.
        {25, false, 0, 1, {clut, "fighter_darksmoke_morvane@gfx_ui_dot1_darksmoke/1"}},
        {26, false, 0, 1, {clut, "fighter_darksmoke_clut@gfx_ui_dot1_darksmoke/1"}},
        {25, false, 0, 2, {add, "fighter_darksmoke_morvane@gfx_ui_dot1_darksmoke/1"}},
        {7, false, 0, 1, {clut}},
        {7, false, 0, 2, {add}},
        // Characters 0 and 3 in an alternative colour drop their paletted
        // body parts.
        {0, true, 0, 1, {}},
        {3, true, 0, 1, {}},
        {3, true, 0, 2, {add}},
        {0, false, 0, 1, {clut}},
        {1, true, 0, 1, {clut}},
        // Kind 8 draws only in an alternative colour, as the body does.
        {26, true, 8, 1, {clut, "fighter_darksmoke_clut@gfx_ui_dot1_darksmoke/1"}},
        {7, true, 8, 2, {add}},
        {7, false, 8, 1, {}},
        {7, false, 2, 1, {clut}},
        {7, false, 2, 2, {add}},
        {26, false, 6, 1, {"fx_light0_dark@gfx_ui_dot1_2_src/0"}},
        {25, false, 6, 1, {}},
        {7, false, 3, 1, {}},
    };
    for (const Case& c : cases) {
        Show(c.m_Character, c.m_FlgAlternative);
        EXPECT_EQ(Drawers(c.m_Kind, c.m_Type), c.m_Drawers)
            << "character " << c.m_Character << (c.m_FlgAlternative ? " alternative" : "") << ", kind " << c.m_Kind
            << ", type " << c.m_Type;
    }
}

TEST_F(FigureHookTest, AFigureWhoseNodeIsGoneDrawsNothing)
{
    // Held by pointer so that the node can be destroyed in the middle of the test while its figure
    // lives on.
    auto node = std::make_unique<GfxCharaSelNode>(1, 0, 0);
    Start(*node);
    // A reference of the test's own; without it the list could go with the node and the calls
    // below would use a dead object.
    halde::HdRefCountablePtr<AnimObjList> figure(node->GetFigure());
    ASSERT_TRUE(figure && figure->GetFirst());
    AnimObjHook* hook = figure->GetFirst()->GetHook();
    // Shows that kind 0, type 1 has a drawer while the node lives. The same request after the
    // reset comes back empty, so the missing node is the reason.
    EXPECT_EQ(figure->GetFirst()->CollectDrawPasses(0, 1, 0).size(), 1u);
    halde::HdRefCountablePtr<AnimObjHook> keep(hook);
    node.reset();
    DrawMethodPtr method;
    int pass = 0;
    AnimObj* obj = figure->GetFirst();
    ASSERT_NE(obj, nullptr) << "the list outlives the node here only because the test holds it";
    // The hook is asked directly, with an empty method and pass 0, and has to leave both as they
    // are.
    keep->GetDrawMethod(method, *obj, 0, 1, 0, pass);
    EXPECT_FALSE(method);
    EXPECT_EQ(pass, 0);
}

TEST_F(FigureHookTest, TheSmokeConstantPulsesOnEvery64thFrameOfTheHook)
{
    auto made = halde::MakeRefCounted<GfxCharaSelNode::GfxCharaSelNodeHook>(1, 2);
    GfxCharaSelNode::GfxCharaSelNodeHook& hook = *made;
    // The hook is created apart from any node, and the object is made only to have something to
    // pass to its callbacks.
    AnimObj& obj = *m_SelectBank->CreateObject(m_List, made, "", false)->GetFirst();
    // Before any step the frame count is 0, which is a multiple of 64, so the last component
    // starts at 1.
    const std::array<float, 4> first = hook.GetEffectConstant();
    EXPECT_EQ(first, (std::array<float, 4>{0.0f, 0.0f, 0.5f, 1.0f}));
    std::vector<int> pulses;
    for (int frame = 1; frame <= 200; ++frame) {
        // Each pre-step moves the hook on by one frame. The second component is the scroll: frame
        // 64 gives 0.5, frame 127 gives 127/128, and frame 128 is back at 0.
        hook.OnPreStep(obj);
        const std::array<float, 4> effect = hook.GetEffectConstant();
        if (effect[3] == 1.0f) pulses.push_back(frame);
        ASSERT_FLOAT_EQ(effect[1], static_cast<float>(frame % 128) / 128.0f) << frame;
    }
    EXPECT_EQ(pulses, (std::vector<int>{64, 128, 192}));

    // Only the smoke pass binds the pattern and the constant.
    for (int pass : {0, 1}) {
        tarn_test::FakeDevice* fake = nullptr;
        auto device = std::make_unique<tarn_test::FakeDevice>();
        // The device takes ownership of the fake on the next line, so the plain pointer is taken
        // first and holds only as long as hd does. A new device for each pass keeps constants set
        // by one pass out of the other, which is why pass 0 must read zeros.
        fake = device.get();
        halde::HdDevice hd(std::move(device));
        DrawMethodPtr method;
        hook.OnDraw(obj, hd, method, pass);
        // The fake records the constants with a draw, so one has to be issued before they can be
        // read.
        fake->DrawPrimitive(halde::kPrimitiveTriangleStrip, 0, 4);
        const tarn_test::FakeDraw draw = fake->TakeDraws().at(0);
        // 200 frames: 72 of the 128-frame scroll, not a pulse frame.
        const std::array<float, 4> expected =
            pass == 1 ? std::array<float, 4>{0.0f, 72.0f / 128.0f, 0.5f, 0.0f} : std::array<float, 4>{};
        EXPECT_EQ(draw.m_PixelConstants[16], expected) << pass;
    }
    // Left to the member's destructor, the object would go only after the fixture's TearDown.
    m_List.Reset();
}

TEST_F(FigureHookTest, TheCustomizeHookDrawsIntoItsSceneTargets)
{
    GfxCustomizeNode node(1, true);
    Start(node);
    // Character 25 is used because it has two drawers, so one request checks both targets. The
    // smoke goes to a target of this scene, gfx_ui_dot1_2_darksmoke, where the select figure uses
    // gfx_ui_dot1_darksmoke.
    Side(0).ui_current_avatar = 25;
    Send("NodeEventCharaSelCurrentAvatar", {Number(0)});
    std::vector<std::string> drawers;
    for (const AnimObj::DrawPass& pass : node.GetFigure()->GetFirst()->CollectDrawPasses(0, 1, 0)) {
        drawers.push_back(NamedRTFactory::GetInstance().GetDeclaration(pass.m_Method->GetRenderTargetIndex())->m_Name);
    }
    EXPECT_EQ(drawers, (std::vector<std::string>{"gfx_ui_dot1_2_src", "gfx_ui_dot1_2_darksmoke"}));
}

// The portrait: the side's colour, the flash of the order screen and the
// fixed look.
TEST_F(FigureHookTest, ThePortraitTintFlashesOnTheOrderScreenAndTurnsGreenWhenFixed)
{
    auto matrix = halde::MakeRefCounted<SceneShaderMatrix>();
    // The first number picks the colour, red for 0 and blue for 1. The strength does not depend on
    // it: the portrait made with 1, 0, 0 in the last test is blue at 0.25, while this order
    // portrait has 0.5.
    GfxCharaSelNode::Draw select(&m_Device.Get(), 0, 0, 0, matrix);
    GfxCharaSelNode::Draw order(&m_Device.Get(), 1, 2, 1, matrix);
    EXPECT_EQ(select.GetTint(), (std::array<float, 4>{1.0f, 0.0f, 0.0f, 0.25f}));
    EXPECT_EQ(order.GetTint(), (std::array<float, 4>{0.0f, 0.0f, 1.0f, 0.5f}));
    EXPECT_EQ(select.GetDrawMethod()->GetRenderTargetIndex(), NamedRTFactory::GetInstance().FindIndex("gfx_ui_dot1_1_dst"));
    EXPECT_EQ(order.GetDrawMethod()->GetRenderTargetIndex(), NamedRTFactory::GetInstance().FindIndex("gfx_ui_dot2_3_dst"));
    EXPECT_EQ(select.GetScreenParam(), (std::array<float, 4>{1.0f, 1.0f, 0.0f, 0.0f})) << "no half-pixel offset";

    // Order screen: full colour for 10 frames, then fading to nothing at the
    // 50th; the flash lasts 51 frames with the one that shows nothing.
    order.StartFlash();
    // The select portrait is told to flash as well, to show that the call leaves its tint alone.
    select.StartFlash();
    std::vector<float> alphas;
    for (int frame = 1; frame <= 51; ++frame) {
        order.Execute(m_Device.Get());
        select.Execute(m_Device.Get());
        alphas.push_back(order.GetTint()[3]);
        ASSERT_EQ(select.GetTint(), (std::array<float, 4>{1.0f, 0.0f, 0.0f, 0.25f})) << "stays at full strength";
    }
    for (int frame = 1; frame <= 10; ++frame) EXPECT_FLOAT_EQ(alphas[frame - 1], 0.5f) << frame;
    // From frame 11 on, each frame takes a fortieth off the full 0.5. Frame 11 shows 39/40, frame
    // 30 shows 20/40 and frame 50 shows 0; the index is the frame minus one. Frame 50 may keep a
    // rounding remainder, but frame 51 has to be exactly 0.
    EXPECT_NEAR(alphas[10], 0.5f * 0.975f, 1e-5f);
    EXPECT_NEAR(alphas[29], 0.5f * 0.5f, 1e-5f);
    EXPECT_NEAR(alphas[49], 0.0f, 1e-6f);
    EXPECT_EQ(alphas[50], 0.0f);

    // Fixed: green, and a running flash stops at full strength.
    order.StartFlash();
    // Twenty frames in, the flash is at 30/40 of its strength. If it went on, the next frame would
    // show 0.4 * 29/40 = 0.29 and not the full 0.4.
    for (int frame = 0; frame < 20; ++frame) order.Execute(m_Device.Get());
    order.SetFixedLook();
    select.SetFixedLook();
    EXPECT_FALSE(order.IsFlashing());
    order.Execute(m_Device.Get());
    EXPECT_EQ(order.GetTint(), (std::array<float, 4>{0.0f, 1.0f, 0.0f, 0.4f}));
    EXPECT_EQ(select.GetTint(), (std::array<float, 4>{0.0f, 1.0f, 0.0f, 0.2f}));
}

// A device asking for the half-pixel offset.
class HalfPixelDevice final : public tarn_test::FakeDevice {
public:
    const std::uint8_t* GetFeatureBits(std::uint8_t& bits) const override
    {
        // The bits go into the caller's storage and the returned pointer refers to that, so
        // nothing here has to outlive the call.
        bits = halde::kFeatureHalfPixelOffset;
        return &bits;
    }
};

TEST_F(FigureHookTest, ThePortraitDrawsItsQuadWithTheScreenParameterAndTint)
{
    halde::HdDevice device(std::make_unique<HalfPixelDevice>());
    // The cast holds because the device was built from a HalfPixelDevice just above; the device
    // keeps ownership.
    auto* fake = static_cast<HalfPixelDevice*>(device.GetImpl());
    GfxCharaSelNode::Draw portrait(&device, 1, 0, 0, halde::MakeRefCounted<SceneShaderMatrix>());
    GfxCustomizeNode::Draw customize(&device, 1);
    // The offset is known as soon as the object is made, before any draw. Clip space is 2 wide, so
    // half a pixel is 1 divided by the target's size: -1/380 and 1/400 for the portrait. For the
    // other one, -0.003125 is -1/320 and 0.0025 is 1/400.
    EXPECT_EQ(portrait.GetScreenParam(), (std::array<float, 4>{1.0f, 1.0f, -1.0f / 380.0f, 1.0f / 400.0f}));
    EXPECT_EQ(customize.GetScreenParam(), (std::array<float, 4>{1.0f, 1.0f, -0.003125f, 0.0025f}));
    // Fills the tint's register with a value neither drawer uses. The portrait then overwrites it
    // with its blue, so the zeros expected of the second draw mean that it clears the register
    // itself.
    fake->SetPixelShaderConstants(1, std::array<float, 4>{9.0f, 9.0f, 9.0f, 9.0f}.data(), 1);
    portrait.Execute(device);
    customize.Execute(device);
    const std::vector<tarn_test::FakeDraw> draws = fake->TakeDraws();
    ASSERT_EQ(draws.size(), 2u);
    for (const tarn_test::FakeDraw& draw : draws) {
        EXPECT_EQ(draw.m_PrimitiveKind, halde::kPrimitiveTriangleStrip);
        EXPECT_EQ(draw.m_VertexCount, 4);
        EXPECT_EQ(draw.m_Stride, 8);
        ASSERT_EQ(draw.m_Vertices.size(), 32u);
        std::array<float, 8> corners{};
        // Four vertices of 8 bytes are 32 bytes, or eight floats: an x and a y for each corner.
        // The order is top left, top right, bottom left, bottom right, which as a strip covers the
        // whole target.
        std::memcpy(corners.data(), draw.m_Vertices.data(), 32);
        EXPECT_EQ(corners, (std::array<float, 8>{-1, 1, 1, 1, -1, -1, 1, -1}));
        EXPECT_TRUE(draw.m_Textures[0]) << "the figure's target";
    }
    EXPECT_EQ(draws[0].m_PixelConstants[1], (std::array<float, 4>{0.0f, 0.0f, 1.0f, 0.25f}));
    EXPECT_EQ(draws[1].m_PixelConstants[1], (std::array<float, 4>{})) << "no tint, whatever was set before";
    // The screen parameter reaches the vertex shader in register 0, apart from the tint in pixel
    // register 1.
    EXPECT_EQ(draws[1].m_VertexConstants[0], customize.GetScreenParam());
}

} // namespace
} // namespace application
