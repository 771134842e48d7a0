// Sprite containers drawn for real: PNG fixtures are packed, written to a
// data folder, loaded through the file registry on I/O threads, filled by the
// I/O worker pool through the game thread's tasks (here the test's main thread
// runs them), drawn by the image drawer on the OpenGL device under SDL's
// offscreen driver, and read back pixel by pixel; then once more after a
// device reset has emptied the textures.
#include <dlfcn.h>
#include <link.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "PCSTestSupport.h"
#include "app/io/FileContentsRegistry.h"
#include "app/io/IOJobQueue.h"
#include "app/io/PCSImageDrawer.h"
#include "app/io/GFxFileOpenerAkStream.h"
#include "halde/HdMatrix4.h"
#include "halde/platform/DeviceImpl.h"
#include "halde/platform/VertexFormatBuilder.h"
#include "tools/pcs/PCSPacker.h"
#include "tarn_test/CheckoutPaths.h"

namespace application {
namespace {

using halde::platform::DeviceImpl;
using pcs_test::FakeRendererSetup;
using pcsdata_detail::PCSTexResource;

const std::string kFixtures = TARN_IO_FIXTURES;

// The sprite vertex stream: position, then (u, v, texture cells, palette
// cells) and (texture column, row, palette column, row) as bytes. A texel of
// a cell is (column + u / 128) / cells across the page.
const char* const kSpriteVertexShader = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 7) in vec4 corner;
layout(location = 8) in vec4 cell;
uniform vec4 c[256];
out vec2 v_TexCoord;
void main()
{
    gl_Position = position.x * c[0] + position.y * c[1] + c[3];
    v_TexCoord = (cell.xy + corner.xy / 128.0) / corner.z;
}
)";

const char* const kSpritePixelShader = R"(#version 330 core
uniform sampler2D s0;
in vec2 v_TexCoord;
void main()
{
    o_Colour = texture(s0, v_TexCoord);
}
)";

// Image pixels show as blocks of this many frame pixels a side.
constexpr int kZoom = 4;

// SDL unloads the driver stack when video stops; the leak checker could then
// not name the driver's libraries that its suppressions match.
int PinLoadedLibrary(dl_phdr_info* info, std::size_t, void*)
{
    if (info->dlpi_name && info->dlpi_name[0] != '\0') dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

struct Rgba {
    int r, g, b, a;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};
std::ostream& operator<<(std::ostream& stream, const Rgba& c)
{
    return stream << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

class PCSPixelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        halde::HdDeviceDesc desc;
        desc.m_WindowTitle = "TARN sprite test";
        desc.m_DisplayWidth = 1280;
        desc.m_DisplayHeight = 720;
        std::unique_ptr<DeviceImpl> device = DeviceImpl::Create(desc);
        dl_iterate_phdr(PinLoadedLibrary, nullptr);
        ASSERT_NE(device, nullptr) << "no OpenGL 3.3 context on SDL's offscreen driver";
        m_Device = device.get();
        GetRenderer().SetDevice(std::make_unique<halde::HdDevice>(std::move(device)));
        pcsdata_detail::DeviceLostTracker::GetInstance();
        pcsdata_detail::DynamicVArray::GetInstance();
        GetRenderer().CallHooks(Renderer::kHookGameThreadStart);

        halde::platform::VertexFormatBuilder format;
        format.Add(halde::kVertexFloat2, halde::kSemanticPosition)
            .Add(halde::kVertexUByte4, halde::kSemanticTexCoord0)
            .Add(halde::kVertexUByte4, halde::kSemanticTexCoord0 + 1);
        m_VertexShader = m_Device->CreateVertexShader(format.GetElements(), kSpriteVertexShader);
        m_PixelShader = m_Device->CreatePixelShader(kSpritePixelShader);
        ASSERT_FALSE(m_VertexShader->IsNull());
        ASSERT_FALSE(m_PixelShader->IsNull());

        FileContentsRegistry::GetInstance().SetFileOpener(
            GFxFileOpenerAkStream::Create(GFxFileOpenerAkStream::kPriorityFileContents));
        m_Threads = std::make_unique<io_test::IOThreadSet>(IOJobQueue::GetInstance(), 2);
    }

    void TearDown() override
    {
        EXPECT_TRUE(FakeRendererSetup::PumpUntil([] { return IOJobQueue::GetInstance().GetOutstandingCount() == 0; }));
        m_Threads.reset();
        FileContentsRegistry::GetInstance().SetFileOpener(nullptr);
        m_Data = nullptr;
        m_VertexShader = nullptr;
        m_PixelShader = nullptr;
        // The device goes before the statics: hook 8 empties the ring.
        std::unique_ptr<halde::HdDevice> device = GetRenderer().Shutdown();
    }

    static Renderer& GetRenderer() { return Renderer::GetInstance(); }

    // Packs the fixtures into the data folder and loads the container.
    void PackAndLoad(const std::vector<std::string>& fixtures, const PCSPacker::Options& options)
    {
        std::vector<PCSPacker::Input> inputs;
        for (const std::string& fixture : fixtures) inputs.push_back({kFixtures + "/" + fixture});
        std::string error;
        auto packed = PCSPacker::PackFiles(inputs, options, error);
        ASSERT_TRUE(packed) << error;
        std::filesystem::create_directories("sprites");
        ASSERT_TRUE(PCSPacker::WriteFile("sprites/test.pcs", packed->m_File, error)) << error;

        FileContentsRef load = FileContentsRegistry::GetInstance().Load<PCSFileData>("sprites/test.pcs");
        ASSERT_TRUE(FakeRendererSetup::PumpUntil([&] {
            load.Poll(m_Data);
            return static_cast<bool>(m_Data) || load.GetState() == kPollStateFailed;
        }));
        ASSERT_TRUE(m_Data);
    }

    // Draws an image with its top-left at the frame's, each pixel kZoom
    // frame pixels a side, over a grey frame.
    void DrawImage(int index)
    {
        m_Device->BeginScene();
        m_Device->Clear({0xFF404040u, 1.0f, 0, halde::kClearColour});
        m_Device->SetVertexShader(m_VertexShader.Get());
        m_Device->SetPixelShader(m_PixelShader.Get());
        const halde::HdMatrix4 matrix =
            halde::HdMatrix4::Multiply(halde::HdMatrix4::Scaling(kZoom, kZoom, 1.0f),
                                       halde::HdMatrix4::OrthoOffCenterRH(0.0f, 1280.0f, -720.0f, 0.0f, 0.0f, 1.0f));
        m_Device->SetVertexShaderMatrices(0, matrix.GetData(), 1);
        m_Data->GetOwnImageDrawer()->DrawImage(*GetRenderer().GetDevice(), index, matrix);
    }

    // The frame pixel in the middle of image pixel (x, y).
    Rgba ReadImagePixel(int x, int y)
    {
        const std::vector<std::uint8_t> p = m_Device->ReadTargetPixels(x * kZoom + kZoom / 2, y * kZoom + kZoom / 2, 1, 1);
        return {p[0], p[1], p[2], p[3]};
    }

    static PCSPacker::Options Options(std::uint32_t format, std::uint32_t sizeExponent, std::uint32_t gridExponent)
    {
        PCSPacker::Options options;
        options.m_PixelFormat = format;
        options.m_SizeExponent = sizeExponent;
        options.m_GridExponent = gridExponent;
        return options;
    }

    io_test::TempDataFolder m_Folder;
    DeviceImpl* m_Device = nullptr;
    halde::platform::ShaderPtr m_VertexShader;
    halde::platform::ShaderPtr m_PixelShader;
    std::unique_ptr<io_test::IOThreadSet> m_Threads;
    halde::HdRefCountablePtr<PCSFileData> m_Data;
};

