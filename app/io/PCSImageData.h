#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "halde/HdAtomicInt.h"
#include "halde/HdRefCountable.h"
#include "halde/SmallObject.h"

namespace application::pcsdata_detail {

// The images of one sprite container, expanded at load time into the
// vertices the image drawer copies into its vertex buffers. Read-only after
// the reader has filled it.
class PCSImageData final : public halde::HdRefCountable<PCSImageData, halde::HdAtomicInt>,
                           public halde::SmallObject {
public:
    // One corner of a quad as the vertex stream holds it (stride 16): the
    // position, the corner's texture coordinate within its cell (0 or U,
    // 0 or V, 128 being a whole cell of a direct-colour image), the grid
    // cells per side of the texture and palette entries, and the cells'
    // columns and rows.
    struct Vertex {
        float m_X;
        float m_Y;
        std::uint8_t m_U;
        std::uint8_t m_V;
        std::uint8_t m_TextureCells;
        std::uint8_t m_PaletteCells;
        std::uint8_t m_TextureColumn;
        std::uint8_t m_TextureRow;
        std::uint8_t m_PaletteColumn;
        std::uint8_t m_PaletteRow;
    };
    static constexpr std::size_t kVertexSize = 16;
    static constexpr int kVerticesPerQuad = 4;

    struct Quad {
        std::uint32_t m_TextureCellCode = 0;
        std::uint32_t m_PaletteCellCode = 0;
        std::uint32_t m_FirstVertex = 0;
    };

    struct Image {
        int m_Mode = 0;
        // Those of the image's last primitive.
        std::uint32_t m_TextureEntry = 0;
        std::uint32_t m_PaletteEntry = 0;
        std::vector<Quad> m_Quads;
    };

    PCSImageData(std::vector<Image> images, std::vector<Vertex> vertices) noexcept
        : m_Images(std::move(images)), m_Vertices(std::move(vertices))
    {
    }

    int GetImageCount() const { return static_cast<int>(m_Images.size()); }
    const Image& GetImage(int index) const { return m_Images[static_cast<std::size_t>(index)]; }
    const std::vector<Vertex>& GetVertices() const { return m_Vertices; }

private:
    std::vector<Image> m_Images;
    std::vector<Vertex> m_Vertices;
};

static_assert(sizeof(PCSImageData::Vertex) == PCSImageData::kVertexSize);
static_assert(offsetof(PCSImageData::Vertex, m_U) == 8);
static_assert(offsetof(PCSImageData::Vertex, m_TextureColumn) == 12);

} // namespace application::pcsdata_detail
