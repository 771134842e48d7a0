/*
 * Arithmetic on points is typed: moving a point by a vector gives a point, subtracting two points
 * gives a vector, and both go through HdVector3.
 */
#pragma once

#include "halde/HdVector3.h"

namespace halde {

// A point in space, held as the vector from the origin.
class HdPoint3 {
public:
    constexpr HdPoint3() = default;
    constexpr HdPoint3(float x, float y, float z) : m_Vec(x, y, z) {}
    // Explicit, so a vector never silently becomes a point; operator+ has to name the conversion.
    constexpr explicit HdPoint3(const HdVector3& vector) : m_Vec(vector) {}

    constexpr float GetX() const { return m_Vec.GetX(); }
    constexpr float GetY() const { return m_Vec.GetY(); }
    constexpr float GetZ() const { return m_Vec.GetZ(); }

    friend constexpr HdPoint3 operator+(const HdPoint3& point, const HdVector3& offset) { return HdPoint3(point.m_Vec + offset); }
    friend constexpr HdVector3 operator-(const HdPoint3& a, const HdPoint3& b) { return a.m_Vec - b.m_Vec; }
    friend bool operator==(const HdPoint3&, const HdPoint3&) = default;

    HdVector3 m_Vec;
};

} // namespace halde
