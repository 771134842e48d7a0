/*
 * Checks how a stage panel turns image records into draws: the draw method and render target each
 * image gets, the rounds in which it is queued, and the constants and quads that reach the device.
 * Build makes a small node tree and sets it up; a test then inspects the panel's draws, submits
 * them to a DrawOrderTable and counts them, or executes one on a fake renderer. The device
 * pointers and the current round sit in process-wide singletons, so SetUp installs them and
 * TearDown clears them again.
 */
#include "app/stage/BgPanelNode.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PCSTestSupport.h"
#include "SceneDrawTestSupport.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/scene/DrawMethodFactory.h"
#include "app/scene/DrawOrderTable.h"
#include "app/scene/NamedRTFactory.h"
#include "app/stage/BgScrollGroupNode.h"
#include "app/stage/BgScrollNode.h"

namespace application::bg_node_detail {
namespace {

// Bit n - 1 of a round mask stands for round n, so a mask of 5 (binary 101) means rounds 1 and 3.
constexpr std::uint32_t kRound1 = 1u << 0;
constexpr std::uint32_t kRound2 = 1u << 1;
constexpr std::uint32_t kRound3 = 1u << 2;

// The defaults leave the decisions to the parents: an undefined blend mode falls back to the
// scroll node's, and 0xFFFF has the bits of all three tested rounds set.
BgPanelImageRecord MakeImage(std::int32_t index, std::int32_t blendMode = BgNodeBase::kBlendUndefined,
                             std::uint32_t rounds = 0xFFFFu)
{
    BgPanelImageRecord record;
    record.m_Index = index;
    record.m_BlendMode = blendMode;
    record.m_RoundMask = rounds;
    return record;
}

TEST(BgPanelImageListTest, AnImageIsScaledAboutItsOriginThenMovedToItsPlace)
{
    BgPanelImageList list;
    BgPanelImageRecord record = MakeImage(3);
    record.m_X = 100;
    record.m_XZoom = 2.0f;
    record.m_YZoom = 1.0f;
    list.AddImage(record);
    ASSERT_EQ(list.GetDraws().size(), 1u);
    // The point (1, 0) is doubled to 2 and then moved by 100, giving 102. Moving before scaling
    // would give (1 + 100) * 2 = 202, so the expected value pins the order of the two steps.
    const halde::HdVector4 point =
        halde::HdMatrix4::Transform(halde::HdVector4{1.0f, 0.0f, 0.0f, 1.0f}, list.GetDraws()[0]->m_ImageMatrix);
    EXPECT_FLOAT_EQ(point.GetX(), 102.0f);
    EXPECT_FLOAT_EQ(point.GetY(), 0.0f);
    EXPECT_EQ(list.GetDraws()[0]->m_ImageIndex, 3);
}

// A stage tree group -> scroll node -> panel, with the four panel methods
// declared for "battle_bg" and the targets "battle_bg" and "battle_fg".
class BgPanelNodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NamedRTFactory::GetInstance().SetDevice(&m_Device.Get());
        DrawMethodFactory::GetInstance().SetDevice(&m_Device.Get());
        ASSERT_EQ(m_Config.Run("SceneConfig.DeclRenderTarget{ battle_bg = SceneConfig.RTFeature{}, "
                               "battle_fg = SceneConfig.RTFeature{} }"),
                  "");
        for (const char* blend : {"layer", "add", "sub", "mul"}) {
            // A derived fixture names the blend to leave out in its constructor, which GoogleTest
            // runs before SetUp, so the name is already in place here.
            if (std::string(blend) == m_UndeclaredBlend) continue;
            ASSERT_EQ(m_Config.Run(std::string("SceneConfig.DeclDrawMethod{ bg_panel_blend_") + blend +
                                   " = { rt = 'battle_bg', vdecl = 'p2u4u4', vsh = 'panel', psh = 'panel' } }"),
                      "");
        }
        // The methods name shader files, so the pending loads have to settle before the factory
        // can report itself ready and the tests can ask for methods.
        scene_test::SettleLoads();
        ASSERT_TRUE(DrawMethodFactory::GetInstance().IsReady());
        // Round masks are tested against this value at submission. Tests that don't care about
        // rounds run in round 1.
        BattleProfile::GetInstance().m_Round = 1;
    }
    void TearDown() override
    {
        BattleProfile::GetInstance().m_Round = 0;
        // The tree is destroyed while both factories still hold the device. The pointers are
        // cleared afterwards because the factories outlive the fixture and m_Device does not.
        m_Group.reset();
        NamedRTFactory::GetInstance().SetDevice(nullptr);
        DrawMethodFactory::GetInstance().SetDevice(nullptr);
    }

