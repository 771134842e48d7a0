/*
 * Turns a rectangle, shape or bitmap definition into the vertices and indices that the renderer
 * draws as a triangle list. Build picks a builder by the definition's kind. The fill and the
 * vertex format are settled before the first vertex is appended, because PushVertex reads the
 * format to decide how many bytes a vertex takes; a later change would leave mixed strides in one
 * buffer. Indices refer to vertices by the order in which they were pushed.
 */
#include "middleware/uikit/ShapeMesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace middleware::uikit {

namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;

// Appends one vertex: x, y and, for the coloured formats, the colour as the
// bytes red, green, blue, alpha, then the factors (alpha factor 255).
void PushVertex(ShapeMesh& mesh, Twips x, Twips y, std::uint32_t argb)
{
    std::uint8_t bytes[12] = {};
    std::memcpy(bytes, &x, 2);
    std::memcpy(bytes + 2, &y, 2);
    std::size_t size = 4;
    if (mesh.m_Format == kVertexXY16iC32 || mesh.m_Format == kVertexXY16iCF32) {
        bytes[4] = static_cast<std::uint8_t>(argb >> 16);
        bytes[5] = static_cast<std::uint8_t>(argb >> 8);
        bytes[6] = static_cast<std::uint8_t>(argb);
        bytes[7] = static_cast<std::uint8_t>(argb >> 24);
        size = 8;
    }
    if (mesh.m_Format == kVertexXY16iCF32) {
        // Bytes 8 to 10 stay zero, so texture 0 gets no weight against the vertex colour.
        bytes[11] = 0xFF;
        size = 12;
    }
    mesh.m_Vertices.insert(mesh.m_Vertices.end(), bytes, bytes + size);
    ++mesh.m_VertexCount;
}

// Two triangles that share the diagonal from top left to bottom right: corners 0, 1, 2, 3 append
// 0, 2, 3 and 0, 3, 1.
void PushQuad(ShapeMesh& mesh, int topLeft, int bottomLeft, int topRight, int bottomRight)
{
    for (int index : {topLeft, topRight, bottomRight, topLeft, bottomRight, bottomLeft}) {
        mesh.m_Indices.push_back(static_cast<std::uint16_t>(index));
    }
}

// A horizontal gradient across the rectangle: two vertices per stop, the
// first and last colours held out to the edges.
void BuildGradient(ShapeMesh& mesh, const DisplayDef& def)
{
    std::vector<GradientStop> stops = def.m_Gradient;
    // Stable, so that two stops at one position keep their given order and form a hard edge
    // between their colours.
    std::stable_sort(stops.begin(), stops.end(),
                     [](const GradientStop& a, const GradientStop& b) { return a.m_Position < b.m_Position; });
    // Needs at least one stop, which BuildRect has checked. Stops at 0.25 and 0.75 on a width of
    // 400 become four, at x 0, 100, 300 and 400: eight vertices and three quads.
    if (stops.front().m_Position > 0.0f) stops.insert(stops.begin(), {0.0f, stops.front().m_Color});
    if (stops.back().m_Position < 1.0f) stops.push_back({1.0f, stops.back().m_Color});
    const bool translucent = std::any_of(stops.begin(), stops.end(),
                                         [](const GradientStop& stop) { return (stop.m_Color >> 24) < 0xFF; });
    mesh.m_Fill = ShapeMesh::kFillGouraud;
    mesh.m_Format = translucent ? kVertexXY16iCF32 : kVertexXY16iC32;
    for (const GradientStop& stop : stops) {
        const auto x = static_cast<Twips>(std::lround(stop.m_Position * static_cast<float>(def.m_Width)));
        PushVertex(mesh, x, 0, stop.m_Color);
        PushVertex(mesh, x, def.m_Height, stop.m_Color);
    }
    for (int i = 0; i + 1 < static_cast<int>(stops.size()); ++i) PushQuad(mesh, 2 * i, 2 * i + 1, 2 * i + 2, 2 * i + 3);
}

void BuildRect(ShapeMesh& mesh, const DisplayDef& def)
{
    // Bitmaps come through here too, but take neither a gradient nor an outline.
    if (def.m_Kind == DisplayDef::kRect && !def.m_Gradient.empty()) {
        BuildGradient(mesh, def);
    } else {
        PushVertex(mesh, 0, 0, 0);
        PushVertex(mesh, 0, def.m_Height, 0);
        PushVertex(mesh, def.m_Width, 0, 0);
        PushVertex(mesh, def.m_Width, def.m_Height, 0);
        PushQuad(mesh, 0, 1, 2, 3);
    }
    if (def.m_Kind == DisplayDef::kRect && def.m_OutlineWidth > 0.0f) {
        mesh.m_FlgOutline = true;
        mesh.m_OutlineColour = kOpaque | def.m_OutlineColor;
        mesh.m_Outline = {0, 0, def.m_Width, 0, def.m_Width, def.m_Height, 0, def.m_Height, 0, 0};
    }
}

// A convex polygon as a fan from its first point.
void BuildShape(ShapeMesh& mesh, const DisplayDef& def)
{
    const bool gouraud = !def.m_PointColors.empty();
    mesh.m_Fill = gouraud ? ShapeMesh::kFillGouraud : ShapeMesh::kFillColour;
    mesh.m_Format = gouraud ? kVertexXY16iC32 : kVertexXY16i;
    const int count = static_cast<int>(def.m_Points.size() / 2);
    for (int i = 0; i < count; ++i) {
        // Colours are read by the point's index, so a non-empty m_PointColors must hold one for
        // each point. Unlike gradient stops, which keep their alpha, these are made opaque.
        const std::uint32_t colour = gouraud ? kOpaque | def.m_PointColors[static_cast<std::size_t>(i)] : 0;
        PushVertex(mesh, def.m_Points[static_cast<std::size_t>(2 * i)],
                   def.m_Points[static_cast<std::size_t>(2 * i + 1)], colour);
    }
    // Five points give 0, 1, 2, then 0, 2, 3, then 0, 3, 4; fewer than three give no triangle.
    for (int i = 1; i + 1 < count; ++i) {
        mesh.m_Indices.insert(mesh.m_Indices.end(),
                              {0, static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(i + 1)});
    }
}

} // namespace

ShapeMesh ShapeMesh::Build(const DisplayDef& def)
{
    ShapeMesh mesh;
    // The definition's alpha is overridden: 0x00336699 becomes 0xFF336699.
    mesh.m_Colour = kOpaque | def.m_Color;
    switch (def.m_Kind) {
    case DisplayDef::kRect: BuildRect(mesh, def); break;
    case DisplayDef::kBitmap:
        mesh.m_Fill = kFillBitmap;
        BuildRect(mesh, def);
        break;
    case DisplayDef::kShape: BuildShape(mesh, def); break;
    default: break;
    }
    return mesh;
}

} // namespace middleware::uikit
