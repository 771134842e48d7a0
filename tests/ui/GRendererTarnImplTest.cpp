/*
 * Checks the UI renderer by what reaches a fake device: recorded draws, clears, state words and
 * bound textures. The fixture builds the renderer on an owner, hands the owner the fake device and
 * keeps a raw pointer to it for inspection. A typical test calls Begin, sets blend mode, style and
 * data, draws, and then takes the recorded draws, which empties the record for the next case.
 * Device resets, shutdown, return and frame starts are played through the owner's hooks, which
 * also drive the event handlers and the texture list.
 */
#include "app/ui/GRendererTarnImpl.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "halde/HdDevice.h"
#include "halde/HdStateWords.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/FakeDevice.h"
#include "tarn_test/FakeRendererEnvironment.h"

namespace application {
namespace {

namespace uikit = middleware::uikit;
using Bytes = std::vector<std::uint8_t>;

// The program number (1-based) of a recorded shader, 0 when it is none of
// the renderer's.
int ProgramOf(const halde::platform::ShaderPtr& shader)
{
    // A fake shader keeps the code it was made from, so the number is found by comparing that code
    // with each program source in turn. The stage is read first because vertex and pixel programs
    // are both numbered from 1.
    const auto* fake = dynamic_cast<const tarn_test::FakeShader*>(shader.Get());
    if (!fake) return 0;
    const bool vertex = fake->GetStage() == tarn_test::FakeShader::Stage::kVertex;
    const int count = vertex ? ui_shaders::kVertexProgramCount : ui_shaders::kPixelProgramCount;
    for (int i = 1; i <= count; ++i) {
        const std::string source = vertex ? ui_shaders::GetVertexProgramSource(i) : ui_shaders::GetPixelProgramSource(i);
        if (fake->GetCode() == source) return i;
    }
    return 0;
}

// Writes the calls of both handler interfaces into one log, so a test can check their order as
// well as their number, such as "change 1" before "recreate".
class RecordingHandler final : public uikit::Renderer::EventHandler, public uikit::Texture::ChangeHandler {
public:
    void OnEvent(uikit::Renderer*, int event) override
    {
        m_Log.push_back("event " + std::to_string(event));
        // Leaving from inside the callback changes the handler list while the renderer is still
        // going through it.
        if (m_RemoveFrom) m_RemoveFrom->RemoveEventHandler(this);
    }
    void OnChange(uikit::Renderer*, int kind) override { m_Log.push_back("change " + std::to_string(kind)); }
    bool Recreate(uikit::Renderer*) override
    {
        // True tells the texture that its contents were restored.
        m_Log.push_back("recreate");
        return true;
    }

    std::vector<std::string> m_Log;
    uikit::Renderer* m_RemoveFrom = nullptr;
};

// The renderer on a program Renderer with the recording device.
class GRendererTarnImplTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto device = std::make_unique<tarn_test::FakeDevice>();
        // The raw pointer is taken before ownership moves to the owner, and it stays usable as
        // long as m_Owner keeps the device.
        m_Device = device.get();
        m_Renderer = halde::MakeRefCounted<GRendererTarnImpl>(m_Owner);
        m_Owner.SetDevice(std::make_unique<halde::HdDevice>(std::move(device)));
        ASSERT_EQ(m_Renderer->GetDevice(), m_Device);
        // Drops whatever was recorded during setup, so each test counts its own draws from zero.
        m_Device->TakeDraws();
    }

    void Begin(std::uint32_t background = 0)
    {
        // The viewport and the stage rectangle have the same size, so one stage unit is one pixel.
        uikit::Viewport viewport;
        viewport.m_Width = 1280;
        viewport.m_Height = 720;
        m_Renderer->BeginDisplay(background, viewport, 0.0f, 1280.0f, 0.0f, 720.0f);
    }

    // A 4 x 4 texture of the renderer, kept in m_Kept.
    void MakeFilledTexture(int imageFormat)
    {
        auto texture = m_Renderer->CreateTexture();
        auto* ours = dynamic_cast<GTextureImpl*>(texture.Get());
        // Four rows of 16 bytes fill the 64 bytes, which is exact for four-byte pixels. A8 uses
        // the same row pitch and needs just the first 4 bytes of each row.
        static const Bytes pixels(64, 0x80);
        const uikit::Image image{imageFormat, 4, 4, 16, pixels.data()};
        EXPECT_TRUE(ours->InitTexture(&image, 0, 0));
        // Tests pass raw texture pointers to fill styles and draws, so the reference kept here is
        // what keeps those textures alive.
        m_Kept.push_back(texture);
    }

