#pragma once

#include <cstdint>
#include <vector>

#include "tools/fighter_sprites/SpritePoint.h"
#include "tools/png/PngImage.h"

namespace application {

struct SpriteColour {
    std::uint8_t m_R = 0;
    std::uint8_t m_G = 0;
    std::uint8_t m_B = 0;
    // The palette entry the colour stands for in paletted images: entry 1 of
    // its 16-entry group is the lightest, later entries darken it; 0 is
    // transparent (a colour with no entry leaves paletted images empty).
    std::uint8_t m_Index = 0;

    // The colour scaled towards black (factor below 1) for shadows and far
    // limbs; its palette entry moves as far down its group's ramp, which
    // darkens by 5 % an entry.
    SpriteColour Scaled(double factor) const;
};

// One filled shape of a sprite, defined by its signed distance (negative
// inside), so that outlines, shadows and antialiasing all follow from it.
struct SpriteShape {
    enum class Kind { kCapsule, kPolygon };

    Kind m_Kind = Kind::kCapsule;
    // Capsule: the segment from m_A to m_B, radius m_RadiusA at m_A growing
    // or shrinking evenly to m_RadiusB at m_B (a circle when m_A == m_B).
    SpritePoint m_A;
    SpritePoint m_B;
    double m_RadiusA = 0.0;
    double m_RadiusB = 0.0;
    // Polygon: its corners in order (either direction; it may be concave),
    // with its edges pushed out by m_RadiusA to round it.
    std::vector<SpritePoint> m_Corners;

    SpriteColour m_Fill;
    // Width of the darker band on the side away from the light; 0 for none.
    double m_ShadeWidth = 0.0;
    // When m_ClipRadius > 0 the shape is cut to this circle (a headband to
    // its head).
    SpritePoint m_ClipCentre;
    double m_ClipRadius = 0.0;

    static SpriteShape MakeCapsule(SpritePoint a, SpritePoint b, double radiusA, double radiusB, SpriteColour fill);
    static SpriteShape MakeCircle(SpritePoint centre, double radius, SpriteColour fill);
    static SpriteShape MakePolygon(std::vector<SpritePoint> corners, double rounding, SpriteColour fill);

    SpriteShape& Shaded(double width);
    SpriteShape& ClippedTo(SpritePoint centre, double radius);

    double GetDistance(SpritePoint p) const;
};

// Shapes that outline together: a limb, the body, the head. Inside the group
// a later shape covers an earlier one without a line between them; the
// outline runs around the union of the group.
struct SpriteGroup {
    std::vector<SpriteShape> m_Shapes;
    SpriteColour m_Outline;
    double m_OutlineWidth = 0.0;

    void Add(const SpriteShape& shape) { m_Shapes.push_back(shape); }
};

// A sprite image under construction: groups are painted back to front and
// rendered with 4 by 4 samples a pixel into straight (not premultiplied)
// R, G, B, A; uncovered pixels are all zero.
class SpriteCanvas {
public:
    // The canvas pixel (column, row from the top) where the drawing's point
    // (0, 0) lies; drawing coordinates have y up.
    SpriteCanvas(int width, int height, int originColumn, int originRow);

    void Paint(SpriteGroup group);
    PngImage Render() const;
    // The palette entries of the same drawing, one byte a pixel (the grey
    // layout): a pixel at least half covered takes the entry most of its
    // samples show (the lower one on a tie), any other pixel entry 0, so
    // the edges are hard where Render() blends them.
    PngImage RenderIndexed() const;

private:
    struct Bounds {
        double m_MinX, m_MinY, m_MaxX, m_MaxY;
        bool Contains(SpritePoint p) const
        {
            return p.m_X >= m_MinX && p.m_X <= m_MaxX && p.m_Y >= m_MinY && p.m_Y <= m_MaxY;
        }
    };
    struct PaintedGroup {
        SpriteGroup m_Group;
        Bounds m_Bounds;
        std::vector<Bounds> m_ShapeBounds;
    };

    // The colour of the topmost group at p, false when nothing covers it.
    bool SampleColour(SpritePoint p, SpriteColour& colour) const;
    static Bounds GetBounds(const SpriteShape& shape);

    int m_Width;
    int m_Height;
    int m_OriginColumn;
    int m_OriginRow;
    std::vector<PaintedGroup> m_Groups;
};

} // namespace application
