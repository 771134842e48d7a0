/*
 * Exercises the draw method factory against a recording device and a data folder of small fake
 * shader files. Declaring a method stores it under a name and queues shader files not yet read;
 * once SettleLoads has let the loads finish, Find makes the method or returns the living one. The
 * factory outlives each test, so the fixture lends it a device for the length of one test and
 * prefixes names with the test's own. A last test covers select-only methods, which come from no
 * declaration.
 */
#include "app/scene/DrawMethodFactory.h"

#include <gtest/gtest.h>

#include "SceneDrawTestSupport.h"
#include "tarn_test/CapturingLog.h"
#include "app/io/IOJobQueue.h"

namespace application {
namespace {

using scene_test::DataFolder;
using scene_test::RecordingHdDevice;
using scene_test::SettleLoads;
using Words = DrawMethod::Words;

// Blend, depth and write-mask words, used by Declare unless a test passes others. The test of Bind
// finds them again in the device log as "Blend a60a3", "Depth 4" and "Write 1f".
const Words kWords{0x0A60A3u, 4, 0x1F};


class DrawMethodFactoryTest : public ::testing::Test {
protected:
    void SetUp() override { Factory().SetDevice(&m_Device.Get()); }
    // The device is a member of the fixture and dies with it, so the factory has to let go of its
    // pointer before that.
    void TearDown() override { Factory().SetDevice(nullptr); }

    static DrawMethodFactory& Factory() { return DrawMethodFactory::GetInstance(); }

    // Names are unique per test: the factory lives for the whole process.
    static std::string Name(const std::string& name)
    {
        return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "." + name;
    }

    // Declares name with "shader/VSH.vso" and "shader/PSH.pso"; the error text.
    static std::string Declare(const std::string& name, const std::string& vsh, const std::string& layout,
                               const std::string& psh, std::int32_t target = 0, const Words& words = kWords)
    {
        // The text starts out filled, so a check for success also proves that the factory
        // overwrote it.
        std::string error = "not cleared";
        Factory().Declare(error, Name(name), target, "shader/" + vsh + ".vso", layout, "shader/" + psh + ".pso",
                          words);
        return error;
    }

    static const tarn_test::FakeShader& Fake(const draw_method_detail::ShaderHolder* holder)
    {
        // The cast is to a reference, so a shader of another type throws std::bad_cast and fails
        // the test. The holder must not be null.
        return dynamic_cast<const tarn_test::FakeShader&>(*holder->GetShader());
    }

