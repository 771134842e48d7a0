/*
 * Checks the four corners computed for showing a 1280x720 frame on back buffers of several shapes.
 * The corners always span the whole buffer, and the texture coordinates move outside 0 to 1 where
 * bars are needed.
 */
#include "halde/platform/LetterboxQuad.h"

#include <gtest/gtest.h>

namespace halde::platform {
namespace {

struct Case {
    int m_Width;
    int m_Height;
    float m_U0, m_U1, m_V0, m_V1;
};

TEST(LetterboxQuadTest, TextureCoordinatesReachIntoTheBarsWhereTheShapesDiffer)
{
    // For 1920x1200 the frame is scaled by 1.5 to 1920x1080. Half the height is 1200 / 2160 =
    // 0.556 of the frame, so V runs from -0.056 to 1.056 and the excess at each end is a bar.
    const Case cases[] = {
        {1920, 1080, 0.0f, 1.0f, 0.0f, 1.0f},
        {1280, 720, 0.0f, 1.0f, 0.0f, 1.0f},
        // Taller than 16:9: 1080 of 1200 rows show the frame.
        {1920, 1200, 0.0f, 1.0f, 0.5f - 1200.0f / 2160.0f, 0.5f + 1200.0f / 2160.0f},
        // Wider: 1920 of 2560 columns.
        {2560, 1080, 0.5f - 2560.0f / 3840.0f, 0.5f + 2560.0f / 3840.0f, 0.0f, 1.0f},
    };
    for (const Case& entry : cases) {
        // Corners come as top left, top right, bottom left, bottom right.
        const auto quad = MakeLetterboxQuad(1280, 720, entry.m_Width, entry.m_Height);
        EXPECT_NEAR(quad[0].m_U, entry.m_U0, 1e-6f) << entry.m_Width << "x" << entry.m_Height;
        EXPECT_NEAR(quad[1].m_U, entry.m_U1, 1e-6f);
        EXPECT_NEAR(quad[0].m_V, entry.m_V0, 1e-6f);
        EXPECT_NEAR(quad[2].m_V, entry.m_V1, 1e-6f);
        EXPECT_NEAR(quad[3].m_U, entry.m_U1, 1e-6f);
        EXPECT_NEAR(quad[3].m_V, entry.m_V1, 1e-6f);
    }
}

TEST(LetterboxQuadTest, TheQuadCoversTheBackBufferTopLeftFirst)
{
    const auto quad = MakeLetterboxQuad(1280, 720, 800, 600);
    EXPECT_EQ(quad[0].m_X, -1.0f);
    EXPECT_EQ(quad[0].m_Y, 1.0f);
    EXPECT_EQ(quad[1].m_X, 1.0f);
    EXPECT_EQ(quad[2].m_Y, -1.0f);
    EXPECT_EQ(quad[3].m_X, 1.0f);
    EXPECT_EQ(quad[3].m_Y, -1.0f);
    // A back buffer of no size shows the frame unscaled rather than dividing by zero.
    const auto empty = MakeLetterboxQuad(1280, 720, 0, 0);
    EXPECT_EQ(empty[3].m_U, 1.0f);
}

} // namespace
} // namespace halde::platform
