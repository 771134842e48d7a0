/*
 * Checks how packed state words are built and read back, together with the primitive counts, the
 * vertex format builder and the table of display sizes. It needs no device: the values are
 * computed and compared directly, many of them from small tables that pair an input with its
 * expected result.
 */
#include "halde/HdStateWords.h"

#include <gtest/gtest.h>

#include "halde/HdDeviceTypes.h"
#include "halde/platform/VertexFormatBuilder.h"

namespace halde {
namespace {

TEST(StateWordsTest, BlendWordsSwitchOffOnlyForTheThreePassThroughWords)
{
    struct Case {
        std::uint32_t m_Word;
        bool m_Off;
    };
    // Besides the three accepted words, the table has near misses. 0x200021 differs from the first
    // in one bit, and 0x200420 joins the upper half of one accepted word to the lower half of
    // another, which must count as blending.
    const Case cases[] = {{0x200020, true},  {0x4200420, true},  {0x10201020, true}, {0x200021, false},
                          {0x8200820, false}, {0x0, false},      {0x200420, false},  {0x4200020, false}};
    for (const Case& entry : cases) EXPECT_EQ(HdBlendWord{entry.m_Word}.IsOff(), entry.m_Off) << std::hex << entry.m_Word;
}

TEST(StateWordsTest, FieldsAreSignedAndInTheirPlaces)
{
    // The colour and alpha halves get different factors and operations, so halves stored the wrong
    // way round would fail.
    const HdBlendWord blend = HdBlendWord::Make(kBlendSourceAlpha, kBlendInverseSourceAlpha, kBlendOpReverseSubtract,
                                                kBlendZero, kBlendOne, kBlendOpMaximum);
    EXPECT_EQ(blend.GetSource(), kBlendSourceAlpha);
    EXPECT_EQ(blend.GetDestination(), kBlendInverseSourceAlpha);
    EXPECT_EQ(blend.GetOp(), kBlendOpReverseSubtract);
    EXPECT_EQ(blend.GetAlphaSource(), kBlendZero);
    EXPECT_EQ(blend.GetAlphaDestination(), kBlendOne);
    EXPECT_EQ(blend.GetAlphaOp(), kBlendOpMaximum);
    // The source is the lowest field, and its top bit is the sign: 0x1F reads as -1, not 31.
    EXPECT_EQ(HdBlendWord{0x1Fu}.GetSource(), -1) << "a 5-bit field of all ones";
    EXPECT_EQ(HdSamplerWord{0xFu}.GetMagFilter(), -1);

    // The lowest hexadecimal digit is the magnification filter, so its 1 reads as linear.
    const HdSamplerWord sampler{0x33311};
    EXPECT_EQ(sampler.GetMagFilter(), kFilterLinear);
    EXPECT_EQ(sampler.GetMinFilter(), kFilterLinear);
    EXPECT_EQ(sampler.GetAddressU(), kAddressBorder);
    EXPECT_EQ(sampler.GetAddressW(), kAddressBorder);
}

TEST(StateWordsTest, StencilIsOnForAnyFieldButTheFailOperations)
{
    struct Case {
        std::uint32_t m_Low;
        bool m_On;
    };
    // Each row sets a single field, apart from the last, which fills the six lowest bits. This
    // ties the answer to each field on its own: bit 6 switches the stencil on, while all three
    // bits from 9 or from 21 do not.
    const Case cases[] = {
        {0, false},          {7u << 9, false} /* stencil fail */, {7u << 21, false} /* back stencil fail */,
        {1u << 6, true},     {1u << 12, true}, {1u << 15, true},  {1u << 18, true},
        {1u << 24, true},    {1u << 27, true}, {7u | (7u << 3), false} /* depth and alpha only */,
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(HdDepthStencilWord{entry.m_Low}.IsStencilOn(), entry.m_On) << std::hex << entry.m_Low;
    }
    // WithStencil adds to the word that Make built, and the depth and alpha values must survive
    // it. The reference 0x80 and the mask 0xF0 read back as positive numbers, so these fields are
    // not sign-extended like the blend factors.
    const HdDepthStencilWord word = HdDepthStencilWord::Make(kCompareLessEqual, kCompareGreater, 0x80)
                                        .WithStencil(kCompareEqual, kStencilZero, kStencilInvert, kStencilReplace, 3, 0xF0);
    EXPECT_EQ(word.GetDepthCompare(), kCompareLessEqual);
    EXPECT_EQ(word.GetAlphaCompare(), kCompareGreater);
    EXPECT_EQ(word.GetAlphaRef(), 0x80);
    EXPECT_EQ(word.GetStencilCompare(), kCompareEqual);
    EXPECT_EQ(word.GetStencilFail(), kStencilZero);
    EXPECT_EQ(word.GetDepthFail(), kStencilInvert);
    EXPECT_EQ(word.GetStencilPass(), kStencilReplace);
    EXPECT_EQ(word.GetStencilRef(), 3);
    EXPECT_EQ(word.GetStencilMask(), 0xF0);
}

TEST(StateWordsTest, PrimitiveCountsFollowTheKind)
{
    struct Case {
        int m_Kind;
        int m_Vertices;
        int m_Primitives;
    };
    // Left-over vertices are dropped: five vertices make 5 / 2 = 2 separate lines, and seven make
    // 7 / 3 = 2 triangles. Strips share vertices, so five give 5 - 1 = 4 lines and four give 4 - 2
    // = 2 triangles. Kind 9 counts as no primitives.
    const Case cases[] = {{kPrimitivePointList, 5, 5},     {kPrimitiveLineList, 5, 2},      {kPrimitiveLineStrip, 5, 4},
                          {kPrimitiveTriangleList, 7, 2},  {kPrimitiveTriangleStrip, 4, 2}, {5, 6, 4},
                          {kPrimitiveTriangleFanLast, 2, 0}, {9, 6, 0}};
    for (const Case& entry : cases) EXPECT_EQ(GetPrimitiveCount(entry.m_Kind, entry.m_Vertices), entry.m_Primitives);
}

TEST(StateWordsTest, TheVertexFormatBuilderPlacesElementsAtTheRunningOffset)
{
    platform::VertexFormatBuilder builder;
    // Each element starts where the one before it ended: three floats fill bytes 0 to 11, the four
    // colour bytes 12 to 15, and two floats 16 to 23. The final offset of 24 is thus the size of
    // one vertex.
    builder.Add(kVertexFloat3, kSemanticPosition).Add(kVertexUByte4Normalised, kSemanticColour0).Add(kVertexFloat2, kSemanticTexCoord0 + 1);
    EXPECT_EQ(builder.GetElements(), (std::vector<HdVertexElement>{{0, kVertexFloat3, kSemanticPosition, 0},
                                                                   {12, kVertexUByte4Normalised, kSemanticColour0, 0},
                                                                   {16, kVertexFloat2, kSemanticTexCoord0 + 1, 0}}));
    EXPECT_EQ(builder.GetOffset(), 24);
}

TEST(StateWordsTest, TheDisplaySizeTableRunsFrom640x360To3840x2160)
{
    EXPECT_EQ(kDisplaySizes.front().m_Width, 640);
    // Checking entries by index as well as the two ends notices a row inserted or removed in
    // between, which would shift the later ones.
    EXPECT_EQ(kDisplaySizes[4].m_Height, 720);
    EXPECT_EQ(kDisplaySizes[7].m_Width, 1920);
    EXPECT_EQ(kDisplaySizes.back().m_Height, 2160);
}

} // namespace
} // namespace halde
