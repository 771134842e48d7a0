// A paletted sprite drawn for real: an indexed-colour fixture is packed as
// a "DBLPLT" image, loaded through the file registry, and drawn with the
// bundled "fighter_in_battle" shaders on the OpenGL device under SDL's
// offscreen driver, with a demo palette from the palette store on stage 3;
// each pixel shows its index's palette colour, and another palette texture
// recolours the same sprite.
#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "PCSTestSupport.h"
#include "app/battle/common/PlayerClut.h"
#include "app/io/FileContentsRegistry.h"
#include "app/io/GFxFileOpenerAkStream.h"
#include "app/io/IOJobQueue.h"
#include "app/io/PCSImageDrawer.h"
#include "halde/HdMatrix4.h"
#include "halde/platform/DeviceImpl.h"
#include "halde/platform/VertexFormatBuilder.h"
#include "tools/palette/PaletteGenerator.h"
#include "tools/pcs/PCSPacker.h"
#include "tarn_test/CheckoutPaths.h"

namespace application {
namespace {

using halde::platform::DeviceImpl;
using pcs_test::FakeRendererSetup;

const std::string kShaders = std::string(TARN_DATA_DIR) + "/shader/";
// Each texel covers a block of 4 by 4 frame pixels, which lets a readback sample the middle of the
// block, away from its edges.
constexpr int kZoom = 4;
constexpr int kWidth = 21;
constexpr int kHeight = 13;

// Called by dl_iterate_phdr for each loaded object. RTLD_NOLOAD makes dlopen find the library
// without loading anything new, and RTLD_NODELETE keeps it mapped for the rest of the process,
// even after later dlclose calls. The main program reports an empty name and is skipped; returning
// 0 continues the walk.
int PinLoadedLibrary(dl_phdr_info* info, std::size_t, void*)
{
    if (info->dlpi_name && info->dlpi_name[0] != '\0') dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

std::string ReadText(const std::string& path)
{
    // A file that cannot be opened gives an empty string, not an error.
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), {}};
}

// The fixture's index at (x, y): 0 (transparent) on the diagonal, else a
// spread of the 255 palette entries.
int FixtureIndex(int x, int y) { return x == y ? 0 : 1 + (x * 37 + y * 11) % 255; }

// The channels are ints, not bytes, so that a failed comparison prints numbers; a stream would
// write 8-bit values as characters.
struct Rgba {
    int r, g, b, a;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};
// GoogleTest finds this operator through the type's namespace and uses it to print mismatching
// colours.
std::ostream& operator<<(std::ostream& stream, const Rgba& c)
{
    return stream << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

class FighterPalettePixelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to be set before the device is created, since SDL picks its video driver when video
        // starts. The final 1 replaces a value already in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        halde::HdDeviceDesc desc;
        desc.m_WindowTitle = "TARN palette test";
        desc.m_DisplayWidth = 1280;
        desc.m_DisplayHeight = 720;
        std::unique_ptr<DeviceImpl> device = DeviceImpl::Create(desc);
        // Runs after device creation, when the graphics libraries have been loaded, and before the
        // assertion, so they are pinned even if no context came up.
        dl_iterate_phdr(PinLoadedLibrary, nullptr);
        ASSERT_NE(device, nullptr) << "no OpenGL 3.3 context on SDL's offscreen driver";
        // A plain pointer is kept because ownership moves to the renderer on the next line. It is
        // valid only until TearDown shuts the renderer down.
        m_Device = device.get();
        Renderer::GetInstance().SetDevice(std::make_unique<halde::HdDevice>(std::move(device)));
        // The first use constructs these two singletons, so they exist before the start hooks are
        // called below.
        pcsdata_detail::DeviceLostTracker::GetInstance();
        pcsdata_detail::DynamicVArray::GetInstance();
        Renderer::GetInstance().CallHooks(Renderer::kHookGameThreadStart);

        // The layout "p2u4u4" of the draw-method declarations.
        halde::platform::VertexFormatBuilder format;
        // The attributes are added in the order the layout string names them: two floats, then two
        // groups of four bytes, 8 + 4 + 4 = 16 bytes a vertex.
        format.Add(halde::kVertexFloat2, halde::kSemanticPosition)
            .Add(halde::kVertexUByte4, halde::kSemanticColour0)
            .Add(halde::kVertexUByte4, halde::kSemanticColour0 + 1);
        m_VertexShader = m_Device->CreateVertexShader(format.GetElements(), ReadText(kShaders + "fighter_plt.vso"));
        m_PixelShader = m_Device->CreatePixelShader(ReadText(kShaders + "fighter_in_battle.pso"));
        ASSERT_FALSE(m_VertexShader->IsNull());
        ASSERT_FALSE(m_PixelShader->IsNull());

        FileContentsRegistry::GetInstance().SetFileOpener(
            GFxFileOpenerAkStream::Create(GFxFileOpenerAkStream::kPriorityFileContents));
        m_Threads = std::make_unique<io_test::IOThreadSet>(IOJobQueue::GetInstance(), 2);
    }

