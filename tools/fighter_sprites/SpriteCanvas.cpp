/*
 * Turns groups of simple shapes into pixels. Painting only stores a group with its bounding boxes;
 * the work happens on rendering, which tests a grid of points in each pixel against the groups
 * from front to back. Every shape answers with a signed distance, negative inside, and fill,
 * outline and shadow band are all decided from that one number. The same stored groups can be
 * rendered as direct colour with soft edges or as palette entries with hard ones.
 */
#include "tools/fighter_sprites/SpriteCanvas.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace application {

namespace {

// A 4 by 4 grid. The indexed renderer counts samples in bytes, so a side above 15 could overflow
// its counters.
constexpr int kSamplesPerSide = 4;
constexpr int kSamplesPerPixel = kSamplesPerSide * kSamplesPerSide;

// Light comes from above and in front (the figures face +x), so the shadow
// bands lie along the back and the underside of every shape.
constexpr SpritePoint kTowardsLight{0.6, 0.8};

double Clamp01(double value) { return std::clamp(value, 0.0, 1.0); }

// The tapered capsule: distance to the segment, less the radius at the
// nearest point. Not exact where the taper is steep, but smooth and close
// enough for outlines of even width.
double GetCapsuleDistance(SpritePoint p, SpritePoint a, SpritePoint b, double radiusA, double radiusB)
{
    const SpritePoint ab = b - a;
    const double lengthSquared = ab.Dot(ab);
    // A circle is a capsule with both ends equal, so a zero length must not be divided by. For
    // ends (0, 0) and (10, 0) with radii 4 and 2, the point (5, 6) has t = 0.5 and distance 6 - 3
    // = 3.
    const double t = lengthSquared > 0.0 ? Clamp01((p - a).Dot(ab) / lengthSquared) : 0.0;
    return (p - (a + ab * t)).GetLength() - (radiusA + (radiusB - radiusA) * t);
}

// Signed distance to a closed polygon: the nearest edge gives the size, the
// crossings of a ray to +x give the side (even-odd).
double GetPolygonDistance(SpritePoint p, const std::vector<SpritePoint>& corners)
{
    // A polygon without corners is far from everything, so neither fill nor outline appears.
    if (corners.empty()) return 1e9;
    double nearestSquared = (p - corners[0]).Dot(p - corners[0]);
    bool inside = false;
    // `j` trails `i` and starts at the last corner, so the closing edge is included.
    for (std::size_t i = 0, j = corners.size() - 1; i < corners.size(); j = i++) {
        const SpritePoint edge = corners[j] - corners[i];
        const SpritePoint w = p - corners[i];
        const double lengthSquared = edge.Dot(edge);
        const double t = lengthSquared > 0.0 ? Clamp01(w.Dot(edge) / lengthSquared) : 0.0;
        const SpritePoint offset = w - edge * t;
        nearestSquared = std::min(nearestSquared, offset.Dot(offset));
        // One comparison includes equality and the other does not, so a ray through a shared
        // corner counts once, and level edges never count.
        const bool above = p.m_Y >= corners[i].m_Y;
        const bool below = p.m_Y < corners[j].m_Y;
        const bool left = edge.m_X * w.m_Y > edge.m_Y * w.m_X;
        if ((above && below && left) || (!above && !below && !left)) inside = !inside;
    }
    const double distance = std::sqrt(nearestSquared);
    return inside ? -distance : distance;
}

// A palette group: 16 entries darkening by 5 % an entry.
constexpr int kRampLength = 16;
constexpr double kRampStep = 0.05;

// Half the count is added to round to nearest. The count must not be zero; the caller skips empty
// pixels first.
std::uint8_t Average(int sum, int count) { return static_cast<std::uint8_t>((sum + count / 2) / count); }

} // namespace

// Darkens the colour and its palette entry together. The entry moves within its group of 16 and
// stops at the last one, so it never slips into another group's colours: a factor of 0.72 is 6
// entries, taking 20 to 26 but 28 only to 31. Entry 0 stays 0, and a factor above 1 brightens the
// channels but leaves the entry alone.
SpriteColour SpriteColour::Scaled(double factor) const
{
    const auto scale = [factor](std::uint8_t channel) {
        return static_cast<std::uint8_t>(std::clamp(static_cast<int>(channel * factor + 0.5), 0, 255));
    };
    SpriteColour scaled{scale(m_R), scale(m_G), scale(m_B), m_Index};
    if (m_Index != 0) {
        const int darker = static_cast<int>(std::lround(std::max(0.0, 1.0 - factor) / kRampStep));
        scaled.m_Index = static_cast<std::uint8_t>(m_Index / kRampLength * kRampLength +
                                                   std::min(kRampLength - 1, m_Index % kRampLength + darker));
    }
    return scaled;
}

// Does not set the kind, so it relies on a capsule being the default.
SpriteShape SpriteShape::MakeCapsule(SpritePoint a, SpritePoint b, double radiusA, double radiusB, SpriteColour fill)
{
    SpriteShape shape;
    shape.m_A = a;
    shape.m_B = b;
    shape.m_RadiusA = radiusA;
    shape.m_RadiusB = radiusB;
    shape.m_Fill = fill;
    return shape;
}

