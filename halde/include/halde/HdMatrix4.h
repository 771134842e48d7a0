#pragma once

#include <optional>

#include "halde/HdVector4.h"
#include "halde/platform/Matrix4Impl.h"

namespace halde {

// A 4x4 float matrix in the layout of the D3DX matrix functions, which the
// drawing code and the shader constants rely on: row vectors (a point is
// multiplied on the left), the translation in the fourth row, 16 floats row
// after row. The helpers give the results of their D3DX namesakes.
class HdMatrix4 {
public:
    // All zero; Identity() for the identity.
    constexpr HdMatrix4() = default;

    constexpr float& operator()(int row, int column) { return m_Impl.m[row][column]; }
    constexpr float operator()(int row, int column) const { return m_Impl.m[row][column]; }
    // The 16 floats in memory order (four shader constant registers).
    const float* GetData() const { return &m_Impl.m[0][0]; }

    // Elements (0,0), (1,1), (2,2), (3,3) 1, all others 0.
    void SetIdentity();
    static HdMatrix4 Identity();

    // a * b: the transform a followed by b.
    static HdMatrix4 Multiply(const HdMatrix4& a, const HdMatrix4& b);
    static HdMatrix4 Scaling(float x, float y, float z);
    // Rotation about Z by angle radians (counter-clockwise looking down -Z).
    static HdMatrix4 RotationZ(float angle);
    static HdMatrix4 Translation(float x, float y, float z);
    // Right-handed orthographic projection of the box (left..right,
    // bottom..top, near..far) onto clip space with depth 0..1.
    static HdMatrix4 OrthoOffCenterRH(float left, float right, float bottom, float top, float zNear, float zFar);
    // Nothing when the matrix is singular; the determinant goes to
    // determinant when given.
    static std::optional<HdMatrix4> Inverse(const HdMatrix4& matrix, float* determinant = nullptr);
    // v * m.
    static HdVector4 Transform(const HdVector4& vector, const HdMatrix4& matrix);

    // Element-wise sum, and every element times a factor.
    static HdMatrix4 Add(const HdMatrix4& a, const HdMatrix4& b);
    static HdMatrix4 Scale(const HdMatrix4& matrix, float factor);

    friend bool operator==(const HdMatrix4&, const HdMatrix4&) = default;

    platform::Matrix4Impl m_Impl;
};

} // namespace halde