    // The owner is built on the environment and the renderer on the owner, so this order matters:
    // destruction runs backwards and drops the textures and the renderer before what they rest on.
    tarn_test::FakeRendererEnvironment m_Environment;
    application::Renderer m_Owner{m_Environment};
    tarn_test::FakeDevice* m_Device = nullptr;
    halde::HdRefCountablePtr<GRendererTarnImpl> m_Renderer;
    std::vector<halde::HdRefCountablePtr<uikit::Texture>> m_Kept;
};

TEST_F(GRendererTarnImplTest, BlendModesNestAndUnknownModesBlendAsNone)
{
    using uikit::BlendType;
    struct Step {
        int m_Push; // -1: pop
        int m_Mode;
    };
    struct Case {
        const char* m_What;
        std::vector<Step> m_Steps;
    };
    // A normal or layer push inside another mode goes on the stack but leaves the outer mode in
    // force. In the first case multiply (3) stays through the normal push and its pop, and the
    // second pop empties the stack and gives 0.
    const Case cases[] = {
        {"normal inside multiply keeps multiply; empty restores none",
         {{uikit::kBlendMultiply, 3}, {uikit::kBlendNormal, 3}, {-1, 3}, {-1, 0}}},
        {"layer inside add, darken inside that",
         {{uikit::kBlendAdd, 8}, {uikit::kBlendLayer, 8}, {uikit::kBlendDarken, 6}, {-1, 8}, {-1, 8}, {-1, 0}}},
        {"a pop on an empty stack changes nothing", {{-1, 0}}},
        {"mode 15", {{15, 15}, {-1, 0}}},
    };
    for (const Case& c : cases) {
        Begin();
        for (const Step& step : c.m_Steps) {
            if (step.m_Push >= 0) {
                m_Renderer->PushBlendMode(static_cast<BlendType>(step.m_Push));
            } else {
                m_Renderer->PopBlendMode();
            }
            EXPECT_EQ(m_Renderer->GetBlendMode(), step.m_Mode) << c.m_What;
        }
    }
    // The cases above leave the stack empty, so these three pushes nest. Each blend word is read
    // without a draw, which means a push must set the device state at once.
    m_Renderer->PushBlendMode(static_cast<BlendType>(15));
    EXPECT_EQ(m_Device->GetBlendWord(), 0x100000a3u) << "mode 15 blends as none";
    m_Renderer->PushBlendMode(uikit::kBlendSubtract);
    EXPECT_EQ(m_Device->GetBlendWord(), 0x08030803u);
    m_Renderer->PushBlendMode(uikit::kBlendMultiply);
    EXPECT_EQ(m_Device->GetBlendWord(), 0x00260026u);
}

TEST_F(GRendererTarnImplTest, TheBackgroundIsDrawnOpaqueBlendedOrNotAtAll)
{
    struct Case {
        std::uint32_t m_Colour;
        std::size_t m_Draws;
        std::uint32_t m_BlendWord;
    };
    // The top byte of the colour is its alpha: 0x00 draws nothing, 0xFF takes the opaque word, and
    // 0x80 takes the word that mode 0 blends with.
    for (const Case c : {Case{0x00FF0000, 0, 0}, Case{0xFF336699, 1, 0x200020}, Case{0x80336699, 1, 0x100000a3}}) {
        SCOPED_TRACE(c.m_Colour);
        Begin(c.m_Colour);
        const auto draws = m_Device->TakeDraws();
        ASSERT_EQ(draws.size(), c.m_Draws);
        // The transparent case has no draw to look into, so it ends here.
        if (draws.empty()) continue;
        const auto& draw = draws[0];
        EXPECT_EQ(draw.m_BlendWord, c.m_BlendWord);
        EXPECT_EQ(draw.m_PrimitiveKind, halde::kPrimitiveTriangleStrip);
        EXPECT_EQ(draw.m_VertexCount, 4);
        EXPECT_EQ(ProgramOf(draw.m_VertexShader), 1);
        EXPECT_EQ(ProgramOf(draw.m_PixelShader), 1);
        EXPECT_FLOAT_EQ(draw.m_PixelConstants[0][0], 0x33 / 255.0f);
        EXPECT_FLOAT_EQ(draw.m_PixelConstants[0][2], 0x99 / 255.0f);
        EXPECT_FLOAT_EQ(draw.m_PixelConstants[0][3], static_cast<float>(c.m_Colour >> 24) / 255.0f);
        // The stage's corners land on the clip-space corners.
        const auto& mvp = draw.m_VertexConstants;
        // Solving the two x checks gives a scale of 2/1280 and an offset of -1. In y the scale is
        // negative: stage 0 maps to 1 and stage 720 to -1, so y runs downwards on the stage.
        EXPECT_FLOAT_EQ(mvp[0][0] * 1280.0f + mvp[0][3], 1.0f);
        EXPECT_FLOAT_EQ(mvp[0][3], -1.0f);
        EXPECT_FLOAT_EQ(mvp[1][1] * 720.0f + mvp[1][3], -1.0f);
        EXPECT_FLOAT_EQ(mvp[1][3], 1.0f);
        EXPECT_EQ(draw.m_Vertices.size(), 32u);
    }
}