    // Builds the tree and sets it up in pre-order; returns the panel.
    BgPanelNode& Build(std::int32_t layer, std::int32_t scrollBlend, std::uint32_t scrollRounds,
                       std::uint32_t panelRounds, const std::vector<BgPanelImageRecord>& images,
                       halde::HdRefCountablePtr<PCSFileData> sprites = nullptr)
    {
        // Assigning the new group destroys the tree of an earlier call, so a panel reference from
        // a previous Build must not be used after this line.
        m_Group = std::make_unique<BgScrollGroupNode>();
        m_Group->SetLayer(layer);
        auto scroll = std::make_unique<BgScrollNode>();
        scroll->SetBlendMode(scrollBlend);
        scroll->SetRoundMask(scrollRounds);
        auto panel = std::make_unique<BgPanelNode>(std::move(sprites));
        panel->SetRoundMask(panelRounds);
        for (const BgPanelImageRecord& image : images) panel->GetImageList().AddImage(image);
        // Taken before ownership moves to the scroll node. The panel stays at the same heap
        // address, so the reference holds for as long as m_Group keeps this tree.
        BgPanelNode& result = *panel;
        scroll->AttachChild(std::move(panel));
        m_Group->AttachChild(std::move(scroll));
        m_Group->Setup(&m_Device.Get());
        // The group was set up by the line above, and the walk covers the nodes after it, parents
        // first. The panel takes its layer, blend mode and matrix from the scroll node, so that
        // node has to be ready before it.
        m_Group->ForEachFollowingNode([this](SceneNode& node) { node.Setup(&m_Device.Get()); });
        return result;
    }

    // The blend whose method the configuration leaves out, if any.
    const char* m_UndeclaredBlend = "";
    // These two files answer the vsh and psh name 'panel' used in SetUp's declarations.
    scene_test::DataFolder m_Folder{{{"shader/panel.vso", "vertex"}, {"shader/panel.pso", "pixel"}}};
    scene_test::RecordingHdDevice m_Device;
    scene_test::ConfigState m_Config;
    std::unique_ptr<BgScrollGroupNode> m_Group;
};

TEST_F(BgPanelNodeTest, BlendModesPickTheirPanelMethods)
{
    struct Case {
        std::int32_t m_ScrollBlend;
        std::int32_t m_ImageBlend;
        const char* m_Method;
    };
    // An image's own blend mode wins over the scroll node's, and only the undefined mode inherits:
    // under a mul scroll node an undefined image gets mul, an add image gets add. Normal counts as
    // a choice of its own, so under a sub scroll node it gives layer, not sub.
    const Case cases[] = {
        {BgNodeBase::kBlendNormal, BgNodeBase::kBlendNormal, "bg_panel_blend_layer"},
        {BgNodeBase::kBlendNormal, BgNodeBase::kBlendLayer, "bg_panel_blend_layer"},
        {BgNodeBase::kBlendNormal, BgNodeBase::kBlendUndefined, "bg_panel_blend_layer"},
        {BgNodeBase::kBlendNormal, BgNodeBase::kBlendAdd, "bg_panel_blend_add"},
        {BgNodeBase::kBlendNormal, BgNodeBase::kBlendSub, "bg_panel_blend_sub"},
        {BgNodeBase::kBlendMul, BgNodeBase::kBlendUndefined, "bg_panel_blend_mul"},
        {BgNodeBase::kBlendMul, BgNodeBase::kBlendAdd, "bg_panel_blend_add"},
        {BgNodeBase::kBlendSub, BgNodeBase::kBlendNormal, "bg_panel_blend_layer"},
    };
    for (const Case& c : cases) {
        BgPanelNode& panel =
            Build(BgNodeBase::kLayerBackground, c.m_ScrollBlend, 0xFFFFu, 0xFFFFu, {MakeImage(0, c.m_ImageBlend)});
        const DrawMethod* method = panel.GetImageList().GetDraws()[0]->GetDrawMethod();
        ASSERT_NE(method, nullptr) << c.m_Method;
        EXPECT_EQ(method->GetName(), c.m_Method) << "scroll " << c.m_ScrollBlend << ", image " << c.m_ImageBlend;
        EXPECT_EQ(method->GetRenderTargetIndex(), NamedRTFactory::GetInstance().FindIndex("battle_bg"));
    }
}

TEST_F(BgPanelNodeTest, APanelTakesItsScrollNodesLayerMatrixAndBlendMode)
{
    BgPanelNode& panel = Build(BgNodeBase::kLayerBackground, BgNodeBase::kBlendMul, 0xFFFFu, 0xFFFFu, {MakeImage(0)});
    // The cast holds because Build attaches the panel directly below a BgScrollNode.
    const auto& scroll = static_cast<BgScrollNode&>(*panel.GetParent());
    EXPECT_EQ(panel.GetLayer(), BgNodeBase::kLayerBackground);
    EXPECT_EQ(panel.GetBlendMode(), BgNodeBase::kBlendMul);
    EXPECT_EQ(panel.GetScrollMatrix(), scroll.GetScrollMatrix());
    // The image's draw refers to the scroll node's own matrix object, so a matrix written there
    // later reaches the image without another Setup.
    EXPECT_EQ(panel.GetImageList().GetDraws()[0]->m_ScrollMatrix, scroll.GetScrollMatrix());
}

