/*
 * Checks the factory that maps target names to indices, keeps a declaration per slot and makes
 * device targets on request. The fixture installs a recording device, and the tests tell a fresh
 * target from a shared one by the "Create" lines in its log. The factory is a singleton that the
 * fixture does not empty, so each test that declares targets uses names and indices of its own,
 * from 40 to 44.
 */
#include "app/scene/NamedRTFactory.h"

#include <gtest/gtest.h>

#include "SceneDrawTestSupport.h"

namespace application {
namespace {

using scene_test::RecordingHdDevice;

// Declarations are made at indices from 40 up, past the 32 slots reserved
// at construction.
class NamedRTFactoryTest : public ::testing::Test {
protected:
    void SetUp() override { Factory().SetDevice(&m_Device.Get()); }
    void TearDown() override { Factory().SetDevice(nullptr); }

    static NamedRTFactory& Factory() { return NamedRTFactory::GetInstance(); }

    // Goes through RTFeature and FromFeature, so the checks on a made target also cover the
    // copying of the fields.
    static NamedRTDeclaration Declaration(const std::string& name, std::int32_t index)
    {
        RTFeature feature;
        feature.m_FeatureId = index;
        feature.m_Width = 256;
        feature.m_Height = 128;
        feature.m_SurfaceCount = 2;
        feature.m_DepthFormat = RTFeature::kDepthD24S8;
        feature.m_ClearColour = 0xFF007FFFu;
        feature.m_ClearDepth = 1.0f;
        feature.m_ClearStencil = 3;
        feature.m_ClearFlags = halde::kClearColour | halde::kClearStencil;
        return NamedRTDeclaration::FromFeature(name, feature, feature.m_FeatureId);
    }

    RecordingHdDevice m_Device;
};

TEST_F(NamedRTFactoryTest, UndeclaredNamesAndIndicesGiveTheMainTargetOrNothing)
{
    Factory().Declare(Declaration("factory_a", 40));
    EXPECT_EQ(Factory().FindIndex("factory_a"), 40);
    EXPECT_EQ(Factory().FindIndex("never_declared"), 0);
    EXPECT_FALSE(Factory().GetRenderTarget(0)) << "the main target is never made";
    EXPECT_FALSE(Factory().GetRenderTarget(-1));
    // Declaring index 40 makes slots up to 40 exist. Slot 39 then has a default declaration whose
    // index of -1 marks it as undeclared, while 1000 lies past the slots.
    EXPECT_FALSE(Factory().GetRenderTarget(39)) << "a slot below a declared one stays undeclared";
    EXPECT_FALSE(Factory().GetRenderTarget(1000));
    EXPECT_EQ(Factory().GetRecord(0), nullptr);
    EXPECT_EQ(Factory().GetRecord(1000), nullptr);

    const NamedRTDeclaration* gap = Factory().GetDeclaration(39);
    ASSERT_NE(gap, nullptr);
    EXPECT_EQ(gap->m_Index, -1);
    EXPECT_EQ(gap->m_ClearColour, 0xff000000u);
    EXPECT_EQ(gap->m_ClearDepth, 1.0f);
    EXPECT_EQ(gap->m_ScaleLimit, 0.5f);
    // A lower bound and not an exact count, as other tests in the same process may have declared
    // higher indices.
    EXPECT_GE(Factory().GetSlotCount(), 41);
    EXPECT_TRUE(m_Device.Recorder().TakeLog().empty());
}

TEST_F(NamedRTFactoryTest, ATargetIsMadeOnFirstRequestAndSharedWhileItLives)
{
    Factory().Declare(Declaration("factory_b", 41));
    EXPECT_EQ(Factory().GetRecord(41), nullptr) << "never made by a record query";

    // The factory's own record does not count as an owner: this pointer is the reference that
    // keeps the target alive until the Reset below.
    NamedRenderTargetPtr target = Factory().GetRenderTarget(41);
    ASSERT_TRUE(target);
    EXPECT_EQ(m_Device.Recorder().TakeLog(), (std::vector<std::string>{"Create 256x128 s2 f1 d2"}));
    EXPECT_EQ(target->GetName(), "factory_b");
    EXPECT_EQ(target->GetIndex(), 41);
    EXPECT_EQ(target->GetDeviceTarget()->GetWidth(), 256);
    EXPECT_EQ(target->GetClearRecord().m_Colour, 0xFF007FFFu);
    EXPECT_EQ(target->GetClearRecord().m_Depth, 1.0f);
    EXPECT_EQ(target->GetClearRecord().m_Stencil, 3);
    EXPECT_EQ(target->GetClearRecord().m_Flags, halde::kClearColour | halde::kClearStencil);

    // The same pointer and an empty log together show that the second request made nothing new.
    EXPECT_EQ(Factory().GetRenderTarget(41), target);
    EXPECT_EQ(Factory().GetRecord(41), target.Get());
    EXPECT_TRUE(m_Device.Recorder().TakeLog().empty());

    const halde::platform::TexturePtr texture = Factory().GetTexture("factory_b", 0x33311);
    EXPECT_FALSE(texture->IsNull());
    EXPECT_EQ(texture->GetWidth(), 256);
    EXPECT_EQ(texture->GetSamplerWord(), 0x33311u);

    // When the last reference goes the device target goes with it; the next
    // request makes a fresh one.
    target.Reset();
    // The texture above is still held here, so holding a target's texture does not keep its record
    // in the factory.
    EXPECT_EQ(Factory().GetRecord(41), nullptr);
    // Without a live target GetTexture still returns an object that can be asked IsNull, and it
    // does not create the target.
    EXPECT_TRUE(Factory().GetTexture("factory_b", 0)->IsNull());
    // The target lives just for this statement, but its creation stays in the log.
    EXPECT_TRUE(Factory().GetRenderTarget(41));
    EXPECT_EQ(m_Device.Recorder().TakeLog(), (std::vector<std::string>{"Create 256x128 s2 f1 d2"}));
}

// Only the mapping from name to index moves, from 42 to 43. Slot 42 keeps its declaration, so code
// holding the old index still finds it.
TEST_F(NamedRTFactoryTest, ANameDeclaredAgainPointsAtItsNewIndex)
{
    Factory().Declare(Declaration("factory_c", 42));
    Factory().Declare(Declaration("factory_c", 43));
    EXPECT_EQ(Factory().FindIndex("factory_c"), 43);
    EXPECT_EQ(Factory().GetDeclaration(42)->m_Name, "factory_c") << "the old record stays";
    EXPECT_TRUE(Factory().GetTexture("never_declared", 0)->IsNull());
}

TEST_F(NamedRTFactoryTest, NoTargetWithoutADeviceOrWhenTheDeviceFails)
{
    Factory().Declare(Declaration("factory_d", 44));
    m_Device.Recorder().FailCreations(true);
    // A failed creation gives a null pointer and leaves no record behind.
    EXPECT_FALSE(Factory().GetRenderTarget(44));
    EXPECT_EQ(Factory().GetRecord(44), nullptr);
    m_Device.Recorder().FailCreations(false);

    // The shutdown hook makes the factory forget its device but not its declarations, so index 44
    // can be made again once a device is set.
    Factory().OnRendererEvent(Renderer::kHookShutdown);
    EXPECT_EQ(Factory().GetDevice(), nullptr);
    EXPECT_FALSE(Factory().GetRenderTarget(44));
    Factory().SetDevice(&m_Device.Get());
    EXPECT_TRUE(Factory().GetRenderTarget(44));
}

} // namespace
} // namespace application
