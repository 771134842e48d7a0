#pragma once

#include <cstdint>
#include <vector>

#include "halde/HdDeviceTypes.h"

namespace halde::platform {

// Builds a vertex format: each element is placed at the running offset,
// which then advances by the element's size.
class VertexFormatBuilder {
public:
    VertexFormatBuilder& Add(std::uint8_t kind, std::uint8_t semantic)
    {
        m_Elements.push_back({m_Offset, kind, semantic, 0});
        m_Offset = static_cast<std::uint8_t>(m_Offset + GetVertexElementSize(kind));
        return *this;
    }

    const std::vector<HdVertexElement>& GetElements() const { return m_Elements; }
    // The running offset: the stride of a vertex of this format.
    int GetOffset() const { return m_Offset; }

private:
    std::vector<HdVertexElement> m_Elements;
    std::uint8_t m_Offset = 0;
};

} // namespace halde::platform