TEST_F(GRendererTarnImplTest, NestedMasksCountOnTheStencil)
{
    // The word is read from the device on each call, so every check sees the state as it is at
    // that point.
    const auto stencil = [this] { return halde::HdDepthStencilWord{m_Device->GetDepthStencilWord()}; };
    Begin();
    // The count is taken after Begin, so a clear made by Begin itself would not be mistaken for
    // the mask's.
    const std::size_t clears = m_Device->GetClears().size();
    // The first mask starts from a cleared stencil and writes 1 wherever its shapes cover,
    // whatever was there. Colour writes are off meanwhile, so the shapes mark the stencil without
    // showing.
    m_Renderer->BeginSubmitMask(uikit::kMaskClear);
    ASSERT_EQ(m_Device->GetClears().size(), clears + 1);
    EXPECT_EQ(m_Device->GetClears().back().m_Flags, halde::kClearStencil);
    EXPECT_EQ(m_Device->GetColourWriteWord(), 0u);
    EXPECT_EQ(stencil().GetStencilCompare(), halde::kCompareAlways);
    EXPECT_EQ(stencil().GetStencilPass(), halde::kStencilReplace);
    EXPECT_EQ(stencil().GetBackStencilPass(), halde::kStencilReplace);
    EXPECT_EQ(stencil().GetStencilRef(), 1);
    EXPECT_EQ(m_Renderer->GetMaskLevel(), 1);
    m_Renderer->EndSubmitMask();
    EXPECT_EQ(m_Device->GetColourWriteWord(), 15u);

    // The nested mask passes where the stencil equals 1 and raises it to 2, so 2 marks the pixels
    // inside both masks. After EndSubmitMask, content is compared with 2 and leaves the stencil as
    // it is.
    m_Renderer->BeginSubmitMask(uikit::kMaskIncrement);
    EXPECT_EQ(stencil().GetStencilCompare(), halde::kCompareEqual);
    EXPECT_EQ(stencil().GetStencilRef(), 1) << "the nested mask draws where the outer one is";
    EXPECT_EQ(stencil().GetStencilPass(), halde::kStencilIncrementSaturate);
    EXPECT_EQ(stencil().GetStencilMask(), 0xFF);
    EXPECT_EQ(m_Renderer->GetMaskLevel(), 2);
    m_Renderer->EndSubmitMask();
    EXPECT_EQ(stencil().GetStencilRef(), 2);
    EXPECT_EQ(stencil().GetStencilPass(), halde::kStencilKeep);
    EXPECT_EQ(stencil().GetBackStencilCompare(), halde::kCompareEqual);

    // Drawing the inner shape again with decrement passes where the stencil is 2 and takes it back
    // to 1, which restores the outer mask without a clear.
    m_Renderer->BeginSubmitMask(uikit::kMaskDecrement);
    EXPECT_EQ(stencil().GetStencilRef(), 2);
    EXPECT_EQ(stencil().GetStencilPass(), halde::kStencilDecrementSaturate);
    EXPECT_EQ(m_Renderer->GetMaskLevel(), 1);
    m_Renderer->EndSubmitMask();
    EXPECT_EQ(stencil().GetStencilRef(), 1);

    // One mask is still active here, and DisableMask drops it in a single call instead of stepping
    // the level down.
    m_Renderer->DisableMask();
    EXPECT_FALSE(stencil().IsStencilOn());
    EXPECT_EQ(m_Renderer->GetMaskLevel(), 0);
}