// 24 by 16 grey pixels of (x * 9 + y * 17 + 3) mod 256, cut into six cells
// of 8 on two pages of 16: every pixel shows, from both pages; after a
// device reset the image shows nothing until its pages are filled again.
TEST_F(PCSPixelTest, GreyImageShowsEveryPixelAndAgainAfterAReset)
{
    PackAndLoad({"grey_24x16.png"}, Options(PCSFormat::kPixelFormatL8, 4, 1));
    const auto checkImage = [&] {
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 24; ++x) {
                const int grey = (x * 9 + y * 17 + 3) % 256;
                ASSERT_EQ(ReadImagePixel(x, y), (Rgba{grey, grey, grey, 255})) << "pixel " << x << ", " << y;
            }
        }
        EXPECT_EQ(ReadImagePixel(24, 0), (Rgba{0x40, 0x40, 0x40, 0xFF}));
    };
    DrawImage(0);
    checkImage();

    // The device resets (its dynamic textures come back empty) and calls
    // hook list 6, as the Renderer's main thread does.
    m_Device->SimulateDeviceLoss(1);
    ASSERT_EQ(m_Device->CheckAndReset(), halde::kDeviceCheckLost);
    ASSERT_EQ(m_Device->CheckAndReset(), halde::kDeviceCheckReset);
    GetRenderer().CallHooks(Renderer::kHookAfterReset);
    PCSTexResource& textures = m_Data->GetOwnImageDrawer()->GetTexResource();
    ASSERT_NE(textures.GetFillState(), PCSTexResource::kFilled);
    DrawImage(0);
    // An empty stage samples as opaque black.
    EXPECT_EQ(ReadImagePixel(5, 5), (Rgba{0, 0, 0, 255}));

    ASSERT_TRUE(FakeRendererSetup::PumpUntil([&] { return textures.GetFillState() == PCSTexResource::kFilled; }));
    DrawImage(0);
    checkImage();
}

// Red, green / blue, transparent quarters packed as DXT5: the colours come
// through the block encoder and the device's decoder exactly.
TEST_F(PCSPixelTest, ColourImageShowsThroughBlockCompression)
{
    PackAndLoad({"grey_24x16.png", "colour_8x8.png"}, Options(0, 4, 1));
    ASSERT_EQ(m_Data->GetTexTable().GetEntry(0).m_ColourFormat, halde::kColourFormatDXT5);
    DrawImage(1);
    struct Case {
        int m_X, m_Y;
        Rgba m_Colour;
    };
    const Case cases[] = {{1, 1, {255, 0, 0, 255}}, {6, 2, {0, 255, 0, 255}}, {2, 6, {0, 0, 255, 255}}, {5, 5, {0, 0, 0, 0}}};
    for (const Case& c : cases) EXPECT_EQ(ReadImagePixel(c.m_X, c.m_Y), c.m_Colour) << c.m_X << ", " << c.m_Y;
}

} // namespace
} // namespace application
