/*
 * Four by four float matrices for row vectors: a vector stands on the left of the matrix, so
 * translation sits in row 3 and in a product the left matrix acts first. The static functions
 * build a new matrix and leave their arguments alone, while SetIdentity overwrites its own object.
 * Inverse is the one operation that can report failure, through an empty optional.
 */
#include "halde/HdMatrix4.h"

#include <cmath>

namespace halde {

void HdMatrix4::SetIdentity()
{
    // Clears the other twelve entries, so that only the diagonal is left to set.
    m_Impl = {};
    for (int index = 0; index < 4; ++index) m_Impl.m[index][index] = 1.0f;
}

HdMatrix4 HdMatrix4::Identity()
{
    HdMatrix4 result;
    result.SetIdentity();
    return result;
}

// Transforming by the product applies a and then b. With a = Scaling(2, 2, 2) and b =
// Translation(5, 0, 0), the point x = 1 goes to 1 * 2 + 5 = 7; with the arguments swapped it goes
// to (1 + 5) * 2 = 12.
HdMatrix4 HdMatrix4::Multiply(const HdMatrix4& a, const HdMatrix4& b)
{
    HdMatrix4 result;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            result.m_Impl.m[row][column] = a.m_Impl.m[row][0] * b.m_Impl.m[0][column] +
                                           a.m_Impl.m[row][1] * b.m_Impl.m[1][column] +
                                           a.m_Impl.m[row][2] * b.m_Impl.m[2][column] +
                                           a.m_Impl.m[row][3] * b.m_Impl.m[3][column];
        }
    }
    return result;
}

HdMatrix4 HdMatrix4::Scaling(float x, float y, float z)
{
    // Only the diagonal is written below, so this counts on a new matrix starting out as zeros.
    HdMatrix4 result;
    result.m_Impl.m[0][0] = x;
    result.m_Impl.m[1][1] = y;
    result.m_Impl.m[2][2] = z;
    result.m_Impl.m[3][3] = 1.0f;
    return result;
}

// The angle is in radians. A quarter turn takes (1, 0) to (0, 1), since x is multiplied by row 0,
// which is then (0, 1); a positive angle thus turns the x axis towards the y axis.
HdMatrix4 HdMatrix4::RotationZ(float angle)
{
    HdMatrix4 result = Identity();
    const float sine = std::sin(angle);
    const float cosine = std::cos(angle);
    result.m_Impl.m[0][0] = cosine;
    result.m_Impl.m[0][1] = sine;
    result.m_Impl.m[1][0] = -sine;
    result.m_Impl.m[1][1] = cosine;
    return result;
}

HdMatrix4 HdMatrix4::Translation(float x, float y, float z)
{
    HdMatrix4 result = Identity();
    // Row 3 is multiplied by the vector's w, so points with w = 1 move and directions with w = 0
    // do not.
    result.m_Impl.m[3][0] = x;
    result.m_Impl.m[3][1] = y;
    result.m_Impl.m[3][2] = z;
    return result;
}

// Maps left..right and bottom..top to -1..1, and z from -zNear..-zFar to 0..1, as a right-handed
// view looks along negative z. For left 0 and right 1280, x = 1280 gives 1280 * 2 / 1280 - 1 = 1.
// Passing top = 0 and bottom = 720 makes y run downwards. The two values of each pair must differ,
// or the divisions are by zero.
HdMatrix4 HdMatrix4::OrthoOffCenterRH(float left, float right, float bottom, float top, float zNear, float zFar)
{
    HdMatrix4 result = Identity();
    result.m_Impl.m[0][0] = 2.0f / (right - left);
    result.m_Impl.m[1][1] = 2.0f / (top - bottom);
    result.m_Impl.m[2][2] = 1.0f / (zNear - zFar);
    result.m_Impl.m[3][0] = (left + right) / (left - right);
    result.m_Impl.m[3][1] = (top + bottom) / (bottom - top);
    result.m_Impl.m[3][2] = zNear / (zNear - zFar);
    return result;
}

// Cofactors over the determinant.
std::optional<HdMatrix4> HdMatrix4::Inverse(const HdMatrix4& matrix, float* determinant)
{
    // The formulas hold for row-wise and column-wise order alike, since the inverse of a
    // transposed matrix is the transposed inverse. The loop that fills the result has to unpack in
    // the same order as this array.
    const float* m = matrix.GetData();
    float inv[16];
    // Each entry is a signed 3 by 3 determinant written out as six products, already in its
    // transposed place. For example inv[4], row 1 column 0, leaves out row 0 and column 1 of the
    // source and has a negative sign.
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];

    // Expands along the first row, reusing the four cofactors that already stand in the first
    // column of inv.
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // Stored before the zero test, so the caller gets the determinant even when there is no
    // inverse.
    if (determinant) *determinant = det;
    // Only an exact zero counts as singular; a tiny determinant still yields an inverse, with very
    // large entries.
    if (det == 0.0f) return std::nullopt;
    // For a diagonal of 2, 4, 1, 1 the determinant is 8 and inv[0] is 4, which gives 0.5, the
    // inverse of 2.
    const float scale = 1.0f / det;
    HdMatrix4 result;
    for (int index = 0; index < 16; ++index) result.m_Impl.m[index / 4][index % 4] = inv[index] * scale;
    return result;
}

HdVector4 HdMatrix4::Transform(const HdVector4& vector, const HdMatrix4& matrix)
{
    const auto& v = vector.m_Impl;
    const auto& m = matrix.m_Impl.m;
    // Each component is the vector times one column. There is no division by w, so after a
    // perspective matrix the caller has to do it.
    return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0] + v.w * m[3][0],
            v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1] + v.w * m[3][1],
            v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2] + v.w * m[3][2],
            v.x * m[0][3] + v.y * m[1][3] + v.z * m[2][3] + v.w * m[3][3]};
}

// Entry by entry. Together with Scale it blends matrices; with weights that sum to 1, a last
// column of 0, 0, 0, 1 stays as it is.
HdMatrix4 HdMatrix4::Add(const HdMatrix4& a, const HdMatrix4& b)
{
    HdMatrix4 result;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            result.m_Impl.m[row][column] = a.m_Impl.m[row][column] + b.m_Impl.m[row][column];
        }
    }
    return result;
}

// Multiplies all sixteen entries, m[3][3] included, so w grows with x, y and z. To enlarge
// geometry use Scaling, which keeps w.
HdMatrix4 HdMatrix4::Scale(const HdMatrix4& matrix, float factor)
{
    HdMatrix4 result;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) result.m_Impl.m[row][column] = matrix.m_Impl.m[row][column] * factor;
    }
    return result;
}

} // namespace halde
