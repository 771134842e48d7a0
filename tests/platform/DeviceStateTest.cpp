// Pixel tests of the render state words, constants, viewport, scissor and
// clears on the OpenGL device.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "OffscreenDevice.h"
#include "halde/HdStateWords.h"

namespace halde::platform {
namespace {

using tarn_platform_test::MakeOffscreenDevice;
using tarn_platform_test::ReadTargetPixel;
using tarn_platform_test::Rgba;
using tarn_platform_test::TestDrawer;

// Shared by the fixture's target and the pixel arithmetic in the tests: clip-space x maps to
// column (x + 1) * 32 and y to row (1 - y) * 32. Changing the size would move the probe positions
// written as literals below.
constexpr int kSize = 64;
// Writes the four colour channels but not depth. The depth cases pair it with 31, which stands for
// colour and depth writes together.
constexpr std::uint32_t kNoDepthWrites = kWriteRed | kWriteGreen | kWriteBlue | kWriteAlpha;

// Draws into a 64x64 target with a 24-bit depth and 8-bit stencil surface.
class DeviceStateTest : public ::testing::Test {
protected:
    // A failed ASSERT here returns at once and the test body is skipped, so the tests may use the
    // members without null checks. The drawer and the target are both made from the device, which
    // therefore has to come first. On return the 64x64 target is bound, but its contents are not
    // yet cleared.
    void SetUp() override
    {
        m_Device = MakeOffscreenDevice();
        ASSERT_NE(m_Device, nullptr) << "no OpenGL 3.3 context on SDL's offscreen driver";
        m_Drawer = std::make_unique<TestDrawer>(*m_Device);
        m_Target = m_Device->CreateRenderTarget(kSize, kSize, 1, kColourFormatARGB8, kDepthFormatD24S8);
        ASSERT_FALSE(m_Target->IsNull());
        m_Device->BeginScene();
        m_Device->SetRenderTarget(m_Target.Get());
    }
    // GoogleTest runs this even after a fatal failure in SetUp or in the body. A test can
    // therefore match on every pixel and still fail because one of its calls left an OpenGL error
    // behind.
    void TearDown() override { tarn_platform_test::ExpectNoGlErrors(); }

    // Colour is packed with red in the lowest byte and alpha in the highest, so 0xFF000000 is
    // opaque black. The default depth of 1 is the far plane, which lets a "less" comparison pass
    // for anything nearer.
    void ClearTarget(std::uint32_t colour, float depth = 1.0f, std::uint8_t stencil = 0)
    {
        m_Device->Clear({colour, depth, stencil, kClearColour | kClearDepth | kClearStencil});
    }

    // Reads pixel (32, 32). It suits draws that cover the whole target; tests that draw parts of
    // it pick their own positions.
    Rgba Centre() { return ReadTargetPixel(*m_Device, kSize / 2, kSize / 2); }