TEST_F(BgPanelNodeTest, AForegroundPanelDrawsIntoTheForegroundTarget)
{
    // SetUp declares all panel methods with rt = 'battle_bg'. The layer overrides that target,
    // while the blend mode still picks the method by name, as the last check shows for add.
    BgPanelNode& panel = Build(BgNodeBase::kLayerForeground, BgNodeBase::kBlendNormal, 0xFFFFu, 0xFFFFu,
                               {MakeImage(0), MakeImage(1, BgNodeBase::kBlendAdd)});
    for (const auto& draw : panel.GetImageList().GetDraws()) {
        ASSERT_NE(draw->GetDrawMethod(), nullptr);
        EXPECT_EQ(draw->GetDrawMethod()->GetRenderTargetIndex(), NamedRTFactory::GetInstance().FindIndex("battle_fg"));
    }
    EXPECT_EQ(panel.GetImageList().GetDraws()[1]->GetDrawMethod()->GetName(), "bg_panel_blend_add");
}

class BgPanelNodeWithoutAddTest : public BgPanelNodeTest {
protected:
    // Must be set here and not in a SetUp override that first calls the base, since the base SetUp
    // declares the methods.
    BgPanelNodeWithoutAddTest() { m_UndeclaredBlend = "add"; }
};

TEST_F(BgPanelNodeWithoutAddTest, AnUndeclaredMethodLeavesOnlyThatImageUndrawn)
{
    // The first image asks for the undeclared add method. The second inherits normal and resolves
    // to layer, which is declared.
    BgPanelNode& panel = Build(BgNodeBase::kLayerBackground, BgNodeBase::kBlendNormal, 0xFFFFu, 0xFFFFu,
                               {MakeImage(0, BgNodeBase::kBlendAdd), MakeImage(1)});
    EXPECT_EQ(panel.GetImageList().GetDraws()[0]->GetDrawMethod(), nullptr);
    ASSERT_NE(panel.GetImageList().GetDraws()[1]->GetDrawMethod(), nullptr);
    DrawOrderTable table;
    panel.SubmitDraws(table);
    // SubmitDraws passes over the image without a method, so one of the two draws is queued.
    EXPECT_EQ(table.CountDraws(NamedRTFactory::GetInstance().FindIndex("battle_bg")), 1);
}

TEST_F(BgPanelNodeTest, RoundMasksOfPanelAndScrollNodeCombine)
{
    struct Case {
        const char* m_Name;
        std::uint32_t m_ScrollRounds;
        std::uint32_t m_PanelRounds;
        bool m_Shown[3]; // rounds 1, 2, 3
    };
    // The masks are combined with a bitwise and. Rounds 1 and 2 (011) with round 2 (010) leave
    // 010, so only round 2 shows. Round 1 (001) with round 3 (100) leave 0, and an empty result
    // means no restriction, not a hidden panel.
    const Case cases[] = {
        {"second round only", kRound1 | kRound2, kRound2, {false, true, false}},
        {"no overlap shows always", kRound1, kRound3, {true, true, true}},
        {"every round", 0xFFFFu, 0xFFFFu, {true, true, true}},
        {"first and third", 0xFFFFu, kRound1 | kRound3, {true, false, true}},
    };
    for (const Case& c : cases) {
        BgPanelNode& panel = Build(BgNodeBase::kLayerBackground, BgNodeBase::kBlendNormal, c.m_ScrollRounds,
                                   c.m_PanelRounds, {MakeImage(0)});
        for (int round = 1; round <= 3; ++round) {
            // The round changes after Build, so the masks have to be evaluated at each submission
            // and not once in Setup.
            BattleProfile::GetInstance().m_Round = round;
            DrawOrderTable table;
            panel.SubmitDraws(table);
            EXPECT_EQ(table.CountDraws(NamedRTFactory::GetInstance().FindIndex("battle_bg")),
                      c.m_Shown[round - 1] ? 1 : 0)
                << c.m_Name << ", round " << round;
        }
    }
}

