/*
 * Pins down the conventions that users of the 4x4 float matrix depend on: memory order, the side a
 * vector multiplies from, the depth range of the projection, and what an inverse reports. Matrices
 * come from static factories, are combined, and are then compared by element or by the points they
 * move. Results that may round, such as those built on sines, get a tolerance; the rest must match
 * exactly.
 */
#include "halde/HdMatrix4.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

namespace halde {
namespace {

// Element (row, column) becomes first + 4 * row + column, so all sixteen differ and a swapped or
// skipped index shows up. MakeSequence(100) holds 106 at (1, 2).
HdMatrix4 MakeSequence(float first)
{
    HdMatrix4 matrix;
    for (int index = 0; index < 16; ++index) matrix(index / 4, index % 4) = first + static_cast<float>(index);
    return matrix;
}

void ExpectNear(const HdMatrix4& actual, const HdMatrix4& expected, float tolerance)
{
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            EXPECT_NEAR(actual(row, column), expected(row, column), tolerance) << "element " << row << "," << column;
        }
    }
}

TEST(HdMatrix4Test, MemoryLayoutIsRowAfterRowWithTranslationInTheFourthRow)
{
    const HdMatrix4 translation = HdMatrix4::Translation(3.0f, 4.0f, 5.0f);
    const float* data = translation.GetData();
    EXPECT_EQ(data[12], 3.0f);
    EXPECT_EQ(data[13], 4.0f);
    EXPECT_EQ(data[14], 5.0f);
    EXPECT_EQ(data[15], 1.0f);
    // End of the first row. A layout for column vectors would hold the x translation, 3, here.
    EXPECT_EQ(data[3], 0.0f);
}

TEST(HdMatrix4Test, PointsAreRowVectorsMultipliedOnTheLeft)
{
    // Scale, then rotate a quarter turn, then move: (1, 0) -> (2, 0) -> (0, 2) -> (10, 22).
    const HdMatrix4 transform = HdMatrix4::Multiply(
        HdMatrix4::Multiply(HdMatrix4::Scaling(2.0f, 2.0f, 1.0f), HdMatrix4::RotationZ(std::numbers::pi_v<float> / 2)),
        HdMatrix4::Translation(10.0f, 20.0f, 0.0f));
    const HdVector4 moved = HdMatrix4::Transform({1.0f, 0.0f, 0.0f, 1.0f}, transform);
    // The float quarter turn is not exactly pi / 2, so its cosine is not exactly 0 and x and y
    // need a tolerance.
    EXPECT_NEAR(moved.GetX(), 10.0f, 1e-5f);
    EXPECT_NEAR(moved.GetY(), 22.0f, 1e-5f);
    EXPECT_EQ(moved.GetZ(), 0.0f);
    EXPECT_EQ(moved.GetW(), 1.0f);
}

TEST(HdMatrix4Test, OrthoOffCenterRHMapsTheBoxToClipSpaceWithDepthZeroToOne)
{
    // The frame's usual projection: x 0..1280 to -1..1, y 720 (bottom) .. 0 (top).
    const HdMatrix4 projection = HdMatrix4::OrthoOffCenterRH(0.0f, 1280.0f, 720.0f, 0.0f, 0.0f, 1.0f);
    struct Case {
        HdVector4 m_In;
        HdVector4 m_Out;
    };
    const Case cases[] = {
        {{0.0f, 0.0f, 0.0f, 1.0f}, {-1.0f, 1.0f, 0.0f, 1.0f}},
        {{1280.0f, 720.0f, 0.0f, 1.0f}, {1.0f, -1.0f, 0.0f, 1.0f}},
        {{640.0f, 360.0f, -1.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}}, // right-handed: -z is in front
    };
    for (const Case& entry : cases) {
        const HdVector4 out = HdMatrix4::Transform(entry.m_In, projection);
        EXPECT_NEAR(out.GetX(), entry.m_Out.GetX(), 1e-6f);
        EXPECT_NEAR(out.GetY(), entry.m_Out.GetY(), 1e-6f);
        EXPECT_NEAR(out.GetZ(), entry.m_Out.GetZ(), 1e-6f);
        EXPECT_EQ(out.GetW(), entry.m_Out.GetW());
    }
}

TEST(HdMatrix4Test, InverseUndoesTheTransformAndRefusesSingularMatrices)
{
    const HdMatrix4 transform = HdMatrix4::Multiply(HdMatrix4::RotationZ(0.7f), HdMatrix4::Translation(5.0f, -3.0f, 2.0f));
    float determinant = 0.0f;
    const auto inverse = HdMatrix4::Inverse(transform, &determinant);
    // Stops the test here when there is no inverse, because the optional is dereferenced below.
    ASSERT_TRUE(inverse.has_value());
    // Rotating and moving keep volumes unchanged, hence a determinant of 1.
    EXPECT_NEAR(determinant, 1.0f, 1e-5f);
    ExpectNear(HdMatrix4::Multiply(transform, *inverse), HdMatrix4::Identity(), 1e-5f);

    // A y scale of 0 gives the determinant 1 * 0 * 1 = 0. It is written even though no inverse
    // comes back, replacing the value near 1 from the call above.
    EXPECT_FALSE(HdMatrix4::Inverse(HdMatrix4::Scaling(1.0f, 0.0f, 1.0f), &determinant).has_value());
    EXPECT_EQ(determinant, 0.0f);
}

TEST(HdMatrix4Test, ElementWiseSumScaleAndIdentity)
{
    const HdMatrix4 sum = HdMatrix4::Add(MakeSequence(0.0f), MakeSequence(100.0f));
    const HdMatrix4 scaled = HdMatrix4::Scale(MakeSequence(1.0f), 0.5f);
    for (int index = 0; index < 16; ++index) {
        // At index 6 the operands hold 6 and 106, giving 112 = 100 + 2 * 6. Whole numbers and
        // halves this small are exact in a float, so no tolerance is needed.
        EXPECT_EQ(sum(index / 4, index % 4), 100.0f + 2.0f * static_cast<float>(index));
        EXPECT_EQ(scaled(index / 4, index % 4), 0.5f * (1.0f + static_cast<float>(index)));
    }
    // The identity sets all 16 elements, whatever the matrix held.
    HdMatrix4 matrix = MakeSequence(7.0f);
    matrix.SetIdentity();
    EXPECT_EQ(matrix, HdMatrix4::Identity());
    for (int index = 0; index < 16; ++index) {
        // Row and column are equal at indices 0, 5, 10 and 15, the multiples of 5.
        EXPECT_EQ(matrix(index / 4, index % 4), index % 5 == 0 ? 1.0f : 0.0f);
    }
}

} // namespace
} // namespace halde