    // Members are destroyed in reverse order of declaration: the target goes first, then the
    // drawer, then the device both were created from. Keep the device at the top.
    std::unique_ptr<DeviceImpl> m_Device;
    std::unique_ptr<TestDrawer> m_Drawer;
    RenderTargetPtr m_Target;
};

// Compares a read-back pixel with an unrounded result in the 0 to 1 range. Expected values are
// clamped first, because an 8-bit target cannot hold more: 0.8 + 0.6 = 1.4 is checked as 255. The
// tolerance of 2 steps absorbs rounding, so an expected 0.36 (91.8) accepts 90 to 93.
void ExpectNear(Rgba actual, const std::array<float, 4>& expected, const char* what)
{
    // The loop walks from r through the next three bytes, so Rgba must keep r, g, b and a adjacent
    // and in this order, matching indices 0 to 3 of the expected array.
    const std::uint8_t* a = &actual.r;
    for (int channel = 0; channel < 4; ++channel) {
        const float wanted = std::clamp(expected[channel], 0.0f, 1.0f) * 255.0f;
        EXPECT_NEAR(a[channel], wanted, 2.0f) << what << ", channel " << channel << ", got " << actual;
    }
}

// --- Blend words ---------------------------------------------------------------

struct BlendCase {
    const char* m_Name;
    std::uint32_t m_Word;
    // Computes the expected pixel from the source s and the target colour d, both as red, green,
    // blue, alpha fractions. The result may exceed 1, since ExpectNear clamps it. Being a plain
    // function pointer, it accepts only lambdas without captures.
    std::array<float, 4> (*m_Expected)(const std::array<float, 4>& s, const std::array<float, 4>& d);
};

// Applies one formula to the four channels separately, alpha included. It fits only words whose
// alpha is blended by the same rule as colour; a case with separate alpha has to build its array
// itself.
std::array<float, 4> Each(const std::array<float, 4>& s, const std::array<float, 4>& d, float (*op)(float, float))
{
    return {op(s[0], d[0]), op(s[1], d[1]), op(s[2], d[2]), op(s[3], d[3])};
}

// The words written as plain numbers pin the bit layout itself, while the others go through
// HdBlendWord::Make. The first and fourth words differ only in the lowest bit: with it clear the
// source replaces the target, and with it set the factors take effect and colour becomes 0.
const BlendCase kBlendCases[] = {
    {"off: one, zero, add", 0x200020u, [](const auto& s, const auto&) { return s; }},
    {"off: one, zero, subtract", 0x4200420u, [](const auto& s, const auto&) { return s; }},
    // With blending on this word would keep the larger of source and target.
    {"off: one, zero, maximum", 0x10201020u, [](const auto& s, const auto&) { return s; }},
    {"on: zero, zero, add (colour); alpha one, zero", 0x200021u,
     [](const auto& s, const auto&) { return std::array<float, 4>{0.0f, 0.0f, 0.0f, s[3]}; }},
    {"source alpha, inverse source alpha",
     HdBlendWord::Make(kBlendSourceAlpha, kBlendInverseSourceAlpha, kBlendOpAdd).m_Word,
     [](const auto& s, const auto& d) {
         // Alpha is weighted by source alpha just like colour. With s alpha 0.4, red is 0.6 * 0.4
         // + 0.2 * 0.6 = 0.36, and alpha is 0.4 * 0.4 + 0.8 * 0.6 = 0.64.
         return std::array<float, 4>{s[0] * s[3] + d[0] * (1 - s[3]), s[1] * s[3] + d[1] * (1 - s[3]),
                                     s[2] * s[3] + d[2] * (1 - s[3]), s[3] * s[3] + d[3] * (1 - s[3])};
     }},
    {"one, one, add", HdBlendWord::Make(kBlendOne, kBlendOne, kBlendOpAdd).m_Word,
     [](const auto& s, const auto& d) { return Each(s, d, [](float a, float b) { return a + b; }); }},
    {"one, one, reverse subtract", HdBlendWord::Make(kBlendOne, kBlendOne, kBlendOpReverseSubtract).m_Word,
     [](const auto& s, const auto& d) { return Each(s, d, [](float a, float b) { return std::max(b - a, 0.0f); }); }},
    {"one, one, subtract", HdBlendWord::Make(kBlendOne, kBlendOne, kBlendOpSubtract).m_Word,
     [](const auto& s, const auto& d) { return Each(s, d, [](float a, float b) { return std::max(a - b, 0.0f); }); }},
    {"minimum", HdBlendWord::Make(kBlendOne, kBlendOne, kBlendOpMinimum).m_Word,
     [](const auto& s, const auto& d) { return Each(s, d, [](float a, float b) { return std::min(a, b); }); }},
    {"maximum", HdBlendWord::Make(kBlendOne, kBlendOne, kBlendOpMaximum).m_Word,
     [](const auto& s, const auto& d) { return Each(s, d, [](float a, float b) { return std::max(a, b); }); }},
    {"destination colour, zero", HdBlendWord::Make(kBlendDestinationColour, kBlendZero, kBlendOpAdd).m_Word,
     [](const auto& s, const auto& d) { return Each(s, d, [](float a, float b) { return a * b; }); }},
    {"inverse destination colour, source colour",
     HdBlendWord::Make(kBlendInverseDestinationColour, kBlendSourceColour, kBlendOpAdd).m_Word,
     [](const auto& s, const auto& d) { return Each(s, d, [](float a, float b) { return a * (1 - b) + b * a; }); }},
    {"destination alpha, inverse destination alpha",
     HdBlendWord::Make(kBlendDestinationAlpha, kBlendInverseDestinationAlpha, kBlendOpAdd).m_Word,
     [](const auto& s, const auto& d) {
         // The weights come from the alpha already in the target, so this case depends on the
         // clear having stored it. With d alpha 0.8, red is 0.6 * 0.8 + 0.2 * 0.2 = 0.52.
         return std::array<float, 4>{s[0] * d[3] + d[0] * (1 - d[3]), s[1] * d[3] + d[1] * (1 - d[3]),
                                     s[2] * d[3] + d[2] * (1 - d[3]), s[3] * d[3] + d[3] * (1 - d[3])};
     }},
    {"separate alpha: colour replaced, alpha kept",
     HdBlendWord::Make(kBlendOne, kBlendZero, kBlendOpAdd, kBlendZero, kBlendOne, kBlendOpAdd).m_Word,
     [](const auto& s, const auto& d) { return std::array<float, 4>{s[0], s[1], s[2], d[3]}; }},
    {"inverse source colour, inverse source alpha",
     HdBlendWord::Make(kBlendInverseSourceColour, kBlendInverseSourceAlpha, kBlendOpAdd).m_Word,
     [](const auto& s, const auto& d) {
         // The source factor differs per channel while the target factor is the same for all four.
         // Green gives 0.2 * 0.8 + 0.4 * 0.6 = 0.4; in the alpha channel the inverse source colour
         // factor means 1 - source alpha, giving 0.4 * 0.6 + 0.8 * 0.6 = 0.72.
         return std::array<float, 4>{s[0] * (1 - s[0]) + d[0] * (1 - s[3]), s[1] * (1 - s[1]) + d[1] * (1 - s[3]),
                                     s[2] * (1 - s[2]) + d[2] * (1 - s[3]), s[3] * (1 - s[3]) + d[3] * (1 - s[3])};
     }},
};

// Goes through the table with one source and one target colour. Both have four different channel
// values, and no channel is equal in the two, so swapped channels or a mix-up of source and target
// changes the result.
TEST_F(DeviceStateTest, BlendWordsMixSourceAndTargetAsTheirFieldsSay)
{
    // Target bytes (51, 102, 153, 204) and source (153, 51, 204, 102).
    const std::uint32_t targetColour = 51u | (102u << 8) | (153u << 16) | (204u << 24);
    // As fractions of 255 the target is (0.2, 0.4, 0.6, 0.8) and the source (0.6, 0.2, 0.8, 0.4).
    // They must stay in step with the packed targetColour above, because the expected values are
    // computed from these arrays and not from the cleared pixel.
    const std::array<float, 4> d = tarn_platform_test::ToFloats({51, 102, 153, 204});
    const std::array<float, 4> s = tarn_platform_test::ToFloats({153, 51, 204, 102});
    for (const BlendCase& entry : kBlendCases) {
        // Returns to the default word between entries, so an entry starts from the same blend
        // state whatever the one before it had set.
        m_Device->SetBlendState(kDefaultBlendWord);
        ClearTarget(targetColour);
        m_Device->SetBlendState(entry.m_Word);
        m_Drawer->DrawQuadInColour(s);
        ExpectNear(Centre(), entry.m_Expected(s, d), entry.m_Name);
    }
}

TEST_F(DeviceStateTest, EqualWordsAreAppliedOnce)
{
    // Taken after SetUp and compared as a difference, so state applied during set-up does not
    // matter. The test relies on the three words differing from what is current here; a word that
    // was already set would not be counted.
    const int before = m_Device->GetStateApplyCount();
    const std::uint32_t additive = HdBlendWord::Make(kBlendOne, kBlendOne, kBlendOpAdd).m_Word;
    m_Device->SetBlendState(additive);
    m_Device->SetBlendState(additive);
    m_Device->SetDepthStencilState(HdDepthStencilWord::Make(kCompareLess).m_Word);
    m_Device->SetDepthStencilState(HdDepthStencilWord::Make(kCompareLess).m_Word);
    m_Device->SetColourWriteState(kNoDepthWrites);
    m_Device->SetColourWriteState(kNoDepthWrites);
    // Six calls carry three distinct changes, one for each kind of state, and the repeats must add
    // nothing.
    EXPECT_EQ(m_Device->GetStateApplyCount(), before + 3);
}

// --- Depth -----------------------------------------------------------------------

struct DepthStep {
    int m_Compare;
    std::uint32_t m_ColourWrite;
    // Depth passed to the quad, compared directly with the cleared value of 1, so a smaller number
    // is nearer.
    float m_Z;
};

struct DepthCase {
    const char* m_Name;
    DepthStep m_First;  // drawn red
    DepthStep m_Second; // drawn green
    // True expects green at the centre, false expects red. In "always with writes", the first draw
    // stores 0.3 and the second fails 0.5 < 0.3, so red stays. In "never draws nothing", the
    // second draw passes its "equal" comparison at 1.0 only because the cleared depth was left
    // untouched.
    bool m_SecondShows;
};

// Depth testing and depth writes are coupled: writes need the test on, and
// the test stays on (comparing "always") while writes are on.
const DepthCase kDepthCases[] = {
    {"less, writes: a nearer draw covers a farther one", {kCompareLess, 31, 0.5f}, {kCompareLess, 31, 0.3f}, true},
    {"less, writes: a farther draw is hidden", {kCompareLess, 31, 0.5f}, {kCompareLess, 31, 0.7f}, false},
    {"always with writes still writes depth", {kCompareAlways, 31, 0.3f}, {kCompareLess, kNoDepthWrites, 0.5f}, false},
    {"always without writes leaves depth alone", {kCompareAlways, kNoDepthWrites, 0.3f}, {kCompareLess, kNoDepthWrites, 0.5f}, true},
    {"less without writes tests but does not write", {kCompareLess, kNoDepthWrites, 0.5f}, {kCompareLess, 31, 0.7f}, true},
    {"greater against the cleared far plane fails", {kCompareGreater, 31, 0.5f}, {kCompareAlways, 31, 0.9f}, true},
    {"never draws nothing", {kCompareNever, 31, 0.5f}, {kCompareEqual, 31, 1.0f}, true},
};

TEST_F(DeviceStateTest, DepthTestAndDepthWritesFollowTheWords)
{
    const Rgba red{255, 0, 0, 255};
    const Rgba green{0, 255, 0, 255};
    for (const DepthCase& entry : kDepthCases) {
        // The previous case may have ended with depth writes off, so the default mask is put back
        // before the new case starts.
        m_Device->SetColourWriteState(kDefaultColourWriteWord);
        ClearTarget(0xFF000000u);
        const DepthStep steps[2] = {entry.m_First, entry.m_Second};
        const std::array<float, 4> colours[2] = {{1, 0, 0, 1}, {0, 1, 0, 1}};
        for (int index = 0; index < 2; ++index) {
            m_Device->SetColourWriteState(steps[index].m_ColourWrite);
            m_Device->SetDepthStencilState(HdDepthStencilWord::Make(steps[index].m_Compare).m_Word);
            // The four numbers are left, top, right and bottom in clip space, followed by depth.
            // Both quads cover the whole target, so which colour shows at the centre depends on
            // the depth rules alone.
            m_Drawer->DrawQuadInColour(colours[index], -1.0f, 1.0f, 1.0f, -1.0f, steps[index].m_Z);
        }
        const Rgba centre = Centre();
        if (entry.m_SecondShows) {
            EXPECT_EQ(centre, green) << entry.m_Name;
        } else {
            EXPECT_EQ(centre, red) << entry.m_Name;
        }
    }
}

TEST_F(DeviceStateTest, ClipDepthRunsFromZeroToOne)
{
    ClearTarget(0xFF000000u);
    // With the comparison at "always" no quad can be hidden by stored depth, which leaves clipping
    // as the only reason for one to be absent.
    m_Device->SetDepthStencilState(HdDepthStencilWord::Make(kCompareAlways).m_Word);
    // Behind the near plane (z < 0) is clipped; z = 0 and 1 are drawn.
    m_Drawer->DrawQuadInColour({1, 0, 0, 1}, -1.0f, 1.0f, 0.0f, -1.0f, -0.25f);
    m_Drawer->DrawQuadInColour({0, 1, 0, 1}, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f);
    m_Drawer->DrawQuadInColour({0, 0, 1, 1}, 0.0f, 0.0f, 1.0f, -1.0f, 0.999f);
    // The left half must stay black. OpenGL's own clip range starts at -1, where a depth of -0.25
    // would be visible, so this pixel shows that the device applies the zero-to-one range.
    EXPECT_EQ(ReadTargetPixel(*m_Device, 10, 32), (Rgba{0, 0, 0, 255}));
    // Upper right quarter, drawn exactly on the near plane, which must not be clipped away.
    EXPECT_EQ(ReadTargetPixel(*m_Device, 48, 10), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(ReadTargetPixel(*m_Device, 48, 54), (Rgba{0, 0, 255, 255}));
}

// --- Stencil -----------------------------------------------------------------------

TEST_F(DeviceStateTest, TwoSidedStencilTreatsClockwiseTrianglesAsFrontFaces)
{
    // The stencil has to start at 0, so that one increment by a back face leaves exactly 1 and
    // untouched pixels match neither probe.
    ClearTarget(0xFF000000u, 1.0f, 0);
    // Front faces replace the stencil with 5, back faces increment it.
    const HdDepthStencilWord write = HdDepthStencilWord::Make(kCompareAlways)
                                         .WithStencil(kCompareAlways, kStencilKeep, kStencilKeep, kStencilReplace, 5, 0xFF)
                                         .WithBackStencil(kCompareAlways, kStencilKeep, kStencilKeep,
                                                          kStencilIncrementSaturate);
    // Stops here if the word does not switch the stencil on, since the pixel checks below would
    // then say nothing about faces.
    ASSERT_TRUE(write.IsStencilOn());
    m_Device->SetDepthStencilState(write.m_Word);
    // Masks colour and depth, so the two triangles leave their mark in the stencil only and the
    // target stays black for the probes.
    m_Device->SetColourWriteState(0);
    // Left half: clockwise on screen (top-left, top-right, bottom-left).
    m_Drawer->DrawTriangle({{{-1.0f, 1.0f}, {0.0f, 1.0f}, {-1.0f, -1.0f}}}, {1, 1, 1, 1});
    // Right half: counter-clockwise (top-left, bottom-left, top-right).
    m_Drawer->DrawTriangle({{{0.0f, 1.0f}, {0.0f, -1.0f}, {1.0f, 1.0f}}}, {1, 1, 1, 1});
    m_Device->SetColourWriteState(kDefaultColourWriteWord);

    // Show where the stencil holds 5 (red) and 1 (green).
    struct Probe {
        std::uint8_t m_Ref;
        std::array<float, 4> m_Colour;
    };
    // One full quad per stencil value, drawn only where the stencil equals the reference. The same
    // comparison is set for both faces, so the quad's own winding does not matter, and the "keep"
    // operations leave the stencil intact for the second probe.
    for (const Probe& probe : {Probe{5, {1, 0, 0, 1}}, Probe{1, {0, 1, 0, 1}}}) {
        const HdDepthStencilWord test = HdDepthStencilWord::Make(kCompareAlways)
                                            .WithStencil(kCompareEqual, kStencilKeep, kStencilKeep, kStencilKeep,
                                                         probe.m_Ref, 0xFF)
                                            .WithBackStencil(kCompareEqual, kStencilKeep, kStencilKeep, kStencilKeep);
        m_Device->SetDepthStencilState(test.m_Word);
        m_Drawer->DrawQuadInColour(probe.m_Colour);
    }
    // If counter-clockwise triangles were taken as front faces, the two halves would swap: green
    // here and red on the right.
    EXPECT_EQ(ReadTargetPixel(*m_Device, 4, 4), (Rgba{255, 0, 0, 255})) << "front face wrote the reference";
    EXPECT_EQ(ReadTargetPixel(*m_Device, 60, 4), (Rgba{0, 255, 0, 255})) << "back face incremented";
    EXPECT_EQ(ReadTargetPixel(*m_Device, 60, 60), (Rgba{0, 0, 0, 255})) << "no face: stencil 0";
}

TEST_F(DeviceStateTest, StencilFailOperationsAloneLeaveTheTestOff)
{
    // Written as raw bits to name an operation for a failed stencil comparison without anything
    // that turns the comparison on. The word must count as stencil off, and the quad must be drawn
    // over a stencil of 3.
    const HdDepthStencilWord word{0x200u | (std::uint64_t{0xFF} << 40)}; // stencil-fail op "zero" only
    EXPECT_FALSE(word.IsStencilOn());
    ClearTarget(0xFF000000u, 1.0f, 3);
    m_Device->SetDepthStencilState(word.m_Word);
    m_Drawer->DrawQuadInColour({0, 0, 1, 1});
    EXPECT_EQ(Centre(), (Rgba{0, 0, 255, 255}));
}

// --- Alpha test ----------------------------------------------------------------------

struct AlphaCase {
    int m_Compare;
    std::uint8_t m_Ref;
    std::uint8_t m_Alpha;
    bool m_Passes;
};

// The values sit on both sides of the reference: 0x80 fails "greater" than 0x80 and 0x81 passes,
// while 0x7F passes "less" and 0x80 fails.
const AlphaCase kAlphaCases[] = {
    {kCompareGreater, 0x80, 0x80, false}, {kCompareGreater, 0x80, 0x81, true},
    {kCompareGreaterEqual, 0x80, 0x80, true}, {kCompareLess, 0x80, 0x7F, true},
    {kCompareLess, 0x80, 0x80, false}, {kCompareEqual, 0x40, 0x40, true},
    {kCompareNotEqual, 0x40, 0x40, false}, {kCompareLessEqual, 0x00, 0x00, true},
    {kCompareNever, 0x00, 0xFF, false}, {kCompareAlways, 0xFF, 0x00, true}, // compare 0: the test is off
};

TEST_F(DeviceStateTest, TheAlphaTestComparesEightBitAlphaWithTheReference)
{
    for (const AlphaCase& entry : kAlphaCases) {
        ClearTarget(0xFF000000u);
        // The depth comparison is "always", so only the alpha comparison can reject the quad.
        m_Device->SetDepthStencilState(HdDepthStencilWord::Make(kCompareAlways, entry.m_Compare, entry.m_Ref).m_Word);
        // Alpha travels as a float, 0x80 as 128 / 255, and must compare as exactly 0x80 again. A
        // rounding slip of one step would flip the cases where alpha equals the reference.
        m_Drawer->DrawQuadInColour({1.0f, 1.0f, 1.0f, entry.m_Alpha / 255.0f});
        // White over black, so red tells whether the quad was drawn. The case with alpha 0 still
        // expects 255, which holds only while blending is off.
        const bool drawn = Centre().r == 255;
        EXPECT_EQ(drawn, entry.m_Passes) << "compare " << entry.m_Compare << " ref " << int(entry.m_Ref) << " alpha "
                                         << int(entry.m_Alpha);
    }
}

// --- Constants -------------------------------------------------------------------------

TEST_F(DeviceStateTest, VertexMatricesAreUploadedInMemoryOrder)
{
    ClearTarget(0xFF000000u);
    // D3DX rows: the translation sits in the fourth row, registers c3.
    const HdMatrix4 transform =
        HdMatrix4::Multiply(HdMatrix4::Scaling(0.25f, 0.25f, 1.0f), HdMatrix4::Translation(0.5f, 0.5f, 0.0f));
    // Scaling applies before translation: x becomes 0.25 * x + 0.5, taking -1 to 0.25 and 1 to
    // 0.75. In the opposite order the offset would shrink to 0.125 and the quad would cover
    // columns 28 to 43, missing pixel 47.
    m_Drawer->SetMatrix(transform);
    m_Drawer->DrawQuadInColour({1, 1, 0, 1});
    // The quad covers x and y from 0.25 to 0.75 in clip space: pixels 40..55
    // across and, with row 0 at the top, 8..23 down.
    EXPECT_EQ(ReadTargetPixel(*m_Device, 47, 15), (Rgba{255, 255, 0, 255}));
    // This pixel and the next are the quad's mirror images in y and x, and would light up if an
    // axis were flipped.
    EXPECT_EQ(ReadTargetPixel(*m_Device, 47, 47), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(ReadTargetPixel(*m_Device, 16, 15), (Rgba{0, 0, 0, 255}));
    // Two columns left of the edge at 40; the pixel after it lies just inside the top left corner
    // at (40, 8). Together they pin the quad's position closely.
    EXPECT_EQ(ReadTargetPixel(*m_Device, 38, 15), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(ReadTargetPixel(*m_Device, 41, 9), (Rgba{255, 255, 0, 255}));
}

TEST_F(DeviceStateTest, PixelConstantsKeepTheirRegisterNumbersAcrossShaders)
{
    // Reads two registers that lie far apart and skips the rest, so the sum is right only if each
    // value arrives at its own array index.
    const char* const kTwoRegisters = R"(#version 330 core
uniform vec4 c[256];
void main()
{
    o_Colour = c[17] + c[200];
}
)";
    ShaderPtr twoRegisters = m_Device->CreatePixelShader(kTwoRegisters);
    ASSERT_FALSE(twoRegisters->IsNull());
    const float c17[4] = {0.5f, 0.0f, 0.0f, 0.5f};
    const float c200[4] = {0.0f, 0.25f, 0.0f, 0.5f};
    // Both constants are set before the shader that reads them is bound. They belong to the
    // device, not to a program, and must survive the draw with another shader below.
    m_Device->SetPixelShaderConstants(17, c17, 1);
    m_Device->SetPixelShaderConstants(200, c200, 1);
    // Another shader draws with register 0 in between.
    m_Drawer->DrawQuadInColour({0, 0, 1, 1});
    EXPECT_EQ(Centre(), (Rgba{0, 0, 255, 255}));
    // No constant is set again after this bind, so the draw must pick up registers 17 and 200 as
    // they were stored earlier.
    m_Device->SetPixelShader(twoRegisters.Get());
    m_Drawer->DrawQuad(-1.0f, 1.0f, 1.0f, -1.0f);
    ExpectNear(Centre(), {0.5f, 0.25f, 0.0f, 1.0f}, "c17 + c200");
    // A later change reaches the program again.
    const float c200b[4] = {0.0f, 0.0f, 0.5f, 0.5f};
    // Changes one register while the program stays bound. Red must remain 0.5 from the untouched
    // c17, as green drops to 0 and blue rises to 0.5.
    m_Device->SetPixelShaderConstants(200, c200b, 1);
    m_Drawer->DrawQuad(-1.0f, 1.0f, 1.0f, -1.0f);
    ExpectNear(Centre(), {0.5f, 0.0f, 0.5f, 1.0f}, "c17 + new c200");
}

TEST_F(DeviceStateTest, VertexAndPixelRegistersAreSeparate)
{
    ClearTarget(0xFF000000u);
    // The vertex stage's c0-c3 hold the identity; the pixel stage's c0 a colour.
    m_Drawer->DrawQuadInColour({0.0f, 1.0f, 1.0f, 1.0f});
    EXPECT_EQ(Centre(), (Rgba{0, 255, 255, 255}));
    // The corner is checked as well as the centre: if the colour had overwritten the vertex
    // stage's c0, the transform would no longer be the identity and the quad would not fill the
    // target.
    EXPECT_EQ(ReadTargetPixel(*m_Device, 0, 0), (Rgba{0, 255, 255, 255}));
}

// --- Viewport, scissor, clears ---------------------------------------------------------------

TEST_F(DeviceStateTest, ViewportAndScissorCountFromTheTopLeftAndAreClippedToTheTarget)
{
    ClearTarget(0xFF000000u);
    // The fields are the depth range, then width, height, x and y. This one covers columns 0 to 31
    // and rows 0 to 15, so the probes at row 20 and column 40 fall outside.
    m_Device->SetViewport({0.0f, 1.0f, 32, 16, 0, 0});
    m_Drawer->DrawQuadInColour({1, 0, 0, 1});
    EXPECT_EQ(ReadTargetPixel(*m_Device, 4, 4), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(ReadTargetPixel(*m_Device, 4, 20), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(ReadTargetPixel(*m_Device, 40, 4), (Rgba{0, 0, 0, 255}));

    // A viewport reaching outside the target is cut to it.
    m_Device->SetViewport({0.0f, 1.0f, 1000, 1000, -100, 48});
    // Width, height, x and y: columns 48 to 63, and rows from -5 to 994, cut to the target.
    // Combined with the viewport, which starts at row 48, only the 16x16 block at the lower right
    // is drawn.
    const HdScissorRect scissor{16, 1000, 48, -5};
    m_Device->SetScissor(&scissor);
    m_Drawer->DrawQuadInColour({0, 1, 0, 1});
    EXPECT_EQ(ReadTargetPixel(*m_Device, 56, 60), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(ReadTargetPixel(*m_Device, 40, 60), (Rgba{0, 0, 0, 255})) << "outside the scissor rectangle";
    EXPECT_EQ(ReadTargetPixel(*m_Device, 56, 40), (Rgba{0, 0, 0, 255})) << "outside the viewport";
    m_Device->SetScissor(nullptr);
}

TEST_F(DeviceStateTest, ClearsTouchOnlyTheSurfacesTheTargetHas)
{
    RenderTargetPtr plain = m_Device->CreateRenderTarget(16, 16, 1, kColourFormatARGB8, kDepthFormatNone);
    RenderTargetPtr depth16 = m_Device->CreateRenderTarget(16, 16, 1, kColourFormatARGB8, kDepthFormatD16);
    ASSERT_FALSE(plain->HasDepth());
    ASSERT_TRUE(depth16->HasDepth());

    // Flags 6 on a target without depth clear nothing.
    m_Device->SetRenderTarget(plain.Get());
    m_Device->Clear({0xFF0000FFu, 1.0f, 0, kClearColour});
    // Carries a green colour without the colour flag, so green in the read-back would mean the
    // flags were ignored. The missing surfaces must not raise an OpenGL error either, which
    // TearDown checks.
    m_Device->Clear({0xFF00FF00u, 0.0f, 7, kClearDepth | kClearStencil});
    EXPECT_EQ(ReadTargetPixel(*m_Device, 8, 8), (Rgba{255, 0, 0, 255}));

    // With a 16-bit depth surface flags 6 clear depth only.
    m_Device->SetRenderTarget(depth16.Get());
    m_Device->Clear({0xFF0000FFu, 1.0f, 0, kClearColour});
    m_Device->Clear({0xFF00FF00u, 0.0f, 7, kClearDepth | kClearStencil});
    EXPECT_EQ(ReadTargetPixel(*m_Device, 8, 8), (Rgba{255, 0, 0, 255})) << "the colour stays";
    // With depth cleared to 0, a quad at 0.5 fails "less" and blue must not appear.
    m_Device->SetDepthStencilState(HdDepthStencilWord::Make(kCompareLess).m_Word);
    m_Drawer->DrawQuadInColour({0, 0, 1, 1}, -1.0f, 1.0f, 1.0f, -1.0f, 0.5f);
    EXPECT_EQ(ReadTargetPixel(*m_Device, 8, 8), (Rgba{255, 0, 0, 255})) << "depth was cleared to 0";
}

TEST_F(DeviceStateTest, ClearsIgnoreTheWriteMasks)
{
    // OpenGL applies the colour and depth masks to clears too, so the device has to lift them for
    // the clear to reach the target while the mask is 0.
    m_Device->SetColourWriteState(0);
    ClearTarget(0x80402010u);
    EXPECT_EQ(Centre(), (Rgba{0x10, 0x20, 0x40, 0x80}));
}

} // namespace
} // namespace halde::platform