TEST_F(GRendererTarnImplTest, MasksIntoATargetWithoutStencilDrawUnmaskedWithOneLogLinePerTarget)
{
    tarn_test::CapturingLog log;
    // Keeps just the missing-stencil reports, so other log lines cannot upset the counts.
    const auto reports = [&log] {
        std::vector<std::string> lines;
        for (const std::string& line : log.GetLines()) {
            if (line.find("has no stencil") != std::string::npos) lines.push_back(line);
        }
        return lines;
    };
    const Bytes vertices(12, 0);
    const std::uint16_t indices[] = {0, 1, 2};
    const auto draw = [&] {
        m_Renderer->SetVertexData(vertices.data(), 3, uikit::kVertexXY16i);
        m_Renderer->SetIndexData(indices, 3, uikit::kIndex16);
        m_Renderer->DrawIndexedTriList(0, 0, 3, 0, 1);
    };
    const auto first = m_Device->CreateRenderTarget(64, 32, 1, halde::kColourFormatARGB8, halde::kDepthFormatNone);
    // D16 has a depth surface but no stencil bits, so looking for a depth surface alone would not
    // be enough to allow masks.
    const auto second = m_Device->CreateRenderTarget(16, 8, 1, halde::kColourFormatARGB8, halde::kDepthFormatD16);
    const auto stencilled = m_Device->CreateRenderTarget(16, 8, 1, halde::kColourFormatARGB8, halde::kDepthFormatD24S8);
    struct Case {
        const char* m_What;
        halde::platform::RenderTargetBase* m_Target;
        bool m_Masks;
        std::size_t m_Reports;
        const char* m_Named; // in the latest report
    };
    // m_Reports is a running total. The first target adds one report and its second use none, the
    // D16 target makes it 2, and the last two cases leave it there, so the latest report still
    // names 16x8.
    const Case cases[] = {
        {"no depth surface", first.Get(), false, 1, "64x32"},
        {"the same target again", first.Get(), false, 1, "64x32"},
        {"a D16 target", second.Get(), false, 2, "16x8"},
        {"a D24S8 target", stencilled.Get(), true, 2, "16x8"},
        {"the frame", nullptr, true, 2, "16x8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_What);
        // A null target stands for the frame, which does have a stencil.
        m_Device->SetRenderTarget(c.m_Target);
        Begin();
        m_Renderer->FillStyleColor(0xFFFFFFFF);
        const std::size_t clears = m_Device->GetClears().size();
        m_Renderer->BeginSubmitMask(uikit::kMaskClear);
        draw();
        m_Renderer->EndSubmitMask();
        m_Renderer->BeginSubmitMask(uikit::kMaskIncrement);
        draw();
        m_Renderer->EndSubmitMask();
        // The level is counted even when the target cannot hold a mask, so nested begin and end
        // calls stay balanced on every target.
        EXPECT_EQ(m_Renderer->GetMaskLevel(), 2);
        draw();
        m_Renderer->DisableMask();

        // The three draws are the outer mask shape, the nested shape and the content, in that
        // order.
        const auto draws = m_Device->TakeDraws();
        ASSERT_EQ(draws.size(), 3u);
        EXPECT_EQ(draws[0].m_ColourWriteWord, 0u) << "mask shapes never show";
        EXPECT_EQ(draws[1].m_ColourWriteWord, 0u);
        EXPECT_EQ(draws[2].m_ColourWriteWord, 15u);
        for (const auto& made : draws) {
            EXPECT_EQ(halde::HdDepthStencilWord{made.m_DepthStencilWord}.IsStencilOn(), c.m_Masks);
        }
        // One clear is expected for two masks, because only kMaskClear clears and kMaskIncrement
        // builds on what is there.
        EXPECT_EQ(m_Device->GetClears().size(), clears + (c.m_Masks ? 1 : 0)) << "the stencil clear";
        EXPECT_FALSE(halde::HdDepthStencilWord{m_Device->GetDepthStencilWord()}.IsStencilOn());
        const auto lines = reports();
        ASSERT_EQ(lines.size(), c.m_Reports);
        EXPECT_NE(lines.back().find(c.m_Named), std::string::npos) << lines.back();
    }
}

TEST_F(GRendererTarnImplTest, EachStyleFormatAndModeDrawsWithItsPrograms)
{
    // Three vertices of each format and one triangle.
    const Bytes vertices(36, 0);
    const std::uint16_t indices[] = {0, 1, 2};
    MakeFilledTexture(uikit::kImageARGB8888);
    uikit::FillTexture fill;
    // The fill holds a raw pointer, and m_Kept owns the texture for the length of the test.
    fill.m_Texture = m_Kept.back().Get();
    enum Style { kColour, kBitmap, kBitmapNoTexture, kGouraud, kGouraudTexture, kGouraudTwo };
    struct Case {
        Style m_Style;
        int m_Format;
        int m_Mode;
        int m_Vertex;
        int m_Pixel;
    };
    // Modes 3 and 6 swap the pixel program of textured and Gouraud fills: bitmaps go from 2 to 3,
    // and each Gouraud program moves up by 4, as 8 to 12 or 10 to 14. Plain colour keeps program 1
    // because its constant is adjusted instead. The vertex program follows the vertex format,
    // except that two textures need program 5.
    const Case cases[] = {
        {kColour, uikit::kVertexXY16i, 0, 1, 1},
        {kColour, uikit::kVertexXY16i, 3, 1, 1},
        {kBitmap, uikit::kVertexXY16i, 0, 1, 2},
        {kBitmap, uikit::kVertexXY16i, 3, 1, 3},
        {kBitmap, uikit::kVertexXY16i, 6, 1, 3},
        {kBitmap, uikit::kVertexXY16i, 8, 1, 2},
        {kBitmapNoTexture, uikit::kVertexXY16i, 0, 1, 1},
        {kGouraud, uikit::kVertexXY16iC32, 0, 3, 8},
        {kGouraud, uikit::kVertexXY16iC32, 3, 3, 12},
        {kGouraud, uikit::kVertexXY16iCF32, 0, 4, 7},
        {kGouraud, uikit::kVertexXY16iCF32, 6, 4, 11},
        {kGouraudTexture, uikit::kVertexXY16iCF32, 0, 4, 9},
        {kGouraudTexture, uikit::kVertexXY16iCF32, 3, 4, 13},
        {kGouraudTwo, uikit::kVertexXY16iCF32, 0, 5, 10},
        {kGouraudTwo, uikit::kVertexXY16iCF32, 6, 5, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.m_Style << " format " << c.m_Format << " mode " << c.m_Mode);
        Begin();
        m_Renderer->PushBlendMode(static_cast<uikit::BlendType>(c.m_Mode));
        switch (c.m_Style) {
        case kColour: m_Renderer->FillStyleColor(0xFF102030); break;
        case kBitmap: m_Renderer->FillStyleBitmap(&fill); break;
        // Without a fill the renderer falls back to the plain colour programs and binds no
        // texture.
        case kBitmapNoTexture: m_Renderer->FillStyleBitmap(nullptr); break;
        case kGouraud: m_Renderer->FillStyleGouraud(uikit::kGouraudColour, nullptr, nullptr, nullptr); break;
        case kGouraudTexture: m_Renderer->FillStyleGouraud(uikit::kGouraudTexture, &fill, nullptr, nullptr); break;
        case kGouraudTwo: m_Renderer->FillStyleGouraud(uikit::kGouraudTwoTextures, &fill, &fill, nullptr); break;
        }
        m_Renderer->SetVertexData(vertices.data(), 3, static_cast<uikit::VertexFormat>(c.m_Format));
        m_Renderer->SetIndexData(indices, 3, uikit::kIndex16);
        m_Renderer->DrawIndexedTriList(0, 0, 3, 0, 1);
        const auto draws = m_Device->TakeDraws();
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(ProgramOf(draws[0].m_VertexShader), c.m_Vertex);
        EXPECT_EQ(ProgramOf(draws[0].m_PixelShader), c.m_Pixel);
        // The colour style has alpha 0xFF, so with mode 0 blending can be replaced by the opaque
        // word. A bitmap without a texture uses the same programs but still gets the blend word of
        // its mode.
        const bool opaque = c.m_Style == kColour && c.m_Mode == 0;
        EXPECT_EQ(draws[0].m_BlendWord, opaque ? 0x200020u : GRendererTarnImpl::GetBlendWord(c.m_Mode));
        const bool textured = c.m_Style == kBitmap || c.m_Style == kGouraudTexture || c.m_Style == kGouraudTwo;
        // Stage 0 is checked for being empty as well as for being bound, so a texture left over
        // from an earlier case would fail the next untextured one.
        EXPECT_EQ(draws[0].m_Textures[0] != nullptr, textured);
        EXPECT_EQ(draws[0].m_Textures[1] != nullptr, c.m_Style == kGouraudTwo);
        if (c.m_Style == kColour) {
            // Whitened for multiply: (c - 1) * a + 1 with a = 1 leaves c.
            EXPECT_FLOAT_EQ(draws[0].m_PixelConstants[0][1], 0x20 / 255.0f);
        }
    }
}

TEST_F(GRendererTarnImplTest, ColoursAreTransformedAndWhitenedForMultiply)
{
    const Bytes vertices(12, 0);
    const std::uint16_t indices[] = {0, 1, 2};
    // The data is set before Begin and drawn after it, so BeginDisplay must not discard it.
    m_Renderer->SetVertexData(vertices.data(), 3, uikit::kVertexXY16i);
    m_Renderer->SetIndexData(indices, 3, uikit::kIndex16);
    uikit::Cxform half;
    // The multipliers are factors while the added values are on the 0 to 255 scale: red becomes 0
    // * 1 + 51 = 51, which is 0.2.
    half.m_Mul = {1.0f, 1.0f, 1.0f, 0.5f};
    half.m_Add = {51.0f, 0.0f, 0.0f, 0.0f};
    Begin();
    m_Renderer->SetCxform(half);
    m_Renderer->FillStyleColor(0xFF000000); // black, alpha 255 * 0.5 = 127
    // Multiply is pushed after the fill style, so the whitening has to follow the mode in force at
    // the draw and cannot be settled when the style is set.
    m_Renderer->PushBlendMode(uikit::kBlendMultiply);
    m_Renderer->DrawIndexedTriList(0, 0, 3, 0, 1);
    const auto draws = m_Device->TakeDraws();
    ASSERT_EQ(draws.size(), 1u);
    // 255 * 0.5 is 127.5 and is cut to 127, so a is about 0.498. Red then comes out as (0.2 - 1) *
    // a + 1, about 0.602, and green as 1 - a, about 0.502. Alpha itself is not whitened.
    const float a = 127.0f / 255.0f;
    EXPECT_FLOAT_EQ(draws[0].m_PixelConstants[0][0], (0.2f - 1.0f) * a + 1.0f);
    EXPECT_FLOAT_EQ(draws[0].m_PixelConstants[0][1], 1.0f - a);
    EXPECT_FLOAT_EQ(draws[0].m_PixelConstants[0][3], a);
}

TEST_F(GRendererTarnImplTest, BitmapsDrawWithTheirTextureAndTheGlyphProgramForA8)
{
    MakeFilledTexture(uikit::kImageA8);
    // The second texture may make m_Kept reallocate, but that moves the references and not the
    // textures, so this pointer stays good.
    const auto* glyphs = m_Kept.back().Get();
    MakeFilledTexture(uikit::kImageARGB8888);
    const auto* picture = m_Kept.back().Get();
    const uikit::BitmapDesc bitmaps[2] = {};
    struct Case {
        const uikit::Texture* m_Texture;
        int m_Mode;
        int m_Pixel;
    };
    // A8 keeps program 4 in both modes, while the picture changes from 5 to 6 under darken.
    for (const Case c : {Case{glyphs, 0, 4}, Case{glyphs, 3, 4}, Case{picture, 0, 5}, Case{picture, 6, 6}}) {
        Begin();
        m_Renderer->PushBlendMode(static_cast<uikit::BlendType>(c.m_Mode));
        m_Renderer->DrawBitmaps(bitmaps, 2, 0, 2, c.m_Texture, uikit::Matrix::Identity());
        const auto draws = m_Device->TakeDraws();
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(ProgramOf(draws[0].m_VertexShader), 2);
        EXPECT_EQ(ProgramOf(draws[0].m_PixelShader), c.m_Pixel);
        EXPECT_EQ(draws[0].m_BlendWord, GRendererTarnImpl::GetBlendWord(c.m_Mode)) << "never the opaque word";
        // Each bitmap is two separate triangles of 6 vertices, so two bitmaps make 12.
        EXPECT_EQ(draws[0].m_VertexCount, 12);
        EXPECT_NE(draws[0].m_Textures[0], nullptr);
        EXPECT_EQ(m_Device->GetBoundTexture(0), nullptr) << "the stage is emptied after";
    }
    // Starting at 1 and asking for 2 needs three entries where the list has two. The whole call is
    // refused, not cut down to the one that exists.
    m_Renderer->DrawBitmaps(bitmaps, 2, 1, 2, picture, uikit::Matrix::Identity());
    EXPECT_TRUE(m_Device->TakeDraws().empty()) << "a range past the list";
}

TEST_F(GRendererTarnImplTest, DrawsRefuseDataTheyCannotRead)
{
    const Bytes vertices(64, 0);
    const std::uint16_t indices[] = {0, 1, 2, 0, 2, 3};
    Begin();
    m_Renderer->LineStyleColor(0xFFFFFFFF);
    m_Renderer->FillStyleColor(0xFFFFFFFF);
    struct Case {
        const char* m_What;
        int m_Format;
        int m_Count;
        bool m_Lines;
        int m_Base, m_Min, m_VertexCount;
    };
    // Base 3 of 4 vertices leaves a single point, which makes no line. For the triangles 1 + 1 + 3
    // = 5 runs past the 4 vertices. The XY32f case stays within its data, so it is the format that
    // is refused.
    const Case cases[] = {
        {"a strip of one vertex", uikit::kVertexXY16i, 4, true, 3, 0, 0},
        {"a strip of XY16iC32", uikit::kVertexXY16iC32, 4, true, 0, 0, 0},
        {"base + min + count past the vertices", uikit::kVertexXY16i, 4, false, 1, 1, 3},
        {"XY32f triangles", uikit::kVertexXY32f, 4, false, 0, 0, 4},
    };
    for (const Case& c : cases) {
        m_Renderer->SetVertexData(vertices.data(), c.m_Count, static_cast<uikit::VertexFormat>(c.m_Format));
        m_Renderer->SetIndexData(indices, 6, uikit::kIndex16);
        if (c.m_Lines) {
            m_Renderer->DrawLineStrip(c.m_Base, 5);
        } else {
            m_Renderer->DrawIndexedTriList(c.m_Base, c.m_Min, c.m_VertexCount, 0, 2);
        }
        EXPECT_TRUE(m_Device->TakeDraws().empty()) << c.m_What;
    }
    m_Renderer->SetVertexData(vertices.data(), 4, uikit::kVertexXY16i);
    // Strips are shortened where triangles are refused: 4 vertices less base 1 leave 3 points,
    // although more were asked for.
    m_Renderer->DrawLineStrip(1, 5);
    const auto draws = m_Device->TakeDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].m_VertexCount, 3) << "as many points as there are from the base";
}

