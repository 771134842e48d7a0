/*
 * Draws the two hit effects, one frame per call, as a single outlined group around the canvas
 * origin. The early frames stack stars and a disc, with the core colour added after the flash so
 * that it lies on top; the last frame is a ring of separate pieces. Sizes are fixed pixels, and
 * the largest frame reaches 59.5 from the origin: 56 for the tip, 1 of rounding and 2.5 of
 * outline.
 */
#include "tools/fighter_sprites/HitSpark.h"

#include <vector>

namespace application {

namespace {

// A star of `points` tips, alternating long and short when `shortTip` is
// below `longTip`, with `inner` the radius between the tips.
std::vector<SpritePoint> MakeStar(int points, double longTip, double shortTip, double inner, double turn)
{
    std::vector<SpritePoint> corners;
    for (int i = 0; i < points * 2; ++i) {
        // Odd corners are the notches, and even ones are tips that alternate long and short. With
        // 8 points the radii run 24, 8, 16, 8, 24 and so on. An odd number of points would put two
        // long tips side by side where the star closes.
        const double radius = i % 2 == 1 ? inner : (i / 2) % 2 == 0 ? longTip : shortTip;
        // Angles are fractions of a full turn, so the corners are evenly spaced whatever their
        // number.
        corners.push_back(GetDirection(turn + static_cast<double>(i) / (points * 2)) * radius);
    }
    return corners;
}

SpriteGroup MakeGroup(const HitSparkColours& colours)
{
    SpriteGroup group;
    group.m_Outline = colours.m_Outline;
    group.m_OutlineWidth = 2.5;
    return group;
}

} // namespace

void PaintHitSpark(SpriteCanvas& canvas, int frame, const HitSparkColours& colours)
{
    SpriteGroup group = MakeGroup(colours);
    switch (frame) {
    case 0:
        group.Add(SpriteShape::MakePolygon(MakeStar(8, 24.0, 16.0, 8.0, 0.0), 1.0, colours.m_Flash));
        group.Add(SpriteShape::MakeCircle({}, 7.0, colours.m_Core));
        break;
    case 1:
        group.Add(SpriteShape::MakePolygon(MakeStar(12, 56.0, 38.0, 15.0, 1.0 / 48.0), 1.0, colours.m_Flash));
        // Six equal tips with the same turn as the star below, so they line up with its six long
        // tips.
        group.Add(SpriteShape::MakePolygon(MakeStar(6, 28.0, 28.0, 11.0, 1.0 / 48.0), 1.0, colours.m_Core));
        group.Add(SpriteShape::MakeCircle({}, 9.0, colours.m_Core));
        break;
    // Any frame number other than 0 and 1 ends up here.
    default:
        // Shards between the tips of the full star, pointing outwards.
        for (int i = 0; i < 8; ++i) {
            const SpritePoint out = GetDirection(1.0 / 16.0 + i / 8.0);
            const SpritePoint side = out.TurnedLeft();
            // Alternate shards start at 34 and 28, so they span 34 to 54 and 28 to 48 and the ring
            // looks ragged.
            const double from = i % 2 == 0 ? 34.0 : 28.0;
            const double to = from + 20.0;
            const double middle = (from + to) * 0.5;
            group.Add(SpriteShape::MakePolygon(
                {out * from, out * middle + side * 3.5, out * to, out * middle - side * 3.5}, 0.5, colours.m_Flash));
        }
        break;
    }
    canvas.Paint(std::move(group));
}

void PaintGuardFlash(SpriteCanvas& canvas, int frame, const HitSparkColours& colours)
{
    SpriteGroup group = MakeGroup(colours);
    switch (frame) {
    case 0:
        group.Add(SpriteShape::MakePolygon(MakeStar(4, 22.0, 22.0, 5.0, 0.0), 1.0, colours.m_Flash));
        group.Add(SpriteShape::MakeCircle({}, 6.0, colours.m_Core));
        break;
    case 1:
        group.Add(SpriteShape::MakePolygon(MakeStar(4, 54.0, 54.0, 12.0, 0.0), 1.0, colours.m_Flash));
        // The eighth of a turn puts these shorter tips on the diagonals, between the arms of the
        // cross.
        group.Add(SpriteShape::MakePolygon(MakeStar(4, 30.0, 30.0, 9.0, 1.0 / 8.0), 1.0, colours.m_Core));
        group.Add(SpriteShape::MakeCircle({}, 10.0, colours.m_Core));
        break;
    default:
        // Square chips on a ring, each turned to face the centre.
        for (int i = 0; i < 12; ++i) {
            const SpritePoint out = GetDirection(i / 12.0);
            const SpritePoint side = out.TurnedLeft();
            const SpritePoint centre = out * 44.0;
            // The corners lie 4 from the chip's centre, so one points at the origin and the chip
            // spans 40 to 48.
            group.Add(SpriteShape::MakePolygon({centre - out * 4.0, centre + side * 4.0, centre + out * 4.0,
                                                centre - side * 4.0},
                                               0.5, colours.m_Flash));
        }
        break;
    }
    canvas.Paint(std::move(group));
}

} // namespace application
