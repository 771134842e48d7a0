// Which draw method the ending figures' hook gives each image, on the
// recording fake device with every method declared over stand-in shaders;
// the methods are told apart by name and render target.
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "EndingTestSupport.h"
#include "app/anim/AnimObjList.h"
#include "app/core/Renderer.h"
#include "app/figure/CongratulationsBrightnessDraw.h"
#include "app/figure/CongratulationsNodeHook.h"
#include "app/figure/CongratulationsShadowDraw.h"
#include "app/io/FileContentsRegistry.h"
#include "app/io/GFxFileOpenerAkStream.h"
#include "app/io/IOJobQueue.h"
#include "app/scene/DrawMethodFactory.h"
#include "app/scene/NamedRTFactory.h"
#include "halde/HdDevice.h"
#include "halde/HdDeviceTypes.h"
#include "halde/HdThread.h"
#include "tarn_test/FakeDevice.h"

namespace ending_test {
namespace {

using application::DrawMethodFactory;
using application::DrawMethodPtr;
using application::NamedRTFactory;
using Hook = CongratulationsNode::CongratulationsNodeHook;

// It differs from 0, the target the methods are declared for, so a method that reports 7 was asked
// for with the line's own target, and one that reports 0 draws to the frame.
constexpr std::int32_t kLineTarget = 7;

// The first four are the answers the hook can give for an image in the table below; the last two
// belong to the shadow and brightness passes. All share one pair of shader files, so the name is
// what tells them apart. A name returned by the hook but not listed here would have no declaration
// made by this fixture.
const char* const kMethodNames[] = {"fighter_with_clut", "fighter_charasele_blend_add", "fighter_morvane_cover",
                                    "fx_light0_dark", "congratulation_shadow_composite",
                                    "congratulation_brightness_composite"};

// Sets up real singletons around a fake device, so the order matters: shader files and opener
// first, then the device, then the target and the methods, then the queued jobs and the after-draw
// hooks that follow declaring. The tests build hooks and passes on top of that, and the destructor
// takes it down while the device still exists.
class CongratulationsHookTest : public ::testing::Test {
protected:
    CongratulationsHookTest()
    {
        // mkdtemp writes the chosen name over the six X characters, which is why the pattern is a
        // mutable string. Without a folder the rest of the setup would write elsewhere, so a
        // failure ends the process.
        std::string pattern = (std::filesystem::temp_directory_path() / "tarn-ending-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        m_Folder = pattern;
        std::filesystem::create_directories(m_Folder / "shader");
        std::ofstream(m_Folder / "shader/figure.vso") << "vs";
        std::ofstream(m_Folder / "shader/figure.pso") << "ps";
        // The shader paths given to Declare are relative, so the process moves into the folder.
        // The old directory has to be read before the move, as the destructor goes back to it.
        m_Previous = std::filesystem::current_path();
        std::filesystem::current_path(m_Folder);
        application::FileContentsRegistry::GetInstance().SetFileOpener(application::GFxFileOpenerAkStream::Create(
            application::GFxFileOpenerAkStream::kPriorityFileContents));
        auto device = std::make_unique<tarn_test::FakeDevice>();
        application::Renderer::GetInstance().SetDevice(std::make_unique<halde::HdDevice>(std::move(device)));

        application::NamedRTDeclaration target;
        target.m_Name = "battle_lfx0";
        target.m_Index = kLineTarget;
        target.m_Width = 64;
        target.m_Height = 64;
        target.m_SurfaceCount = 1;
        NamedRTFactory::GetInstance().Declare(target);
        DrawMethodFactory& factory = DrawMethodFactory::GetInstance();
        factory.SetDevice(application::Renderer::GetInstance().GetDevice());
        for (const char* name : kMethodNames) {
            // The factory is a singleton that outlives one fixture, so a later test in the same
            // process can find the names declared already.
            if (factory.FindDeclaration(name)) continue;
            std::string error;
            // The passes draw onto the frame; the figures' methods are
            // declared for it too and asked for the line's target.
            factory.Declare(error, name, 0, "shader/figure.vso", "p2u4u4", "shader/figure.pso", {});
            EXPECT_EQ(error, "") << name;
        }
        halde::HdThread caller;
        // Jobs run here on the test's own thread. The count is read again before each one, so a
        // job that queues another is followed by that one too.
        while (application::IOJobQueue::GetInstance().GetQueuedCount() > 0) {
            application::IOJobQueue::GetInstance().RunOne(caller);
        }
        application::Renderer::GetInstance().CallHooks(application::Renderer::kHookAfterDraw);
    }
    ~CongratulationsHookTest() override
    {
        // The lists go first, while device and factory are still in place. The factory then drops
        // its device pointer before the reset destroys what Shutdown hands back; the other way
        // round it would hold a dangling pointer.
        m_Lists.clear();
        DrawMethodFactory::GetInstance().SetDevice(nullptr);
        application::Renderer::GetInstance().Shutdown().reset();
        application::FileContentsRegistry::GetInstance().SetFileOpener(nullptr);
        // The overloads with an error code report failure without throwing, which a destructor
        // must not do. The process leaves the folder before it is removed.
        std::error_code error;
        std::filesystem::current_path(m_Previous, error);
        std::filesystem::remove_all(m_Folder, error);
    }

    // An object of a loaded bank of that name, made with the hook.
    AnimObj& MakeObject(const char* bankName, const Ptr<Hook>& hook)
    {
        auto bank = halde::MakeRefCounted<AnimObjBank>(bankName);
        const std::string script = FixtureBankScript();
        application::FileData data(std::vector<std::uint8_t>(script.begin(), script.end()));
        bank->Load(data, MakeEmptySprites());
        Ptr<application::AnimObjList> list;
        bank->CreateObject(list, hook, "", false);
        // The caller gets a plain reference, so the fixture keeps the list, and with it the
        // object, until the test ends.
        m_Lists.push_back(list);
        return *list->GetFirst();
    }

    // The method's name for one image, "" for none; checks that the pass
    // value stays and that a later pass gets nothing.
    static std::string MethodOf(Hook& hook, AnimObj& obj, int kind, int type)
    {
        DrawMethodPtr method;
        int pass = 0;
        hook.GetDrawMethod(method, obj, kind, type, 0, pass);
        EXPECT_EQ(pass, 0);
        // A second, empty pointer is used so that the method found for pass 0 cannot be mistaken
        // for an answer to pass 1.
        DrawMethodPtr later;
        int next = 1;
        hook.GetDrawMethod(later, obj, kind, type, 0, next);
        EXPECT_FALSE(later) << kind << " " << type;
        // No method is a valid answer here and is returned before the target check, which needs a
        // method to ask.
        if (!method) return "";
        EXPECT_EQ(method->GetRenderTargetIndex(), kLineTarget) << method->GetName();
        return method->GetName();
    }

    std::filesystem::path m_Folder;
    std::filesystem::path m_Previous;
    std::vector<Ptr<application::AnimObjList>> m_Lists;
};

struct DrawCase {
    int m_Character;
    bool m_FlgAlternative;
    int m_Kind;
    int m_Type;
    // Empty where no method is expected, matching what MethodOf returns for a null one.
    const char* m_Method;
};

TEST_F(CongratulationsHookTest, ImagesGetTheMethodOfTheirKindAndType)
{
    const DrawCase cases[] = {
        // Body images: paletted ones with the palette, the others added.
        {5, false, 0, 1, "fighter_with_clut"},
        {5, false, 0, 0, "fighter_charasele_blend_add"},
        {5, false, 2, 1, "fighter_with_clut"},
        {5, false, 2, 3, "fighter_charasele_blend_add"},
        {5, false, 6, 1, "fighter_morvane_cover"},
        {5, false, 1, 1, ""},
        {5, false, 7, 1, ""},
        // Kind 8 is the alternative colours' own image.
        {5, false, 8, 1, ""},
        {5, true, 8, 1, "fighter_with_clut"},
        {5, true, 8, 0, "fighter_charasele_blend_add"},
        // Characters 0 and 3 in an alternative colour drop their paletted
        // images of any other kind but the cover.
        {0, true, 0, 1, ""},
        {3, true, 2, 1, ""},
        {3, true, 0, 0, "fighter_charasele_blend_add"},
        {0, true, 8, 1, "fighter_with_clut"},
        {0, true, 6, 1, "fighter_morvane_cover"},
        {0, false, 0, 1, "fighter_with_clut"},
        // The second boss's covers darken.
        {26, false, 6, 1, "fx_light0_dark"},
        {26, false, 0, 1, "fighter_with_clut"},
        {25, false, 6, 1, "fighter_morvane_cover"},
    };
    for (const DrawCase& entry : cases) {
        // Character and colour flag are fixed when a hook is made, so each row needs its own. Kind
        // 8, type 1 shows the flag at work: character 5 gets nothing without it and the palette
        // method with it.
        auto hook = halde::MakeRefCounted<Hook>("battle_lfx0", entry.m_Character, entry.m_FlgAlternative);
        AnimObj& obj = MakeObject(CongratulationsNode::kBankName, hook);
        EXPECT_EQ(MethodOf(*hook, obj, entry.m_Kind, entry.m_Type), entry.m_Method)
            << entry.m_Character << (entry.m_FlgAlternative ? " alternative" : "") << " kind " << entry.m_Kind
            << " type " << entry.m_Type;
    }
    // The shared hit effects of the boss keep the cover.
    auto boss = halde::MakeRefCounted<Hook>("battle_lfx0", 26, false);
    // Same character, kind and type as the row that expects fx_light0_dark. The bank's name alone
    // differs, so the darkening depends on the object's bank as well as on the character.
    AnimObj& effect = MakeObject(AnimObjBank::kCommonEffectBankName, boss);
    EXPECT_EQ(MethodOf(*boss, effect, 6, 1), "fighter_morvane_cover");
}

TEST_F(CongratulationsHookTest, WhatAFigureMakesSharesItsHookAndAnUndeclaredTargetIsTheFrame)
{
    auto hook = halde::MakeRefCounted<Hook>("battle_lfx0", 5, false);
    AnimObj& obj = MakeObject(CongratulationsNode::kBankName, hook);
    Ptr<application::AnimObjHook> child;
    hook->GetChildHook(child, obj, 0);
    EXPECT_EQ(child.Get(), hook.Get());
    hook->GetChildHook(child, obj, 1);
    EXPECT_EQ(child.Get(), hook.Get());

    auto frame = halde::MakeRefCounted<Hook>("no_such_target", 5, false);
    // Asserted, since the next line reads through the pointer.
    ASSERT_TRUE(frame->GetClutMethod());
    EXPECT_EQ(frame->GetClutMethod()->GetRenderTargetIndex(), 0);
}

// The passes on the recording device: the quad's corners in strip order,
// the registers of each pass and one strip of four vertices.
TEST_F(CongratulationsHookTest, ThePassesDrawTheLineTargetWithTheirRegisters)
{
    halde::HdDevice& device = *application::Renderer::GetInstance().GetDevice();
    // The cast holds because the fixture's constructor installed a FakeDevice as the
    // implementation.
    auto& fake = static_cast<tarn_test::FakeDevice&>(*device.GetImpl());
    const application::congratulations_detail::Float4 colour{0.5f, 0.0f, 0.0f, 0.0f};
    const application::congratulations_detail::Float4 offset{0.25f, -0.5f, 0.0f, 1.0f};
    CongratulationsNode::ShadowDraw shadow(&device, colour, offset, "battle_lfx0", 2);
    ASSERT_TRUE(shadow.GetDrawMethod());
    EXPECT_EQ(shadow.GetDrawMethod()->GetName(), "congratulation_shadow_composite");
    shadow.Execute(device);
    EXPECT_EQ(fake.GetVertexConstants()[0], offset);
    EXPECT_EQ(fake.GetVertexConstants()[1], (application::congratulations_detail::Float4{1, 1, 0, 0}));
    EXPECT_EQ(fake.GetPixelConstants()[2], colour);
    // The last component is 1 once the pass has run, while a pass just built by a node still holds
    // 0 there, as the layout test checks.
    EXPECT_EQ(fake.GetPixelConstants()[3], (application::congratulations_detail::Float4{17.72f, 0, 0, 1}));
    const std::vector<tarn_test::FakeDraw> draws = fake.TakeDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].m_PrimitiveKind, halde::kPrimitiveTriangleStrip);
    EXPECT_EQ(draws[0].m_VertexCount, 4);
    EXPECT_EQ(draws[0].m_Stride, 8);
    // Four vertices of 8 bytes, two floats each, make 32 bytes, exactly the size of the array
    // below. The assertion keeps the copy from reading past a shorter buffer.
    ASSERT_EQ(draws[0].m_Vertices.size(), 32u);
    std::array<float, 8> corners{};
    std::memcpy(corners.data(), draws[0].m_Vertices.data(), sizeof corners);
    // Top left, top right, bottom left, bottom right in clip space: as a strip these give two
    // triangles that cover the whole target.
    EXPECT_EQ(corners, (std::array<float, 8>{-1, 1, 1, 1, -1, -1, 1, -1}));

    CongratulationsNode::BrightnessDraw brightness(&device, colour, "battle_lfx0", 2);
    // Set after construction to values unlike the colour, so that a mix-up between pixel registers
    // 1 and 2 would show. This pass has no offset: its vertex register 0 holds what the shadow
    // pass puts in register 1.
    brightness.m_Adjust = {0.1f, 0.05f, 0.0f, 0.0f};
    brightness.Execute(device);
    EXPECT_EQ(fake.GetVertexConstants()[0], (application::congratulations_detail::Float4{1, 1, 0, 0}));
    EXPECT_EQ(fake.GetPixelConstants()[1], colour);
    EXPECT_EQ(fake.GetPixelConstants()[2], brightness.m_Adjust);
    EXPECT_EQ(fake.GetPixelConstants()[3], (application::congratulations_detail::Float4{17.72f, 0, 0, 1}));
}

} // namespace
} // namespace ending_test
