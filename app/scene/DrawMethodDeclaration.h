#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/scene/DrawMethod.h"
#include "halde/HdDeviceTypes.h"

namespace application {

// One draw method as the scene configuration declared it.
struct DrawMethodDeclaration {
    std::int32_t m_Id = 0;                // 1 for the first declaration, counting up
    std::int32_t m_RenderTargetIndex = 0; // 0 = main target
    std::int32_t m_VertexSize = 0;        // bytes per vertex
    std::vector<halde::HdVertexElement> m_VertexElements;
    std::string m_VertexShaderPath;       // "shader/NAME.vso"
    // The vertex shader path followed by the layout text: one device vertex
    // shader per shader file and vertex layout.
    std::string m_VertexShaderKey;
    std::string m_PixelShaderPath;        // "shader/NAME.pso"
    DrawMethod::Words m_Words;

    // Parses a vertex layout: letter-digit pairs read left to right, each an
    // element at the running offset.
    //   p2 p3 p4  position (two, three, four floats), slot 0; one pair at most
    //   t2 t3 t4  texture coordinates, slot 7 + earlier t pairs; eight at most
    //   n4        colour, 4 normalised bytes, slot 2 + earlier n/u pairs
    //   u4        colour, 4 bytes, slot 2 + earlier n/u pairs; two n/u at most
    // "p4t2t2" gives offsets 0, 16, 24 and size 32; "" gives no elements.
    // False on any other letter or digit, a pair over its limit, or a
    // trailing letter without digit; the outputs are then unspecified.
    static bool ParseVertexLayout(std::string_view layout, std::vector<halde::HdVertexElement>& elements,
                                  std::int32_t& vertexSize);
};

} // namespace application
