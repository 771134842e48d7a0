/*
 * A small value type whose operators build new vectors component by component and leave their
 * operands unchanged; HdPoint3 relies on the sum and difference here.
 */
#pragma once

#include "halde/platform/Vector3Impl.h"

namespace halde {

// A three-component float vector.
class HdVector3 {
public:
    constexpr HdVector3() = default;
    constexpr HdVector3(float x, float y, float z) : m_Impl{x, y, z} {}

    constexpr float GetX() const { return m_Impl.x; }
    constexpr float GetY() const { return m_Impl.y; }
    constexpr float GetZ() const { return m_Impl.z; }
    constexpr void Set(float x, float y, float z) { m_Impl = {x, y, z}; }

    friend constexpr HdVector3 operator+(const HdVector3& a, const HdVector3& b)
    {
        return {a.m_Impl.x + b.m_Impl.x, a.m_Impl.y + b.m_Impl.y, a.m_Impl.z + b.m_Impl.z};
    }
    // Order matters: a - b leads from b to a, so (5, 2, 0) - (1, 2, 0) gives (4, 0, 0).
    friend constexpr HdVector3 operator-(const HdVector3& a, const HdVector3& b)
    {
        return {a.m_Impl.x - b.m_Impl.x, a.m_Impl.y - b.m_Impl.y, a.m_Impl.z - b.m_Impl.z};
    }
    // The factor goes on the right only: (1, -2, 3) * 2 gives (2, -4, 6).
    friend constexpr HdVector3 operator*(const HdVector3& a, float scale)
    {
        return {a.m_Impl.x * scale, a.m_Impl.y * scale, a.m_Impl.z * scale};
    }
    friend bool operator==(const HdVector3&, const HdVector3&) = default;

    platform::Vector3Impl m_Impl;
};

} // namespace halde
