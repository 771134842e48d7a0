// The sprite canvas's paletted output: the entries a drawing's colours stand
// for, with hard edges, and shading that moves down a group's ramp without
// leaving the group.
#include "tools/fighter_sprites/SpriteCanvas.h"

#include <gtest/gtest.h>

namespace application {
namespace {

std::uint8_t EntryAt(const PngImage& image, int column, int row)
{
    return image.m_Pixels[static_cast<std::size_t>(row) * image.m_Width + column];
}

TEST(SpriteCanvasTest, ScalingMovesTheEntryDownItsRampAndStopsAtTheGroupsEnd)
{
    struct Case {
        std::uint8_t m_Index;
        double m_Factor;
        std::uint8_t m_Expected;
    };
    const Case cases[] = {
        {34, 0.72, 40}, // shadow: six entries darker
        {34, 1.0, 34},  // unscaled
        {44, 0.72, 47}, // clipped to the group's darkest entry
        {20, 0.85, 23}, // far limb
        {0, 0.72, 0},   // no entry stays none
    };
    for (const Case& c : cases) {
        const SpriteColour colour{100, 100, 100, c.m_Index};
        EXPECT_EQ(colour.Scaled(c.m_Factor).m_Index, c.m_Expected)
            << "entry " << int(c.m_Index) << " scaled by " << c.m_Factor;
    }
}

TEST(SpriteCanvasTest, IndexedRenderKeepsEntriesAndCutsEdgesHard)
{
    SpriteCanvas canvas(32, 32, 16, 16);
    SpriteGroup group;
    group.m_Outline = {10, 10, 10, 5};
    group.m_OutlineWidth = 2.0;
    group.Add(SpriteShape::MakeCircle({0, 0}, 8.0, {200, 40, 40, 33}));
    canvas.Paint(group);

    const PngImage indexed = canvas.RenderIndexed();
    ASSERT_EQ(indexed.m_Layout, PngImage::Layout::kGrey);
    ASSERT_EQ(indexed.m_Width, 32);
    ASSERT_EQ(indexed.m_Height, 32);
    EXPECT_EQ(EntryAt(indexed, 16, 16), 33);  // inside the circle
    EXPECT_EQ(EntryAt(indexed, 16 + 9, 16), 5); // on the outline band
    EXPECT_EQ(EntryAt(indexed, 0, 0), 0);      // uncovered

    // Every pixel the blended render leaves mostly transparent is entry 0,
    // every mostly covered one a drawn entry.
    const PngImage blended = canvas.Render();
    for (int row = 0; row < 32; ++row) {
        for (int column = 0; column < 32; ++column) {
            const std::uint8_t alpha = blended.m_Pixels[(static_cast<std::size_t>(row) * 32 + column) * 4 + 3];
            const std::uint8_t entry = EntryAt(indexed, column, row);
            if (alpha < 120) {
                EXPECT_EQ(entry, 0) << column << "," << row;
            } else if (alpha > 136) {
                EXPECT_TRUE(entry == 33 || entry == 5) << column << "," << row;
            }
        }
    }
}

} // namespace
} // namespace application