    void TearDown() override
    {
        // The queue must drain while the I/O threads still run, as nothing would serve its jobs
        // after the reset below. This is an EXPECT so that a timeout still lets the rest of the
        // clean-up happen.
        EXPECT_TRUE(FakeRendererSetup::PumpUntil([] { return IOJobQueue::GetInstance().GetOutstandingCount() == 0; }));
        m_Threads.reset();
        FileContentsRegistry::GetInstance().SetFileOpener(nullptr);
        // The sprite, the palette store and the shaders are released while the device still
        // exists.
        m_Data = nullptr;
        m_Store.reset();
        m_VertexShader = nullptr;
        m_PixelShader = nullptr;
        // Holding the returned device in a local destroys it when this function ends, after
        // everything released above.
        std::unique_ptr<halde::HdDevice> device = Renderer::GetInstance().Shutdown();
    }

    // Packs the indexed fixture (cells of 16 texels, so its last column and
    // row of cells are partial) and loads the container.
    void PackAndLoad()
    {
        // The grey layout carries one byte a pixel, and here that byte is the palette index
        // itself. FixtureIndex never exceeds 255, so the cast below loses nothing.
        PngImage indices;
        indices.m_Width = kWidth;
        indices.m_Height = kHeight;
        indices.m_Layout = PngImage::Layout::kGrey;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) indices.m_Pixels.push_back(static_cast<std::uint8_t>(FixtureIndex(x, y)));
        }
        // The file's own colours are never drawn: the palette store's are.
        std::vector<std::uint8_t> fileColours(256 * 4, 128);
        std::string error;
        ASSERT_TRUE(PngImage::SaveIndexed("indexed.png", indices, fileColours, error)) << error;
        PCSPacker::Options options;
        options.m_FlgPaletted = true;
        options.m_SizeExponent = 5;
        options.m_GridExponent = 1;
        auto packed = PCSPacker::PackFiles({{"indexed.png"}}, options, error);
        ASSERT_TRUE(packed) << error;
        std::filesystem::create_directories("sprites");
        ASSERT_TRUE(PCSPacker::WriteFile("sprites/test.pcs", packed->m_File, error)) << error;

        FileContentsRef load = FileContentsRegistry::GetInstance().Load<PCSFileData>("sprites/test.pcs");
        // The wait also ends when the load fails, so a bad container does not have to run into the
        // time limit. The assertion on m_Data afterwards tells the two outcomes apart.
        ASSERT_TRUE(FakeRendererSetup::PumpUntil([&] {
            load.Poll(m_Data);
            return static_cast<bool>(m_Data) || load.GetState() == kPollStateFailed;
        }));
        ASSERT_TRUE(m_Data);
        // Confirms that the paletted option took effect; otherwise the later tests would draw an
        // image that does not use stage 3 as intended.
        ASSERT_EQ(m_Data->GetImageData().GetImage(0).m_Mode, PCSFormat::kModeDoublePalette);
    }

    // The demo palettes of fighter 0 through the palette store.
    void LoadPalettes()
    {
        std::string error;
        // The palette files have to be on disk before the store is prepared below.
        ASSERT_TRUE(PaletteGenerator::WriteAll(".", error)) << error;
        m_Store = std::make_unique<PlayerClut>(Renderer::GetInstance());
        m_Store->Prepare();
        // No frame loop runs in this test, so each round of the wait calls the after-draw and
        // frame-start hooks itself, in the order a running game would reach them between two
        // frames.
        ASSERT_TRUE(FakeRendererSetup::PumpUntil([&] {
            Renderer::GetInstance().CallHooks(Renderer::kHookAfterDraw);
            Renderer::GetInstance().CallHooks(Renderer::kHookFrameStart);
            return m_Store->IsReady();
        }));
    }

    // Draws image 0 with its top-left at the frame's, each pixel kZoom frame
    // pixels a side, over a grey frame, with the palette on stage 3.
    void Draw(const halde::platform::TexturePtr& palette)
    {
        m_Device->BeginScene();
        // The clear colour is ARGB, so a frame pixel that nothing covers reads back as (0x40,
        // 0x40, 0x40, 0xFF).
        m_Device->Clear({0xFF404040u, 1.0f, 0, halde::kClearColour});
        m_Device->SetVertexShader(m_VertexShader.Get());
        m_Device->SetPixelShader(m_PixelShader.Get());
        // Scales the 21 by 13 image to 84 by 52 frame pixels. Image pixel 23 of row 0, which the
        // test also reads, lies at frame column 94 and so beyond the sprite.
        const halde::HdMatrix4 placement = halde::HdMatrix4::Scaling(kZoom, kZoom, 1.0f);
        // One unit is one frame pixel, with y = 0 at the top edge and -720 at the bottom, so the
        // image extends downwards through negative y.
        const halde::HdMatrix4 projection = halde::HdMatrix4::OrthoOffCenterRH(0.0f, 1280.0f, -720.0f, 0.0f, 0.0f, 1.0f);
        m_Device->SetVertexShaderMatrices(0, placement.GetData(), 1);
        // Starts at register 4 because the placement matrix takes the four registers from 0.
        m_Device->SetVertexShaderMatrices(4, projection.GetData(), 1);
        const float object[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        const float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        const float diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        m_Device->SetPixelShaderConstants(0, object, 1);
        m_Device->SetPixelShaderConstants(1, colour, 1);
        m_Device->SetPixelShaderConstants(16, diffuse, 1);
        // Shader constants keep their values between draws, so the ones this test does not use are
        // cleared explicitly.
        for (int r = 17; r <= 19; ++r) m_Device->SetPixelShaderConstants(r, zero, 1);
        m_Device->SetTexture(3, palette.Get());
        m_Data->GetOwnImageDrawer()->DrawImage(*Renderer::GetInstance().GetDevice(), 0,
                                               halde::HdMatrix4::Multiply(placement, projection));
    }

    Rgba ReadImagePixel(int x, int y)
    {
        // Samples the centre of the texel's block: image pixel (5, 2) is read at frame pixel (22,
        // 10), and the last one, (20, 12), at (82, 50).
        const std::vector<std::uint8_t> p = m_Device->ReadTargetPixels(x * kZoom + kZoom / 2, y * kZoom + kZoom / 2, 1, 1);
        return {p[0], p[1], p[2], p[3]};
    }

    // Every pixel shows its palette entry of row 0 of the demo palette.
    void ExpectPaletteColours(int colour)
    {
        const PngImage palette = PaletteGenerator::MakePalette(0, colour);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // Four bytes per entry: pixel (1, 0) has index 1 + 37 = 38 and so its colour
                // starts at byte 152.
                const std::size_t at = static_cast<std::size_t>(FixtureIndex(x, y)) * 4;
                const Rgba expected{palette.m_Pixels[at], palette.m_Pixels[at + 1], palette.m_Pixels[at + 2],
                                    palette.m_Pixels[at + 3]};
                // Stops at the first mismatch, since a wrong palette would otherwise report up to
                // 21 * 13 = 273 pixels. It leaves only this helper; the calling test goes on.
                ASSERT_EQ(ReadImagePixel(x, y), expected) << "colour " << colour << " pixel " << x << ", " << y;
            }
        }
    }

    // Declared first, so it is destroyed after all the other members.
    io_test::TempDataFolder m_Folder;
    DeviceImpl* m_Device = nullptr;
    halde::platform::ShaderPtr m_VertexShader;
    halde::platform::ShaderPtr m_PixelShader;
    std::unique_ptr<io_test::IOThreadSet> m_Threads;
    halde::HdRefCountablePtr<PCSFileData> m_Data;
    std::unique_ptr<PlayerClut> m_Store;
};

