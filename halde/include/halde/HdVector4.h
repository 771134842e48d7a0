#pragma once

#include "halde/platform/Vector4Impl.h"

namespace halde {

// A four-component float vector; as a point it is a row vector (D3DX).
class HdVector4 {
public:
    constexpr HdVector4() = default;
    constexpr HdVector4(float x, float y, float z, float w) : m_Impl{x, y, z, w} {}

    constexpr float GetX() const { return m_Impl.x; }
    constexpr float GetY() const { return m_Impl.y; }
    constexpr float GetZ() const { return m_Impl.z; }
    constexpr float GetW() const { return m_Impl.w; }
    constexpr void Set(float x, float y, float z, float w) { m_Impl = {x, y, z, w}; }
    // The four floats in order x, y, z, w (a shader constant register).
    constexpr const float* GetData() const { return &m_Impl.x; }

    friend bool operator==(const HdVector4&, const HdVector4&) = default;

    platform::Vector4Impl m_Impl;
};

} // namespace halde
