#pragma once

#include <cstdint>
#include <vector>

#include "middleware/uikit/MovieData.h"
#include "middleware/uikit/RenderTypes.h"

namespace middleware::uikit {

// The geometry of one rectangle, shape or bitmap definition, in twips, as
// the renderer takes it: a triangle list with 16-bit indices and, for
// outlined rectangles, a closed XY16i line strip. Built once per definition
// and shared by every view and frame that shows it.
struct ShapeMesh {
    enum Fill : int { kFillColour, kFillGouraud, kFillBitmap };

    Fill m_Fill = kFillColour;
    // 0xAARRGGBB for kFillColour.
    std::uint32_t m_Colour = 0;
    VertexFormat m_Format = kVertexXY16i;
    std::vector<std::uint8_t> m_Vertices;
    int m_VertexCount = 0;
    std::vector<std::uint16_t> m_Indices;
    // Outline: 0xAARRGGBB and the corners, the first repeated at the end.
    bool m_FlgOutline = false;
    std::uint32_t m_OutlineColour = 0;
    std::vector<Twips> m_Outline;

    int GetTriangleCount() const noexcept { return static_cast<int>(m_Indices.size() / 3); }

    // The mesh of a rect{}, shape{} or bitmap{} definition (a bitmap is its
    // rectangle); empty for other kinds.
    static ShapeMesh Build(const DisplayDef& def);
};

} // namespace middleware::uikit