TEST_F(GRendererTarnImplTest, EventHandlersHearFramesAndTheReleaseEvenWhenOneLeaves)
{
    RecordingHandler leaving;
    RecordingHandler staying;
    leaving.m_RemoveFrom = m_Renderer.Get();
    // The handler that leaves is added first, so its removal happens before the other one has had
    // its turn. The other must still hear that same frame.
    ASSERT_TRUE(m_Renderer->AddEventHandler(&leaving));
    ASSERT_TRUE(m_Renderer->AddEventHandler(&staying));
    m_Owner.CallHooks(application::Renderer::kHookFrameStart);
    m_Owner.CallHooks(application::Renderer::kHookFrameStart);
    EXPECT_EQ(leaving.m_Log, std::vector<std::string>{"event 0"});
    EXPECT_EQ(staying.m_Log, (std::vector<std::string>{"event 0", "event 0"}));
    // The release is sent as event 1, and the frame start after it adds nothing to the log.
    m_Renderer->ReleaseResources();
    m_Owner.CallHooks(application::Renderer::kHookFrameStart);
    EXPECT_EQ(staying.m_Log, (std::vector<std::string>{"event 0", "event 0", "event 1"}));
}

TEST_F(GRendererTarnImplTest, AResetRefillsEveryTextureAndAReleaseEmptiesAndDetachesThem)
{
    MakeFilledTexture(uikit::kImageARGB8888);
    MakeFilledTexture(uikit::kImageA8);
    RecordingHandler first;
    RecordingHandler second;
    m_Kept[0]->AddChangeHandler(&first);
    m_Kept[1]->AddChangeHandler(&second);
    m_Owner.CallHooks(application::Renderer::kHookAfterReset);
    // Each texture first announces the change and then asks its handler to recreate the contents,
    // so a handler can drop old state before it refills.
    EXPECT_EQ(first.m_Log, (std::vector<std::string>{"change 1", "recreate"}));
    EXPECT_EQ(second.m_Log, (std::vector<std::string>{"change 1", "recreate"}));

    m_Owner.CallHooks(application::Renderer::kHookShutdown);
    EXPECT_EQ(first.m_Log.back(), "change 2");
    // The test still holds these textures, so they outlive the renderer's resources. They must
    // have no data and no renderer, and refuse to be filled again.
    for (const auto& texture : m_Kept) {
        EXPECT_FALSE(texture->IsDataValid());
        EXPECT_EQ(texture->GetRenderer(), nullptr);
        EXPECT_FALSE(texture->InitTexture(4, 4, uikit::kImageA8, 1, 0, 0));
    }
    EXPECT_EQ(m_Renderer->GetDevice(), nullptr);
    EXPECT_EQ(m_Renderer->CreateTexture(), nullptr);
    // An opaque background would normally give one draw, so an empty record shows that drawing
    // without a device is skipped.
    Begin(0xFFFFFFFF);
    EXPECT_TRUE(m_Device->TakeDraws().empty());

    // The device given again brings the resources back.
    m_Owner.CallHooks(application::Renderer::kHookDeviceReady);
    EXPECT_EQ(m_Renderer->GetDevice(), m_Device);
    Begin(0xFFFFFFFF);
    EXPECT_EQ(m_Device->TakeDraws().size(), 1u);
}