SpriteShape SpriteShape::MakeCircle(SpritePoint centre, double radius, SpriteColour fill)
{
    return MakeCapsule(centre, centre, radius, radius, fill);
}

// The rounding is kept in the first radius and later subtracted from the distance, which grows the
// polygon by that much on all sides as well as rounding its corners.
SpriteShape SpriteShape::MakePolygon(std::vector<SpritePoint> corners, double rounding, SpriteColour fill)
{
    SpriteShape shape;
    shape.m_Kind = Kind::kPolygon;
    shape.m_Corners = std::move(corners);
    shape.m_RadiusA = rounding;
    shape.m_Fill = fill;
    return shape;
}

// Returns the shape itself for chaining. On a temporary, the result must be used within the same
// expression.
SpriteShape& SpriteShape::Shaded(double width)
{
    m_ShadeWidth = width;
    return *this;
}

SpriteShape& SpriteShape::ClippedTo(SpritePoint centre, double radius)
{
    m_ClipCentre = centre;
    m_ClipRadius = radius;
    return *this;
}

double SpriteShape::GetDistance(SpritePoint p) const
{
    double distance = m_Kind == Kind::kCapsule ? GetCapsuleDistance(p, m_A, m_B, m_RadiusA, m_RadiusB)
                                               : GetPolygonDistance(p, m_Corners) - m_RadiusA;
    // The larger of two signed distances is negative only inside both, so this intersects the
    // shape with the circle. Outline and shadow follow the cut edge too. A radius of zero means no
    // clip.
    if (m_ClipRadius > 0.0) distance = std::max(distance, (p - m_ClipCentre).GetLength() - m_ClipRadius);
    return distance;
}

SpriteCanvas::SpriteCanvas(int width, int height, int originColumn, int originRow)
    : m_Width(width), m_Height(height), m_OriginColumn(originColumn), m_OriginRow(originRow)
{
}

SpriteCanvas::Bounds SpriteCanvas::GetBounds(const SpriteShape& shape)
{
    // Starts inside out so that the first point sets all four sides. The clip circle is ignored,
    // which can only make the box larger than needed; a box that was too small would cut pieces
    // off the shape.
    Bounds bounds{1e9, 1e9, -1e9, -1e9};
    const auto include = [&bounds](SpritePoint p, double radius) {
        bounds.m_MinX = std::min(bounds.m_MinX, p.m_X - radius);
        bounds.m_MinY = std::min(bounds.m_MinY, p.m_Y - radius);
        bounds.m_MaxX = std::max(bounds.m_MaxX, p.m_X + radius);
        bounds.m_MaxY = std::max(bounds.m_MaxY, p.m_Y + radius);
    };
    if (shape.m_Kind == SpriteShape::Kind::kCapsule) {
        include(shape.m_A, shape.m_RadiusA);
        include(shape.m_B, shape.m_RadiusB);
    } else {
        for (const SpritePoint& corner : shape.m_Corners) include(corner, shape.m_RadiusA);
    }
    return bounds;
}

void SpriteCanvas::Paint(SpriteGroup group)
{
    // Shape boxes are stored in the same order as the shapes, because sampling pairs them by
    // index. They exclude the outline, while the group's box includes it.
    PaintedGroup painted{std::move(group), {1e9, 1e9, -1e9, -1e9}, {}};
    const double margin = painted.m_Group.m_OutlineWidth;
    for (const SpriteShape& shape : painted.m_Group.m_Shapes) {
        const Bounds bounds = GetBounds(shape);
        painted.m_ShapeBounds.push_back(bounds);
        painted.m_Bounds.m_MinX = std::min(painted.m_Bounds.m_MinX, bounds.m_MinX - margin);
        painted.m_Bounds.m_MinY = std::min(painted.m_Bounds.m_MinY, bounds.m_MinY - margin);
        painted.m_Bounds.m_MaxX = std::max(painted.m_Bounds.m_MaxX, bounds.m_MaxX + margin);
        painted.m_Bounds.m_MaxY = std::max(painted.m_Bounds.m_MaxY, bounds.m_MaxY + margin);
    }
    m_Groups.push_back(std::move(painted));
}