    // The file contents differ, so a test can tell from a fake shader's code which file it was
    // made from. ps_refused.pso is there and loads, but no pixel shader can be made from it,
    // whereas ps_missing.pso has no entry and fails at the load.
    DataFolder m_Data{{{"shader/vs_a.vso", "vs-a"},
                       {"shader/vs_b.vso", "vs-b"},
                       {"shader/ps_a.pso", "ps-a"},
                       {"shader/ps_b.pso", "ps-b"},
                       {"shader/ps_refused.pso", ""}}};
    RecordingHdDevice m_Device;
};

TEST_F(DrawMethodFactoryTest, ADeclarationKeepsItsPathsLayoutAndWords)
{
    ASSERT_EQ(Declare("sprite", "vs_a", "p3n4t2", "ps_a", 7), "");
    const DrawMethodDeclaration* declaration = Factory().FindDeclaration(Name("sprite"));
    ASSERT_NE(declaration, nullptr);
    EXPECT_GT(declaration->m_Id, 0);
    EXPECT_EQ(declaration->m_RenderTargetIndex, 7);
    EXPECT_EQ(declaration->m_VertexShaderPath, "shader/vs_a.vso");
    // The key is the path with the layout appended, "shader/vs_a.vso" and "p3n4t2". One file
    // declared with two layouts thus has two keys, in line with the two vertex shaders it needs.
    EXPECT_EQ(declaration->m_VertexShaderKey, "shader/vs_a.vsop3n4t2");
    EXPECT_EQ(declaration->m_PixelShaderPath, "shader/ps_a.pso");
    EXPECT_EQ(declaration->m_VertexSize, 24);
    EXPECT_EQ(declaration->m_VertexElements.size(), 3u);
    EXPECT_EQ(declaration->m_Words.m_Blend, kWords.m_Blend);
    EXPECT_EQ(declaration->m_Words.m_Depth, kWords.m_Depth);
    EXPECT_EQ(declaration->m_Words.m_WriteMask, kWords.m_WriteMask);

    ASSERT_EQ(Declare("second", "vs_a", "p4", "ps_a"), "");
    EXPECT_EQ(Factory().FindDeclaration(Name("second"))->m_Id, declaration->m_Id + 1);
}

TEST_F(DrawMethodFactoryTest, RedefinitionsAndLayoutErrorsChangeNothing)
{
    ASSERT_EQ(Declare("sprite", "vs_a", "p4", "ps_a", 3), "");
    const std::int32_t id = Factory().FindDeclaration(Name("sprite"))->m_Id;

    // This declaration differs from the first in shaders, layout and target, so an overwrite would
    // show in the target or the vertex shader path checked next.
    EXPECT_EQ(Declare("sprite", "vs_b", "p2", "ps_b", 5), "draw method name redefined:" + Name("sprite"));
    EXPECT_EQ(Factory().FindDeclaration(Name("sprite"))->m_RenderTargetIndex, 3);
    EXPECT_EQ(Factory().FindDeclaration(Name("sprite"))->m_VertexShaderPath, "shader/vs_a.vso");

    EXPECT_EQ(Declare("broken", "vs_a", "p5", "ps_a"), "SceneConfig.DeclDrawMethod: vdecl format error (p5)\n");
    EXPECT_EQ(Factory().FindDeclaration(Name("broken")), nullptr);
    ASSERT_EQ(Declare("next", "vs_a", "p4", "ps_a"), "");
    EXPECT_EQ(Factory().FindDeclaration(Name("next"))->m_Id, id + 1) << "a failed declaration takes no id";
}

TEST_F(DrawMethodFactoryTest, OneFileReadServesTwoLayoutsWithTwoDeviceVertexShaders)
{
    IOJobQueue& queue = IOJobQueue::GetInstance();
    const int queuedBefore = queue.GetQueuedCount();
    // These two files belong to this test alone. The factory keeps what it has read for the whole
    // process, so a file that another test had named could add no load and upset the count.
    m_Data.Write("shader/vs_two.vso", "vs-two");
    m_Data.Write("shader/ps_two.pso", "ps-two");
    ASSERT_EQ(Declare("flat", "vs_two", "p4", "ps_two"), "");
    ASSERT_EQ(Declare("textured", "vs_two", "p4t2", "ps_two"), "");
    EXPECT_EQ(queue.GetQueuedCount() - queuedBefore, 2) << "vs_two and ps_two, each read once";
    SettleLoads();

    DrawMethodPtr flat = Factory().Find(Name("flat"), 0);
    DrawMethodPtr textured = Factory().Find(Name("textured"), 0);
    ASSERT_TRUE(flat);
    ASSERT_TRUE(textured);
    EXPECT_NE(flat->GetVertexShader(), textured->GetVertexShader());
    EXPECT_EQ(Fake(flat->GetVertexShader()).GetCode(), "vs-two");
    EXPECT_EQ(Fake(textured->GetVertexShader()).GetCode(), "vs-two");
    EXPECT_EQ(Fake(flat->GetVertexShader()).GetFormat(), (std::vector<halde::HdVertexElement>{{0, 0, 0, 0}}));
    EXPECT_EQ(Fake(textured->GetVertexShader()).GetFormat(),
              (std::vector<halde::HdVertexElement>{{0, 0, 0, 0}, {16, 2, 7, 0}}));
    EXPECT_EQ(flat->GetPixelShader(), textured->GetPixelShader()) << "one pixel shader per file";
}

TEST_F(DrawMethodFactoryTest, MethodsAreCachedPerDeclarationAndTargetWhileTheyLive)
{
    ASSERT_EQ(Declare("sprite", "vs_a", "p4", "ps_a"), "");
    SettleLoads();
    DrawMethodPtr main = Factory().Find(Name("sprite"), 0);
    DrawMethodPtr second = Factory().Find(Name("sprite"), 2);
    ASSERT_TRUE(main);
    ASSERT_TRUE(second);
    EXPECT_NE(main, second);
    EXPECT_EQ(main->GetDeclarationId(), second->GetDeclarationId());
    EXPECT_EQ(main->GetRenderTargetIndex(), 0);
    EXPECT_EQ(second->GetRenderTargetIndex(), 2);
    EXPECT_EQ(main->GetName(), Name("sprite"));
    EXPECT_EQ(main->GetVertexShader(), second->GetVertexShader()) << "the device shaders are shared";
    EXPECT_EQ(Factory().Find(Name("sprite"), 0), main);
    EXPECT_EQ(Factory().Find(Name("sprite"), 2), second);
    // GetOrCreate takes the target from the declaration, which is 0 here, and so arrives at the
    // same cached method as Find with target 0.
    EXPECT_EQ(Factory().GetOrCreate(Name("sprite"), *Factory().FindDeclaration(Name("sprite"))), main);

    // The proxy is held by a reference of its own, so it outlives the method and can report its
    // end. That it gives null after the reset shows that the factory's cache does not keep a
    // method alive.
    halde::HdRefCountablePtr<DrawMethod::WeakProxy> proxy(&main->GetWeakProxy());
    main.Reset();
    EXPECT_EQ(proxy->Get(), nullptr);
    DrawMethodPtr again = Factory().Find(Name("sprite"), 0);
    ASSERT_TRUE(again);
    // Proxies are compared because a new method could be placed at the address of the dead one.
    // The old proxy is still held, so its address cannot be used again.
    EXPECT_NE(&again->GetWeakProxy(), proxy.Get()) << "a dead method is made afresh";
    EXPECT_EQ(Factory().Find(Name("nobody"), 0), nullptr);
}

TEST_F(DrawMethodFactoryTest, AMethodAppearsOnceItsShaderFilesHaveLoaded)
{
    m_Data.Write("shader/vs_late.vso", "vs-late");
    m_Data.Write("shader/ps_late.pso", "ps-late");
    ASSERT_EQ(Declare("late", "vs_late", "p4", "ps_late"), "");
    // The loads have not been settled yet, so Find gives null instead of waiting for the files.
    EXPECT_FALSE(Factory().Find(Name("late"), 0));
    EXPECT_FALSE(Factory().IsReady());
    SettleLoads();
    EXPECT_TRUE(Factory().IsReady());
    EXPECT_TRUE(Factory().Find(Name("late"), 0));
}

TEST_F(DrawMethodFactoryTest, ARefusedOrMissingShaderGivesNoMethodAndIsAskedForAgain)
{
    ASSERT_EQ(Declare("refused", "vs_a", "p4", "ps_refused"), "");
    ASSERT_EQ(Declare("missing", "vs_a", "p4", "ps_missing"), "");
    SettleLoads();
    EXPECT_TRUE(Factory().IsReady()) << "a load that failed after it was requested only leaves the pending set";
    // Counted after the loads, so a rise can only come from the Find calls that follow.
    const int created = m_Device.Recorder().GetCreatedResourceCount();
    EXPECT_FALSE(Factory().Find(Name("refused"), 0));
    EXPECT_FALSE(Factory().Find(Name("missing"), 0));
    EXPECT_FALSE(Factory().Find(Name("refused"), 0));
    // The vertex shader was made (and dropped) for each attempt at "refused";
    // nothing is cached that would hide a later success.
    EXPECT_GT(m_Device.Recorder().GetCreatedResourceCount(), created);
}

TEST_F(DrawMethodFactoryTest, AShaderThatCannotBeLoadedOrMadeIsNamedInTheLog)
{
    tarn_test::CapturingLog log;
    ASSERT_EQ(Declare("refused", "vs_a", "p4", "ps_refused"), "");
    ASSERT_EQ(Declare("missing", "vs_a", "p4", "ps_missing"), "");
    SettleLoads();
    // The two names fail at different stages, one when its shader is made and the other when its
    // file is loaded, and each stage has its own message in the log.
    EXPECT_FALSE(Factory().Find(Name("refused"), 0));
    EXPECT_FALSE(Factory().Find(Name("missing"), 0));
    EXPECT_TRUE(log.Contains("cannot load the shader file shader/ps_missing.pso")) << log.GetText();
    EXPECT_TRUE(log.Contains("cannot make the pixel shader shader/ps_refused.pso")) << log.GetText();
}

// A shader file that failed to load stays failed: a later declaration that
// names it neither loads it again nor finds it now present.
TEST_F(DrawMethodFactoryTest, AShaderFileThatFailedToLoadStaysFailed)
{
    tarn_test::CapturingLog log;
    ASSERT_EQ(Declare("first", "vs_a", "p4", "ps_gone"), "");
    SettleLoads();
    EXPECT_FALSE(Factory().Find(Name("first"), 0));
    EXPECT_TRUE(Factory().CheckFailedShaderFiles());

    // The file appears afterwards, and a second method names it.
    m_Data.Write("shader/ps_gone.pso", "ps-gone");
    ASSERT_EQ(Declare("second", "vs_a", "p4", "ps_gone"), "");
    // Earlier loads were settled, so a count of zero means that the second declaration added none:
    // vs_a has been read already and ps_gone is not tried again.
    const int queued = static_cast<int>(IOJobQueue::GetInstance().GetQueuedCount());
    EXPECT_EQ(queued, 0) << "no load queued again";
    SettleLoads();
    EXPECT_FALSE(Factory().Find(Name("second"), 0));
    EXPECT_FALSE(Factory().Find(Name("first"), 0));
    const std::string text = log.GetText();
    const std::string line = "cannot load the shader file shader/ps_gone.pso";
    EXPECT_NE(text.find(line), std::string::npos) << text;
    // The first and the last occurrence are at the same place only if the line is there once,
    // although two methods named the file and Find was called three times.
    EXPECT_EQ(text.find(line), text.rfind(line)) << "named once";
}

TEST_F(DrawMethodFactoryTest, WithoutADeviceNothingIsMadeAndTheFactoryIsNotReady)
{
    ASSERT_EQ(Declare("sprite", "vs_a", "p4", "ps_a"), "");
    SettleLoads();
    // The shutdown event makes the factory drop its device but not its declarations or the loaded
    // bytes. Setting a device again is therefore enough for Find to succeed, with no new
    // SettleLoads.
    Factory().OnRendererEvent(Renderer::kHookShutdown);
    EXPECT_EQ(Factory().GetDevice(), nullptr);
    EXPECT_FALSE(Factory().IsReady());
    EXPECT_FALSE(Factory().Find(Name("sprite"), 0));
    Factory().SetDevice(&m_Device.Get());
    EXPECT_TRUE(Factory().Find(Name("sprite"), 0)) << "the file bytes were kept";
}

TEST_F(DrawMethodFactoryTest, ABoundMethodSetsShadersThenBlendDepthAndWriteWords)
{
    ASSERT_EQ(Declare("sprite", "vs_a", "p4", "ps_a"), "");
    SettleLoads();
    DrawMethodPtr method = Factory().Find(Name("sprite"), 0);
    ASSERT_TRUE(method);
    // Empties the log, so that the comparison sees only the calls made by Bind.
    m_Device.Recorder().TakeLog();
    method->Bind(m_Device.Recorder());
    EXPECT_EQ(m_Device.Recorder().TakeLog(),
              (std::vector<std::string>{"VS vs-a", "PS ps-a", "Blend a60a3", "Depth 4", "Write 1f"}));
}

// A select-only method carries a render target and fixed words but no shaders, and its declaration
// id is -1 because no declaration stands behind it. Each call makes a new object, even for the
// same target. Bind sends nothing to the device, so the state set earlier stays in force.
TEST(DrawMethodSelectOnlyTest, BindsNothingAndIsNeverShared)
{
    DrawMethodPtr first = DrawMethodFactory::CreateSelectOnlyMethod(3);
    DrawMethodPtr second = DrawMethodFactory::CreateSelectOnlyMethod(3);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->GetName(), "RT_Select_Only_Draw");
    EXPECT_EQ(first->GetDeclarationId(), -1);
    EXPECT_EQ(first->GetRenderTargetIndex(), 3);
    EXPECT_EQ(first->GetBlendWord(), 0x200020u);
    EXPECT_EQ(first->GetDepthWord(), 0u);
    EXPECT_EQ(first->GetWriteMask(), 0u);
    EXPECT_EQ(first->GetVertexShader(), nullptr);
    EXPECT_EQ(first->GetPixelShader(), nullptr);

    scene_test::RecordingDevice device;
    first->Bind(device);
    EXPECT_TRUE(device.TakeLog().empty());
}

} // namespace
} // namespace application