TEST_F(FighterPalettePixelTest, PalettedSpriteShowsItsPaletteColoursAndAnotherPaletteRecoloursIt)
{
    PackAndLoad();
    LoadPalettes();
    auto& textures = m_Data->GetOwnImageDrawer()->GetTexResource();
    // Loading the container does not mean its textures are filled, so the drawing waits for that
    // separately.
    ASSERT_TRUE(FakeRendererSetup::PumpUntil(
        [&] { return textures.GetFillState() == pcsdata_detail::PCSTexResource::kFilled; }));

    const halde::platform::TexturePtr first = m_Store->GetPaletteTexture(0, 0);
    ASSERT_FALSE(first->IsNull());
    Draw(first);
    ExpectPaletteColours(0);
    // Index 0 is transparent: nothing covers the frame there.
    EXPECT_EQ(ReadImagePixel(kWidth + 2, 0), (Rgba{0x40, 0x40, 0x40, 0xFF}));

    // The sprite and its textures are the same as before and only the texture on stage 3 differs,
    // so a changed picture shows that the colours come from the palette at draw time.
    Draw(m_Store->GetPaletteTexture(0, 7));
    ExpectPaletteColours(7);
}

// Every fighter and effect shader of the bundled data compiles and links
// with the vertex shader its declaration pairs it with.
TEST_F(FighterPalettePixelTest, EveryFighterShaderCompiles)
{
    halde::platform::VertexFormatBuilder format;
    format.Add(halde::kVertexFloat2, halde::kSemanticPosition)
        .Add(halde::kVertexUByte4, halde::kSemanticColour0)
        .Add(halde::kVertexUByte4, halde::kSemanticColour0 + 1);
    const halde::platform::ShaderPtr direct =
        m_Device->CreateVertexShader(format.GetElements(), ReadText(kShaders + "anim_sprite.vso"));
    ASSERT_FALSE(direct->IsNull());
    // Holds a reference to the shader pointer, not a copy; both vertex shaders outlive the list.
    struct Pair {
        const halde::platform::ShaderPtr& m_Vertex;
        const char* m_Pixel;
    };
    const Pair pairs[] = {{m_VertexShader, "fighter_in_battle"},   {m_VertexShader, "fighter_ccmode_base"},
                          {m_VertexShader, "fighter_ccmode_alter"}, {m_VertexShader, "fighter_fire_damage"},
                          {m_VertexShader, "fighter_redskin"},      {m_VertexShader, "fighter_darksmoke_clut"},
                          {m_VertexShader, "fighter_darksmoke_morvane"}, {direct, "fighter_full_color"},
                          {direct, "fighter_morvane_cover"},        {direct, "fx_light0_na"},
                          {direct, "fx_solid0_na"},                 {direct, "fx_light0_na_modify_hsv"},
                          {direct, "fx_solid0_na_modify_hsv"},      {direct, "fx_light0_dark"},
                          {direct, "fx_solid0_dark"}};
    // The loop needs some image to draw. Loading it before the log capture starts keeps the
    // loading messages out of the text searched below.
    PackAndLoad();
    tarn_test::CapturingLog log;
    for (const Pair& pair : pairs) {
        const halde::platform::ShaderPtr pixel = m_Device->CreatePixelShader(ReadText(kShaders + pair.m_Pixel + ".pso"));
        // A shader that does not compile ends the test here, while one that does not link is only
        // recorded below, so the remaining pairs are still tried.
        ASSERT_FALSE(pixel->IsNull()) << pair.m_Pixel;
        // Linking happens at the first draw with the pair.
        m_Device->BeginScene();
        m_Device->SetVertexShader(pair.m_Vertex.Get());
        m_Device->SetPixelShader(pixel.Get());
        // The picture is never read back, so an identity matrix is enough; the draw is made for
        // its side effect of linking.
        m_Data->GetOwnImageDrawer()->DrawImage(*Renderer::GetInstance().GetDevice(), 0, halde::HdMatrix4::Identity());
        EXPECT_EQ(log.GetText().find("does not link"), std::string::npos) << pair.m_Pixel << "\n" << log.GetText();
    }
}

} // namespace
} // namespace application