bool SpriteCanvas::SampleColour(SpritePoint p, SpriteColour& colour) const
{
    // The last painted group is in front, so walking backwards lets the first hit decide the
    // sample.
    for (auto group = m_Groups.rbegin(); group != m_Groups.rend(); ++group) {
        if (!group->m_Bounds.Contains(p)) continue;
        const double outline = group->m_Group.m_OutlineWidth;
        const SpriteShape* top = nullptr;
        double nearest = 1e9;
        for (std::size_t i = 0; i < group->m_Group.m_Shapes.size(); ++i) {
            const Bounds& bounds = group->m_ShapeBounds[i];
            // A shape skipped here is farther away than the outline width, so it could not have
            // changed the result.
            if (p.m_X < bounds.m_MinX - outline || p.m_X > bounds.m_MaxX + outline || p.m_Y < bounds.m_MinY - outline ||
                p.m_Y > bounds.m_MaxY + outline) {
                continue;
            }
            const SpriteShape& shape = group->m_Group.m_Shapes[i];
            const double distance = shape.GetDistance(p);
            nearest = std::min(nearest, distance);
            // No early exit: a later shape of the group covers an earlier one, so the last one
            // that contains the point wins.
            if (distance <= 0.0) top = &shape;
        }
        if (top) {
            // Steps away from the light by the shade width; leaving the shape means the point is
            // near its shadowed edge. On a circle of radius 10 with width 3, (0, -8) steps to
            // (-1.8, -10.4), outside, and is shaded, while (0, 8) stays lit. Only the top shape is
            // asked, so its neighbours do not change its band.
            const bool shaded =
                top->m_ShadeWidth > 0.0 && top->GetDistance(p - kTowardsLight * top->m_ShadeWidth) > 0.0;
            colour = shaded ? top->m_Fill.Scaled(0.72) : top->m_Fill;
            return true;
        }
        // Reached only when no shape of the group contains the point, so the outline lies outside
        // the fills and covers the groups behind.
        if (nearest <= outline) {
            colour = group->m_Group.m_Outline;
            return true;
        }
    }
    return false;
}

PngImage SpriteCanvas::Render() const
{
    PngImage image;
    image.m_Width = m_Width;
    image.m_Height = m_Height;
    image.m_Layout = PngImage::Layout::kRgba;
    image.m_Pixels.assign(static_cast<std::size_t>(m_Width) * m_Height * 4, 0);
    for (int row = 0; row < m_Height; ++row) {
        for (int column = 0; column < m_Width; ++column) {
            int covered = 0, red = 0, green = 0, blue = 0;
            for (int sy = 0; sy < kSamplesPerSide; ++sy) {
                for (int sx = 0; sx < kSamplesPerSide; ++sx) {
                    // Samples sit at the centres of the sub-cells, and y is flipped because rows
                    // count downwards. Height 0 is the top edge of the origin row.
                    const SpritePoint p{column + (sx + 0.5) / kSamplesPerSide - m_OriginColumn,
                                        m_OriginRow - (row + (sy + 0.5) / kSamplesPerSide)};
                    SpriteColour colour;
                    if (!SampleColour(p, colour)) continue;
                    ++covered;
                    red += colour.m_R;
                    green += colour.m_G;
                    blue += colour.m_B;
                }
            }
            // Colours are averaged over covered samples only and the coverage goes into alpha, so
            // edges do not darken towards the empty background. With 8 of 16 covered, alpha is
            // (2040 + 8) / 16 = 128.
            if (covered == 0) continue;
            std::uint8_t* pixel = image.m_Pixels.data() + (static_cast<std::size_t>(row) * m_Width + column) * 4;
            pixel[0] = Average(red, covered);
            pixel[1] = Average(green, covered);
            pixel[2] = Average(blue, covered);
            pixel[3] = static_cast<std::uint8_t>((covered * 255 + kSamplesPerPixel / 2) / kSamplesPerPixel);
        }
    }
    return image;
}

// Palette entries cannot be averaged, since the number between two entries may be an unrelated
// colour, so the samples vote instead.
PngImage SpriteCanvas::RenderIndexed() const
{
    PngImage image;
    image.m_Width = m_Width;
    image.m_Height = m_Height;
    image.m_Layout = PngImage::Layout::kGrey;
    image.m_Pixels.assign(static_cast<std::size_t>(m_Width) * m_Height, 0);
    for (int row = 0; row < m_Height; ++row) {
        for (int column = 0; column < m_Width; ++column) {
            // The entry most of the (at most 16) covered samples show; the
            // lowest such entry on a tie.
            std::array<std::uint8_t, 256> counts{};
            int covered = 0;
            for (int sy = 0; sy < kSamplesPerSide; ++sy) {
                for (int sx = 0; sx < kSamplesPerSide; ++sx) {
                    const SpritePoint p{column + (sx + 0.5) / kSamplesPerSide - m_OriginColumn,
                                        m_OriginRow - (row + (sy + 0.5) / kSamplesPerSide)};
                    SpriteColour colour;
                    if (SampleColour(p, colour)) {
                        ++counts[colour.m_Index];
                        ++covered;
                    }
                }
            }
            // A pixel less than half covered stays at entry 0; from 8 of the 16 samples on, it is
            // fully drawn.
            if (covered * 2 < kSamplesPerPixel) continue;
            std::uint8_t best = 0;
            int bestCount = 0;
            for (std::size_t entry = 0; entry < counts.size(); ++entry) {
                if (counts[entry] > bestCount) {
                    best = static_cast<std::uint8_t>(entry);
                    bestCount = counts[entry];
                }
            }
            image.m_Pixels[static_cast<std::size_t>(row) * m_Width + column] = best;
        }
    }
    return image;
}

} // namespace application