TEST_F(GRendererTarnImplTest, TexturesDroppedOnALoadingThreadAreReleasedAtTheNextFrameStart)
{
    constexpr int kCount = 10000;
    std::vector<halde::HdRefCountablePtr<uikit::Texture>> textures;
    const Bytes pixels(4, 1);
    const uikit::Image image{uikit::kImageA8, 2, 2, 2, pixels.data()};
    halde::platform::TexturePtr sample;
    for (int i = 0; i < kCount; ++i) {
        textures.push_back(m_Renderer->CreateTexture());
        ASSERT_TRUE(textures.back()->InitTexture(&image, 0, 0));
    }
    // This extra reference lets the test watch one engine texture after its UI texture is gone.
    sample = dynamic_cast<GTextureImpl&>(*textures.front()).GetEngineTexture();
    // The thread drops the last references to the UI textures. The join comes before the count is
    // read, so the list is not examined while the thread is still adding to it.
    std::thread loader([&textures] { textures.clear(); });
    loader.join();
    // Nothing may be released on the loading thread itself, so all 10000 engine textures have to
    // be waiting, each of them once.
    EXPECT_EQ(m_Renderer->GetTextureList().GetPendingReleaseCount(), static_cast<std::size_t>(kCount));
    m_Owner.CallHooks(application::Renderer::kHookFrameStart);
    EXPECT_EQ(m_Renderer->GetTextureList().GetPendingReleaseCount(), 0u);
    // A count of 1 is the sample's own reference, so the list has really let go of the texture and
    // not just forgotten the entry.
    EXPECT_EQ(sample->GetRefCount(), 1);
}

TEST_F(GRendererTarnImplTest, CapabilitiesAndAFailedCreationLeaveNoDevice)
{
    uikit::RenderCaps caps;
    // A bit is set beforehand and must still be there afterwards, so the renderer's own bits
    // 0x00053304 are added to what the caller passed in.
    caps.m_CapBits = 0x80000000;
    ASSERT_TRUE(m_Renderer->GetRenderCaps(caps));
    EXPECT_EQ(caps.m_CapBits, 0x80053304u);
    EXPECT_EQ(caps.m_VertexFormats, 27u);
    EXPECT_EQ(caps.m_BlendModes, 875u);
    EXPECT_EQ(caps.m_MaxTextureSize, 2048u);

    // The resources are released first, so that the device's return has to create them again and
    // meets the failure.
    m_Owner.CallHooks(application::Renderer::kHookShutdown);
    m_Device->FailCreations(true);
    m_Owner.CallHooks(application::Renderer::kHookDeviceReady);
    // When creation fails the renderer must report no device at all, so later calls treat it as
    // released instead of drawing with part of its resources.
    EXPECT_EQ(m_Renderer->GetDevice(), nullptr);
}

} // namespace
} // namespace application
