#pragma once

#include <cstdint>
#include <string>

#include "app/scene/RTFeature.h"

namespace application {

// What the factory knows of one render-target index. A slot that was never
// declared has index -1 and the values below.
struct NamedRTDeclaration {
    std::string m_Name;
    std::int32_t m_Index = -1;
    std::int32_t m_Width = 0;
    std::int32_t m_Height = 0;
    std::int32_t m_SurfaceCount = 0;
    std::int32_t m_PixelFormat = 0;
    std::int32_t m_DepthFormat = 0;
    std::uint32_t m_ClearColour = 0xff000000u;
    float m_ClearDepth = 1.0f;
    std::uint8_t m_ClearStencil = 0;
    std::uint8_t m_ClearFlags = 0;
    bool m_FlgKeepContents = false;
    float m_ScaleLimit = 0.5f;

    bool IsDeclared() const noexcept { return m_Index != -1; }

    // The declaration of a feature under a name at the given index (the
    // feature's dense slot, RTFeature::AssignSlot).
    static NamedRTDeclaration FromFeature(const std::string& name, const RTFeature& feature, std::int32_t index);
};

} // namespace application