TEST_F(BgPanelNodeTest, AnImageHiddenInTheRoundIsSkippedWhileItsSiblingsDraw)
{
    // Only the middle image is limited, to round 2. Round 1 queues images 0 and 2, round 2 queues
    // all three.
    BgPanelNode& panel =
        Build(BgNodeBase::kLayerBackground, BgNodeBase::kBlendNormal, 0xFFFFu, 0xFFFFu,
              {MakeImage(0), MakeImage(1, BgNodeBase::kBlendUndefined, kRound2), MakeImage(2)});
    const std::int32_t layer = NamedRTFactory::GetInstance().FindIndex("battle_bg");
    for (int round : {1, 2}) {
        BattleProfile::GetInstance().m_Round = round;
        DrawOrderTable table;
        panel.SubmitDraws(table);
        EXPECT_EQ(table.CountDraws(layer), round == 2 ? 3 : 2) << round;
    }
}

// The images drawn through a real sprite container on the fake renderer.
class BgPanelImageDrawTest : public BgPanelNodeTest {
protected:
    // One image of two 8 by 8 quads at the origin.
    static halde::HdRefCountablePtr<PCSFileData> MakeContainer()
    {
        PCSContainerWriter writer;
        writer.AddTexture(pcs_test::MakeTexture(PCSFormat::kPixelFormatL8, PCSFormat::kStorageZip, 4, 1, 2));
        // The container holds this single image, so index 0 is valid and any higher index is out
        // of range. Its quads cover x from 0 to 8 and from 8 to 16.
        writer.AddImage({"NORMAL", {pcs_test::MakePrimitive(0, 0, 8, 8, 0, 0), pcs_test::MakePrimitive(8, 0, 8, 8)}});
        return pcs_test::ReadContainer(writer.Build());
    }

    // Draws are executed on this renderer's device. The base fixture's m_Device serves the
    // factories and Setup.
    pcs_test::FakeRendererSetup m_Renderer;
};

TEST_F(BgPanelImageDrawTest, TheDrawSetsBothMatricesAndDrawsTheImageThroughTheScrollMatrix)
{
    halde::HdRefCountablePtr<PCSFileData> sprites = MakeContainer();
    ASSERT_TRUE(sprites);
    BgPanelImageRecord record = MakeImage(0);
    record.m_X = 4;
    BgPanelNode& panel = Build(BgNodeBase::kLayerBackground, BgNodeBase::kBlendNormal, 0xFFFFu, 0xFFFFu,
                               {record, MakeImage(7)}, sprites);
    // The draws need the sprites, and the panel loads them over several pumps, so nothing is
    // executed before loading ends.
    ASSERT_TRUE(pcs_test::FakeRendererSetup::PumpUntil([&] { return !panel.IsLoading(); }));
    const SceneShaderMatrixPtr& scroll = panel.GetScrollMatrix();
    // Shrinks the quads into the clip box: moved by 4 they span x from 4 to 20, which becomes
    // 0.0625 to 0.3125.
    scroll->SetMatrix(halde::HdMatrix4::Scaling(1.0f / 64.0f, 1.0f / 64.0f, 1.0f));
    halde::HdDevice& device = m_Renderer.GetDevice();

    // TakeDraws empties the record as it returns it, so what loading may have drawn is dropped and
    // the count below belongs to this Execute alone.
    m_Renderer.GetFakeDevice().TakeDraws();
    panel.GetImageList().GetDraws()[0]->Execute(device);
    const std::vector<tarn_test::FakeDraw> draws = m_Renderer.GetFakeDevice().TakeDraws();
    ASSERT_EQ(draws.size(), 2u);
    // c0-c3 the image matrix (its move in c3), c4-c7 the scroll matrix.
    EXPECT_EQ(draws[0].m_VertexConstants[3], (std::array<float, 4>{4.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(draws[0].m_VertexConstants[4], (std::array<float, 4>{1.0f / 64.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(draws[0].m_VertexConstants[7], (std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f}));

    // Moved far to the right by the scroll matrix, both quads leave the clip
    // box and are skipped.
    scroll->SetMatrix(halde::HdMatrix4::Multiply(halde::HdMatrix4::Scaling(1.0f / 64.0f, 1.0f / 64.0f, 1.0f),
                                                 halde::HdMatrix4::Translation(3.0f, 0.0f, 0.0f)));
    // The same draw object runs again without a new Setup, so the matrix is read at execution. The
    // quads now span x from about 3.06 to 3.31, beyond the right edge at 1.
    panel.GetImageList().GetDraws()[0]->Execute(device);
    EXPECT_TRUE(m_Renderer.GetFakeDevice().TakeDraws().empty());

    // An index from the stage script outside the container draws nothing.
    scroll->SetMatrix(halde::HdMatrix4::Identity());
    // With the identity matrix a quad at the origin would lie in view, so the empty result comes
    // from index 7 and not from the clip test.
    panel.GetImageList().GetDraws()[1]->Execute(device);
    EXPECT_TRUE(m_Renderer.GetFakeDevice().TakeDraws().empty());
}

} // namespace
} // namespace application::bg_node_detail
